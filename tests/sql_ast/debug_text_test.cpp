/*
 * Pins, character for character, how syntax-tree nodes and the records inside them print: the
 * debug form on one line, the same form spread over indented lines, and the short display form.
 * The trees are built by hand from a kind and its record, so no parser takes part and a failure
 * points at the printing or at a record's fields. Field names, their order and their default
 * values are part of the expected strings, so adding, renaming or reordering a field of a printed
 * record means updating them here. The display form falls back to the debug form for a kind it has
 * no short text for. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/ast/records.h"

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

Expression boolean(bool v) { return Expression::make(Kind::Boolean, qe::BooleanLiteral{v}); }

// Three layers are built here: the string alternative, the literal that holds it, and the node.
// Only two names show in print, as in `Literal(String("x"))`, because a literal prints the name of
// its alternative and not its own.
Expression string_lit(std::string s) {
  return Expression::make(Kind::Literal, qe::Literal(qe::Literal_String{std::move(s)}));
}

TEST(DebugText, FunctionWithNullArgumentInBothForms) {
  std::vector<Expression> args;
  args.emplace_back(Kind::Null);
  Expression f = Expression::make(Kind::Function, qe::make_function("f", std::move(args)));
  EXPECT_EQ(qe::debug_text(f),
            "Function(Function { name: \"f\", args: [Null(Null)], distinct: false, "
            "trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, "
            "span: None, inferred_type: None })");
  // The second argument selects the multi-line form. There each element ends in a comma, the last
  // one too, while an empty list stays `[]` on its own line.
  EXPECT_EQ(qe::debug_text(f, true),
            "Function(\n"
            "    Function {\n"
            "        name: \"f\",\n"
            "        args: [\n"
            "            Null(\n"
            "                Null,\n"
            "            ),\n"
            "        ],\n"
            "        distinct: false,\n"
            "        trailing_comments: [],\n"
            "        use_bracket_syntax: false,\n"
            "        no_parens: false,\n"
            "        quoted: false,\n"
            "        span: None,\n"
            "        inferred_type: None,\n"
            "    },\n"
            ")");
}

TEST(DebugText, NotOfTrueInBothForms) {
  Expression n = Expression::make(Kind::Not, qe::UnaryOp{boolean(true), {}});
  EXPECT_EQ(qe::debug_text(n),
            "Not(UnaryOp { this: Boolean(BooleanLiteral { value: true }), inferred_type: None })");
  EXPECT_EQ(qe::debug_text(n, true),
            "Not(\n"
            "    UnaryOp {\n"
            "        this: Boolean(\n"
            "            BooleanLiteral {\n"
            "                value: true,\n"
            "            },\n"
            "        ),\n"
            "        inferred_type: None,\n"
            "    },\n"
            ")");
}

// A record without fields prints as its bare name with no braces, so the kind outside and the
// record inside give the same word twice.
TEST(DebugText, EmptyRecordKindsPrintTheNameTwice) {
  EXPECT_EQ(qe::debug_text(Expression(Kind::Null)), "Null(Null)");
  EXPECT_EQ(qe::debug_text(Expression(Kind::Null), true), "Null(\n    Null,\n)");
  EXPECT_EQ(qe::debug_text(Expression(Kind::JSONPathRoot)), "JSONPathRoot(JSONPathRoot)");
}

// One record type can serve several kinds: the outer name comes from the node's kind and the inner
// one from the record, which is why a TryCast node shows a `Cast` inside.
TEST(DebugText, SharedRecordsPrintTheKindOutsideAndTheRecordInside) {
  qe::Cast c;
  c.this_ = Expression(Kind::Null);
  c.to = qe::DataType(qe::DataType_Int{std::nullopt, true});
  Expression a = Expression::make(Kind::TryCast, c);
  EXPECT_EQ(qe::debug_text(a),
            "TryCast(Cast { this: Null(Null), to: Int { length: None, integer_spelling: true }, "
            "trailing_comments: [], double_colon_syntax: false, format: None, default: None, "
            "inferred_type: None })");
  qe::TimestampFunc t;
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::Timestamp, t)),
            "Timestamp(TimestampFunc { this: None, zone: None, with_tz: None, safe: None })");
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::Grouping, qe::Grouping{})),
            "Grouping(Grouping { expressions: [] })");
  // Built from the kind alone, the node still carries a default record, whose unset field prints.
  // Null differs only in that its record has no fields.
  EXPECT_EQ(qe::debug_text(Expression(Kind::CurrentUser)), "CurrentUser(CurrentUser { this: None })");
  // The payload here is itself a node and not a record, so no record name stands between the two
  // kinds.
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::ReturnStmt, Expression(Kind::Null))),
            "ReturnStmt(Null(Null))");
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::DataType, qe::DataType(qe::DataType_Text{}))),
            "DataType(Text)");
  // An alternative holding a single unnamed value prints it in parentheses, here `After(...)`,
  // with the type name ColumnPosition coming from the kind only.
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::ColumnPosition,
                                            qe::ColumnPosition(qe::ColumnPosition_After{
                                                qe::make_identifier("a")}))),
            "ColumnPosition(After(Identifier { name: \"a\", quoted: false, trailing_comments: [], "
            "span: None }))");
}

TEST(DebugText, OptionalsListsPairsAndKeywordFieldNames) {
  qe::Star s;
  // Set but empty, this list prints `Some([])`, which keeps it apart from `replace`, left unset
  // and printed as `None`.
  s.except = std::vector<qe::Identifier>{};
  s.rename = std::vector<qe::Pair_Identifier_Identifier>{
      {qe::make_identifier("a"), qe::make_identifier("b")}};
  s.span = qe::Span{0, 1, 1, 2};
  EXPECT_EQ(qe::debug_text(Expression::make(Kind::Star, s)),
            "Star(Star { table: None, except: Some([]), replace: None, rename: Some([(Identifier "
            "{ name: \"a\", quoted: false, trailing_comments: [], span: None }, Identifier { "
            "name: \"b\", quoted: false, trailing_comments: [], span: None })]), "
            "trailing_comments: [], span: Some(Span { start: 0, end: 1, line: 1, column: 2 }) })");

  qe::StructConstructor sc;
  // A pair prints as a tuple without a name, and its empty first half still takes a place as
  // `None`. The record is passed without a node around it, so no kind name encloses the text.
  sc.fields.emplace_back(std::nullopt, Expression(Kind::Null));
  EXPECT_EQ(qe::debug_text(sc, true),
            "StructConstructor {\n"
            "    fields: [\n"
            "        (\n"
            "            None,\n"
            "            Null(\n"
            "                Null,\n"
            "            ),\n"
            "        ),\n"
            "    ],\n"
            "}");

  // `else_` keeps its underscore; `this` and `default` print without the C++ one.
  qe::Case cs;
  cs.else_ = Expression(Kind::Null);
  EXPECT_EQ(qe::debug_text(cs),
            "Case { operand: None, whens: [], else_: Some(Null(Null)), comments: [], "
            "inferred_type: None }");

  qe::ColumnDef cd;
  // The outer optional is set and the inner one is empty, giving `Some(None)`. A field that was
  // never set would print plain `None`, so the two states must not be merged.
  cd.ephemeral = qe::Opt<Expression>{};
  std::string text = qe::debug_text(cd);
  EXPECT_NE(text.find("ephemeral: Some(None)"), std::string::npos);
  EXPECT_NE(text.find("default: None"), std::string::npos);
}

TEST(DebugText, EnumerationsWithAndWithoutPayloads) {
  qe::WindowFrame wf;
  wf.kind = qe::WindowFrameKind::Rows;
  // The number is kept as text, so 3 prints as `Number("3")` with quotes. `start` is a plain field
  // and shows its bound directly, while the optional `end` wraps its bound in `Some`.
  wf.start = qe::WindowFrameBound(qe::WindowFrameBound_Preceding{Expression::number(3)});
  wf.end = qe::WindowFrameBound(qe::WindowFrameBound_UnboundedFollowing{});
  EXPECT_EQ(qe::debug_text(wf),
            "WindowFrame { kind: Rows, start: Preceding(Literal(Number(\"3\"))), end: "
            "Some(UnboundedFollowing), exclude: None, kind_text: None, start_side_text: None, "
            "end_side_text: None }");

  // The second value is a single character, not a string, and the escaping follows its own
  // delimiter: an apostrophe is escaped and a double quote is not. Strings do the reverse, as the
  // cases of the Escaping test show.
  qe::Literal tq(qe::Literal_TripleQuotedString{"x", U'\''});
  EXPECT_EQ(qe::debug_text(tq), "TripleQuotedString(\"x\", '\\'')");
  EXPECT_EQ(qe::debug_text(qe::Literal(qe::Literal_TripleQuotedString{"x", U'"'})),
            "TripleQuotedString(\"x\", '\"')");

  // An alternative with named fields prints in braces like a record; the two flags are `if_exists`
  // and `cascade`, in that order.
  qe::AlterTableAction drop(qe::AlterTableAction_DropColumn{qe::make_identifier("c"), true, false});
  EXPECT_EQ(qe::debug_text(drop, true),
            "DropColumn {\n"
            "    name: Identifier {\n"
            "        name: \"c\",\n"
            "        quoted: false,\n"
            "        trailing_comments: [],\n"
            "        span: None,\n"
            "    },\n"
            "    if_exists: true,\n"
            "    cascade: false,\n"
            "}");
  // A plain integer payload prints bare, unlike the number literals above, which hold text.
  EXPECT_EQ(qe::debug_text(qe::SequenceBound(qe::SequenceBound_Value{-1})), "Value(-1)");
  // An enumerator called None gives the same text as an empty optional; only the field it stands
  // in tells them apart.
  EXPECT_EQ(qe::debug_text(qe::SqlSecurity::None), "None");
}

TEST(DebugText, Escaping) {
  // `in` holds raw UTF-8 bytes. `out` holds the printed string with its enclosing quotes, and the
  // loop adds the `Literal(String(...))` around it.
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\n\"", "\"a\\n\\\"\""},
      {"q\"b\\c\td'", "\"q\\\"b\\\\c\\td'\""},
      {std::string("\0\r", 2), "\"\\0\\r\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xC3\xA9\xE6\x97\xA5", "\"\xC3\xA9\xE6\x97\xA5\""},  // é and 日 stay as they are
      {"\xCC\x81", "\"\\u{301}\""},                        // combining acute accent
      {"\xC2\xA0", "\"\\u{a0}\""},                         // no-break space
      {"\xE2\x80\x8D", "\"\\u{200d}\""},                   // zero-width joiner
      {"a b", "\"a b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qe::debug_text(string_lit(c.in)), "Literal(String(" + c.out + "))") << c.out;
  }
  // The multi-line form never breaks inside a text.
  EXPECT_EQ(qe::debug_text(string_lit("a\nb"), true),
            "Literal(\n    String(\n        \"a\\nb\",\n    ),\n)");
}

TEST(DebugText, NestingIndentsFourSpacesPerLevel) {
  qe::Over over;
  // `Some(` opens a level of its own: the fields of `Over` stand at 8 spaces, the identifier
  // inside `Some` at 12 and its fields at 16.
  over.window_name = qe::make_identifier("w");
  qe::NamedWindow nw{qe::make_identifier("n"), over};
  // A record three levels deep: each level adds four spaces and each closing bracket lines up
  // with the line that opened it.
  EXPECT_EQ(qe::debug_text(nw, true),
            "NamedWindow {\n"
            "    name: Identifier {\n"
            "        name: \"n\",\n"
            "        quoted: false,\n"
            "        trailing_comments: [],\n"
            "        span: None,\n"
            "    },\n"
            "    spec: Over {\n"
            "        window_name: Some(\n"
            "            Identifier {\n"
            "                name: \"w\",\n"
            "                quoted: false,\n"
            "                trailing_comments: [],\n"
            "                span: None,\n"
            "            },\n"
            "        ),\n"
            "        partition_by: [],\n"
            "        order_by: [],\n"
            "        frame: None,\n"
            "        alias: None,\n"
            "    },\n"
            "}");
}

TEST(DebugText, FailedSinkStopsTheWrite) {
  Expression n = Expression::make(Kind::Not, qe::UnaryOp{boolean(true), {}});
  int calls = 0;
  // The callback receives the text in pieces and returns false to stop. One call in total shows
  // that nothing more is written after a refusal, closing brackets included, and the false result
  // passes the failure on to the caller.
  EXPECT_FALSE(qe::write_debug_text(n, false, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

TEST(DisplayText, ShortFormsAndFallback) {
  EXPECT_EQ(qe::display_text(Expression::qualified_column("t", "c")), "t.c");
  EXPECT_EQ(qe::display_text(Expression::column("c")), "c");
  qe::Column quoted;
  quoted.name = qe::make_identifier("c");
  quoted.table = qe::make_identifier("T");
  // Quoting is decided for each part of the name, so only the table gets quotes. The table is
  // optional and has to be assigned before this line reaches into it.
  quoted.table->quoted = true;
  EXPECT_EQ(qe::display_text(Expression::make(Kind::Column, quoted)), "\"T\".c");
  EXPECT_EQ(qe::display_text(boolean(false)), "FALSE");
  EXPECT_EQ(qe::display_text(Expression(Kind::Null)), "NULL");
  EXPECT_EQ(qe::display_text(Expression::make(Kind::Select, qe::Select{})), "SELECT ...");
  EXPECT_EQ(qe::display_text(Expression::make(Kind::Star, qe::Star{})), "*");
  EXPECT_EQ(qe::display_text(string_lit("it's")), "'it's'");
  EXPECT_EQ(qe::literal_text(qe::Literal(qe::Literal_TripleQuotedString{"x", U'"'})),
            "\"\"\"x\"\"\"");
  EXPECT_EQ(qe::literal_text(qe::Literal(qe::Literal_DollarString{"b"})), "$$b$$");
  EXPECT_EQ(qe::literal_text(qe::Literal(qe::Literal_Date{"2020-01-01"})), "DATE '2020-01-01'");
  EXPECT_EQ(qe::display_text(Expression::number(0)), "0");
  EXPECT_EQ(qe::display_text(Expression::number(-42)), "-42");
  // The lowest 64-bit value has no positive counterpart in its type, so text made by negating the
  // number first would overflow here, though it would work for -42.
  EXPECT_EQ(qe::display_text(Expression::number(INT64_MIN)), "-9223372036854775808");
  // A table has no short form. Comparing with the debug text itself, not a fixed string, keeps
  // this check valid when the table record gains fields.
  Expression table = Expression::make(Kind::Table, qe::TableRef{});
  EXPECT_EQ(qe::display_text(table), qe::debug_text(table));
}

}  // namespace

namespace {

TEST(DebugText, EveryFieldPrintsWhetherSetOrNot) {
  qe::Select s;
  s.expressions.push_back(Expression::number(1));
  std::string text = qe::debug_text(Expression::make(Kind::Select, s));
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Select(Select { expressions: [Literal(Number(\"1\"))], from: None, joins: [], ", 0),
            0u)
      << text;
  // Each field contributes one ": ", so counting them counts the fields. This works only while
  // nothing nested prints a named field: the single number in `expressions` has none. A field
  // added to or removed from Select changes the total.
  std::size_t fields = 0;
  for (std::size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
    ++fields;
  }
  EXPECT_EQ(fields, 40u);
  EXPECT_NE(text.find("distinct: false"), std::string::npos);
  // The closing brace and parenthesis in the pattern pin `exclude` as the last field of the
  // record.
  EXPECT_NE(text.find("exclude: None })"), std::string::npos);
  std::ostringstream os;
  // Streaming a node gives the one-line debug form, not the display form.
  os << Expression(Kind::Pi);
  EXPECT_EQ(os.str(), "Pi(Pi)");
}

}  // namespace
