// The program's own nothrow allocation (cli/memory.cpp, linked into this
// test as into the binary): an aligned request that cannot be had is null,
// whatever its size, and one that can is a block of its alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "tests/support.h"

namespace {

// Sizes whose rounding to the alignment would carry past the largest size
// (a small block, were it computed without the check), for both forms.
TEST(Allocation, AlignedNothrowIsNullForASizeThatCannotBeHad) {
  if (test::kSanitized) GTEST_SKIP() << "the sanitizers' allocator is not the program's";
  for (const std::size_t alignment : {std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
    for (const std::size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - alignment + 2,
                                   SIZE_MAX - alignment + 1, SIZE_MAX / 2 + 1}) {
      SCOPED_TRACE(std::to_string(alignment) + ", SIZE_MAX - " + std::to_string(SIZE_MAX - size));
      const std::align_val_t a{alignment};
      void* one = ::operator new(size, a, std::nothrow);
      void* many = ::operator new[](size, a, std::nothrow);
      EXPECT_EQ(one, nullptr);
      EXPECT_EQ(many, nullptr);
      ::operator delete(one, a);
      ::operator delete[](many, a);
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, alignment + 1}) {
      SCOPED_TRACE(std::to_string(alignment) + ", " + std::to_string(size));
      const std::align_val_t a{alignment};
      void* block = ::operator new(size, a, std::nothrow);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u);
      std::memset(block, 0x5A, size);
      ::operator delete(block, a);
    }
  }
}

}  // namespace
