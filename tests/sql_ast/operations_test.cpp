/*
 * Checks what every expression tree must do whatever its kind: be built, printed, copied,
 * compared, moved from, typed and released. The tests by kind turn each index below `kKindCount`
 * into a `Kind` and take their nodes from `default_node_of` and `filled_node`, so a new kind is
 * covered without being listed, while the pinned counts and positions have to be updated with it.
 * Equality and `debug_text` serve as two separate witnesses that a copy is faithful. The deep
 * tests build left-nested chains and run every operation, the release included, on a thread whose
 * stack is too small for recursion.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast/reflect.h"
#include "tests/sql_ast/tree_values.h"

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

using sql_ast_test::default_node_of;

TEST(Kinds, EveryKindBuildsPrintsCopiesComparesAndReleases) {
  // Kinds are numbered 0 to 926 without gaps, which is what lets the loops cast an index to a
  // `Kind`. Adding or removing one changes this number, and may change the position and the
  // inferred-type count pinned further down.
  ASSERT_EQ(qe::kKindCount, 927u);
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    Kind k = static_cast<Kind>(i);
    Expression a = default_node_of(k);
    std::string text = qe::debug_text(a);
    // `rfind` with position 0 can only match at the start, so this tests a prefix: the text of a
    // node opens with its kind's name and a parenthesis.
    ASSERT_EQ(text.rfind(std::string(qe::kind_name(k)) + "(", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
    Expression b = a;
    EXPECT_EQ(a, b) << qe::kind_name(k);
    // The constructor taking a kind must give the same default payload as the helper's node.
    EXPECT_EQ(Expression(k), a);
    EXPECT_EQ(qe::debug_text(b, true), qe::debug_text(a, true));
    Expression moved = std::move(b);
    EXPECT_EQ(moved, a);
    // A moved-from node is a valid tree of kind Null, not an unspecified one; code that takes
    // children out of a node can rely on that.
    EXPECT_TRUE(b.is(Kind::Null));
  }
}

// Records are made by kind and by the copy without clearing their blocks first, so each field
// must start at its declared value also where the block last held a freed record of another
// kind: the trees freed here leave their bytes in the chunks the next records are cut from.
TEST(Kinds, RecordsMadeOnTheMemoryOfFreedTreesStartAtTheirDeclaredValues) {
  // Later rounds also run over memory left behind by the checks of the earlier ones, not only by
  // the filled trees.
  for (int round = 0; round < 3; ++round) {
    {
      // The inner block matters: the vector must be destroyed, and its records freed, before the
      // loop below takes new ones.
      std::vector<Expression> freed;
      for (int copies = 0; copies < 4; ++copies)
        for (std::size_t i = 0; i < qe::kKindCount; ++i)
          freed.push_back(sql_ast_test::filled_node(static_cast<Kind>(i), false));
    }
    for (std::size_t i = 0; i < qe::kKindCount; ++i) {
      const Kind k = static_cast<Kind>(i);
      const Expression expected = default_node_of(k);
      EXPECT_EQ(Expression(k), expected) << qe::kind_name(k);
      // A copy starts as a new record too, so a field it skipped without setting would show old
      // bytes here. The source is filled the other way (`true`) than the freed trees, so that
      // stale values are less likely to pass for right ones.
      const Expression filled = sql_ast_test::filled_node(k, true);
      const Expression copy = filled;
      EXPECT_EQ(copy, filled) << qe::kind_name(k);
    }
  }
}

// The rule works letter by letter, not word by word: each capital is lowered and gets an
// underscore before it unless it comes first, and digits stay attached to what precedes them. So
// `MD5NumberLower64` gives `m`, `_d`, `5`, `_number`, `_lower`, `64`. Runs of capitals are split,
// as in `j_s_o_n`.
TEST(Kinds, NamesFollowTheSnakeRule) {
  EXPECT_EQ(qe::kind_snake_name(Kind::JSONPathRoot), "j_s_o_n_path_root");
  EXPECT_EQ(qe::kind_snake_name(Kind::AIClassify), "a_i_classify");
  EXPECT_EQ(qe::kind_snake_name(Kind::CurrentTimestampLTZ), "current_timestamp_l_t_z");
  EXPECT_EQ(qe::kind_snake_name(Kind::MD5NumberLower64), "m_d5_number_lower64");
  EXPECT_EQ(qe::kind_snake_name(Kind::ReturnStmt), "return_stmt");
  // The rule is worked out again here from the printed name, so the names of all kinds are held to
  // it and not just the five above.
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    std::string_view name = qe::kind_name(static_cast<Kind>(i));
    std::string snake;
    for (std::size_t j = 0; j < name.size(); ++j) {
      char c = name[j];
      if (c >= 'A' && c <= 'Z') {
        if (j > 0) snake += '_';
        snake += static_cast<char>(c - 'A' + 'a');
      } else {
        snake += c;
      }
    }
    EXPECT_EQ(qe::kind_snake_name(static_cast<Kind>(i)), snake);
  }
  // Positions inside the enumerations are pinned as well: inserting a value ahead of one of these
  // shifts its number and fails here. With 927 kinds, 925 is the last but one.
  EXPECT_EQ(static_cast<int>(qe::JoinKind::Implicit), 24);
  EXPECT_EQ(static_cast<int>(Kind::ReturnStmt), 925);
}

// The count is the number of fields the reflection lists for a record. A field added to one of
// these structs has to be reflected and its number raised here.
TEST(Kinds, FieldCountsOfLargeRecords) {
  EXPECT_EQ(qe::reflect::Record<qe::Select>::count, 40u);
  EXPECT_EQ(qe::reflect::Record<qe::CreateTable>::count, 36u);
  EXPECT_EQ(qe::reflect::Record<qe::CreateView>::count, 32u);
  EXPECT_EQ(qe::reflect::Record<qe::CreateFunction>::count, 28u);
  EXPECT_EQ(qe::reflect::Record<qe::CreateSequence>::count, 19u);
  EXPECT_EQ(qe::reflect::Record<qe::ColumnDef>::count, 40u);
  EXPECT_EQ(qe::reflect::Record<qe::Union>::count, 17u);
  EXPECT_EQ(qe::reflect::Record<qe::TableRef>::count, 19u);
  EXPECT_EQ(qe::reflect::Record<qe::ConstraintModifiers>::count, 16u);
}

TEST(Equality, EveryFieldTakesPart) {
  Expression a = Expression::qualified_column("t", "c");
  Expression b = Expression::qualified_column("t", "c");
  EXPECT_EQ(a, b);
  // The two columns now differ only in a source position, and that alone makes them unequal.
  // Comparing trees parsed from differently laid out text therefore needs more than `==`.
  b.as<qe::Column>().name.span = qe::Span{1, 2, 1, 3};
  EXPECT_NE(a, b);

  // Kinds that share a record are never equal to each other.
  qe::BinaryOp op{Expression::number(1), Expression::number(2)};
  EXPECT_NE(Expression::make(Kind::And, op), Expression::make(Kind::Or, op));
  EXPECT_EQ(Expression::make(Kind::And, op), Expression::make(Kind::And, op));
  qe::BinaryOp commented = op;
  commented.operator_comments.push_back("/* c */");
  EXPECT_NE(Expression::make(Kind::And, op), Expression::make(Kind::And, commented));

  // Optional booleans have three states; an absent list differs from an empty one.
  qe::Ordered o1, o2;
  // `o1` leaves the flag absent and `o2` sets it to false: unspecified is not the same as an
  // explicit false.
  o2.nulls_first = false;
  EXPECT_NE(o1, o2);
  // `u1` has no column list at all, `u2` has one with nothing in it.
  qe::TriggerEvent u1(qe::TriggerEvent_Update{}), u2(qe::TriggerEvent_Update{std::vector<qe::Identifier>{}});
  EXPECT_NE(u1, u2);
  qe::Identifier plain = qe::make_identifier("x");
  qe::Identifier spanned = plain;
  // A default position that is present still differs from no position.
  spanned.span = qe::Span{};
  EXPECT_NE(plain, spanned);
  EXPECT_EQ(Expression(Kind::Random), Expression(Kind::Random));
  // Nested data types compare by content.
  qe::DataType m1(qe::DataType_Map{qe::DataType(qe::DataType_Int{}), qe::DataType(qe::DataType_Text{})});
  qe::DataType m2(qe::DataType_Map{qe::DataType(qe::DataType_BigInt{}), qe::DataType(qe::DataType_Text{})});
  EXPECT_NE(m1, m2);
  EXPECT_EQ(m1, qe::DataType(m1));
}

