// The driver: post-order, first child first; the generic set; the first error ends the walk
// with nothing returned; its own consistency checks; trees deeper than any call stack.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/transform/machine.h"
#include "quilm_sql/walk/child_walk.h"
#include "tests/sql_transform/harness.h"

namespace {

using namespace transform_harness;
using Strings = std::vector<std::string>;

// The tree is a + (b * c). The left leaf is finished before the right subtree is entered, and a
// node is handed over only after its children, so "mul" comes before "add".
TEST(TransformDriver, PostOrderFirstChildFirst) {
  Recorder rec;
  auto r = walk(binary(Kind::Add, col("a"), binary(Kind::Mul, col("b"), col("c"))), rec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rec.seen, (Strings{"a", "b", "c", "mul", "add"}));
  // The expected tree is built afresh because the walk took the first one by move.
  EXPECT_EQ(r.value(), binary(Kind::Add, col("a"), binary(Kind::Mul, col("b"), col("c"))));
}

TEST(TransformDriver, LeafRootsReachTheRewriteOnceAndItsAnswerIsTheResult) {
  for (Expression root : list(num(7), Expression(Kind::Null), col("x"), Expression(Kind::Star))) {
    Recorder rec;
    rec.replace = [](const Expression&) { return std::optional<Expression>(num(42)); };
    // The label is read before the root is moved into the walk; afterwards the loop variable no
    // longer holds the tree.
    std::string name = label(root);
    auto r = walk(std::move(root), rec);
    ASSERT_TRUE(r.ok());
    // The Recorder notes a label before it calls `replace`, so the original name is seen and the
    // 42 put in its place is not.
    EXPECT_EQ(rec.seen, Strings{name});
    EXPECT_EQ(r.value(), num(42));
  }
}

TEST(TransformDriver, ParentsReceiveWhateverTheRewriteReturned) {
  Recorder rec;
  // The counter numbers columns in the order they are reached: a becomes 1, b becomes 2 and c
  // becomes 3. The result tree therefore shows the visiting order as well as the replacement.
  int n = 0;
  rec.replace = [&n](const Expression& e) -> std::optional<Expression> {
    if (e.is(Kind::Column)) return num(++n);
    return std::nullopt;
  };
  auto r = walk(func("f", list(col("a"), binary(Kind::Mul, col("b"), col("c")))), rec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), func("f", list(num(1), binary(Kind::Mul, num(2), num(3)))));
}

// A SELECT is taken apart generically unless it has joins, WITH, ORDER BY, windows or
// SETTINGS; which way it goes decides whether PREWHERE and LIMIT are rewritten.
TEST(TransformDriver, WhichWayASelectGoesDecidesWhatIsRewritten) {
  auto build = [](bool ordered_) {
    qe::Select s = simple_select(list(col("a")), "t");
    s.prewhere = col("pw");
    s.limit = qe::Limit{col("lim")};
    // The ORDER BY has no items, so it adds nothing to `seen`. Its presence alone moves the SELECT
    // off the generic path.
    if (ordered_) s.order_by = qe::OrderBy{{}, false, {}};
    return select(std::move(s));
  };
  Recorder generic;
  ASSERT_TRUE(walk(build(false), generic).ok());
  EXPECT_EQ(generic.seen, (Strings{"a", "table:t", "pw", "lim", "select"}));
  Recorder per_kind;
  ASSERT_TRUE(walk(build(true), per_kind).ok());
  // "pw" and "lim" are missing here: the per-kind path passes both fields through without handing
  // them to the rewrite.
  EXPECT_EQ(per_kind.seen, (Strings{"a", "table:t", "select"}));
}

// Reaching every child, a kind without a row (Year) and the fields a row leaves alone (a
// SELECT's PREWHERE and LIMIT once it has an ORDER BY) are walked too, in field order.
TEST(TransformDriver, ReachingEveryChildEntersKindsWithoutARowAndWhatRowsLeaveAlone) {
  Recorder rows;
  ASSERT_TRUE(walk(unary_func(Kind::Year, col("y")), rows).ok());
  // With the default reach a Year is handed over whole, and its operand "y" is never seen.
  EXPECT_EQ(rows.seen, Strings{"year"});
  Recorder every;
  auto r = tf::transform_recursive_inner(unary_func(Kind::Year, col("y")), every,
                                         tf::Reach::EveryChild);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(every.seen, (Strings{"y", "year"}));
  EXPECT_EQ(r.value(), unary_func(Kind::Year, col("y")));
  qe::Select s = simple_select(list(col("a")), "t");
  s.prewhere = col("pw");
  s.limit = qe::Limit{col("lim")};
  // The same empty ORDER BY as in the test above rules out the generic path, so seeing "pw" and
  // "lim" below is due to EveryChild alone.
  s.order_by = qe::OrderBy{{}, false, {}};
  Recorder ordered;
  ASSERT_TRUE(tf::transform_recursive_inner(select(std::move(s)), ordered, tf::Reach::EveryChild)
                  .ok());
  EXPECT_EQ(ordered.seen, (Strings{"a", "table:t", "pw", "lim", "select"}));
}

