#include "platform/os/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace marvolt::os {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool OWN_ALLOCATOR = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool OWN_ALLOCATOR = true;
#else
constexpr bool OWN_ALLOCATOR = false;
#endif
#else
constexpr bool OWN_ALLOCATOR = false;
#endif

// The process's resident memory in kB.
size_t resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      size_t kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

// Blocks made by another thread live in that thread's heap, whose free top the allocator keeps
// (up to KEPT_FREE_TOP) when they are freed; freed within a release, they go back at once.
TEST(Memory, AReleaseHandsBackWhatAnotherThreadAllocated) {
  if (OWN_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator has no such thresholds";
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc's allocator is tuned";
#endif
  fix_allocator_thresholds();
  constexpr size_t BLOCK = 1 << 20;
  constexpr size_t BLOCKS = 48;  // below KEPT_FREE_TOP: without a release the heap keeps them
  static_assert(BLOCK * BLOCKS < KEPT_FREE_TOP);
  const auto made_elsewhere = [&] {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::thread([&] {
      for (size_t i = 0; i < BLOCKS; ++i) {
        blocks.push_back(std::make_unique<char[]>(BLOCK));
        std::memset(blocks.back().get(), 1, BLOCK);
      }
    }).join();
    return blocks;
  };
  constexpr size_t MB = 1024;

  auto kept = made_elsewhere();
  size_t before = resident_kb();
  kept.clear();
  EXPECT_GT(resident_kb() + 8 * MB, before) << "freed outside a release: the heap keeps its top";

  auto released = made_elsewhere();
  before = resident_kb();
  {
    const MemoryRelease release(true);
    released.clear();
  }
  EXPECT_LT(resident_kb() + 32 * MB, before) << "freed within a release: handed back";
}

}  // namespace
}  // namespace marvolt::os
