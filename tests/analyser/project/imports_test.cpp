/*
 * Tests how from-imports are collected, resolved and turned into one file's context.
 * collect_from_imports lists module-level bindings in source order, resolve_import_target maps a
 * binding to a target path from the importing file and the project root, and build_file_context
 * fills a file's schema table, class and variable symbols and import findings from the parsed
 * project, its symbol index and its schema tables. ContextOf runs that chain for one file of a
 * fixture, and the tests read the result back as names, columns, declaring files and rendered
 * diagnostics.
 */
#include "analyser/project/imports.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analyser/model/rules.h"
#include "analyser/project/schema_tables.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::project {

// Prints the module with its dots, then the imported and local names, so mismatched binding
// vectors are readable; the range is left out.
void PrintTo(const ImportBinding& binding, std::ostream* os) {
  *os << "ImportBinding{" << format_import_module(binding) << " import " << binding.imported_name << " as "
      << binding.local_name << "}";
}

namespace {

// The context of one file of a fixture project, with everything it refers into kept alive.
class ContextOf {
 public:
  // Members are initialised in declaration order and each depends on the one before: the project
  // is parsed from files_, the index from the project's modules, so the fields below must keep
  // this order.
  ContextOf(std::string_view fixture, std::string_view path)
      : files_(testing::project_files(fixture)),
        project_(parse_project_files(files_)),
        module_index_(build_symbol_index(project_.modules)) {
    // at() throws when the fixture holds no file at this path, which fails the test instead of
    // reading past the end.
    const size_t file = project_.file_index.at(path);
    line_index_ = python::build_line_index(files_[file].text);
    // The schema tables are built from the same project and index, and the context from the chosen
    // file's own text and line index.
    context_ = build_file_context(project_, file, files_[file].text, line_index_, module_index_,
                                  build_schema_tables(project_, module_index_));
  }
  // The context is built against this object's own members, so a copy could point into the
  // original's; copying is ruled out.
  ContextOf(const ContextOf&) = delete;
  ContextOf& operator=(const ContextOf&) = delete;

  const FileContext& context() const { return context_; }
  const ParsedProject& project() const { return project_; }

  // Names in the order of the context's schema table, with an alias in place of the class name, so
  // tests check order and aliasing at once.
  std::vector<std::string> schema_names() const {
    std::vector<std::string> names;
    for (const auto& schema : context_.schemas) names.emplace_back(model::schema_name(schema));
    return names;
  }
  // One rendered diagnostic per line; an empty string means no findings.
  std::string diagnostics() const {
    std::string out;
    for (const auto& d : context_.diagnostics) out += testing::render_diagnostic(d) + "\n";
    return out;
  }

