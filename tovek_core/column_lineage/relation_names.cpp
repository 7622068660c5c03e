#include "tovek_core/column_lineage/relation_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/ascii_words.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/schema.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace ascii_words = base::ascii_words;

namespace {

using quilm_sql::dialects::DialectType;

// Whether the dialect tells tables apart by the letter case of their names, quoted or not.
bool case_sensitive_relations(DialectType dialect) {
  return dialect == DialectType::BigQuery || dialect == DialectType::ClickHouse;
}

std::vector<std::string> relation_parts(std::string_view table, DialectType dialect) {
  std::vector<std::string> parts(1);
  char open = 0;
  for (char c : table) {
    if (open) {
      if (c == open) open = 0;
      else if (c == '.' && open == '`' && dialect == DialectType::BigQuery) parts.emplace_back();
      else parts.back() += c;
    } else if (c == '"' || c == '`') {
      open = c;
    } else if (c == '[') {
      open = ']';
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string joined_key(const std::vector<std::string>& parts, std::size_t from,
                       DialectType dialect) {
  std::string key;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) key += '.';
    key += case_sensitive_relations(dialect) ? parts[i] : quilm_sql::analysis::lowercase(parts[i]);
  }
  return key;
}

}  // namespace

std::string relation_key(std::string_view table, DialectType dialect) {
  if (table.empty()) return {};
  // Most names are ASCII: folded in one pass, the same key as joined_key gives.
  const bool fold = !case_sensitive_relations(dialect);
  // Written in place: a whole project's walk asks for the key of every source of every column,
  // and growing the key a character at a time cost more than the rest of the work.
  std::string key(table.size(), '\0');
  char* out = key.data();
  char open = 0;
  const char* at = table.data();
  const char* const end = at + table.size();
  while (at != end) {
    // Eight bytes at a time while no quote is open and none of them opens one or is past ASCII:
    // those are copied, folded, as they are.
    if (!open && end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      if (!(word & ascii_words::kHigh) && !ascii_words::has_byte(word, '"') &&
          !ascii_words::has_byte(word, '`') && !ascii_words::has_byte(word, '[')) {
        if (fold) word = ascii_words::ascii_lowered(word);
        std::memcpy(out, &word, 8);
        out += 8;
        at += 8;
        continue;
      }
    }
    const char c = *at++;
    if (static_cast<unsigned char>(c) >= 0x80)
      return joined_key(relation_parts(table, dialect), 0, dialect);
    if (!open && (c == '"' || c == '`' || c == '[')) {
      open = c == '[' ? ']' : c;
    } else if (open && c == open) {
      open = 0;
    } else {
      *out++ = fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
  return key;
}

namespace {

// The keys of a relation of these identifiers, alone and under its schema and database. Every
// relation of a project has its keys made when a command starts: each part is folded once, and
// each key is its folded parts joined.
std::vector<std::string> relation_keys_of(const std::optional<std::string>& database,
                                          const std::optional<std::string>& schema,
                                          std::array<const std::string*, 2> identifiers,
                                          DialectType dialect) {
  const bool fold = !case_sensitive_relations(dialect);
  auto folded = [&](const std::string& part) {
    return fold ? quilm_sql::analysis::lowercase(part) : part;
  };
  // The database and the schema, each folded, in that order: at most two parts, kept in place
  // (a whole project's relations are thousands, each with its keys made here).
  std::array<std::string, 2> prefix;
  std::size_t parts = 0;
  if (database && !database->empty() && dialect != DialectType::ClickHouse)
    prefix[parts++] = folded(*database);
  if (schema && !schema->empty()) prefix[parts++] = folded(*schema);
  // DuckDB reads `db.t` as db.main.t: a relation of its catalog's default schema goes by the
  // catalog's name and its own too.
  auto in_default = quilm_sql::analysis::catalog_default_schema(dialect);
  const bool in_default_schema =
      parts == 2 && in_default &&
      quilm_sql::analysis::lowercase(*schema) == quilm_sql::analysis::lowercase(*in_default);
  // An identifier given twice (an alias that is the name) would give the same keys again.
  std::array<const std::string*, 2> named{};
  std::size_t names = 0;
  for (const std::string* identifier : identifiers)
    if (identifier && !identifier->empty() &&
        std::none_of(named.begin(), named.begin() + names,
                     [&](const std::string* before) { return *before == *identifier; }))
      named[names++] = identifier;
  std::vector<std::string> keys;
  keys.reserve(names * (parts + 1 + (in_default_schema ? 1 : 0)));
  auto add = [&](std::string key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  };
  for (std::size_t n = 0; n < names; ++n) {
    // The key under the database and the schema first, then each shorter key, a tail of it.
    const std::string last = folded(*named[n]);
    std::size_t size = last.size();
    for (std::size_t i = 0; i < parts; ++i) size += prefix[i].size() + 1;
    std::string full;
    full.reserve(size);
    std::array<std::string, 2> tails;
    for (std::size_t i = 0; i < parts; ++i) full.append(prefix[i]).push_back('.');
    full.append(last);
    for (std::size_t from = 1, at = 0; from <= parts; ++from) {
      at += prefix[from - 1].size() + 1;
      tails[from - 1] = full.substr(at);
    }
    add(std::move(full));
    for (std::size_t from = 1; from <= parts; ++from) add(std::move(tails[from - 1]));
    if (in_default_schema) {
      std::string key;
      key.reserve(prefix[0].size() + 1 + last.size());
      key.append(prefix[0]).push_back('.');
      key.append(last);
      add(std::move(key));
    }
  }
  return keys;
}

}  // namespace

std::vector<std::string> node_relation_keys(const manifest::ManifestNode& node,
                                            DialectType dialect) {
  return relation_keys_of(node.database, node.schema,
                          {&node.name, node.alias ? &*node.alias : nullptr}, dialect);
}

std::vector<std::string> source_relation_keys(const manifest::ManifestSource& source,
                                              DialectType dialect) {
  return relation_keys_of(source.database, source.schema,
                          {source.identifier ? &*source.identifier : &source.name}, dialect);
}

std::string last_relation_part(std::string_view table) {
  // A dot inside a quoted name belongs to the name: only a dot outside quotes ends a part.
  std::size_t start = 0;
  char open = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    char c = table[i];
    if (open) {
      if (c == open) open = 0;
    } else if (c == '"' || c == '`') {
      open = c;
    } else if (c == '.') {
      start = i + 1;
    }
  }
  std::string bare;
  bare.reserve(table.size() - start);
  for (char c : table.substr(start))
    if (c != '"' && c != '`') bare += c;
  return bare;
}

void collect_lineage_relation_names(const ModelColumnLineage& lineage,
                                    std::set<std::string>& names) {
  for (const auto& entry : lineage.columns) {
    for (const auto& source : entry.sources) {
      names.insert(last_relation_part(source.table));
      for (const auto& hop : source.model_path) names.insert(hop.model);
    }
  }
}

}  // namespace tovek_core::column_lineage
