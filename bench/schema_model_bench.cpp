// Expanding schemas into Struct types and looking columns up: the ordinary nested schema, and the
// recursive schemas (a tree of two self-references, three mutually recursive schemas) whose naive
// expansion would grow exponentially with the nesting depth; and a Merge of many schemas, whose
// pairwise conflict check grew with the square of their number.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "analyser/model/annotations.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/schema_expr.h"
#include "platform/python/ast.h"

namespace {

using namespace marvolt;

struct Loaded {
  python::Module module;
  std::vector<const python::Stmt*> classes;
  model::SchemaTable table;
};

Loaded load(const std::string& text) {
  python::ParseResult parsed = python::parse_module(text);
  if (!std::holds_alternative<python::Module>(parsed)) {
    std::fprintf(stderr, "bench fixture does not parse\n");
    std::exit(1);
  }
  Loaded loaded{std::get<python::Module>(std::move(parsed)), {}, {}};
  for (const python::Stmt* stmt : loaded.module.body) {
    if (stmt->as<python::ClassDef>() != nullptr) loaded.classes.push_back(stmt);
  }
  loaded.table = model::collect_schemas(loaded.classes);
  return loaded;
}

const python::Expr& last_annotation(const Loaded& loaded) {
  return *loaded.module.body.back()->as<python::AnnAssign>()->annotation;
}

void expand(benchmark::State& state, const std::string& text) {
  const Loaded loaded = load(text);
  for (auto _ : state) {
    auto type = model::parse_column_annotation(last_annotation(loaded), loaded.table, 0);
    benchmark::DoNotOptimize(type);
  }
}

void BM_ExpandNestedSchema(benchmark::State& state) {
  expand(state, R"py(
class Address(Schema):
    street: string
    city: string
    zip: Optional[int]
class Customer(Schema):
    name: string
    home: Address
    work: Optional[Address]
    tags: Array[string]
x: Customer
)py");
}
BENCHMARK(BM_ExpandNestedSchema)->Unit(benchmark::kMicrosecond);

void BM_ExpandBinaryTree(benchmark::State& state) {
  expand(state, R"py(
class Node(Schema):
    value: int
    left: Optional[Node]
    right: Optional[Node]
x: Node
)py");
}
BENCHMARK(BM_ExpandBinaryTree)->Unit(benchmark::kMillisecond);

void BM_ExpandMutualRecursion(benchmark::State& state) {
  expand(state, R"py(
class A(Schema):
    b1: B
    b2: B
    c: C
class B(Schema):
    a1: A
    a2: Optional[A]
    c: Array[C]
class C(Schema):
    a: A
    b: Map[string, B]
x: A
)py");
}
BENCHMARK(BM_ExpandMutualRecursion)->Unit(benchmark::kMillisecond);

void BM_FrameColumnsOfBinaryTree(benchmark::State& state) {
  const Loaded loaded = load(R"py(
class Node(Schema):
    value: int
    left: Optional[Node]
    right: Optional[Node]
)py");
  const model::FrameShape node{model::Declared{&loaded.table.front()}};
  for (auto _ : state) {
    auto columns = model::frame_columns(node, loaded.table);
    auto check = model::frame_column_type(node, "left.right.left.right.value", loaded.table);
    benchmark::DoNotOptimize(columns);
    benchmark::DoNotOptimize(check);
  }
}
BENCHMARK(BM_FrameColumnsOfBinaryTree)->Unit(benchmark::kMillisecond);

// `Merge[S0, ..., S{n-1}]` of state.range(0) schemas that all declare the column `shared` (every
// one a string, so no pair conflicts and each must be looked at) and one column of their own:
// resolved and validated.
void BM_MergeOfManySchemas(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::string text;
  for (size_t k = 0; k < count; ++k) {
    text += "class S" + std::to_string(k) + "(Schema):\n    shared: string\n    c" + std::to_string(k) + ": int\n";
  }
  text += "x: Merge[";
  for (size_t k = 0; k < count; ++k) text += (k > 0 ? ", S" : "S") + std::to_string(k);
  text += "]\n";
  const Loaded loaded = load(text);
  const auto* annotated = loaded.module.body.back()->as<python::AnnAssign>();
  if (annotated == nullptr) std::abort();
  for (auto _ : state) {
    auto shape = model::resolve_schema_expr(*annotated->annotation, loaded.table);
    auto issues = model::validate_schema_expr(*annotated->annotation, loaded.table, loaded.module.text);
    benchmark::DoNotOptimize(shape);
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_MergeOfManySchemas)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
