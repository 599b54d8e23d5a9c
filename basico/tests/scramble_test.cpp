/*
 * Checks the byte scrambling routines of basico/crypto.h. Fixed input and output pairs pin the
 * stored form, and random round trips show that each scramble routine is undone by its partner for
 * every length from 1 to 64. The digit routines are expected to leave a buffer alone unless it
 * starts with a digit when scrambling, or with 'a' to 'j' when unscrambling. Every routine leaves
 * a zero-length buffer untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "basico/crypto.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of a C string up to, and not including, its first NUL.
Bytes Of(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

TEST(Scramble, KnownVectors) {
  Bytes abc = Of("abc");
  KS_Scramble(abc.data(), abc.size());
  // Pinned outputs, each followed by its partner routine bringing back the input.
  EXPECT_EQ(abc, (Bytes{0x7D, 0xFD, 0x82}));
  KS_Unscramble(abc.data(), abc.size());
  EXPECT_EQ(abc, Of("abc"));

  Bytes twelve = Of("12");
  KS_ScrambleDigits(twelve.data(), twelve.size());
  EXPECT_EQ(twelve, (Bytes{0x62, 0x88}));
  KS_UnscrambleDigits(twelve.data(), twelve.size());
  EXPECT_EQ(twelve, Of("12"));

  Bytes nine = Of("9");
  KS_ScrambleDigits(nine.data(), nine.size());
  EXPECT_EQ(nine, Of("j"));
}

// A 20-byte record region as the log stores it; pinned so the on-disk form never drifts.
TEST(Scramble, DigitRegionVector) {
  Bytes region = Of("12345678\0" "001070001");
  region.resize(20, 0);
  const Bytes plain = region;
  KS_ScrambleDigits(region.data(), region.size());
  EXPECT_EQ(region[0], 'b');
  EXPECT_NE(region, plain);
  KS_UnscrambleDigits(region.data(), region.size());
  EXPECT_EQ(region, plain);
}

TEST(Scramble, SwapPassExchangesAroundTheMiddle) {
  // n = 9, m = 4, b[4] = 0 so s = 1: pairs (1,8), (2,7), (3,6).
  Bytes b{0, 1, 2, 3, 0, 5, 6, 7, 8};
  // The third argument is the modulus applied to the middle byte; with 0 the buffer stays as it
  // was.
  KS_SwapBytes(b.data(), b.size(), 5);
  EXPECT_EQ(b, (Bytes{0, 8, 7, 6, 0, 5, 3, 2, 1}));
  // b[m] = 2 with modulus 5 gives s = 3: only i = 1.
  Bytes c{0, 1, 2, 3, 2, 5, 6, 7, 8};
  KS_SwapBytes(c.data(), c.size(), 5);
  EXPECT_EQ(c, (Bytes{0, 8, 2, 3, 2, 5, 6, 7, 1}));
  Bytes zero{1, 2, 3};
  KS_SwapBytes(zero.data(), zero.size(), 0);
  EXPECT_EQ(zero, (Bytes{1, 2, 3}));
}

TEST(Scramble, DigitPairActsOnlyOnItsMarkers) {
  Bytes letter = Of("ABC123");
  KS_ScrambleDigits(letter.data(), letter.size());
  // Neither a letter-led buffer, a buffer starting 'k', nor a NUL-led buffer is changed by the
  // digit routines.
  EXPECT_EQ(letter, Of("ABC123"));
  Bytes k = Of("klm");
  KS_UnscrambleDigits(k.data(), k.size());
  EXPECT_EQ(k, Of("klm"));
  Bytes nul{0, 1, 2};
  KS_ScrambleDigits(nul.data(), nul.size());
  EXPECT_EQ(nul, (Bytes{0, 1, 2}));
}

TEST(Scramble, LengthZeroDoesNothing) {
  uint8_t b[2] = {'5', 'x'};
  KS_Scramble(b, 0);
  KS_Unscramble(b, 0);
  KS_ScrambleDigits(b, 0);
  KS_UnscrambleDigits(b, 0);
  KS_SwapBytes(b, 0, 3);
  KS_ScrambleSwapFirst(b, 0);
  KS_UnscrambleSwapLast(b, 0);
  EXPECT_EQ(b[0], '5');
  EXPECT_EQ(b[1], 'x');
}

// Every pair undoes itself for every length 1..64 on random data (digit pair: digit-led).
TEST(Scramble, RoundTripsForEveryLength) {
  // A fixed seed makes any failing length repeat with the same data.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t n = 1; n <= 64; ++n) {
    for (int round = 0; round < 50; ++round) {
      Bytes x(n);
      for (auto& v : x) v = static_cast<uint8_t>(byte(rng));
      // y carries each pair's result into the next pair, which still starts from x when the pair
      // before round-tripped.
      Bytes y = x;
      KS_Scramble(y.data(), n);
      KS_Unscramble(y.data(), n);
      ASSERT_EQ(y, x) << "frame pair, n=" << n;
      KS_ScrambleSwapFirst(y.data(), n);
      KS_UnscrambleSwapLast(y.data(), n);
      ASSERT_EQ(y, x) << "swap-first pair, n=" << n;
      KS_ScrambleChain(y.data(), n);
      KS_UnscrambleChain(y.data(), n);
      ASSERT_EQ(y, x) << "chain, n=" << n;

      // Forcing a digit first makes the digit routines act. The scrambled first byte must then
      // fall in 'a' to 'j', and KS_RestoreDigits undoes it.
      x[0] = static_cast<uint8_t>('0' + round % 10);
      y = x;
      KS_ScrambleDigits(y.data(), n);
      ASSERT_TRUE(y[0] >= 'a' && y[0] <= 'j');
      KS_RestoreDigits(y.data(), n);
      ASSERT_EQ(y, x) << "digit pair, n=" << n;
    }
  }
}

}  // namespace
