/*
 * Checks the block allocator through its public calls. KS_AllocSize gives a block's rounded total,
 * and KS_Malloc hands out zero-filled blocks behind an 8-byte size prefix. KS_Realloc carries the
 * contents over, and size 0 maps to one shared empty block. Every expected total follows one rule:
 * the request, plus one terminator byte, plus the 8-byte prefix, rounded up to a multiple of 8.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "basico/memtext.h"

namespace {

// The 8-byte prefix in front of a block: u32 total size, then u32 zero.
uint32_t PrefixWord(const void* block, int index) {
  // Copies through memcpy instead of casting the pointer, so reading the prefix needs no alignment
  // or aliasing assumptions; index 0 is the total and index 1 the word that must be zero.
  uint32_t word;
  std::memcpy(&word, static_cast<const unsigned char*>(block) - 8 + 4 * index, sizeof word);
  return word;
}

bool AllZero(const void* p, size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(KS_Malloc, PrefixHoldsTheRoundedTotalAndTheBlockIsZeroFilled) {
  const struct {
    uint32_t request;
    uint32_t total;
  } cases[] = {{1, 16}, {7, 16}, {8, 24}, {9, 24}, {100, 112}, {4096, 4112}};
  for (const auto& c : cases) {
    EXPECT_EQ(KS_AllocSize(c.request), c.total) << c.request;
    void* block = KS_Malloc(c.request);
    ASSERT_NE(block, nullptr) << c.request;
    EXPECT_EQ(PrefixWord(block, 0), c.total) << c.request;
    EXPECT_EQ(PrefixWord(block, 1), 0u) << c.request;
    // The whole usable area, one byte past the request at least, reads as zeros.
    const uint32_t usable = c.total - 8;
    // The usable area is the total minus the prefix; for request 1 that is 16 - 8 = 8 bytes, room
    // for the byte and a terminator.
    EXPECT_GE(usable, c.request + 1);
    EXPECT_TRUE(AllZero(block, usable)) << c.request;
    KS_Free(block);
  }
}

TEST(KS_Malloc, ZeroSizeGivesTheSharedEmptyBlock) {
  void* a = KS_Malloc(0);
  void* b = KS_Malloc(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, KS_BlocoVazio);
  EXPECT_EQ(*static_cast<const char*>(a), '\0');
  KS_Free(a);  // ignored: it is still the empty block
  KS_Free(nullptr);
  // The empty block's one byte must still be zero after the frees, because every size-0 caller
  // shares it.
  EXPECT_EQ(KS_BlocoVazio[0], 0);
}

TEST(KS_Malloc, SizeWhoseTotalWouldWrap32BitsIsRefused) {
  // Each of these plus 9 passes 0xFFFFFFF8, so rounding up would wrap past 2^32; KS_AllocSize
  // returns 0 to mark the refusal.
  for (uint32_t n : {0xFFFFFFF0u, 0xFFFFFFF7u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
    EXPECT_EQ(KS_AllocSize(n), 0u) << n;
    EXPECT_EQ(KS_Malloc(n), nullptr) << n;
  }
  // 0xFFFFFFEF + 9 = 0xFFFFFFF8, which is already a multiple of 8, so no rounding is needed and
  // nothing wraps.
  EXPECT_EQ(KS_AllocSize(0xFFFFFFEFu), 0xFFFFFFF8u);  // the largest total that still fits
}

TEST(KS_Realloc, KeepsTheContentsGrowingAndShrinking) {
  auto* block = static_cast<char*>(KS_Malloc(10));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789", 10);

  auto* grown = static_cast<char*>(KS_Realloc(block, 1000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  EXPECT_EQ(PrefixWord(grown, 0), KS_AllocSize(1000));

  auto* shrunk = static_cast<char*>(KS_Realloc(grown, 4));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
  // Shrinking to 4 gives 4 + 9 = 13, rounded up to 16, so the block really shrank instead of
  // keeping its old total.
  EXPECT_EQ(PrefixWord(shrunk, 0), 16u);

  // A refused size leaves the old block valid.
  EXPECT_EQ(KS_Realloc(shrunk, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);

  EXPECT_EQ(KS_Realloc(shrunk, 0), KS_BlocoVazio);
}

TEST(KS_Realloc, NullAndEmptyBlockBehaveAsMalloc) {
  for (void* start : {static_cast<void*>(nullptr), KS_Malloc(0)}) {
    void* block = KS_Realloc(start, 20);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, KS_BlocoVazio);
    // 20 + 9 = 29 rounds up to 32, which leaves 24 usable bytes that must all read as zero,
    // whichever start the loop took.
    EXPECT_EQ(PrefixWord(block, 0), 32u);
    EXPECT_TRUE(AllZero(block, 24));
    KS_Free(block);
  }
}

}  // namespace
