/*
 * Tests the cursor searches and the per-function navigation facts. The table tests parse one
 * expression with parse_module and take the value of its last statement through statement_value.
 * They then ask find_attribute_at_offset or find_name_at_offset what lies at the <|> marker and
 * compare byte slices of the result. Other tests check that very long method chains answer nothing
 * without exhausting the stack, and that only frame-annotated functions are walked. They also
 * check that many functions walked together give the facts of each function walked alone and
 * joined with join_walk_logs, and that recorded column references match the check's diagnostic
 * ranges.
 */
#include "analyser/navigation/search.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/project/check.h"
#include "analyser/project/parse.h"
#include "tests/analyser/navigation/navigation_fixture.h"

namespace marvolt::navigation {
namespace {

// The value of the text's last top-level statement, parsed on its own; the module stays alive.
struct Parsed {
  // Keeps the whole ParseResult so that the Expr pointer returned by value() stays valid as long
  // as this object lives; value() requires a Module with at least one statement, since std::get
  // throws on any other alternative.
  python::ParseResult result;
  const python::Expr* value() const {
    const auto& module = std::get<python::Module>(result);
    return statement_value(*module.body.back());
  }
};

std::string slice(std::string_view text, text::ByteRange range) {
  return std::string(text.substr(range.start, range.end - range.start));
}

TEST(FindAttributeAtOffset, Table) {
  struct Case {
    const char* name;
    std::string fixture;
    std::optional<std::string> receiver;  // the receiver's text; empty optional: no result
    std::string attribute;
  };
  const std::vector<Case> cases = {
      {"inside the second method of a chain", "df.select(\"a\").fil<|>ter(x)", "df.select(\"a\")", "filter"},
      {"inside the first method", "df.sel<|>ect(\"a\").filter(x)", "df", "select"},
      {"at the end of the attribute name", "df.select<|>", "df", "select"},
      {"inside a string argument of the first call", "df.select(\"<|>a\").filter(x)", std::nullopt, ""},
      {"in a keyword value", "f(x=df.am<|>ount)", "df", "amount"},
      {"in a comparison operand", "a < b.c<|>", "b", "c"},
      {"inside a list: not searched", "[df.am<|>ount]", std::nullopt, ""},
      {"outside the expression", "df.amount  <|>", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = testing::marked(c.fixture);
    const Parsed parsed{python::parse_module(text.text)};
    // Each fixture holds exactly one marker, and its start offset is the cursor.
    const auto found = find_attribute_at_offset(text.marks.front().range.start, *parsed.value());
    ASSERT_EQ(found.has_value(), c.receiver.has_value());
    if (!found) continue;
    // receiver is an expression and name a byte range, so both are compared as source text; in the
    // chain case the receiver is the whole call df.select("a"), not just df.
    EXPECT_EQ(slice(text.text, found->receiver->range), *c.receiver);
    EXPECT_EQ(slice(text.text, found->name), c.attribute);
  }
}

TEST(FindNameAtOffset, Table) {
  struct Case {
    const char* name;
    std::string fixture;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a plain name argument of a call", "f(na<|>me)", "name"},
      {"the receiver of an attribute", "d<|>f.amount", "df"},
      {"the attribute name is no plain name", "df.am<|>ount", std::nullopt},
      {"a subscript slice", "df[ke<|>y]", "key"},
      {"a binary operand", "a + b<|>", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = testing::marked(c.fixture);
    const Parsed parsed{python::parse_module(text.text)};
    const auto found = find_name_at_offset(text.marks.front().range.start, *parsed.value());
    // A found name is turned into a std::string, so that found and missing results compare against
    // the same optional type.
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.want);
  }
}

TEST(StatementValue, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // A value exists for return with an expression, for plain and annotated assignments that have a
  // right side, and for expression statements; a bare return, an annotation without a value, del
  // and augmented assignment give null.
  const std::vector<Case> cases = {
      {"return a.b", "a.b"}, {"return", std::nullopt}, {"x = f()", "f()"}, {"x: int = 3", "3"},
      {"x: int", std::nullopt}, {"f(y)", "f(y)"}, {"del x", std::nullopt}, {"x += 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed{python::parse_module(c.text)};
    const python::Expr* value = parsed.value();
    // A null value maps to nullopt, which matches the cases listed without an expected text.
    EXPECT_EQ(value ? std::optional<std::string>(slice(c.text, value->range)) : std::nullopt, c.want);
  }
}

// A chain far deeper than any search goes answers nothing, without exhausting the stack.
TEST(CursorSearches, FlatChainsStayWithinTheDepthBound) {
  std::string text = "class A(Schema):\n    a: int\n\ndef f(df: SparkFrame[A]):\n    return df";
  // 100000 links of four bytes each make a chain of 400000 bytes, far deeper than any search
  // bound, on a single statement.
  for (int i = 0; i < 100000; ++i) text += ".a()";
  text += "\n";
  const auto view = single_file_view(text);
  ASSERT_TRUE(view.has_value());
  const uint32_t line = 5;
  const std::vector<analyser::ProjectFile> files = {{"a.mrv", text}};
  // Both positions are asked for completions and for occurrences, and each answer must be empty
  // rather than a crash.
  for (const uint32_t character : {16u, 400000u}) {
    SCOPED_TRACE(character);
    EXPECT_EQ(analyser::completions_at(files, {"a.mrv", line, character}), std::vector<analyser::CompletionEntry>{});
    EXPECT_EQ(analyser::symbol_occurrence_ranges(files, {"a.mrv", line, character}),
              std::vector<model::SourceRange>{});
  }
}

TEST(NavigationFacts, OnlyFrameAnnotatedFunctionsAreWalked) {
  // df.select at module level and in the untyped function plain must yield nothing; only typed's
  // two selects are recorded, and only its local out becomes a binding site.
  const std::string text =
      "class A(Schema):\n    a: int\n\nx = df.select(\"a\")\n\n"
      "def plain(df):\n    return df.select(\"a\")\n\n"
      "def typed(df: SparkFrame[A]):\n    out = df.select(\"a\")\n    return out.select(\"a\")\n";
  const auto view = single_file_view(text);
  ASSERT_TRUE(view.has_value());
  const auto functions = project::module_functions(*view->module);
  const auto facts = collect_navigation_facts(functions, view->text, view->line_index, *view->schemas, *view->symbols);
  std::vector<std::string> references;
  for (const auto& reference : facts.column_references) references.push_back(slice(text, reference.range));
  // Each reference range covers the whole string literal, quotes included.
  EXPECT_EQ(references, (std::vector<std::string>{"\"a\"", "\"a\""}));
  ASSERT_EQ(facts.binding_sites.size(), 1u);
  EXPECT_EQ(facts.binding_sites[0].name, "out");
  EXPECT_FALSE(facts.expression_frames.empty());
  // collect_column_references must return exactly the column_references part of the full facts.
  EXPECT_EQ(collect_column_references(functions, view->text, view->line_index, *view->schemas, *view->symbols),
            facts.column_references);
  // first(1) keeps only plain, which has no frame-annotated parameter, so every fact list comes
  // back empty.
  const auto none = collect_navigation_facts(std::span(functions).first(1), view->text, view->line_index,
                                             *view->schemas, *view->symbols);
  EXPECT_TRUE(none.column_references.empty() && none.binding_sites.empty() && none.expression_frames.empty());
}

// A file of many typed functions is walked side by side: the facts equal those of each function
// walked alone, joined in the functions' order.
TEST(NavigationFacts, ManyFunctionsGiveTheFactsOfEachFunctionInOrder) {
  std::string text = "class A(Schema):\n    a: int\n    b: int\n\n";
  // Each function adds one binding site outN and several column references, including a distinct
  // column xN, so the facts of different functions differ and a reordering would show.
  for (int k = 0; k < 200; ++k) {
    const std::string n = std::to_string(k);
    text += "def f" + n + "(df: SparkFrame[A]):\n    out" + n + " = df.select(\"a\", \"x" + n +
            "\")\n    return out" + n + ".withColumn(\"c\", F.col(\"b\"))\n\n";
  }
  const auto view = single_file_view(text);
  ASSERT_TRUE(view.has_value());
  const auto functions = project::module_functions(*view->module);
  // Requires at least PARALLEL_WALK_MIN_FUNCTIONS functions, so that the walk done together is the
  // side-by-side one described above.
  ASSERT_GE(functions.size(), project::PARALLEL_WALK_MIN_FUNCTIONS);
  const auto together =
      collect_navigation_facts(functions, view->text, view->line_index, *view->schemas, *view->symbols);
  NavigationFacts one_by_one;
  for (size_t i = 0; i < functions.size(); ++i) {
    auto alone = collect_navigation_facts(std::span(functions).subspan(i, 1), view->text, view->line_index,
                                          *view->schemas, *view->symbols);
    std::vector<NavigationFacts> parts;
    parts.push_back(std::move(alone));
    // Appends each one-function result in turn, which builds the expected facts in function order.
    project::join_walk_logs(one_by_one, parts);
  }
  EXPECT_EQ(together.column_references, one_by_one.column_references);
  EXPECT_EQ(together.binding_sites, one_by_one.binding_sites);
  EXPECT_EQ(together.expression_frames, one_by_one.expression_frames);
  // Each function has exactly one assignment, so there is one binding site per function.
  EXPECT_EQ(together.binding_sites.size(), functions.size());
}

// Navigation reads the walk the check makes: the check's unknown-column finding lies exactly on a
// recorded column reference.
TEST(NavigationFacts, AgreeWithTheCheck) {
  // amout differs from the only column, amount, so the check reports exactly one unknown-column
  // finding.
  const std::string text = "class A(Schema):\n    amount: int\n\ndef f(df: SparkFrame[A]):\n    return df.select(\"amout\")\n";
  const auto report = analyser::check_file("a.mrv", text, model::TypeCheckingMode::Standard);
  ASSERT_EQ(report.diagnostics.size(), 1u);
  const auto view = single_file_view(text);
  ASSERT_TRUE(view.has_value());
  const auto references = collect_column_references(project::module_functions(*view->module), view->text,
                                                    view->line_index, *view->schemas, *view->symbols);
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(references[0].name, "amout");
  // to_source_range turns the byte range into the form the diagnostic range uses, so the two
  // compare directly.
  EXPECT_EQ(engine::to_source_range(text, view->line_index, references[0].range), report.diagnostics[0].range);
}

}  // namespace
}  // namespace marvolt::navigation