 private:
  std::vector<ProjectFile> files_;
  ParsedProject project_;
  std::vector<std::optional<ModuleIndex>> module_index_;
  python::LineIndex line_index_;
  FileContext context_;
};

// Parses the text as one module and collects its from-import bindings; on a parse failure it
// records a non-fatal failure and returns none, so the comparison fails too.
std::vector<ImportBinding> bindings_of(std::string_view text) {
  auto parsed = python::parse_module(text);
  const auto* module = parsed_module(parsed);
  if (module == nullptr) {
    ADD_FAILURE() << "does not parse: " << text;
    return {};
  }
  return collect_from_imports(*module);
}

// Only from-imports at module level give bindings: the plain import, the star import and the
// imports nested in if and def give none. Fields run module parts, dot count, local name, imported
// name and the byte range of the name with its alias: "x as y" spans 16 to 22 after the 16 bytes
// of "from a.b import ", and w starts at 42, 16 bytes into the second line, which starts at 26.
TEST(CollectFromImports, BindingsInOrder) {
  const auto bindings = bindings_of(
      "from a.b import x as y, z\n"
      "from ... import w\n"
      "from .m import *\n"
      "import q\n"
      "if True:\n"
      "    from n import hidden\n"
      "def f():\n"
      "    from n import inner\n"
      "from .k import (v,)\n");
  const std::vector<ImportBinding> want = {
      {{"a", "b"}, 0, "y", "x", {16, 22}},
      {{"a", "b"}, 0, "z", "z", {24, 25}},
      {{}, 3, "w", "w", {42, 43}},
      {{"k"}, 1, "v", "v", {153, 154}},
  };
  EXPECT_EQ(bindings, want);
}

// Zero dots resolve from the root; one dot is the importing file's directory and each further dot
// climbs one more; module names become directories with ".mrv" on the last. For /p/a/f.mrv with
// two dots: /p/a, then /p, giving /p/m.mrv. Climbing above "/" or above the start of a relative
// path gives no target, and with no module the directory reached names itself as a file, /p/pkg
// becoming /p/pkg.mrv, while "/" stays "/".
TEST(ResolveImportTarget, Table) {
  struct Case {
    const char* name;
    ImportBinding binding;
    const char* importing;
    const char* root;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"absolute from the root", {{"pkg", "m"}, 0, "x", "x", {}}, "/p/a/f.mrv", "/p", "/p/pkg/m.mrv"},
      {"empty root", {{"m"}, 0, "x", "x", {}}, "a/f.mrv", "", "m.mrv"},
      {"dot root", {{"m"}, 0, "x", "x", {}}, "f.mrv", ".", "./m.mrv"},
      {"one dot: the file's directory", {{"m"}, 1, "x", "x", {}}, "/p/a/f.mrv", "/p", "/p/a/m.mrv"},
      {"two dots", {{"m"}, 2, "x", "x", {}}, "/p/a/f.mrv", "/p", "/p/m.mrv"},
      {"three dots reach the root directory", {{"m"}, 3, "x", "x", {}}, "/a/b/f.mrv", "/", "/m.mrv"},
      {"four dots climb past it", {{"m"}, 4, "x", "x", {}}, "/a/b/f.mrv", "/", std::nullopt},
      {"no module names the directory", {{}, 1, "x", "x", {}}, "/p/pkg/a.mrv", "/p", "/p/pkg.mrv"},
      {"no module at the root directory", {{}, 2, "x", "x", {}}, "/pkg/a.mrv", "/p", "/"},
      {"relative file, one dot", {{"m"}, 1, "x", "x", {}}, "a.mrv", ".", "m.mrv"},
      {"relative file, two dots", {{"m"}, 2, "x", "x", {}}, "a.mrv", ".", std::nullopt},
      {"an extension of the last name is replaced", {{"m", "v2"}, 0, "x", "x", {}}, "/p/f.mrv", "/p", "/p/m/v2.mrv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_import_target(c.binding, c.importing, c.root), c.want);
  }
}

// A binding with no module names renders as its dots alone.
TEST(FormatImportModule, DotsThenNames) {
  EXPECT_EQ(format_import_module({{"a", "b"}, 0, "x", "x", {}}), "a.b");
  EXPECT_EQ(format_import_module({{"m"}, 2, "x", "x", {}}), "..m");
  EXPECT_EQ(format_import_module({{}, 4, "x", "x", {}}), "....");
}

// The first file of every fixture built on it, so its file index is 0: schemas S, Base and
// Child(Base), a plain class Plain, a frame variable orders, a plain variable flag and a function
// transform, one of each kind of name an import may bind.
constexpr std::string_view SCHEMAS = R"(=== /nowhere/p/m.mrv
class S(Schema):
    id: int
class Base(Schema):
    name: str
class Child(Base):
    extra: int
class Plain:
    value: SparkFrame[S]
orders: SparkFrame[S] = load()
flag: int = 1
def transform(df: SparkFrame[S]) -> SparkFrame[S]:
    return df
)";

