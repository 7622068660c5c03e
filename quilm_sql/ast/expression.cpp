// Node constructors with default fields, inferred-type access, and the short SQL-like text form.
#include <charconv>
#include <cstdlib>
#include <string>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::expressions {
namespace {

// Finds at compile time whether P declares an `inferred_type` field and returns its address, or
// null when it has none. `p` must point to a P, because the cast is unchecked. A new record type
// gets a slot just by declaring a field of that name.
template <class P>
InferredType* inferred_field(void* p) {
  // A payload that is itself an Expression gives no slot, since a type set on that inner node
  // belongs to it and not to the node around it.
  if constexpr (std::is_empty_v<P> || std::is_same_v<P, Expression>) {
    return nullptr;
  } else if constexpr (requires(P& r) { r.inferred_type; }) {
    return &static_cast<P*>(p)->inferred_type;
  } else {
    return nullptr;
  }
}

// Turns the run-time kind into the static payload type through one case per row of kinds.def, so
// the cast in `inferred_field` matches the block the constructor allocated for that kind.
InferredType* inferred_slot(Kind kind, void* p) {
  // The constructor allocates no block for a kind whose payload type is empty, so there may be
  // nothing to look into.
  if (p == nullptr) return nullptr;
  switch (kind) {
#define QS_KIND(name, snake, payload) \
  case Kind::name:                    \
    return inferred_field<payload>(p);
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
  return nullptr;
}

}  // namespace

// Default-initialised records: every field starts at its declared value (scalars at zero), so
// clearing the block before the constructors run would only write it twice.
Expression::Expression(Kind kind) : kind_(kind) {
  // A kind with an empty payload type gets no block, and `free_payload` skips the same types on
  // release. The two tests must stay in agreement.
  switch (kind) {
#define QS_KIND(name, snake, payload)                        \
  case Kind::name:                                           \
    if constexpr (!std::is_empty_v<payload>) payload_ = new payload; \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
}

// Null has two meanings here: the kind has no slot, or its slot holds no type yet. The pointer
// refers into the node's own storage, so it must not outlive the node.
const DataType* Expression::inferred_type() const noexcept {
  const InferredType* slot = inferred_slot(kind_, payload_);
  return slot != nullptr ? slot->get() : nullptr;
}

// On a kind without a slot the type is dropped without any signal, and `inferred_type()` goes on
// returning null.
void Expression::set_inferred_type(DataType type) {
  if (InferredType* slot = inferred_slot(kind_, payload_)) slot->emplace(std::move(type));
}

Identifier make_identifier(std::string_view name) {
  Identifier id;
  id.name.assign(name.data(), name.size());
  return id;
}

// `args` is taken by value and moved on, so a caller that moves its list in hands over the nodes
// without copying them.
Function make_function(std::string_view name, std::vector<Expression> args) {
  Function f;
  f.name = std::string(name);
  f.args = std::move(args);
  return f;
}

// The number is kept as decimal text. The longest value, -9223372036854775808, takes 20
// characters, so the 24-byte buffer always suffices and the result's error code needs no check. A
// negative value becomes one literal with its sign in the text, not a negation around a positive
// one.
Expression Expression::number(std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return make(Kind::Literal, Literal(Literal_Number{std::string(buf, r.ptr)}));
}

// The column records are filled in their node: building one aside and moving it in cost as
// much again as the record itself.
Expression Expression::column(std::string name) {
  Expression e(Kind::Column);
  e.as<Column>().name.name = std::move(name);
  return e;
}

// `c` refers to the record inside the node, so both names are written in place. `emplace()` makes
// the table present even when `table` is an empty view; `column()` is the way to build a column
// without one.
Expression Expression::qualified_column(std::string_view table, std::string_view name) {
  Expression e(Kind::Column);
  Column& c = e.as<Column>();
  c.name.name.assign(name.data(), name.size());
  c.table.emplace().name.assign(table.data(), table.size());
  return e;
}

std::string identifier_text(const Identifier& id) {
  return id.quoted ? "\"" + id.name + "\"" : id.name;
}

// An unquoted table t and a quoted name My Col give t."My Col".
std::string column_text(const Column& col) {
  if (!col.table) return identifier_text(col.name);
  return identifier_text(*col.table) + "." + identifier_text(col.name);
}

// The alternative is picked at compile time, and each must keep its text in `_0`. The last branch
// takes whatever the others do not name, so a newly added alternative would print as r'...' until
// it gets its own branch.
std::string literal_text(const Literal& lit) {
  return lit.v.visit([](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        const std::string& t = v._0;
        if constexpr (std::is_same_v<V, Literal_String>) return "'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_Number>) return t;
        else if constexpr (std::is_same_v<V, Literal_HexString>) return "X'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_HexNumber>) return "0x" + t;
        else if constexpr (std::is_same_v<V, Literal_BitString>) return "B'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_ByteString>) return "b'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_NationalString>) return "N'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_Date>) return "DATE '" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_Time>) return "TIME '" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_Timestamp>) return "TIMESTAMP '" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_Datetime>) return "DATETIME '" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_TripleQuotedString>) {
          std::string q;
          char32_t c = v._1;
          // The quote character is ' or " in practice; write any scalar value as UTF-8.
          if (c < 0x80) {
            q.assign(3, static_cast<char>(c));
          } else {
            std::string one;
            // For example, U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits
            // 0x29 give 0xA9. The three-byte form turns U+201C into E2 80 9C.
            if (c < 0x800) {
              one = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            } else if (c < 0x10000) {
              one = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
            } else {
              one = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
            }
            // The whole sequence is repeated here, as `assign(3, ...)` can only repeat a single
            // byte.
            q = one + one + one;
          }
          return q + t + q;
        } else if constexpr (std::is_same_v<V, Literal_EscapeString>) return "E'" + t + "'";
        else if constexpr (std::is_same_v<V, Literal_DollarString>) return "$$" + t + "$$";
        else return "r'" + t + "'";
      });
}

