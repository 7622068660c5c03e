// The reader of the tree's JSON form, derived from the record and enumeration tables like the
// writer (json_form.cpp), with the writer's policies (policies.h).
//
// The JSON reader is a pull cursor; the tree is filled in place as its text comes. A scalar is
// read at once. A container (a node, a record, a list, a pair, a variant's data) is opened and a
// frame pushed for the rest of it: the frame's step reads on until it meets a value that is a
// container itself, pushes that one's frame and returns; when that frame has read its closing
// bracket and gone, the step goes on where it stopped. So the call depth stays constant however
// deep the document is. A frame points at the value it fills; that value stays where it is while
// the frame lives, because a list only grows by an element once the element before it is read.
#include "quilm_sql/ast_json/json_read.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "quilm_sql/ast_json/json_read_impl.h"

namespace quilm_sql::ast_json {

// The non-generic steps that read_impl.h declares.
namespace read_impl {

bool close_object(Ctx& c, std::string_view message, std::string_view of) {
  std::string_view key;
  if (c.r.next_key(key)) {
    c.fail(text(message, key, of));
    return false;
  }
  return !c.r.failed();
}

bool step_close(Ctx& c) {
  if (!close_object(c, kExtraMemberText, *static_cast<const std::string_view*>(c.stack.back().target))) {
    return false;
  }
  c.stack.pop_back();
  return true;
}

bool expect_key(Ctx& c, std::string_view want, std::string_view of) {
  std::string_view key;
  if (c.r.next_key(key) && key == want) return true;
  if (!c.r.failed()) c.fail(text(kMissingTagText, want, of));
  return false;
}

St read_char(Ctx& c, char32_t& v) {
  std::string_view s;
  if (!c.r.read_string_view(s)) return St::Failed;
  const std::size_t n = s.empty() ? 0 : base::utf8_sequence_length(s, 0);
  if (n == 0 || n != s.size()) {
    return c.fail(text(kNotOneCharacterText, json::msg::unexpected_string(s)));
  }
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  switch (n) {
    case 1: v = b(0); break;
    case 2: v = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: v = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default:
      v = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  return St::Done;
}

void set_true(void* p) { *static_cast<bool*>(p) = true; }

namespace {

bool claim(std::uint64_t* seen, std::size_t k) {
  const std::uint64_t bit = std::uint64_t{1} << (k % 64);
  if ((seen[k / 64] & bit) != 0) return false;
  seen[k / 64] |= bit;
  return true;
}
bool claimed(const std::uint64_t* seen, std::size_t k) {
  return (seen[k / 64] & (std::uint64_t{1} << (k % 64))) != 0;
}

}  // namespace

// Members are matched by printed name in declaration order, and a member is marked as read
// before its value is read (which may push frames: the frame is not touched after that).
bool step_members(Ctx& c) {
  Frame& f = c.stack.back();
  const MemberTable& t = *f.table;
  char* const record = static_cast<char*>(f.target);
  std::uint64_t* const seen = f.seen;
  std::string_view key;
  while (c.r.next_key(key)) {
    std::size_t k = 0;
    while (k < t.count && t.members[k].name != key) ++k;
    if (k == t.count) {
      c.fail(text(kUnknownMemberText, key, t.name));
      return false;
    }
    if (!claim(seen, k)) return c.r.fail_duplicate_field(key);
    const St s = t.members[k].read(c, record + t.members[k].offset);
    if (s != St::Done) return s == St::Pushed;
  }
  if (c.r.failed()) return false;
  for (std::size_t k = 0; k < t.count; ++k) {
    if (claimed(seen, k)) continue;
    const Member& m = t.members[k];
    if (m.restore == nullptr) return c.r.fail_missing_field(m.name);
    m.restore(record + m.offset);
  }
  c.stack.pop_back();
  return true;
}

St read_span(Ctx& c, Span& v) {
  if (!c.r.begin_object()) return St::Failed;
  constexpr std::string_view kNames[] = {"start", "end", "line", "column"};
  std::uint32_t* const slots[] = {&v.start, &v.end, &v.line, &v.column};
  unsigned seen = 0;
  std::string_view key;
  while (c.r.next_key(key)) {
    std::size_t i = 0;
    while (i < 4 && kNames[i] != key) ++i;
    if (i == 4) return c.fail(text(kUnknownMemberText, key, "Span"));
    if ((seen & (1u << i)) != 0) return done_if(c.r.fail_duplicate_field(key));
    seen |= 1u << i;
    if (!c.r.read_u32(*slots[i])) return St::Failed;
  }
  if (c.r.failed()) return St::Failed;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((seen & (1u << i)) == 0) return done_if(c.r.fail_missing_field(kNames[i]));
  }
  return St::Done;
}

}  // namespace read_impl

namespace {

using namespace read_impl;

// ---------------------------------------------------------------------------------------------
// Nodes.

struct KindName {
  std::string_view name;
  Kind kind;
  bool operator<(const KindName& o) const { return name < o.name; }
};

const Kind* kind_named(std::string_view name) {
  static const std::vector<KindName> table = [] {
    std::vector<KindName> t;
    t.reserve(kKindCount);
    for (std::size_t i = 0; i < kKindCount; ++i) {
      const auto kind = static_cast<Kind>(i);
      t.push_back(KindName{kind_snake_name(kind), kind});
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  const auto it = std::lower_bound(table.begin(), table.end(), KindName{name, Kind::Null});
  return it != table.end() && it->name == name ? &it->kind : nullptr;
}

St read_null_payload(Ctx& c, void*) { return done_if(c.r.read_null()); }

// How each kind's payload begins: a record's object; a record without fields is null.
template <class P>
consteval Start payload_start() {
  if constexpr (std::is_empty_v<P>) {
    return Start{&read_null_payload, nullptr};
  } else {
    return start_of<P>();
  }
}

constexpr Start kPayloadStart[] = {
#define QS_KIND(name, snake, payload) payload_start<payload>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kPayloadStart) == kKindCount);

St read_node_payload(Ctx& c, Expression& node) {
  return begin_value(c, kPayloadStart[static_cast<std::size_t>(node.kind())],
                     expressions::detail::NodeAccess::payload(node));
}

}  // namespace

// A node's single member (its kind's key and payload) in an open object, then the object's
// closing brace.
bool read_impl::step_node(Ctx& c) {
  Frame& f = c.stack.back();
  if (f.next == 0) {
    Expression& node = *static_cast<Expression*>(f.target);
    std::string_view key;
    if (!c.r.next_key(key)) {
      if (!c.r.failed()) c.fail(std::string(kEmptyNodeText));
      return false;
    }
    const Kind* kind = kind_named(key);
    if (kind == nullptr) {
      c.fail(text(kUnknownNodeKindText, key));
      return false;
    }
    node = Expression(*kind);
    f.next = 1;
    const St s = read_node_payload(c, node);
    if (s != St::Done) return s == St::Pushed;
  }
  if (!close_object(c, kNodeExtraMemberText, "")) return false;
  c.stack.pop_back();
  return true;
}

// ---------------------------------------------------------------------------------------------
// The driver.

bool read_impl::run(Ctx& c, St first) {
  if (first == St::Failed) return false;
  while (!c.stack.empty()) {
    if (!c.stack.back().step(c)) return false;
  }
  return true;
}

bool read_impl::read_root(json::Reader& r, Start start, void* out) {
  Ctx c{r, {}};
  return run(c, begin_value(c, start, out));
}

bool read_expression_json(json::Reader& reader, Expression& out) {
  if (read_whole(reader, out)) return true;
  out = Expression();
  return false;
}

bool read_expression_json_tagged(json::Reader& reader, std::string_view tag_key,
                                 std::string& tag_value, Expression& out) {
  Ctx c{reader, {}};
  if (!reader.begin_object("a node") || !expect_key(c, tag_key, "a tagged node") ||
      !reader.read_string(tag_value)) {
    return false;
  }
  if (run(c, c.push(&step_node, &out))) return true;
  out = Expression();
  return false;
}

base::Result<Expression, json::Error> read_expression_json(std::string_view text) {
  json::Reader reader(text, json::ReadOptions{0});
  Expression out;
  if (!read_whole(reader, out) || !reader.finish()) return base::err(reader.take_error());
  return out;
}

// The reading of the leaf values that json_read.h declares; the records' are in their groups'
// units.
namespace detail {
#define QS_JSON_READ_VALUE_DEF(T)                                              \
  bool read_value_json(json::Reader& reader, expressions::T& out) {            \
    return read_impl::read_whole(reader, out);                                 \
  }
#define QS_JSON_READ_PLAIN_DEF(E, attrs) QS_JSON_READ_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_JSON_READ_PLAIN_DEF)
QS_JSON_READ_VALUE_DEF(Span)
#undef QS_JSON_READ_PLAIN_DEF
#undef QS_JSON_READ_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::ast_json
