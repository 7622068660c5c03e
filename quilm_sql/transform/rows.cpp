// The rows of rows.def, expanded twice: into the emitters that lay out a node's ops, and into
// their description as data (rows.h).
#include "quilm_sql/transform/rows.h"

#include <array>
#include <type_traits>

#include "quilm_sql/transform/steps.h"

namespace quilm_sql::transform {

namespace detail {
namespace {

template <class T>
struct IsOpt : std::false_type {};
template <class T>
struct IsOpt<qe::Opt<T>> : std::true_type {};
template <class T>
struct IsOpt<qe::OptBox<T>> : std::true_type {};
template <class T>
struct IsVec : std::false_type {};
template <class T>
struct IsVec<std::vector<T>> : std::true_type {};

// A nested record's row over a field: the record itself, an Opt or OptBox when set, each
// element of a list.
template <class T, class Row>
void emit_in(T& field, Ops& ops, Row row) {
  // Each call peels one layer until the field is the row's own record: an Opt set to a list of two
  // records goes Opt, list, record and calls the row twice. An unset Opt adds no ops.
  if constexpr (std::is_invocable_v<Row, T&, Ops&>) {
    row(field, ops);
  } else if constexpr (IsOpt<T>::value) {
    if (field) emit_in(*field, ops, row);
  } else if constexpr (IsVec<T>::value) {
    for (auto& element : field) emit_in(element, ops, row);
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated.
    static_assert(!std::is_same_v<T, T>, "a nested row over a field of another shape");
  }
}

// Declares all the rows before any is defined, so that a row may nest one that comes later in
// rows.def. The RowRecord_ alias tells emit_row which record to ask the node for.
#define QS_TRANSFORM_ROW(Row, Record, ...)   \
  using RowRecord_##Row = qe::Record;        \
  void emit_row_##Row(qe::Record& r, Ops& o); \
  void describe_row_##Row(std::vector<std::string>& out, const std::string& prefix);
#include "quilm_sql/transform/rows.def"

#define QS_STEP(how_name, field) emit(how::how_name{}, r.field, o);
#define QS_IN(field, Sub) emit_in(r.field, o, &emit_row_##Sub);
#define QS_TRANSFORM_ROW(Row, Record, ...) \
  void emit_row_##Row(qe::Record& r, Ops& o) { __VA_ARGS__ }
#include "quilm_sql/transform/rows.def"
#undef QS_IN
#undef QS_STEP

// The prefix carries the path: a nested row over `from` gets "from." and its step on `expressions`
// comes out as "from.expressions expression_list". No record is read, so a nested row over a list
// or an Opt is described once, whatever a node holds.
#define QS_STEP(how_name, field) out.push_back(prefix + #field " " #how_name);
#define QS_IN(field, Sub) describe_row_##Sub(out, prefix + #field ".");
#define QS_TRANSFORM_ROW(Row, Record, ...)                                                \
  void describe_row_##Row(std::vector<std::string>& out, const std::string& prefix) { \
    __VA_ARGS__                                                                           \
  }
#include "quilm_sql/transform/rows.def"
#undef QS_IN
#undef QS_STEP

// Filled from the same QS_TRANSFORM_KIND entries as the switches below, so that all three agree on
// which kinds have a row.
constexpr std::array<bool, qe::kKindCount> kHasRow = [] {
  std::array<bool, qe::kKindCount> r{};
#define QS_TRANSFORM_KIND(K, Row) r[static_cast<std::size_t>(qe::Kind::K)] = true;
#include "quilm_sql/transform/rows.def"
  return r;
}();

}  // namespace

// The ops point into the record held by `node`, so that record must stay in place until they have
// run.
bool emit_row(Expression& node, Ops& ops) {
  switch (node.kind()) {
#define QS_TRANSFORM_KIND(K, Row)                             \
  case qe::Kind::K:                                           \
    emit_row_##Row(node.as<RowRecord_##Row>(), ops);          \
    return true;
#include "quilm_sql/transform/rows.def"
    default:
      return false;
  }
}

}  // namespace detail

// The kind indexes the table unchecked, so it must lie below kKindCount.
bool has_row(expressions::Kind kind) noexcept {
  return detail::kHasRow[static_cast<std::size_t>(kind)];
}

std::vector<std::string> row_steps(expressions::Kind kind) {
  std::vector<std::string> out;
  switch (kind) {
#define QS_TRANSFORM_KIND(K, Row)              \
  case expressions::Kind::K:                   \
    detail::describe_row_##Row(out, "");       \
    break;
#include "quilm_sql/transform/rows.def"
    default:
      break;
  }
  return out;
}

}  // namespace quilm_sql::transform