// An optional position keeps its absence in the position's own bytes: every position a parse or
// a JSON tree can give, those at the cap included, stays present and keeps its numbers.
TEST(OptionalSpan, HoldsEveryPositionAParseWrites) {
  using OptSpan = qe::Opt<qe::Span>;
  // Since absence is stored in the position's own bytes, some bytes must be set aside for it. The
  // last two values come close to all ones, with three fields at the 32-bit maximum and one at
  // zero, and must not be mistaken for it; `Span::at` is given offsets too large for 32 bits.
  const qe::Span spans[] = {
      qe::Span{},
      qe::Span{0, 1, 1, 2},
      qe::Span::at(SIZE_MAX, SIZE_MAX, 3, 7),
      qe::Span{UINT32_MAX, UINT32_MAX, UINT32_MAX, 0},
      qe::Span{0, UINT32_MAX, UINT32_MAX, UINT32_MAX},
  };
  for (const qe::Span& span : spans) {
    OptSpan o = span;
    ASSERT_TRUE(o.has_value()) << span.start << " " << span.end;
    EXPECT_EQ(*o, span);
    OptSpan copy = o;
    EXPECT_EQ(copy, o);
    EXPECT_NE(o, OptSpan{});
    EXPECT_FALSE(o == std::nullopt);
    o.reset();
    EXPECT_FALSE(o.has_value());
    EXPECT_EQ(o, OptSpan(std::nullopt));
  }
  OptSpan made;
  EXPECT_FALSE(made);
  // `emplace` without arguments must leave a default position that counts as present.
  EXPECT_EQ(made.emplace(), qe::Span{});
  EXPECT_TRUE(made);
}