// An aliased schema is listed under its alias, keeps the imported class, its columns and the index
// of the declaring file, and S is not visible under its own name; a plain class and a frame
// variable land in the symbol tables under their aliases, the variable keeping its frame's
// argument.
TEST(BuildFileContext, ImportUnderAlias) {
  const std::string fixture = std::string(SCHEMAS) +
                              "=== /nowhere/p/n.mrv\n"
                              "from .m import S as T, Plain as P, orders as o\n"
                              "class Own(Schema):\n"
                              "    a: T\n";
  const ContextOf built(fixture, "/nowhere/p/n.mrv");
  const auto& context = built.context();
  EXPECT_EQ(built.diagnostics(), "");
  EXPECT_EQ(built.schema_names(), (std::vector<std::string>{"Own", "T"}));
  EXPECT_EQ(model::find_schema_by_name(context.schemas, "S"), nullptr);
  const auto* imported = model::find_schema_by_name(context.schemas, "T");
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->alias, "T");
  EXPECT_EQ(imported->file_index, 0u);
  EXPECT_EQ(model::schema_class(*imported).name.text, "S");
  ASSERT_EQ(model::schema_columns(*imported).size(), 1u);
  EXPECT_EQ(context.schemas[0].file_index, 1u);
  EXPECT_TRUE(context.symbols.classes.contains("T"));
  EXPECT_FALSE(context.symbols.classes.contains("S"));
  EXPECT_TRUE(context.symbols.classes.contains("P"));
  EXPECT_NE(model::find_class_attribute(context.symbols, "P", "value"), nullptr);
  EXPECT_TRUE(context.symbols.module_variables.contains("o"));
  EXPECT_EQ(context.symbols.module_variables.at("o").argument, "S");
}

TEST(BuildFileContext, ImportWithoutAliasHasNoAlias) {
  const std::string fixture = std::string(SCHEMAS) + "=== /nowhere/p/n.mrv\nfrom m import S, Child\n";
  const ContextOf built(fixture, "/nowhere/p/n.mrv");
  EXPECT_EQ(built.diagnostics(), "");
  EXPECT_EQ(built.schema_names(), (std::vector<std::string>{"S", "Child"}));
  // Without "as" the copied schema carries no alias at all.
  EXPECT_FALSE(built.context().schemas[0].alias.has_value());
  // The imported heir keeps its ancestors, so its inherited columns come along.
  ASSERT_EQ(model::schema_columns(built.context().schemas[1]).size(), 2u);
}

// The importing file sits in /nowhere/p/sub, so ".." reaches /nowhere/p/m.mrv, and five dots climb
// to sub, p, nowhere, "/" and then past it, giving D0070 on the name x. A missing name gets D0071
// over the name and its alias, columns 17 to 33; the star import, a module with no file in the
// project and a file that does not parse give no finding.
TEST(BuildFileContext, ImportFindings) {
  const std::string fixture = std::string(SCHEMAS) +
                              "=== /nowhere/p/sub/n.mrv\n"
                              "from ..m import Missing as Other\n"
                              "from ..m import transform, flag\n"
                              "from .....deep import x\n"
                              "from ..m import *\n"
                              "from outside import Anything\n"
                              "from ..broken import B\n"
                              "=== /nowhere/p/broken.mrv\n"
                              "class B(Schema:\n";
  const ContextOf built(fixture, "/nowhere/p/sub/n.mrv");
  // A function and a plain variable of the target are bound there: no finding, nothing added.
  EXPECT_EQ(built.diagnostics(),
            "1:17-1:33 D0071 Error min=Basic Name 'Missing' is not exported by module '..m'.\n"
            "3:23-3:24 D0070 Error min=Basic Cannot resolve module path '.....deep' \xE2\x80\x94 too many leading "
            "dots.\n");
  EXPECT_TRUE(built.context().schemas.empty());
  EXPECT_FALSE(built.context().symbols.classes.contains("transform"));
  EXPECT_FALSE(built.context().symbols.module_variables.contains("flag"));
}

