/*
 * Tests the declaration checks: column types in schema classes, frame annotations in function
 * signatures, and the frame a function declares it returns. The Declarations helper builds the
 * parsed project, the module symbol index, the line index and the FileContext with schema tables
 * from a multi-file fixture. It then runs one check at a time and renders the diagnostics as text
 * lines to compare with the expected findings. SIGNATURES serves both the signature table and the
 * return-frame table.
 */
#include "analyser/project/declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/project/schema_tables.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::project {
namespace {

// One file of a fixture project prepared for the declaration checks.
class Declarations {
 public:
  // Members are initialised in declaration order, which this list relies on because each member is
  // built from earlier ones; file_index.at throws if the path is not in the fixture.
  Declarations(std::string_view fixture, std::string_view path)
      : files_(testing::project_files(fixture)),
        project_(parse_project_files(files_)),
        module_index_(build_symbol_index(project_.modules)),
        file_(project_.file_index.at(path)),
        line_index_(python::build_line_index(files_[file_].text)),
        context_(build_file_context(project_, file_, text(), line_index_, module_index_,
                                    build_schema_tables(project_, module_index_))) {}
  Declarations(const Declarations&) = delete;
  Declarations& operator=(const Declarations&) = delete;

  std::string_view text() const { return files_[file_].text; }
  const FileContext& context() const { return context_; }

  std::string schema_findings() const {
    std::vector<engine::Diagnostic> diagnostics;
    // Only this file's own classes are checked, but they are checked against the schemas visible
    // in its context, imported ones included.
    const auto own = model::collect_schemas(module_index_[file_]->classes);
    check_schema_columns(own, context_.schemas, text(), line_index_, diagnostics);
    return render(diagnostics);
  }

  std::string signature_findings(std::string_view function) const {
    std::vector<engine::Diagnostic> diagnostics;
    const auto& def = function_def(function);
    const auto params = model::frame_param_annotations(def);
    // The type parameter names are passed alongside, so that a name declared as a type parameter
    // can be told apart from a schema name.
    const auto type_params = function_type_param_names(def);
    check_signature_annotations(params, type_params, context_.schemas, text(), line_index_, diagnostics);
    return render(diagnostics);
  }

  std::optional<engine::DeclaredReturn> return_frame(std::string_view function) const {
    // Gives nullopt when the return annotation yields no declared frame; the last table lists
    // which shapes do.
    return declared_return_frame(model::frame_param_annotations(function_def(function)), context_.schemas);
  }

 private:
  const python::FunctionDef& function_def(std::string_view name) const {
    // Searches only module-level functions and treats each of them as a FunctionDef; a name that
    // is not found throws, so a wrong case name fails loudly.
    for (const auto* stmt : module_functions(*parsed_module(project_.modules[file_]))) {
      const auto* def = stmt->as<python::FunctionDef>();
      if (def->name.text == name) return *def;
    }
    throw std::runtime_error("no function " + std::string(name));
  }

  static std::string render(const std::vector<engine::Diagnostic>& diagnostics) {
    std::string out;
    for (const auto& d : diagnostics) out += testing::render_diagnostic(d) + "\n";
    return out;
  }