TEST(Copy, IsDeepAndIndependent) {
  qe::Select s;
  s.expressions.push_back(Expression::column("a"));
  s.where_clause = qe::Where{Expression::make(Kind::Eq, qe::BinaryOp{Expression::column("a"),
                                                                      Expression::number(1)})};
  Expression a = Expression::make(Kind::Select, std::move(s));
  Expression b = a;
  EXPECT_EQ(a, b);
  // The change goes through an optional clause and two nested nodes of the copy. If any level were
  // shared, the original's right side would read 2 as well; the text check below expects it to be
  // 1 still.
  b.as<qe::Select>().where_clause->this_.as<qe::BinaryOp>().right = Expression::number(2);
  EXPECT_NE(a, b);
  EXPECT_EQ(qe::debug_text(a.as<qe::Select>().where_clause->this_.as<qe::BinaryOp>().right),
            "Literal(Number(\"1\"))");
  // The payload of this kind is a bare node instead of a record, so it is a shape of its own to
  // print and copy.
  Expression wrapped = Expression::make(Kind::BracedWildcard, Expression::column("x"));
  EXPECT_EQ(qe::debug_text(wrapped),
            "BracedWildcard(Column(Column { name: Identifier { name: \"x\", quoted: false, "
            "trailing_comments: [], span: None }, table: None, join_mark: false, "
            "trailing_comments: [], span: None, inferred_type: None }))");
  EXPECT_EQ(Expression(wrapped), wrapped);
}

