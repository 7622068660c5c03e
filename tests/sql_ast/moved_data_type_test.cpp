// A data type whose nested types were moved out (its boxes empty) is left by every rewrite that
// takes a type apart; it must still copy, compare and be released, on its own and inside a node.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "quilm_sql/ast/records.h"

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

struct BoxedType {
  const char* name;
  std::function<qe::DataType()> make;
};

const BoxedType kBoxedTypes[] = {
    {"Array", [] { return qe::DataType(qe::DataType_Array{qe::DataType(qe::DataType_Int{}), 2u}); }},
    {"List", [] { return qe::DataType(qe::DataType_List{qe::DataType(qe::DataType_Text{})}); }},
    {"Map",
     [] {
       return qe::DataType(qe::DataType_Map{qe::DataType(qe::DataType_Int{}),
                                            qe::DataType(qe::DataType_List{qe::DataType(qe::DataType_Text{})})});
     }},
    {"Nullable", [] { return qe::DataType(qe::DataType_Nullable{qe::DataType(qe::DataType_Date{})}); }},
};

TEST(MovedFromDataType, CopiesComparesAndReleasesAsEmpty) {
  for (const BoxedType& t : kBoxedTypes) {
    SCOPED_TRACE(t.name);
    qe::DataType source = t.make();
    const qe::DataType whole = source;
    qe::DataType taken = std::move(source);
    EXPECT_EQ(taken, whole);

    // `source` now holds its kind with empty boxes.
    qe::DataType copy = source;  // NOLINT(bugprone-use-after-move): what is tested
    EXPECT_EQ(copy, source);
    EXPECT_NE(copy, whole);
    EXPECT_NE(whole, copy);
    qe::DataType assigned = whole;
    assigned = copy;
    EXPECT_EQ(assigned, source);
    assigned = whole;  // an empty box takes a value again
    EXPECT_EQ(assigned, whole);

    // Inside nodes: a data type node and a cast to the type, copied, compared and released.
    Expression node = Expression::make(Kind::DataType, qe::DataType(source));
    Expression node_copy = node;
    EXPECT_EQ(node_copy, node);
    EXPECT_NE(node_copy, Expression::make(Kind::DataType, qe::DataType(whole)));
    qe::Cast cast;
    cast.this_ = Expression::column("x");
    cast.to = qe::DataType(source);
    Expression cast_node = Expression::make(Kind::Cast, std::move(cast));
    Expression cast_copy = cast_node;
    EXPECT_EQ(cast_copy, cast_node);
  }
}

// The nested type of a box moved out of a type held by a node: the node's remaining tree is
// released and copied without the moved part.
TEST(MovedFromDataType, NestedBoxMovedOutOfANode) {
  qe::Cast cast;
  cast.this_ = Expression::column("x");
  cast.to = qe::DataType(qe::DataType_Array{
      qe::DataType(qe::DataType_Map{qe::DataType(qe::DataType_Int{}), qe::DataType(qe::DataType_Text{})}),
      std::nullopt});
  Expression node = Expression::make(Kind::Cast, std::move(cast));
  auto* arr = node.as<qe::Cast>().to.get_if<qe::DataType_Array>();
  ASSERT_NE(arr, nullptr);
  auto* map = arr->element_type->get_if<qe::DataType_Map>();
  ASSERT_NE(map, nullptr);
  qe::DataType key = std::move(*map->key_type);
  EXPECT_EQ(key, qe::DataType(qe::DataType_Int{}));
  qe::DataType_Map moved_map = std::move(*map);
  EXPECT_FALSE(map->key_type.has_value());
  EXPECT_FALSE(map->value_type.has_value());
  Expression copy = node;
  EXPECT_EQ(copy, node);
}

}  // namespace
