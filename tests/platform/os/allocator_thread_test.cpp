#include "platform/os/allocator_thread.h"

#include <gtest/gtest.h>

namespace marvolt::os {
namespace {

// The tests allocate with the C library's allocator (or a sanitizer's): there is no allocator
// thread to start, and asking for one is harmless.
TEST(AllocatorThread, NoneWithoutJemalloc) { EXPECT_EQ(start_allocator_thread(), AllocatorThread::NoAllocator); }

}  // namespace
}  // namespace marvolt::os