// The copy passes over fields that are empty in the source; each case mixes such fields with
// filled ones of the same shape, which the copy must still carry.
TEST(Copy, CarriesFilledFieldsBesideEmptyOnes) {
  // Each case is a function, so its tree is built fresh inside the loop, and `what` names the case
  // in a failure.
  struct Case {
    const char* what;
    std::function<Expression()> build;
  };
  const Case cases[] = {
      {"payload-free children beside a column",
       [] {
         qe::Function f;
         f.name = "f";
         f.args.push_back(Expression(Kind::Random));
         f.args.push_back(Expression());
         f.args.push_back(Expression::column("a"));
         f.trailing_comments.push_back("/* f */");
         return Expression::make(Kind::Function, std::move(f));
       }},
      {"an optional list present but empty beside an absent one",
       [] {
         qe::Select s;
         s.expressions.push_back(Expression::column("a"));
         // Present but empty must not be passed over as if absent, since the two compare unequal;
         // `settings` is the filled list of the same shape.
         s.distinct_on = std::vector<Expression>{};
         s.settings = std::vector<Expression>{Expression::number(1)};
         return Expression::make(Kind::Select, std::move(s));
       }},
      {"an optional name present with an empty text",
       [] {
         Expression c = Expression::column("a");
         // An empty text does not make the identifier absent: the copy has to keep `table`
         // present.
         c.as<qe::Column>().table = qe::make_identifier("");
         c.as<qe::Column>().name.trailing_comments.push_back("-- n");
         c.as<qe::Column>().span = qe::Span{};
         return c;
       }},
      {"a qualified column typed by annotation, with comments",
       [] {
         Expression c = Expression::qualified_column("t", "a");
         c.as<qe::Column>().trailing_comments.push_back("-- c");
         // The inferred type is itself nested, so the copy has to follow its key and value types
         // too.
         c.set_inferred_type(qe::DataType(qe::DataType_Map{qe::DataType(qe::DataType_Int{}),
                                                           qe::DataType(qe::DataType_Text{})}));
         return c;
       }},
      {"a call with an empty name beside a named argument",
       [] {
         qe::Function f;
         f.args.push_back(Expression::qualified_column("t", "a_rather_long_column_name"));
         return Expression::make(Kind::Function, std::move(f));
       }},
      {"a star whose lists are empty but present",
       [] {
         qe::Star star;
         star.except = std::vector<qe::Identifier>{};
         star.replace = std::vector<qe::Alias>{};
         return Expression::make(Kind::Star, std::move(star));
       }},
  };
  for (const Case& c : cases) {
    Expression original = c.build();
    Expression copy = original;
    EXPECT_EQ(copy, original) << c.what;
    // The text is compared as well because it does not depend on `==`: a field that equality
    // missed would still show here.
    EXPECT_EQ(qe::debug_text(copy), qe::debug_text(original)) << c.what;
  }
}

// A long chain of calls of three arguments each: far below the top, every argument of a call
// waits for its copy at once, in a list that must keep the places it promised.
TEST(Copy, WideNodesFarBelowTheTopKeepEveryArgumentInPlace) {
  constexpr int kLevels = 300;
  Expression e = Expression::column("leaf");
  for (int i = 0; i < kLevels; ++i) {
    std::vector<Expression> args;
    args.push_back(Expression::column("c" + std::to_string(i)));
    // The call built so far becomes the middle argument, so the depth runs through `args[1]` with
    // a sibling on each side. The walk below follows that same index.
    args.push_back(std::move(e));
    args.push_back(Expression::number(i));
    e = Expression::make(Kind::Function, qe::make_function("f" + std::to_string(i), std::move(args)));
  }
  Expression copy = e;
  EXPECT_EQ(copy, e);
  EXPECT_EQ(qe::debug_text(copy), qe::debug_text(e));
  // Down to the leaf: every level holds its own records, and a change there stays there.
  Expression* at = &copy;
  const Expression* in = &e;
  // Counts down because the last call built is the outermost: the root is `f299` and the call
  // holding the leaf is `f0`.
  for (int i = kLevels - 1; i >= 0; --i) {
    auto& f = at->as<qe::Function>();
    ASSERT_EQ(f.args.size(), 3u);
    EXPECT_EQ(f.name, "f" + std::to_string(i));
    EXPECT_EQ(f.args[0].as<qe::Column>().name.name, "c" + std::to_string(i));
    // Equal content is not enough; the addresses must differ, or the copy would share this level
    // with the original.
    EXPECT_NE(&f, &in->as<qe::Function>());
    at = &f.args[1];
    in = &in->as<qe::Function>().args[1];
  }
  at->as<qe::Column>().name.name = "changed";
  EXPECT_EQ(in->as<qe::Column>().name.name, "leaf");
  EXPECT_NE(copy, e);
}

