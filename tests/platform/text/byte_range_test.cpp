/*
 * Checks ByteRange containment, cover and stream output. contains is true only when the inner
 * range lies within the outer one, including an empty range at its end. cover is the smallest
 * range spanning both inputs and must be the same in either order. A range prints as "start..end".
 */
#include "platform/text/byte_range.h"

#include <sstream>

#include <gtest/gtest.h>

namespace marvolt::text {
namespace {

TEST(ByteRange, ContainsCoverAndPrint) {
  struct Case {
    const char* name;
    ByteRange outer, inner;
    bool contains;
    ByteRange cover;
  };
  // The empty range 7..7 counts as inside 3..7. The disjoint ranges 3..7 and 10..12 cover 3..12,
  // which includes the gap between them.
  const Case cases[] = {
      {"equal", {3, 7}, {3, 7}, true, {3, 7}},
      {"strictly inside", {3, 7}, {4, 6}, true, {3, 7}},
      {"empty at the end", {3, 7}, {7, 7}, true, {3, 7}},
      {"overlaps the start", {3, 7}, {2, 5}, false, {2, 7}},
      {"past the end", {3, 7}, {6, 9}, false, {3, 9}},
      {"disjoint", {3, 7}, {10, 12}, false, {3, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outer.contains(c.inner), c.contains);
    EXPECT_EQ(c.outer.cover(c.inner), c.cover);
    // Checks that cover gives the same result with its operands swapped.
    EXPECT_EQ(c.inner.cover(c.outer), c.cover);
  }
  std::ostringstream out;
  out << ByteRange{4, 19};
  EXPECT_EQ(out.str(), "4..19");
}

}  // namespace
}  // namespace marvolt::text