  std::vector<ProjectFile> files_;
  ParsedProject project_;
  std::vector<std::optional<ModuleIndex>> module_index_;
  size_t file_;
  python::LineIndex line_index_;
  FileContext context_;
};

// Every unknown-type message lists these type words.
constexpr std::string_view TYPE_WORDS =
    "int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, "
    "Map, Struct";

TEST(SchemaColumns, Findings) {
  const Declarations file(R"(=== /nowhere/p/a.mrv
from b import Imported
class A(Schema):
    ok: int
    nested: Imported
    unknown: Foo
    dotted: foo.bar
    empty: enum[()]
    twice: enum['x', 'y', 'x']
    named: enum[x]
class B(A):
    extra: Optional[int]
class C(Imported):
    hidden: Missing
=== /nowhere/p/b.mrv
class Imported(Schema):
    id: int
)",
                          "/nowhere/p/a.mrv");
  // Positions print from one: 'Foo' starts at byte 13 of the fifth line and shows as 5:14-5:17.
  // nested: Imported passes because the imported schema is visible, and B's Optional[int] raises
  // nothing.
  const std::string a_findings =
      "5:14-5:17 D0010 Error min=Basic Unknown column type 'Foo'. Expected one of: " + std::string(TYPE_WORDS) +
      ".\n"
      "6:13-6:20 D0011 Error min=Basic Column type 'foo.bar' is not a recognized marvolt type. Use a bare atomic (" +
      std::string(TYPE_WORDS) +
      "), a declared Schema, or an `Array[\xE2\x80\xA6]` / `Map[\xE2\x80\xA6, \xE2\x80\xA6]` collection.\n"
      "7:12-7:20 D0011 Error min=Basic An `enum[...]` vocabulary must have at least one value; `enum[]` is not "
      "allowed.\n"
      "8:12-8:31 D0011 Error min=Basic Duplicate value 'x' in `enum[...]` vocabulary; each entry must be unique.\n"
      "9:12-9:19 D0011 Error min=Basic An `enum[...]` vocabulary must list string literals only; names, numbers, "
      "and nested expressions are not allowed.\n";
  // B inherits A's columns, so A's findings come again, at the same ranges; C extends an imported
  // schema and is checked nowhere.
  EXPECT_EQ(file.schema_findings(), a_findings + a_findings);
}

// Orders has the columns id and note, and each function probes one shape of signature.
constexpr std::string_view SIGNATURES = R"(=== /nowhere/p/a.mrv
class Orders(Schema):
    id: int
    note: str
def generic[S](df: SparkFrame[S]) -> SparkFrame[S]:
    return df
def spec[**S](df: SparkFrame[S]):
    pass
def merged[S](df: PandasFrame[Merge[S, Unknown]], ok: SparkFrame[Merge[S, Orders]]):
    pass
def bare(df: DataFrame):
    pass
def optional(df: Optional[DataFrame[Orders]]):
    pass
def missing(df: DataFrame[Missing]):
    pass
def attribute(df: SparkFrame[Orders.sub]):
    pass
def order(a: SparkFrame[A], /, b: PandasFrame[B], *args: SparkFrame[V], c: SparkFrame[C], **kw: SparkFrame[K]) -> SparkFrame[R]:
    pass
def picked(df: SparkFrame[Pick[Orders, 'nope']]) -> PandasFrame[Pick[Orders, 'id']]:
    pass
def named() -> PandasFrame[Orders]:
    pass
def untyped_return(df: SparkFrame[Orders]) -> SparkFrame:
    pass
def expression_return() -> SparkFrame[Merge[Nothing]]:
    pass
def spark_named(df) -> Optional[SparkFrame[Orders]]:
    pass
)";