TEST(InferredType, ReachesEveryKindWithTheField) {
  qe::DataType t(qe::DataType_Int{});
  Expression upper = Expression::make(Kind::Upper, qe::UnaryFunc{});
  EXPECT_EQ(upper.inferred_type(), nullptr);
  upper.set_inferred_type(t);
  ASSERT_NE(upper.inferred_type(), nullptr);
  EXPECT_EQ(*upper.inferred_type(), t);
  // Setting a type again replaces the earlier one.
  upper.set_inferred_type(qe::DataType(qe::DataType_Text{}));
  EXPECT_EQ(*upper.inferred_type(), qe::DataType(qe::DataType_Text{}));

  Expression lit = Expression::number(1);
  // A literal has no place for an inferred type: the call is accepted and does nothing, so callers
  // must read the type back to know whether it was kept.
  lit.set_inferred_type(t);
  EXPECT_EQ(lit.inferred_type(), nullptr);

  // Support is found by trying: set a type on a default node of each kind and see whether it can
  // be read back.
  int reached = 0;
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    Expression e = default_node_of(static_cast<Kind>(i));
    e.set_inferred_type(t);
    if (e.inferred_type() != nullptr) ++reached;
  }
  // The 214 kinds whose records carry the field, including Int64, JSONBContains, JSONBExtract,
  // JSONBool, MD5NumberLower64/Upper64, DateStrToDate, DateToDateStr and ExportState.
  EXPECT_EQ(reached, 214);
  Expression i64 = Expression::make(Kind::Int64, qe::UnaryFunc{});
  i64.set_inferred_type(t);
  EXPECT_NE(i64.inferred_type(), nullptr);
}

TEST(Constructors, DefaultsAndPseudocolumns) {
  qe::Function f = qe::make_function("f", {});
  EXPECT_EQ(f.name, "f");
  EXPECT_FALSE(f.distinct || f.use_bracket_syntax || f.no_parens || f.quoted);
  EXPECT_FALSE(f.span.has_value());
  EXPECT_EQ(qe::pseudocolumn_from_str("rownum"), qe::PseudocolumnType::Rownum);
  EXPECT_EQ(qe::pseudocolumn_from_str("Object_Value"), qe::PseudocolumnType::ObjectValue);
  // The bytes C4 B1 are the UTF-8 form of the dotless i, whose uppercase is a plain I, so the
  // match follows Unicode uppercasing and not just ASCII. The literal is split before `D` because
  // `D` is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(qe::pseudocolumn_from_str("ROW\xC4\xB1" "D"), qe::PseudocolumnType::Rowid);
  // Apart from case the name must match exactly: no extra underscore, no surrounding space, no
  // empty text.
  EXPECT_EQ(qe::pseudocolumn_from_str("ROW_NUM"), std::nullopt);
  EXPECT_EQ(qe::pseudocolumn_from_str(" ROWNUM"), std::nullopt);
  EXPECT_EQ(qe::pseudocolumn_from_str(""), std::nullopt);
}