// A name counts as exported when the target binds it at module level in any way, in any branch, or
// when the target has a star import; a name bound only in a function or only used gets D0071. None
// of these names is a schema, class or frame variable, so the symbol tables stay empty in every
// case.
TEST(BuildFileContext, AnyNameTheTargetBindsIsNoFinding) {
  struct Case {
    const char* name;
    std::string target;
    std::string import;
    std::string want;
  };
  // Column 15 is the first byte after the 14 of "from m import ", and the range is one column wide
  // for x.
  const std::string missing = "1:15-1:16 D0071 Error min=Basic Name 'x' is not exported by module 'm'.\n";
  const Case cases[] = {
      {"a function", "def x(query): pass\n", "from m import x\n", ""},
      {"an async function", "async def x(): pass\n", "from m import x\n", ""},
      {"a plain variable", "x = 1\n", "from m import x\n", ""},
      {"a name the target imports", "from pyspark.sql import functions as x\n", "from m import x\n", ""},
      {"a module the target imports", "import x\n", "from m import x\n", ""},
      {"a name bound in a branch", "try:\n    x = fast()\nexcept ImportError:\n    x = None\n",
       "from m import x\n", ""},
      {"a star import of the target", "from elsewhere import *\n", "from m import x\n", ""},
      {"a name the target lacks", "y = 1\n", "from m import x\n", missing},
      {"a name bound only inside a function", "def f():\n    x = 1\n", "from m import x\n", missing},
      {"a name the target only uses", "print(x)\n", "from m import x\n", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = "=== /nowhere/p/m.mrv\n" + c.target + "=== /nowhere/p/n.mrv\n" + c.import;
    const ContextOf built(fixture, "/nowhere/p/n.mrv");
    EXPECT_EQ(built.diagnostics(), c.want);
    EXPECT_TRUE(built.context().symbols.classes.empty());
    EXPECT_TRUE(built.context().symbols.module_variables.empty());
  }
}

// An assignment expression binds its name where the code it stands in runs: at module level also
// inside a comprehension or a def's defaults, but not inside a function or lambda body.
TEST(BuildFileContext, AssignmentExpressionsAtModuleLevelBindForImports) {
  struct Case {
    const char* name;
    std::string target;
    std::string want;
  };
  const std::string missing = "1:15-1:16 D0071 Error min=Basic Name 'x' is not exported by module 'm'.\n";
  // The comprehension's own loop variable stays inside it, unlike a walrus in the same place, so
  // it counts as missing; a different walrus name binds only y.
  const Case cases[] = {
      {"a statement of its own", "(x := 5)\n", ""},
      {"in a call", "print(x := 5)\n", ""},
      {"in an if test", "if (x := compute()):\n    pass\n", ""},
      {"in an elif test", "if a:\n    pass\nelif (x := compute()):\n    pass\n", ""},
      {"in a while test", "while (x := read()):\n    pass\n", ""},
      {"in an assigned value", "y = (x := 5) + 1\n", ""},
      {"in a comprehension", "ys = [x := v for v in data]\n", ""},
      {"in an f-string", "s = f\"{(x := 5)}\"\n", ""},
      {"in a default of a def", "def f(a=(x := 5)): pass\n", ""},
      {"in a decorator", "@register(x := 'tag')\ndef f(): pass\n", ""},
      {"in a with item", "with open(x := 'p') as h:\n    pass\n", ""},
      {"in a match guard", "match v:\n    case 1 if (x := 2):\n        pass\n", ""},
      {"inside a function body", "def f():\n    (x := 5)\n", missing},
      {"inside a lambda body", "g = lambda: (x := 5)\n", missing},
      {"a comprehension's own variable", "ys = [x for x in data]\n", missing},
      {"another name", "(y := 5)\n", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = "=== /nowhere/p/m.mrv\n" + c.target + "=== /nowhere/p/n.mrv\nfrom m import x\n";
    const ContextOf built(fixture, "/nowhere/p/n.mrv");
    EXPECT_EQ(built.diagnostics(), c.want);
  }
}

// The target's function and the module it imports both count as exported names; cache_table, bound
// nowhere, is flagged at columns 52 to 63, after the 29 bytes of "from .cache_mechanism import "
// and the 22 of "cache_query, hashlib, ".
TEST(BuildFileContext, ImportOfAHelperFunctionFromASiblingFile) {
  const ContextOf built(
      "=== /nowhere/jobs/cache_mechanism.mrv\n"
      "import hashlib\n"
      "def cache_query(spark, query):\n"
      "    key = hashlib.sha1(query.encode()).hexdigest()\n"
      "    return spark.sql(query)\n"
      "=== /nowhere/jobs/daily.mrv\n"
      "from .cache_mechanism import cache_query, hashlib, cache_table\n",
      "/nowhere/jobs/daily.mrv");
  EXPECT_EQ(built.diagnostics(),
            "1:52-1:63 D0071 Error min=Basic Name 'cache_table' is not exported by module '.cache_mechanism'.\n");
}

// Declared ahead because SchemasTravelThroughImports uses it before its definition further down.
std::string schemas_with_columns(const FileContext& context);

// A re-export chain of `length` files: f0 declares Root, each next file imports it from the one
// before, and the job imports it from the last.
std::string reexport_chain(size_t length) {
  // For length 3: f0 declares Root, f1 imports it from f0, f2 from f1 and the job from f2, so the
  // job reaches Root through three from-imports.
  std::string files = "=== /nowhere/p/f0.mrv\nclass Root(Schema):\n    root: int\n";
  for (size_t i = 1; i < length; ++i) {
    files += "=== /nowhere/p/f" + std::to_string(i) + ".mrv\nfrom f" + std::to_string(i - 1) + " import Root\n";
  }
  return files + "=== /nowhere/p/jobs/job.mrv\nfrom f" + std::to_string(length - 1) + " import Root\n";
}

// A schema that a file declares on an imported schema, or only imports, is a schema for the files
// that import it from there, with every column it has where it is declared; the copy names the
// file that declares the class.
TEST(BuildFileContext, SchemasTravelThroughImports) {
  struct Case {
    const char* name;
    std::string files;  // the project before the job, whose text ends each fixture
    std::string job;    // more of /nowhere/p/jobs/job.mrv
    std::string want;   // schemas_with_columns of the job, then " @" and the file declaring each
    // Defaults to no findings; only the case whose name is not bound by the middle file expects
    // one.
    std::string diagnostics = "";
  };
  const std::string base = "=== /nowhere/p/a.mrv\nclass A(Schema):\n    a: int\n";
  const std::string derived = base + "=== /nowhere/p/b.mrv\nfrom a import A\nclass B(A):\n    b: int\n";
  // Within MAX_SCHEMA_IMPORT_HOPS re-exports the schema still arrives, and one more drops it
  // without a finding. Cycles of imports or of classes give nothing, while a cycle whose root is a
  // real schema still yields X with A's column, declared in b. Importing A from b, which binds it
  // only as R, is D0071 although the class is named A.
  const Case cases[] = {
      {"declared on an imported schema", derived, "from b import B\n", "B: a b @b"},
      {"a local heir of it", derived, "from b import B\nclass C(B):\n    c: int\n", "B: a b | C: a b c @b job"},
      {"through a local class of the middle file", base +
           "=== /nowhere/p/b.mrv\nfrom a import A\nclass B(Mid):\n    b: int\nclass Mid(A):\n    m: int\n",
       "from b import B\n", "B: a m b @b"},
      {"local and imported bases mixed", base +
           "=== /nowhere/p/b.mrv\nfrom a import A as Root\nclass Own(Schema):\n    own: int\n"
           "class Trip(Own, Root):\n    trip: int\n",
       "from b import Trip\n", "Trip: own a trip @b"},
      {"only imported by the middle file", base + "=== /nowhere/p/b.mrv\nfrom a import A\n", "from b import A\n",
       "A: a @a"},
      {"imported under another name there", base + "=== /nowhere/p/b.mrv\nfrom a import A as R\n",
       "from b import R\nfrom b import R as Q\n", "R: a | Q: a @a a"},
      {"the class name is not what the middle file binds", base + "=== /nowhere/p/b.mrv\nfrom a import A as R\n",
       "from b import A\n", "", "1:15-1:16 D0071 Error min=Basic Name 'A' is not exported by module 'b'.\n"},
      {"a chain of files within the bound", reexport_chain(MAX_SCHEMA_IMPORT_HOPS), "", "Root: root @f0"},
      {"a chain of files beyond the bound", reexport_chain(MAX_SCHEMA_IMPORT_HOPS + 1), "", ""},
      {"imports that cycle", "=== /nowhere/p/a.mrv\nfrom b import X\n=== /nowhere/p/b.mrv\nfrom a import X\n",
       "from b import X\n", ""},
      {"classes that cycle across files",
       "=== /nowhere/p/a.mrv\nfrom b import Y\nclass X(Y):\n    x: int\n"
       "=== /nowhere/p/b.mrv\nfrom a import X\nclass Y(X):\n    y: int\n",
       "from b import Y\n", ""},
      {"a cycle of imports with a schema at its root", "=== /nowhere/p/a.mrv\nfrom b import X\nclass A(Schema):\n    a: int\n"
       "=== /nowhere/p/b.mrv\nfrom a import A\nclass X(A):\n    x: int\n",
       "from a import X\n", "X: a x @b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fixture = c.files;
    // reexport_chain already ends with the job's header; every other fixture needs one before the
    // job's text.
    if (fixture.find("=== /nowhere/p/jobs/job.mrv\n") == std::string::npos) fixture += "=== /nowhere/p/jobs/job.mrv\n";
    const ContextOf built(fixture + c.job, "/nowhere/p/jobs/job.mrv");
    EXPECT_EQ(built.diagnostics(), c.diagnostics);
    std::string got = schemas_with_columns(built.context());
    // Separates the column listing from the declaring files; with no schemas the string stays
    // empty and matches an empty expectation.
    if (!got.empty()) got += " @";
    for (const auto& schema : built.context().schemas) {
      const auto& path = built.project().files[schema.file_index].path;
      // The file name after the last slash; the next line drops its four bytes of ".mrv".
      const auto name = path.substr(path.rfind('/') + 1);
      // No space follows the "@", so one schema declared in b.mrv gives "B: a b @b", and each
      // further file is joined by a space.
      got += (got.back() == '@' ? "" : " ") + name.substr(0, name.size() - 4);
    }
    EXPECT_EQ(got, c.want);
  }
}

// U extends T before T is declared and T extends the imported alias, so the chain resolves
// whatever the order; the metaclass keyword does not stop V being a schema, and the import inside
// f brings in no Base.
TEST(BuildFileContext, OwnClassesExtendingImportsAreAddedAtAnyDepth) {
  const std::string fixture = std::string(SCHEMAS) +
                              "=== /nowhere/p/n.mrv\n"
                              "from m import S as Alias\n"
                              "class U(T):\n"
                              "    c: int\n"
                              "class T(Alias):\n"
                              "    b: int\n"
                              "class V(Alias, metaclass=Meta):\n"
                              "    d: int\n"
                              "def f():\n"
                              "    from m import Base\n";
  const ContextOf built(fixture, "/nowhere/p/n.mrv");
  EXPECT_EQ(built.diagnostics(), "");
  EXPECT_EQ(built.schema_names(), (std::vector<std::string>{"Alias", "U", "T", "V"}));
  // schemas[2] is T, declared in n.mrv at index 1, whose columns are S's id followed by its own b.
  const auto& heir = built.context().schemas[2];
  EXPECT_EQ(heir.file_index, 1u);
  ASSERT_EQ(model::schema_columns(heir).size(), 2u);
  EXPECT_EQ(model::schema_columns(heir)[0].name, "id");
}

// "Name: col, col | Name: col" for every schema of the context, in table order.
std::string schemas_with_columns(const FileContext& context) {
  std::string out;
  for (const auto& schema : context.schemas) {
    if (!out.empty()) out += " | ";
    out += std::string(model::schema_name(schema)) + ":";
    for (const auto& column : model::schema_columns(schema)) out += " " + std::string(column.name);
  }
  return out;
}

// A schema of the job may extend an imported schema through any number of its own classes,
// declared in any order, and inherits every column the imported schema has, including those
// that schema inherits in its own file, whatever the job itself declares under those names.
TEST(BuildFileContext, ChainsOverImportedSchemas) {
  struct Case {
    const char* name;
    std::string files;  // the schemas file and more, before the job
    std::string job;    // the text of /nowhere/p/jobs/job.mrv
    std::string want;   // schemas_with_columns of the job
  };
  // Trip inherits trip_id and pickup from Base and Timed in its own file, and Plain is a class but
  // no schema.
  const std::string trips =
      "=== /nowhere/p/pkg/trips.mrv\n"
      "class Base(Schema):\n    trip_id: int\n"
      "class Timed(Base):\n    pickup: timestamp\n"
      "class Trip(Timed):\n    fare: double\n"
      "class Plain:\n    note: string\n";
  const std::string green = "=== /nowhere/p/pkg/trips.mrv\nclass GreenTrip(Schema):\n    fare: double\n";
  // Columns run base by base in the order the bases are listed, then the class's own, e.g.
  // Scored(Mixin, RefTrip) gives m fare ref s. Job classes named like the imported schema's
  // ancestors leave its columns alone, and chains rooted in a non-schema, an unknown name or a
  // cycle add no schema.
  const Case cases[] = {
      {"depth 2, declared in order", green,
       "from pkg.trips import GreenTrip\nclass RefTrip(GreenTrip):\n    ref: int\nclass Scored(RefTrip):\n    s: int\n",
       "GreenTrip: fare | RefTrip: fare ref | Scored: fare ref s"},
      {"depth 2, the heir first", green,
       "from pkg.trips import GreenTrip\nclass Scored(RefTrip):\n    s: int\nclass RefTrip(GreenTrip):\n    ref: int\n",
       "GreenTrip: fare | Scored: fare ref s | RefTrip: fare ref"},
      {"depth 3, in reverse order", green,
       "from pkg.trips import GreenTrip\nclass C(B):\n    c: int\nclass B(A):\n    b: int\n"
       "class A(GreenTrip):\n    a: int\n",
       "GreenTrip: fare | C: fare a b c | B: fare a b | A: fare a"},
      {"depth 3, mixed order", green,
       "from pkg.trips import GreenTrip\nclass B(A):\n    b: int\nclass A(GreenTrip):\n    a: int\n"
       "class C(B):\n    c: int\n",
       "GreenTrip: fare | B: fare a b | A: fare a | C: fare a b c"},
      {"through a mixin of the job", green,
       "from pkg.trips import GreenTrip\nclass Mixin:\n    m: int\nclass RefTrip(GreenTrip):\n    ref: int\n"
       "class Scored(Mixin, RefTrip):\n    s: int\n",
       "GreenTrip: fare | RefTrip: fare ref | Scored: m fare ref s"},
      {"the imported schema's own ancestors", trips,
       "from pkg.trips import Trip\nclass Scored(Trip):\n    s: int\n",
       "Trip: trip_id pickup fare | Scored: trip_id pickup fare s"},
      {"ancestors named again in the job are not looked at", trips,
       "from pkg.trips import Trip\nclass Base:\n    other: int\nclass Timed:\n    when: int\n"
       "class Scored(Trip):\n    s: int\n",
       "Trip: trip_id pickup fare | Scored: trip_id pickup fare s"},
      {"a local chain over an imported chain", trips,
       "from pkg.trips import Trip\nclass Scored(RefTrip):\n    s: int\nclass RefTrip(Trip):\n    ref: int\n",
       "Trip: trip_id pickup fare | Scored: trip_id pickup fare ref s | RefTrip: trip_id pickup fare ref"},
      {"a relative import", trips,
       "from ..pkg.trips import Trip\nclass RefTrip(Trip):\n    ref: int\nclass Scored(RefTrip):\n    s: int\n",
       "Trip: trip_id pickup fare | RefTrip: trip_id pickup fare ref | Scored: trip_id pickup fare ref s"},
      {"an aliased import", trips,
       "from pkg.trips import Trip as T\nclass Scored(RefTrip):\n    s: int\nclass RefTrip(T):\n    ref: int\n",
       "T: trip_id pickup fare | Scored: trip_id pickup fare ref s | RefTrip: trip_id pickup fare ref"},
      {"a schema of the job that also extends an imported schema", trips,
       "from pkg.trips import Trip\nclass Own(Schema):\n    own: int\nclass RefTrip(Trip, Own):\n    ref: int\n",
       "Own: own | RefTrip: trip_id pickup fare own ref | Trip: trip_id pickup fare"},
      {"a chain whose root is an imported class that is no schema", trips,
       "from pkg.trips import Plain\nclass B(A):\n    b: int\nclass A(Plain):\n    a: int\n", ""},
      {"a chain whose root is unknown", green,
       "from pkg.trips import GreenTrip\nclass B(A):\n    b: int\nclass A(Missing):\n    a: int\n",
       "GreenTrip: fare"},
      {"a cycle of the job's classes", green,
       "from pkg.trips import GreenTrip\nclass X(Y):\n    x: int\nclass Y(X):\n    y: int\n", "GreenTrip: fare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = c.files + "=== /nowhere/p/jobs/job.mrv\n" + c.job;
    const ContextOf built(fixture, "/nowhere/p/jobs/job.mrv");
    // Every case is expected to build without findings, including the chains that add no schema.
    EXPECT_EQ(built.diagnostics(), "");
    EXPECT_EQ(schemas_with_columns(built.context()), c.want);
  }
}

// A file that does not parse yields no findings at all, not even D0071 for the missing name, and
// an empty schema table and class table.
TEST(BuildFileContext, FileThatDoesNotParse) {
  const std::string fixture = std::string(SCHEMAS) + "=== /nowhere/p/n.mrv\nfrom m import Nothing\ndef (\n";
  const ContextOf built(fixture, "/nowhere/p/n.mrv");
  EXPECT_EQ(built.diagnostics(), "");
  EXPECT_TRUE(built.context().schemas.empty());
  EXPECT_TRUE(built.context().symbols.classes.empty());
}

// "from ." in /nowhere/p/pkg/a.mrv resolves to /nowhere/p/pkg.mrv, the file naming the directory,
// not to the files inside it: S from pkg.mrv is imported, while x, declared only in the sibling
// x.mrv, gets D0071.
TEST(BuildFileContext, RelativeDirectoryImportNamesTheDirectoryFile) {
  const std::string fixture =
      "=== /nowhere/p/pkg/a.mrv\n"
      "from . import x\n"
      "from . import S\n"
      "=== /nowhere/p/pkg/x.mrv\n"
      "class x(Schema):\n"
      "    id: int\n"
      "=== /nowhere/p/pkg.mrv\n"
      "class S(Schema):\n"
      "    id: int\n";
  const ContextOf built(fixture, "/nowhere/p/pkg/a.mrv");
  EXPECT_EQ(built.diagnostics(), "1:15-1:16 D0071 Error min=Basic Name 'x' is not exported by module '.'.\n");
  EXPECT_EQ(built.schema_names(), (std::vector<std::string>{"S"}));
}

}  // namespace
}  // namespace marvolt::project
