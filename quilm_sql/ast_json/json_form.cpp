// The JSON form of the syntax tree, derived from the record and enumeration tables.
//
// Each value is turned into a flat run of writer events. A child node (and a boxed nested data
// type) becomes one `Defer` event instead of being expanded in place; the driver keeps the events
// still to be written on one heap stack and expands a deferred value when it reaches it. So the
// call depth stays constant however deep the tree is, and the output still follows the tree in
// order, straight through the json::Writer.
#include "quilm_sql/ast_json/json_form.h"

#include <array>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "quilm_sql/ast_json/json_form_impl.h"

namespace quilm_sql::ast_json {
namespace {

using namespace form_impl;

// ---------------------------------------------------------------------------------------------
// Nodes.

using EmitPayload = void (*)(Emitter&, const void*);

constexpr EmitPayload kEmitPayload[] = {
#define QS_KIND(name, snake, payload) &form_impl::emit_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kEmitPayload) == kKindCount);

void emit_node(Emitter& o, const Expression& node, bool as_member) {
  if (!as_member) o.begin_object();
  o.key(node.variant_name());
  kEmitPayload[static_cast<std::size_t>(node.kind())](o, expressions::detail::NodeAccess::payload(node));
  if (!as_member) o.end_object();
}

}  // namespace

void form_impl::expand_node(Emitter& o, const void* p) {
  emit_node(o, *static_cast<const Expression*>(p), false);
}
void form_impl::expand_node_member(Emitter& o, const void* p) {
  emit_node(o, *static_cast<const Expression*>(p), true);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The driver.

// One character as the UTF-8 text of a string; a value that is no Unicode scalar value stands
// for U+FFFD so that the output stays valid JSON.
std::size_t encode_utf8(char32_t c, char* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void apply(json::Writer& w, const Event& e) {
  switch (e.op) {
    case Event::BeginObject: w.begin_object(); break;
    case Event::EndObject: w.end_object(); break;
    case Event::BeginArray: w.begin_array(); break;
    case Event::EndArray: w.end_array(); break;
    case Event::Key: w.key(std::string_view(e.text.data, e.text.size)); break;
    case Event::String: w.string(std::string_view(e.text.data, e.text.size)); break;
    case Event::Char: {
      char buf[4];
      w.string(std::string_view(buf, encode_utf8(e.c, buf)));
      break;
    }
    case Event::U64: w.u64(e.u); break;
    case Event::I64: w.i64(e.i); break;
    case Event::Bool: w.boolean(e.b); break;
    case Event::Null: w.null(); break;
    case Event::Defer: break;  // expanded by the driver
  }
}

}  // namespace

// The stack holds the events still to be written, the next one on top.
bool form_impl::drive(json::Writer& w, std::vector<Event> seed) {
  std::vector<Event> stack(seed.rbegin(), seed.rend());
  std::vector<Event> run;
  while (!stack.empty()) {
    const Event e = stack.back();
    stack.pop_back();
    if (e.op == Event::Defer) {
      run.clear();
      Emitter o(run);
      e.defer.fn(o, e.defer.p);
      stack.insert(stack.end(), run.rbegin(), run.rend());
      continue;
    }
    apply(w, e);
    if (!w.ok()) return false;
  }
  return w.ok();
}

bool write_expression_json(const Expression& node, json::Writer& writer) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.defer(&expand_node, &node);
  return drive(writer, std::move(seed));
}

bool write_expression_json_tagged(const Expression& node, std::string_view tag_key,
                                  std::string_view tag_value, json::Writer& writer) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.begin_object();
  o.key(tag_key);
  o.string(tag_value);
  o.defer(&expand_node_member, &node);
  o.end_object();
  return drive(writer, std::move(seed));
}

bool write_expression_json(const Expression& node, json::Sink& sink, json::Style style) {
  json::Writer w(sink, style);
  return write_expression_json(node, w);
}

std::string expression_json(const Expression& node, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_expression_json(node, w);
  return out;
}

// The JSON form of the leaf values that json_form.h declares; the records' are in their groups'
// units.
namespace detail {
#define QS_JSON_VALUE_DEF(T)                                                        \
  bool write_value_json(const expressions::T& value, json::Writer& writer) {        \
    return form_impl::write_erased(value, writer);                                           \
  }
#define QS_JSON_PLAIN_DEF(E, attrs) QS_JSON_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_JSON_PLAIN_DEF)
QS_JSON_VALUE_DEF(Span)
#undef QS_JSON_PLAIN_DEF
#undef QS_JSON_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::ast_json