TEST(TransformDriver, GenericSetAndConditions) {
  std::size_t always = 0;
  // Every kind is tried as a bare node with no fields filled in. The four kinds skipped below are
  // left out because their answer depends on what the record holds, which is checked further down.
  for (std::size_t k = 0; k < qe::kKindCount; ++k) {
    Kind kind = static_cast<Kind>(k);
    if (kind == Kind::Select || kind == Kind::Union || kind == Kind::Intersect ||
        kind == Kind::Except)
      continue;
    if (tf::uses_generic_children(Expression(kind))) ++always;
  }
  // This pins the size of the set: a kind that joins or leaves it changes the count and has to be
  // accounted for here.
  EXPECT_EQ(always, 64u);
  EXPECT_FALSE(tf::uses_generic_children(col("c")));
  EXPECT_FALSE(tf::uses_generic_children(table("t")));
  EXPECT_TRUE(tf::uses_generic_children(Expression(Kind::Paren)));

  EXPECT_TRUE(tf::uses_generic_children(select(simple_select(list(col("a")), "t"))));
  // Each blocker sets one field of an otherwise generic SELECT. Apart from the join, the values
  // are empty, so what counts is that the field is set, not that it has contents.
  std::vector<std::function<void(qe::Select&)>> blockers = {
      [](qe::Select& s) { s.joins.push_back(join(table("u"), col("on"))); },
      [](qe::Select& s) { s.with = qe::With{}; },
      [](qe::Select& s) { s.order_by = qe::OrderBy{}; },
      [](qe::Select& s) { s.windows = std::vector<qe::NamedWindow>{}; },
      [](qe::Select& s) { s.settings = std::vector<Expression>{}; },
  };
  for (const auto& block : blockers) {
    qe::Select s = simple_select(list(col("a")), "t");
    block(s);
    EXPECT_FALSE(tf::uses_generic_children(select(std::move(s))));
  }

  qe::Union u;
  // LIMIT and OFFSET do not take a set operation off the generic path, but an ORDER BY, even an
  // empty one, does. `u` is passed by copy, so it can be extended and tried again.
  u.limit = num(1);
  u.offset = num(2);
  EXPECT_TRUE(tf::uses_generic_children(Expression::make(Kind::Union, u)));
  u.order_by = qe::OrderBy{};
  EXPECT_FALSE(tf::uses_generic_children(Expression::make(Kind::Union, u)));
  qe::Except x;
  x.with = qe::With{};
  EXPECT_FALSE(tf::uses_generic_children(Expression::make(Kind::Except, std::move(x))));
}

// ---- The first error ends the walk ----------------------------------------------------------

Expression strict_statement() {
  // Every node here sits where a failure must end the walk: select list, join, WHERE and QUALIFY.
  // The join also sends the SELECT down its per-kind path. Adding a lenient construct such as a
  // CASE branch or an ORDER BY item would break the test that fails each call in turn.
  qe::Select s = simple_select(list(col("a"), binary(Kind::Add, col("b"), num(1))), "t");
  s.joins.push_back(join(table("u"), binary(Kind::Eq, col("x"), col("y"))));
  s.where_clause = qe::Where{func("f", list(col("w")))};
  qe::Between b;
  b.this_ = col("v");
  b.low = unary_func(Kind::Upper, col("lo"));
  b.high = col("hi");
  s.qualify = qe::Qualify{Expression::make(Kind::Between, std::move(b))};
  return select(std::move(s));
}