// Runs `fn` on a thread with a 256 KiB stack.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t th;
  // A lambda without captures converts to the plain function pointer `pthread_create` takes, so
  // the function to run travels through the `void*` argument.
  auto trampoline = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // Only the address of `fn` is passed. It stays valid because the join below waits for the thread
  // before this function returns.
  ASSERT_EQ(pthread_create(&th, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

// Nests to the left, with `n` columns and `n - 1` operators of alternating kind: `and_chain(3)` is
// `(c0 AND c) OR c`.
Expression and_chain(int n) {
  Expression e = Expression::column("c0");
  for (int i = 1; i < n; ++i) {
    e = Expression::make(i % 2 ? Kind::And : Kind::Or,
                         qe::BinaryOp{std::move(e), Expression::column("c")});
  }
  return e;
}

// `n` empty selects joined by `n - 1` unions, each holding the previous one on its left.
Expression union_chain(int n) {
  Expression e = Expression::make(Kind::Select, qe::Select{});
  for (int i = 1; i < n; ++i) {
    qe::Union u;
    u.left = std::move(e);
    u.right = Expression::make(Kind::Select, qe::Select{});
    e = Expression::make(Kind::Union, std::move(u));
  }
  return e;
}

// Nested through a wrapped child (right side of a NOT chain) and through records inside
// optionals and lists, so that every path of the generic walkers is deep.
Expression mixed_chain(int n) {
  // The shape repeats every three levels, starting from `i` = 1: `mixed_chain(4)` puts the number
  // in a select's WHERE, that select in a call of `f`, and the call under a NOT.
  Expression e = Expression::number(0);
  for (int i = 1; i < n; ++i) {
    switch (i % 3) {
      case 0: e = Expression::make(Kind::Not, qe::UnaryOp{std::move(e), {}}); break;
      case 1: {
        qe::Select s;
        s.where_clause = qe::Where{std::move(e)};
        e = Expression::make(Kind::Select, std::move(s));
        break;
      }
      default: {
        std::vector<Expression> args;
        args.push_back(std::move(e));
        e = Expression::make(Kind::Function, qe::make_function("f", std::move(args)));
      }
    }
  }
  return e;
}

TEST(DeepTrees, BuildPrintCopyCompareAndReleaseOnASmallStack) {
  // 256 KiB over 100000 levels leaves under 3 bytes a level, so an operation that recursed even
  // once per level would overflow the stack.
  constexpr int kDepth = 100000;
  on_small_stack([] {
    for (auto build : {and_chain, union_chain, mixed_chain}) {
      Expression a = build(kDepth);
      Expression b = a;
      // `EXPECT_TRUE` is used in place of `EXPECT_EQ`, which on failure would also print both
      // operands.
      EXPECT_TRUE(a == b);
      std::size_t single = 0;
      // The text arrives in pieces and only their sizes are added up, so no string of the whole
      // tree is held.
      EXPECT_TRUE(qe::write_debug_text(a, false, [&](std::string_view s) {
        single += s.size();
        return true;
      }));
      EXPECT_GT(single, static_cast<std::size_t>(kDepth));
      b = Expression();  // releases the copy
    }
    // The multi-line form indents every line by its depth, so its size grows with the square of
    // the depth; a shallower tree shows that its writer does not recurse either.
    Expression c = mixed_chain(3000);
    std::size_t pretty = 0;
    EXPECT_TRUE(qe::write_debug_text(c, true, [&](std::string_view s) {
      pretty += s.size();
      return true;
    }));
    // The product is 9,000,000, which fits a 32-bit unsigned value; output that grew only in line
    // with the depth would stay far below it.
    EXPECT_GT(pretty, 3000u * 3000u);
  });
}

}  // namespace

namespace {

TEST(Reflection, FieldsCarryPrintedNamesAndAttributes) {
  std::vector<std::string> names;
  std::vector<unsigned> attrs;
  qe::DataDeletionProperty d;
  qe::reflect::Record<qe::DataDeletionProperty>::fields(d, [&](std::string_view n, auto&, auto a) {
    names.emplace_back(n);
    // The attributes come as a type with a constant `value`, so a visitor can also branch on them
    // at compile time.
    attrs.push_back(decltype(a)::value);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"on", "filter_column", "retention_period"}));
  EXPECT_EQ(attrs, (std::vector<unsigned>{qe::kUnwalked, 0, 0}));
  names.clear();
  qe::Cast c;
  qe::reflect::Record<qe::Cast>::fields(c, [&](std::string_view n, auto&, auto) { names.emplace_back(n); });
  // The reflected name is the printed one, not the C++ member's: `this_` is listed as `this`, a
  // keyword that could not name a member.
  EXPECT_EQ(names[0], "this");
  EXPECT_EQ(names[5], "default");
  EXPECT_EQ(qe::reflect::Record<qe::TableRef>::name, "TableRef");
}

}  // namespace