// The whole text must be a name, in any letter case: "rowid" matches, while " rowid" or an empty
// text gives nullopt.
std::optional<PseudocolumnType> pseudocolumn_from_str(std::string_view text) {
  // Upper-case by the full Unicode mapping. Only the few non-ASCII characters whose upper case is
  // ASCII can lead to a match (dotless i, long s and the Latin ligatures); any other non-ASCII
  // character upper-cases to a non-ASCII one, which no pseudocolumn name contains.
  std::string up;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      up += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    struct Fold {
      std::string_view utf8, upper;
    };
    // One character may yield several letters, so `up` can differ in length from what was read. No
    // sequence here is a prefix of another, so the order of the rows does not matter.
    static constexpr Fold kFolds[] = {
        {"\xC4\xB1", "I"},        {"\xC5\xBF", "S"},        {"\xEF\xAC\x80", "FF"},
        {"\xEF\xAC\x81", "FI"},  {"\xEF\xAC\x82", "FL"},  {"\xEF\xAC\x83", "FFI"},
        {"\xEF\xAC\x84", "FFL"}, {"\xEF\xAC\x85", "ST"},  {"\xEF\xAC\x86", "ST"},
    };
    bool folded = false;
    for (const Fold& f : kFolds) {
      // `substr` stops at the end of the text, so a sequence cut short there compares unequal
      // instead of being read past the end.
      if (rest.substr(0, f.utf8.size()) == f.utf8) {
        up += f.upper;
        i += f.utf8.size();
        folded = true;
        break;
      }
    }
    // Malformed UTF-8 ends here too, so no separate validation is needed.
    if (!folded) return std::nullopt;
  }
  static constexpr std::pair<std::string_view, PseudocolumnType> kNames[] = {
      {"ROWNUM", PseudocolumnType::Rownum},      {"ROWID", PseudocolumnType::Rowid},
      {"LEVEL", PseudocolumnType::Level},        {"SYSDATE", PseudocolumnType::Sysdate},
      {"OBJECT_ID", PseudocolumnType::ObjectId}, {"OBJECT_VALUE", PseudocolumnType::ObjectValue},
  };
  for (const auto& [name, type] : kNames) {
    if (up == name) return type;
  }
  return std::nullopt;
}

// Kinds without a short form fall back to the single-line debug text, which expands children from
// a heap stack and so copes with deep trees. A Select is cut to a fixed text whatever it contains,
// so the result is for reading, not for parsing back.
std::string display_text(const Expression& node) {
  switch (node.kind()) {
    case Kind::Literal: return literal_text(node.as<Literal>());
    case Kind::Boolean: return node.as<BooleanLiteral>().value ? "TRUE" : "FALSE";
    case Kind::Null: return "NULL";
    case Kind::Identifier: return identifier_text(node.as<Identifier>());
    case Kind::Column: return column_text(node.as<Column>());
    case Kind::Star: return "*";
    case Kind::Select: return "SELECT ...";
    default: return debug_text(node, false);
  }
}

}  // namespace quilm_sql::expressions
