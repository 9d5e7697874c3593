/*
 * Tests Arena: placements stay aligned after odd-sized allocations, pointers survive a move of the
 * arena, absorb takes over another arena's chunks while new allocations continue after the
 * absorber's own, and copies outlive their sources.
 */
#include "platform/python/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace marvolt::python {
namespace {

struct Pair {
  uint64_t a;
  uint8_t b;
};

TEST(Arena, AllocationsAreAlignedAndStableAcrossMoves) {
  Arena arena;
  std::vector<Pair*> pairs;
  for (int i = 0; i < 10000; ++i) {
    arena.allocate(1, 1);  // knock the cursor off alignment
    // After the one-byte allocation, make must round its cursor up to alignof(Pair), which the
    // next line checks.
    Pair* p = arena.make<Pair>(uint64_t(i), uint8_t(i));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(Pair), 0u);
    pairs.push_back(p);
  }
  void* big = arena.allocate(5 * 1024 * 1024, 8);  // larger than any chunk
  ASSERT_NE(big, nullptr);
  // Moving the arena leaves its chunks in place, so the loop below still reads every earlier Pair
  // through its old pointer.
  Arena moved = std::move(arena);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(pairs[i]->a, uint64_t(i));
  EXPECT_GT(moved.bytes_used(), 5u * 1024 * 1024);
  EXPECT_EQ(arena.bytes_used(), 0u);  // NOLINT: the moved-from arena is empty and usable
  EXPECT_NE(arena.make<Pair>(uint64_t(1), uint8_t(2)), nullptr);
}

TEST(Arena, AbsorbKeepsTheOtherArenasAllocations) {
  Arena arena;
  Pair* own = arena.make<Pair>(uint64_t(1), uint8_t(1));
  Arena other;
  std::vector<Pair*> taken;
  for (int i = 0; i < 5000; ++i) taken.push_back(other.make<Pair>(uint64_t(i), uint8_t(i)));
  const size_t used = arena.bytes_used() + other.bytes_used();
  {
    Arena scratch = std::move(other);
    arena.absorb(std::move(scratch));
  }  // the arena that made them is gone; its chunks now belong to `arena`
  EXPECT_EQ(arena.bytes_used(), used);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(taken[i]->a, uint64_t(i));
  EXPECT_EQ(own->a, 1u);
  Pair* next = arena.make<Pair>(uint64_t(2), uint8_t(2));
  // own sits at an aligned address and sizeof(Pair) is a multiple of its alignment, so a gap of
  // exactly sizeof(Pair) shows that absorbing left the absorber's current chunk in use.
  EXPECT_EQ(reinterpret_cast<std::byte*>(next) - reinterpret_cast<std::byte*>(own), ptrdiff_t{sizeof(Pair)});

  Arena empty;
  empty.absorb(std::move(arena));
  // The extra sizeof(Pair) is next, made after used was taken.
  EXPECT_EQ(empty.bytes_used(), used + sizeof(Pair));
  EXPECT_EQ(arena.bytes_used(), 0u);  // NOLINT: the absorbed arena is empty and usable
  EXPECT_NE(arena.make<Pair>(uint64_t(3), uint8_t(3)), nullptr);
}

TEST(Arena, CopiesSpansAndTexts) {
  Arena arena;
  const int values[] = {1, 2, 3};
  const auto copy = arena.copy(std::span<const int>(values));
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_NE(copy.data(), values);
  EXPECT_EQ(copy[2], 3);
  EXPECT_TRUE(arena.copy(std::span<const int>()).empty());
  std::string text = "hello";
  const std::string_view kept = arena.copy_text(text);
  text = "xxxxx";
  EXPECT_EQ(kept, "hello");
}

}  // namespace
}  // namespace marvolt::python
