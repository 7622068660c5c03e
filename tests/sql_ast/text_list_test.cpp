// A record's comment list holds no list until its first text. Every way the parser and the
// rewrites fill, copy, move and empty one must read as the same list of texts either way.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace qe = quilm_sql::expressions;
using Texts = std::vector<std::string>;

namespace {

TEST(TextList, FillsCopiesMovesAndEmptiesLikeAListWhetherOrNotItHoldsOne) {
  qe::TextList list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  const Texts more = {"a", "b"};
  // Appending at end() before any text: end() is then a null position.
  list.insert(list.end(), more.begin(), more.end());
  list.insert(list.end(), more.begin(), more.begin());
  list.push_back("c");
  EXPECT_EQ(list, (Texts{"a", "b", "c"}));

  qe::TextList copy = list;
  copy.front() = "z";
  EXPECT_EQ(list.list(), (Texts{"a", "b", "c"}));
  EXPECT_EQ(copy, (Texts{"z", "b", "c"}));
  qe::TextList moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from list reads as empty
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(moved.size(), 3u);

  qe::TextList blank;
  EXPECT_TRUE(blank == qe::TextList(Texts{}));
  blank = {"x"};
  blank.resize(0);
  EXPECT_TRUE(blank.empty());
  moved.clear();
  EXPECT_EQ(moved, blank);
  qe::TextList empty_copy = blank;
  empty_copy.insert(empty_copy.end(), more.begin(), more.end());
  EXPECT_EQ(empty_copy, more);
  EXPECT_TRUE(blank.empty());
  // Copying an empty list over a filled one empties it; a list copied onto itself stays.
  empty_copy = blank;
  EXPECT_TRUE(empty_copy.empty());
  qe::TextList kept = {"k"};
  const qe::TextList& same = kept;
  kept = same;
  EXPECT_EQ(kept, (Texts{"k"}));
}

TEST(TextList, CommentsOfANodeSurviveItsCopyAndCompare) {
  qe::Identifier id;
  id.name = "c";
  qe::Column col;
  col.name = id;
  col.trailing_comments = {"one"};
  col.name.trailing_comments.push_back("two");
  qe::Expression e = qe::Expression::make(qe::Kind::Column, std::move(col));
  qe::Expression copy = e;
  EXPECT_EQ(copy, e);
  EXPECT_EQ(copy.as<qe::Column>().name.trailing_comments, (Texts{"two"}));
  copy.as<qe::Column>().trailing_comments.clear();
  EXPECT_NE(copy, e);
  EXPECT_EQ(e.as<qe::Column>().trailing_comments, (Texts{"one"}));
}

}  // namespace
