// Debug text of any record, enumeration or leaf value of the tree (not only whole nodes), in the
// same single-line and multi-line forms as nodes.
#pragma once

#include <string>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::expressions {

namespace detail {
#define QS_DEBUG_VALUE_DECL(T) bool write_debug_value(const T& value, bool pretty, const TextSink& sink);
QS_DEFINITION_ORDER(QS_DEBUG_VALUE_DECL, QS_DEBUG_VALUE_DECL)
#define QS_DEBUG_VARIANT_DECL(E, V, S) QS_DEBUG_VALUE_DECL(E##_##V)
#define QS_DEBUG_TAGGED_DECL(E, attrs) QS_VARIANTS_##E(QS_DEBUG_VARIANT_DECL)
QS_TAGGED_ENUMS(QS_DEBUG_TAGGED_DECL)
#define QS_DEBUG_PLAIN_DECL(E, attrs) QS_DEBUG_VALUE_DECL(E)
QS_PLAIN_ENUMS(QS_DEBUG_PLAIN_DECL)
QS_DEBUG_VALUE_DECL(Span)
#undef QS_DEBUG_PLAIN_DECL
#undef QS_DEBUG_TAGGED_DECL
#undef QS_DEBUG_VARIANT_DECL
#undef QS_DEBUG_VALUE_DECL
}  // namespace detail

template <class T>
bool write_debug_text(const T& value, bool pretty, const TextSink& sink) {
  return detail::write_debug_value(value, pretty, sink);
}

template <class T>
std::string debug_text(const T& value, bool pretty = false) {
  std::string out;
  detail::write_debug_value(value, pretty, [&](std::string_view s) {
    out.append(s);
    return true;
  });
  return out;
}

}  // namespace quilm_sql::expressions
