/*
 * Tests that schema_language_ranges returns the byte ranges of schema-language annotations in a
 * view, in source order. These are column types in Schema classes and the slices inside frame
 * subscripts, whether they sit in signatures, local annotations, nested functions or methods. The
 * expected answer is written into each fixture as [| |] markers and read back by read_markers. A
 * project view lets a class that extends an imported schema be recognised; a view of the lone file
 * cannot recognise it.
 */
#include "analyser/navigation/schema_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/navigation/view.h"
#include "tests/support/markers.h"

namespace marvolt::navigation {
namespace {

// The marked ranges of the fixture, in order, as texts.
std::vector<std::string> marked_texts(const testing_support::Marked& marked) {
  // Mark ranges are byte offsets into the marker-free text, so end - start is the length; marks
  // keep the order their markers appear in.
  std::vector<std::string> texts;
  for (const auto& mark : marked.marks) {
    texts.emplace_back(marked.text.substr(mark.range.start, mark.range.end - mark.range.start));
  }
  return texts;
}

// Slices the ranges returned by the code under test in the same way, so the two vectors compare
// element by element and order matters.
std::vector<std::string> texts_of(std::string_view text, const std::vector<text::ByteRange>& ranges) {
  std::vector<std::string> texts;
  for (const auto range : ranges) texts.emplace_back(text.substr(range.start, range.end - range.start));
  return texts;
}

TEST(SchemaLanguageRanges, ColumnAnnotationsAndFrameSlices) {
  const auto marked = testing_support::read_markers(R"py(from typing import Optional

class Address(Schema):
    street: [|string|]
    home: [|Optional[Map[string, Array[long]]]|]
    price: [|decimal(10, 2)|]
    tier: [|enum["gold", "silver"]|]
    """A docstring is no column."""
    def method(self) -> int: ...

class Person(Address):
    where: [|SparkFrame[[|Merge[A, B]|]]|]

class Plain:
    x: int

@decorated
def f(a: SparkFrame[[|Person|]], b: Optional[PandasFrame[[|{"id": long}|]]], c: int, *rest: DataFrame) -> DataFrame[[|Pick[Person, "x"]|]]:
    local: SparkFrame[[|Omit[Person, "x"]|]] = a
    if a:
        for x in b:
            def inner(z: PandasFrame[[|Address|]]): ...
    plain: list[SparkFrame[Person]] = []

class Holder:
    def method(self, frame: SparkFrame[[|Person|]]) -> None:
        try:
            pass
        except E:
            y: PandasFrame[[|Person|]] = frame
)py");
  // Stops before comparing if read_markers reported a problem with the markers.
  ASSERT_EQ(marked.error, "");
  const auto view = single_file_view(marked.text);
  ASSERT_TRUE(view);
  EXPECT_EQ(texts_of(marked.text, schema_language_ranges(*view)), marked_texts(marked));
}

TEST(SchemaLanguageRanges, ClassesExtendingAnImportedSchemaButNotTheImportedOnes) {
  const std::vector<analyser::ProjectFile> files = {
      {"/p/schemas.mrv", "class Base(Schema):\n    id: int\n"},
      {"/p/job.mrv", "from schemas import Base\n\nclass Wide(Base):\n    price: decimal(10, 2)\n"},
  };
  const auto view = project_file_view(files, "/p/job.mrv");
  ASSERT_TRUE(view);
  // Only Wide's column is expected, because Base and its column id live in schemas.mrv, not in the
  // viewed file.
  EXPECT_EQ(texts_of(files[1].text, schema_language_ranges(*view)), std::vector<std::string>{"decimal(10, 2)"});
  const auto alone = single_file_view(files[1].text);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(schema_language_ranges(*alone).empty()) << "alone, Wide extends a class it does not know";
}

}  // namespace
}  // namespace marvolt::navigation
