// The ops behind the hows: what one step does to one place, and the emitters that lay them out
// for a field. An op moves a child out for its nested run and the result back into the same
// place; only the lenient ops copy, so that a failed run leaves the old value where it was.
#include "quilm_sql/transform/steps.h"

#include <utility>

namespace quilm_sql::transform::detail {

using qe::Kind;

namespace {

template <class T>
T& at(void* slot) {
  return *static_cast<T*>(slot);
}

// The record of a node, moved out, the node's payload freed by the record's own destructor: a
// moved-from data type holds empty boxes, which the tree's own destruction does not expect.
template <class R>
R take_record(Expression& node) {
  R* payload = static_cast<R*>(qe::detail::NodeAccess::take(node));
  R out = std::move(*payload);
  delete payload;
  return out;
}

// A child by a nested run; its failure is the frame's.
struct RunChild {
  static Next start(void* slot, Machine&, Expression& input) {
    input = std::move(at<Expression>(slot));
    return Next::Run;
  }
  static Next finish(void* slot, Machine& m, TransformResult r) {
    if (!r.ok()) return m.fail(std::move(r).error());
    at<Expression>(slot) = std::move(r).value();
    return Next::Done;
  }
  static constexpr OpType type{&start, &finish};
};

// A child by a nested run over a copy: a failure is dropped and the child stays as it was.
struct RunChildLenient {
  static Next start(void* slot, Machine&, Expression& input) {
    input = at<Expression>(slot);
    return Next::Run;
  }
  static Next finish(void* slot, Machine&, TransformResult r) {
    if (r.ok()) at<Expression>(slot) = std::move(r).value();
    return Next::Done;
  }
  static constexpr OpType type{&start, &finish};
};

// Hands a record held in a field to the rewrite function as a node of its kind, and takes the
// record of the answer back; another kind of answer is an error with `message`.
template <class R, Kind K>
Next rewrap(R& place, Machine& m, const char* message) {
  TransformResult r = m.rewrite(Expression::make(K, std::move(place)));
  if (!r.ok()) return m.fail(std::move(r).error());
  if (!r.value().is(K)) return m.fail(Error::parse(message));
  place = take_record<R>(r.value());
  return Next::Done;
}

struct RewrapJoin {
  static Next start(void* slot, Machine& m, Expression&) {
    return rewrap<qe::Join, Kind::Join>(at<qe::Join>(slot), m, kNonJoinResult);
  }
  static constexpr OpType type{&start, nullptr};
};

struct RewrapOrdered {
  static Next start(void* slot, Machine& m, Expression&) {
    return rewrap<qe::Ordered, Kind::Ordered>(at<qe::Ordered>(slot), m, kNonOrderedResult);
  }
  static constexpr OpType type{&start, nullptr};
};

// A lenient ORDER BY item: `this` by a nested run over a copy, then a copy of the item to the
// rewrite function; only an `ordered` answer replaces the item.
struct OrderedLenient {
  static Next start(void* slot, Machine&, Expression& input) {
    input = at<qe::Ordered>(slot).this_;
    return Next::Run;
  }
  static Next finish(void* slot, Machine& m, TransformResult r) {
    qe::Ordered& item = at<qe::Ordered>(slot);
    if (r.ok()) item.this_ = std::move(r).value();
    TransformResult back = m.rewrite(Expression::make(Kind::Ordered, qe::Ordered(item)));
    if (back.ok() && back.value().is(Kind::Ordered)) item = take_record<qe::Ordered>(back.value());
    return Next::Done;
  }
  static constexpr OpType type{&start, &finish};
};

// A record held in a field, walked as a node of its kind by a nested run; another kind of
// result is an error with `Message`.
template <class R, Kind K, const char* const* Message>
struct Wrapped {
  static Next start(void* slot, Machine&, Expression& input) {
    input = Expression::make(K, std::move(at<R>(slot)));
    return Next::Run;
  }
  static Next finish(void* slot, Machine& m, TransformResult r) {
    if (!r.ok()) return m.fail(std::move(r).error());
    if (!r.value().is(K)) return m.fail(Error::parse(*Message));
    at<R>(slot) = take_record<R>(r.value());
    return Next::Done;
  }
  static constexpr OpType type{&start, &finish};
};
constexpr const char* kNonTable = kNonTableResult;
constexpr const char* kNonFrom = kNonFromResult;
using WrappedTable = Wrapped<qe::TableRef, Kind::Table, &kNonTable>;
using WrappedFrom = Wrapped<qe::From, Kind::From, &kNonFrom>;

// An optional record walked as a node of its kind; another kind of result leaves it absent.
template <class R, Kind K>
struct KeptKind {
  static Next start(void* slot, Machine&, Expression& input) {
    auto& place = at<qe::OptBox<R>>(slot);
    if (!place) return Next::Done;
    input = Expression::make(K, std::move(*place));
    place.reset();
    return Next::Run;
  }
  static Next finish(void* slot, Machine& m, TransformResult r) {
    if (!r.ok()) return m.fail(std::move(r).error());
    if (r.value().is(K)) at<qe::OptBox<R>>(slot) = take_record<R>(r.value());
    return Next::Done;
  }
  static constexpr OpType type{&start, &finish};
};

// A data type, before the types nested in it, each to the rewrite function as a `data_type`
// node; an explicit stack keeps deeply nested types off the call stack.
struct DataTypeStep {
  static Next start(void* slot, Machine& m, Expression&) {
    std::vector<qe::DataType*> pending{&at<qe::DataType>(slot)};
    while (!pending.empty()) {
      qe::DataType& place = *pending.back();
      pending.pop_back();
      // The place keeps a valid type while its own is out: on a failure the record around it
      // is destroyed as a tree.
      TransformResult r =
          m.rewrite(Expression::make(Kind::DataType, std::exchange(place, qe::DataType{})));
      if (!r.ok()) return m.fail(std::move(r).error());
      if (!r.value().is(Kind::DataType)) {
        qe::DataType_Custom unknown;
        unknown.name = kUnknownDataTypeName;
        place = qe::DataType{std::move(unknown)};
        continue;
      }
      place = take_record<qe::DataType>(r.value());
      // Pushed last to first, so that the first nested type is rewritten next.
      if (auto* a = place.get_if<qe::DataType_Array>()) {
        pending.push_back(&*a->element_type);
      } else if (auto* l = place.get_if<qe::DataType_List>()) {
        pending.push_back(&*l->element_type);
      } else if (auto* s = place.get_if<qe::DataType_Struct>()) {
        for (std::size_t i = s->fields.size(); i-- > 0;) pending.push_back(&s->fields[i].data_type);
      } else if (auto* mp = place.get_if<qe::DataType_Map>()) {
        pending.push_back(&*mp->value_type);
        pending.push_back(&*mp->key_type);
      }
    }
    return Next::Done;
  }
  static constexpr OpType type{&start, nullptr};
};

template <class Step, class T>
void push(T& place, Ops& ops) {
  ops.push_back({&Step::type, &place});
}

}  // namespace

void emit(how::child, Expression& field, Ops& ops) { push<RunChild>(field, ops); }

void emit(how::opt_child, qe::Opt<Expression>& field, Ops& ops) {
  if (field) push<RunChild>(*field, ops);
}

void emit(how::opt_pair_first, qe::Opt<qe::Pair_Expr_Bool>& field, Ops& ops) {
  if (field) push<RunChild>(field->first, ops);
}

void emit(how::expression_list, Vec<Expression>& field, Ops& ops) {
  for (auto& e : field) push<RunChild>(e, ops);
}

void emit(how::rows, Vec<Vec<Expression>>& field, Ops& ops) {
  for (auto& row : field) emit(how::expression_list{}, row, ops);
}

void emit(how::pair_list, Vec<qe::Pair_Expr_Expr>& field, Ops& ops) {
  for (auto& [key, value] : field) {
    push<RunChild>(key, ops);
    push<RunChild>(value, ops);
  }
}

void emit(how::named_child_list, Vec<qe::Pair_OptText_Expr>& field, Ops& ops) {
  for (auto& entry : field) push<RunChild>(entry.second, ops);
}

void emit(how::when_list, Vec<qe::Pair_Expr_Expr>& field, Ops& ops) {
  for (auto& [condition, result] : field) {
    push<RunChildLenient>(condition, ops);
    push<RunChildLenient>(result, ops);
  }
}

void emit(how::assignment_list, Vec<qe::Pair_Identifier_Expr>& field, Ops& ops) {
  for (auto& entry : field) push<RunChildLenient>(entry.second, ops);
}

void emit(how::cte_list, Vec<qe::Cte>& field, Ops& ops) {
  for (auto& cte : field) push<RunChildLenient>(cte.this_, ops);
}

void emit(how::cte_list_strict, Vec<qe::Cte>& field, Ops& ops) {
  for (auto& cte : field) push<RunChild>(cte.this_, ops);
}

void emit(how::ordered_list, Vec<qe::Ordered>& field, Ops& ops) {
  for (auto& item : field) push<OrderedLenient>(item, ops);
}

void emit(how::ordered_list, qe::Opt<Vec<qe::Ordered>>& field, Ops& ops) {
  if (field) emit(how::ordered_list{}, *field, ops);
}

void emit(how::ordered_list_strict, Vec<qe::Ordered>& field, Ops& ops) {
  for (auto& item : field) {
    push<RunChild>(item.this_, ops);
    push<RewrapOrdered>(item, ops);
  }
}

void emit(how::ordering_expressions, Vec<qe::Ordered>& field, Ops& ops) {
  for (auto& item : field) push<RunChild>(item.this_, ops);
}

void emit(how::join, qe::Join& field, Ops& ops) {
  push<RunChild>(field.this_, ops);
  emit(how::opt_child{}, field.on, ops);
  emit(how::opt_child{}, field.match_condition, ops);
  emit(how::expression_list{}, field.pivots, ops);
  push<RewrapJoin>(field, ops);
}

void emit(how::join_list, Vec<qe::Join>& field, Ops& ops) {
  for (auto& join : field) {
    push<RunChild>(join.this_, ops);
    emit(how::opt_child{}, join.on, ops);
    push<RewrapJoin>(join, ops);
  }
}

void emit(how::join_list_full, Vec<qe::Join>& field, Ops& ops) {
  for (auto& join : field) emit(how::join{}, join, ops);
}

void emit(how::lateral_view_list, Vec<qe::LateralView>& field, Ops& ops) {
  for (auto& view : field) push<RunChild>(view.this_, ops);
}

void emit(how::execute_parameter_list, Vec<qe::ExecuteParameter>& field, Ops& ops) {
  for (auto& parameter : field) push<RunChild>(parameter.value, ops);
}

void emit(how::table_ref, qe::TableRef& field, Ops& ops) { push<WrappedTable>(field, ops); }

void emit(how::table_ref_list, Vec<qe::TableRef>& field, Ops& ops) {
  for (auto& table : field) push<WrappedTable>(table, ops);
}

void emit(how::from, qe::From& field, Ops& ops) { push<WrappedFrom>(field, ops); }

void emit(how::from, qe::Opt<qe::From>& field, Ops& ops) {
  if (field) emit(how::from{}, *field, ops);
}

void emit(how::with, qe::With& field, Ops& ops) {
  emit(how::cte_list_strict{}, field.ctes, ops);
  emit(how::opt_child{}, field.search, ops);
}

void emit(how::with, qe::Opt<qe::With>& field, Ops& ops) {
  if (field) emit(how::with{}, *field, ops);
}

void emit(how::order_by, qe::OrderBy& field, Ops& ops) {
  emit(how::ordered_list{}, field.expressions, ops);
}

void emit(how::order_by, qe::Opt<qe::OrderBy>& field, Ops& ops) {
  if (field) emit(how::order_by{}, *field, ops);
}

void emit(how::output_clause, qe::OutputClause& field, Ops& ops) {
  emit(how::expression_list{}, field.columns, ops);
  emit(how::opt_child{}, field.into_table, ops);
}

void emit(how::output_clause, qe::Opt<qe::OutputClause>& field, Ops& ops) {
  if (field) emit(how::output_clause{}, *field, ops);
}

void emit(how::data_type, qe::DataType& field, Ops& ops) { push<DataTypeStep>(field, ops); }

void emit(how::kept_kind, qe::OptBox<qe::HistoricalData>& field, Ops& ops) {
  push<KeptKind<qe::HistoricalData, Kind::HistoricalData>>(field, ops);
}

void emit(how::kept_kind, qe::OptBox<qe::Changes>& field, Ops& ops) {
  push<KeptKind<qe::Changes, Kind::Changes>>(field, ops);
}

void emit(how::function_body, qe::Opt<qe::FunctionBody>& field, Ops& ops) {
  if (!field) return;
  if (auto* e = field->get_if<qe::FunctionBody_Expression>()) {
    push<RunChild>(e->_0, ops);
  } else if (auto* r = field->get_if<qe::FunctionBody_Return>()) {
    push<RunChild>(r->_0, ops);
  } else if (auto* s = field->get_if<qe::FunctionBody_Statements>()) {
    emit(how::expression_list{}, s->_0, ops);
  }
}

}  // namespace quilm_sql::transform::detail