TEST(SignatureAnnotations, Findings) {
  const Declarations file(SIGNATURES, "/nowhere/p/a.mrv");
  struct Case {
    const char* function;
    std::string want;
  };
  // The deprecation message is split at its fixed parts, so each case supplies only the replaced
  // and replacing text.
  const std::string deprecation_tail =
      "', slated for removal in a future marvolt v2.0. Rewrite as '";
  const std::string deprecation_end = "', or run `marvolt check --deprecation-report` to inventory remaining sites.";
  // generic[S] declares S, so SparkFrame[S] passes; spec's S is reported as an unknown schema. In
  // order, A, B, C and R are reported but not V or K, the annotations of *args and **kw. Pick with
  // 'nope' gives D0030 while Pick with 'id' passes.
  const std::vector<Case> cases = {
      {"generic", ""},
      {"spec",
       "6:19-6:32 D0020 Error min=Basic Unknown schema 'S' referenced in SparkFrame[S]. Declare it as a class "
       "extending Schema.\n"},
      {"merged",
       // Not generic (Unknown is no schema), so validated: every name that is no schema is reported,
       // the type parameter included.
       "8:37-8:38 D0020 Error min=Basic Unknown schema 'S'. Declare it as a class extending Schema.\n"
       "8:40-8:47 D0020 Error min=Basic Unknown schema 'Unknown'. Declare it as a class extending Schema.\n"},
      {"bare", "10:14-10:23 D0090 Warning min=Basic 'DataFrame' is a deprecated alias for 'SparkFrame" +
                   deprecation_tail + "SparkFrame" + deprecation_end + "\n"},
      {"optional", "12:18-12:45 D0090 Warning min=Basic 'Optional[DataFrame[Orders]]' is a deprecated alias for "
                   "'Optional[DataFrame[Orders]]" +
                       deprecation_tail + "Optional[DataFrame[Orders]]" + deprecation_end + "\n"},
      {"missing", "14:17-14:35 D0090 Warning min=Basic 'DataFrame[Missing]' is a deprecated alias for "
                  "'SparkFrame[Missing]" +
                      deprecation_tail + "SparkFrame[Missing]" + deprecation_end +
                      "\n"
                      "14:17-14:35 D0020 Error min=Basic Unknown schema 'Missing' referenced in DataFrame[Missing]. "
                      "Declare it as a class extending Schema.\n"},
      {"attribute",
       "16:19-16:41 D0021 Error min=Basic SparkFrame schema must be a bare name; got 'SparkFrame[Orders.sub]'. "
       "Subscripted/complex schema expressions are not supported.\n"},
      {"order",
       "18:14-18:27 D0020 Error min=Basic Unknown schema 'A' referenced in SparkFrame[A]. Declare it as a class "
       "extending Schema.\n"
       "18:35-18:49 D0020 Error min=Basic Unknown schema 'B' referenced in PandasFrame[B]. Declare it as a class "
       "extending Schema.\n"
       "18:76-18:89 D0020 Error min=Basic Unknown schema 'C' referenced in SparkFrame[C]. Declare it as a class "
       "extending Schema.\n"
       "18:115-18:128 D0020 Error min=Basic Unknown schema 'R' referenced in SparkFrame[R]. Declare it as a class "
       "extending Schema.\n"},
      {"picked",
       "20:40-20:46 D0030 Error min=Basic Column 'nope' does not exist on schema 'Orders'.\n"},
      {"named", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(file.signature_findings(c.function), c.want);
  }
}

TEST(DeclaredReturnFrame, Table) {
  const Declarations file(SIGNATURES, "/nowhere/p/a.mrv");
  // The Declared shape holds the schema found in the context, so the expected values use that same
  // schema.
  const auto* orders = model::find_schema_by_name(file.context().schemas, "Orders");
  ASSERT_NE(orders, nullptr);
  // PandasFrame gives the Pandas dialect, and a bare schema name gives a Declared shape.
  EXPECT_EQ(file.return_frame("named"), (engine::DeclaredReturn{model::FrameShape{model::Declared{orders}}, model::FrameDialect::Pandas}));
  // Pick[Orders, 'id'] becomes an Inferred shape holding only the id column, with its int type.
  EXPECT_EQ(file.return_frame("picked"),
            (engine::DeclaredReturn{model::FrameShape{model::Inferred{{{model::ColumnType{model::Int{}}, "id"}}}},
                                    model::FrameDialect::Pandas}));
  // Optional around a SparkFrame still declares a frame, with the Spark dialect.
  EXPECT_EQ(file.return_frame("spark_named"),
            (engine::DeclaredReturn{model::FrameShape{model::Declared{orders}}, model::FrameDialect::Spark}));
  // No frame is declared for any of these: generic's S is a type parameter, untyped_return's
  // SparkFrame names no schema, attribute and bare have no return annotation, and Merge[Nothing]
  // names no schema.
  EXPECT_EQ(file.return_frame("generic"), std::nullopt);
  EXPECT_EQ(file.return_frame("untyped_return"), std::nullopt);
  EXPECT_EQ(file.return_frame("attribute"), std::nullopt);
  EXPECT_EQ(file.return_frame("bare"), std::nullopt);
  EXPECT_EQ(file.return_frame("expression_return"), std::nullopt);
}

}  // namespace
}  // namespace marvolt::project