// Mixes lenient places (the CTE body, the ORDER BY items, the CASE branch) with strict ones such
// as the select list and the SELECT itself. Changing the tree changes the count of swallowed
// failures expected below.
Expression lenient_statement() {
  qe::Select s = simple_select(list(col("a")), "t");
  s.with = qe::With{{cte("q", select(simple_select(list(col("qa")), "s")))}, false, {}, {}};
  s.order_by = qe::OrderBy{{ordered(col("o1")), ordered(col("o2"), true)}, false, {}};
  qe::Case c;
  c.whens.emplace_back(col("w"), col("t"));
  s.expressions.push_back(Expression::make(Kind::Case, std::move(c)));
  return select(std::move(s));
}

TEST(TransformDriver, AFailureAtTheNthNodeEndsTheWalkWithThatError) {
  // A first walk without failures only counts the rewrite calls. The loop then repeats the walk
  // once per call, failing the first, then the second, up to the last, which is the root.
  Recorder counting;
  ASSERT_TRUE(walk(strict_statement(), counting).ok());
  ASSERT_GT(counting.seen.size(), 10u);
  for (std::size_t n = 1; n <= counting.seen.size(); ++n) {
    Recorder rec;
    rec.fail_at = n;
    auto r = walk(strict_statement(), rec);
    ASSERT_FALSE(r.ok()) << "n=" << n;
    EXPECT_EQ(r.error(), Recorder::failure(n)) << "n=" << n;
    // The failing call is recorded before it fails, so a walk that stops at once has seen exactly
    // n nodes.
    EXPECT_EQ(rec.seen.size(), n) << "the rewrite is not called again";
  }
}

// In a lenient list a failure is dropped; anywhere else it still ends the walk.
TEST(TransformDriver, LenientListsSwallowTheFailuresInsideThem) {
  Recorder counting;
  ASSERT_TRUE(walk(lenient_statement(), counting).ok());
  std::size_t swallowed = 0;
  for (std::size_t n = 1; n <= counting.seen.size(); ++n) {
    Recorder rec;
    rec.fail_at = n;
    auto r = walk(lenient_statement(), rec);
    // Only call n fails, so a successful walk means a lenient list dropped that failure. More than
    // n calls must follow, since at least the enclosing SELECT is still to be rewritten.
    if (r.ok()) {
      ++swallowed;
      EXPECT_GT(rec.seen.size(), n) << "the walk went on";
    } else {
      EXPECT_EQ(r.error(), Recorder::failure(n));
      EXPECT_EQ(rec.seen.size(), n);
    }
  }
  // qa, table:s, select (the CTE body), o1, ordered, o2, ordered, w, t
  EXPECT_EQ(swallowed, 9u);
}

// ---- The driver's checks of its own invariants ------------------------------------------------

std::size_t take_claiming_one_more(Expression& node, std::vector<Expression>& out) {
  // The children are really taken, but the count is one too high. For a + b the driver is told 3
  // while only 2 results are ever produced, so collecting them runs short.
  return tf::detail::tree_child_ops().take(node, out) + 1;
}
std::size_t take_claiming_one_less(Expression& node, std::vector<Expression>& out) {
  std::size_t n = tf::detail::tree_child_ops().take(node, out);
  // For a + b this reports 1 although 2 children were taken, which leaves a result over at the
  // end. Zero is kept as it is because subtracting from an unsigned 0 would wrap around.
  return n == 0 ? 0 : n - 1;
}
// Fills the places from the results it is given and leaves the rest of the places Null.
void restore_what_is_given(Expression& node, std::span<Expression>& children) {
  // `children` is a reference to the caller's span, and every result moved into a place shortens
  // it. The caller can tell from what remains whether all results were used.
  quilm_sql::walk::for_each_child_place(node, [&children](Expression& place) {
    if (children.empty()) return;
    place = std::move(children.front());
    children = children.subspan(1);
  });
}
void restore_all_but_one(Expression& node, std::span<Expression>& children) {
  // Needs at least one child, since size() - 1 would wrap on an empty span. All results but the
  // last are restored, and the last is left in the caller's span as the unused one that the
  // mismatch check looks for.
  std::span<Expression> given = children.first(children.size() - 1);
  restore_what_is_given(node, given);
  children = children.last(1);
}

