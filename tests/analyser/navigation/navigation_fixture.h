// Test support for cursor features: a fixture text with `<|>` cursors and `[| |]` ranges, turned
// into the analyser's 1-based cursor (character in bytes) and the SourceRange of a marked range.
// Header-only, because the test build compiles only *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/values.h"
#include "platform/python/line_index.h"
#include "tests/support/markers.h"

namespace marvolt::navigation::testing {

struct LineCharacter {
  uint32_t line = 0;
  uint32_t character = 0;
};

// The fixture's single cursor as a 1-based line and byte character.
inline LineCharacter cursor_of(const testing_support::Marked& marked) {
  for (const auto& mark : marked.marks) {
    if (mark.kind != testing_support::MarkKind::Cursor) continue;
    const auto index = python::build_line_index(marked.text);
    const auto position = python::position(index, mark.range.start);
    const uint32_t start = python::line_start(index, position.line);
    return {position.line, mark.range.start - start + 1};
  }
  ADD_FAILURE() << "fixture has no cursor";
  return {};
}

// Every range mark in order, converted as the analyser reports ranges.
inline std::vector<model::SourceRange> ranges_of(const testing_support::Marked& marked) {
  const auto index = python::build_line_index(marked.text);
  std::vector<model::SourceRange> ranges;
  for (const auto& mark : marked.marks) {
    if (mark.kind == testing_support::MarkKind::Range) {
      ranges.push_back(engine::to_source_range(marked.text, index, mark.range));
    }
  }
  return ranges;
}

// A nested schema and a schema using it: the start of the schema fixtures of the cursor tests,
// which go on with more columns of Orders.
constexpr std::string_view CUSTOMER_AND_ORDERS = R"(from marvolt import Schema, SparkFrame

class Customer(Schema):
    name: string

class Orders(Schema):
    id: int
    amount: double
    buyer: Customer
)";

inline testing_support::Marked marked(std::string_view fixture) {
  auto out = testing_support::read_markers(fixture);
  EXPECT_EQ(out.error, "");
  return out;
}

}  // namespace marvolt::navigation::testing
