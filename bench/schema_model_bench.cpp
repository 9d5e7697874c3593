// Expanding schemas into Struct types and looking columns up: the ordinary nested schema, and the
// recursive schemas (a tree of two self-references, three mutually recursive schemas) whose naive
// expansion would grow exponentially with the nesting depth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "analyser/model/annotations.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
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

}  // namespace

BENCHMARK_MAIN();