TEST(TransformDriver, InternalErrorsWhenTakeAndRestoreDisagree) {
  struct Case {
    tf::detail::ChildOps ops;
    const char* message;
  };
  const Case cases[] = {
      {{&take_claiming_one_more, tf::detail::tree_child_ops().restore}, tf::kResultStackUnderflow},
      {{tf::detail::tree_child_ops().take, &restore_all_but_one}, tf::kChildRestorationMismatch},
      {{&take_claiming_one_less, &restore_what_is_given}, tf::kUnexpectedResultStackSize},
  };
  for (const Case& c : cases) {
    // As the root, and as the child of a row's nested run.
    std::vector<Expression> roots = list(binary(Kind::Add, col("a"), col("b")),
                                         unary_func(Kind::Upper, binary(Kind::Add, col("a"), col("b"))));
    for (Expression& root : roots) {
      Recorder rec;
      // The Machine is built directly because this is how a test can hand it its own take and
      // restore functions; the other tests go through the ordinary entry point.
      tf::detail::Machine m(rec, c.ops);
      auto r = m.run(std::move(root));
      ASSERT_FALSE(r.ok()) << c.message;
      EXPECT_EQ(r.error(), quilm_sql::Error::internal(c.message));
      EXPECT_EQ(r.error().to_string(), std::string("Internal error: ") + c.message);
    }
  }
}

// ---- Depth ----------------------------------------------------------------------------------

void on_small_stack(std::function<void()> body) { on_stack(256 * 1024, std::move(body)); }

// 256 KiB spread over a million levels is about a quarter of a byte per level, so one call frame
// per level anywhere would overflow the stack. The row depth leaves little more than one byte per
// level.
constexpr std::size_t kChainDepth = 1'000'000;
constexpr std::size_t kRowDepth = 200'000;

TEST(TransformDriver, MillionDeepPlusChainOnASmallStack) {
  on_small_stack([] {
    Expression e = num(0);
    // Each step puts the chain so far on the left and a default-built node on the right, so the
    // depth grows by one Add per step.
    for (std::size_t i = 0; i < kChainDepth; ++i) e = binary(Kind::Add, std::move(e), Expression());
    std::size_t calls = 0;
    auto count = [&calls](Expression node) -> TransformResult {
      ++calls;
      return node;
    };
    auto r = tf::transform_recursive_inner(std::move(e), count);
    ASSERT_TRUE(r.ok());
    // Every level brings two calls, the Add and its right operand, and the innermost number adds
    // one: 2,000,001 in all.
    EXPECT_EQ(calls, 2 * kChainDepth + 1);
    std::size_t depth = 0;
    const Expression* p = &r.value();
    // The left links are followed in a loop, since a recursive depth count would not fit on this
    // stack either.
    while (p->is(Kind::Add)) {
      p = &p->as<qe::BinaryOp>().left;
      ++depth;
    }
    EXPECT_EQ(depth, kChainDepth);
  });
}

// Nodes that go through their rows nest runs inside runs; an error at the bottom unwinds all
// of them, and a lenient list at the top still catches it.
TEST(TransformDriver, DeepNestingOfRowsAndUnwindingOnASmallStack) {
  on_small_stack([] {
    auto nested = [] {
      Expression e = col("bottom");
      for (std::size_t i = 0; i < kRowDepth; ++i) {
        // Even steps wrap the tree in an Upper and odd steps in a CTE, so two different rows
        // alternate all the way down.
        e = i % 2 == 0 ? unary_func(Kind::Upper, std::move(e))
                       : Expression::make(Kind::Cte, cte("c", std::move(e)));
      }
      return e;
    };
    Recorder ok;
    ASSERT_TRUE(walk(nested(), ok).ok());
    // One call for each wrapper and one for the column at the bottom.
    EXPECT_EQ(ok.seen.size(), kRowDepth + 1);

    Recorder failing;
    failing.fail_on = "bottom";
    auto r = walk(nested(), failing);
    ASSERT_FALSE(r.ok());
    // The column is the first node handed over, so the failure comes before any wrapper is
    // rewritten, and all 200,000 levels have to be left without another call.
    EXPECT_EQ(failing.seen.size(), 1u);

    qe::With with;
    with.ctes.push_back(cte("top", nested()));
    Recorder caught;
    caught.fail_on = "bottom";
    auto w = walk(Expression::make(Kind::With, std::move(with)), caught);
    ASSERT_TRUE(w.ok());
    // The failure passes up through every nested level to the WITH's list, which drops it. The
    // WITH node itself is then rewritten as usual, and nothing in between is.
    EXPECT_EQ(caught.seen, (Strings{"bottom", "with"}));
  });
}

}  // namespace
