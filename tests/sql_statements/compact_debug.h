// A compact form of a tree's debug text for the statement tables: fields that hold nothing
// (`[]`, `None`, `false`) are dropped, `Some(x)` is written x, and a kind whose record has the
// kind's name (`Insert(Insert { ... })`) is written once (`Insert { ... }`). What is left are
// the fields a statement set, so a table row names exactly what its SQL put in the tree.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace sql_statements_test {

inline std::string compact_debug(std::string_view text) {
  // Pass 1: unwrap `Some(` and `Name(Name {` by dropping the opening and its closing `)`.
  std::string out;
  std::vector<bool> drop;  // per open parenthesis: drop its closing one
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      continue;
    }
    if (c == '(') {
      // The word before the parenthesis.
      std::size_t w = out.size();
      while (w > 0 && (std::isalnum(static_cast<unsigned char>(out[w - 1])) || out[w - 1] == '_'))
        --w;
      std::string_view word(out.data() + w, out.size() - w);
      std::string_view rest = text.substr(i + 1);
      if (word == "Some") {
        out.resize(w);
        drop.push_back(true);
        continue;
      }
      if (!word.empty() && rest.size() > word.size() + 1 && rest.substr(0, word.size()) == word &&
          rest[word.size()] == ' ' && rest[word.size() + 1] == '{') {
        i += word.size();  // skip the repeated name; the ` {` follows
        drop.push_back(true);
        continue;
      }
      drop.push_back(false);
      out += c;
      continue;
    }
    if (c == ')') {
      bool d = !drop.empty() && drop.back();
      if (!drop.empty()) drop.pop_back();
      if (!d) out += c;
      continue;
    }
    out += c;
  }
  // Pass 2: drop empty fields.
  for (std::string_view empty : {": []", ": None", ": false"}) {
    std::size_t at = 0;
    while ((at = out.find(empty, at)) != std::string::npos) {
      std::size_t end = at + empty.size();
      if (end < out.size() && out[end] != ',' && out[end] != ' ' && out[end] != '}') {
        at = end;
        continue;
      }
      std::size_t name = at;
      while (name > 0 && (std::isalnum(static_cast<unsigned char>(out[name - 1])) || out[name - 1] == '_'))
        --name;
      // `{ name: [], ` or `, name: []`
      if (name >= 2 && out.compare(name - 2, 2, ", ") == 0) {
        out.erase(name - 2, end - (name - 2));
        at = name - 2;
      } else if (end + 1 < out.size() && out.compare(end, 2, ", ") == 0) {
        out.erase(name, end + 2 - name);
        at = name;
      } else if (name >= 2 && out.compare(name - 2, 2, "{ ") == 0 && out.compare(end, 2, " }") == 0) {
        out.erase(name - 1, end - name + 1);  // `{ x: [] }` -> `{ }`
        at = name - 1;
      } else {
        at = end;
      }
    }
  }
  return out;
}

}  // namespace sql_statements_test
