// Byte scramblers of host frames and log-record regions.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "basico/crypto.h"

namespace {

constexpr uint8_t kChainXor = 0x35;
constexpr uint8_t kChainAdd = 0x29;
constexpr unsigned kFrameModulus = 5;

constexpr uint8_t kDigitXor = 0x13;
constexpr uint8_t kDigitAdd = 0x68;
constexpr unsigned kDigitModulus = 3;

uint8_t* Bytes(void* buffer) { return static_cast<uint8_t*>(buffer); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsMarker(uint8_t c) { return c >= 'a' && c <= 'j'; }

}  // namespace

// Swaps mirror pairs b[i] and b[length-i] for i = 1, 1+step, ... below m. Byte 0 and b[m] never
// move, so the step read from b[m] is the same again and a second call undoes the first. Example:
// length 10 gives m 4; if b[4] % 5 is 2 the step is 3, so only b[1] and b[9] swap.
void KS_SwapBytes(void* buffer, size_t length, unsigned modulus) {
  if (length == 0 || modulus == 0) return;
  uint8_t* b = Bytes(buffer);
  const size_t m = (length - 1) / 2;
  const size_t step = b[m] % modulus + 1;
  for (size_t i = 1; i < m; i += step) std::swap(b[i], b[length - i]);
}

// Each output byte is XORed with the previous output byte (0 before the first), so changing one
// byte changes every later byte.
void KS_ScrambleChain(void* buffer, size_t length) {
  uint8_t* b = Bytes(buffer);
  uint8_t prev = 0;
  for (size_t i = 0; i < length; ++i) {
    b[i] = static_cast<uint8_t>(static_cast<uint8_t>((b[i] ^ kChainXor) + kChainAdd) ^ prev);
    prev = b[i];
  }
}

void KS_UnscrambleChain(void* buffer, size_t length) {
  uint8_t* b = Bytes(buffer);
  uint8_t prev = 0;
  for (size_t i = 0; i < length; ++i) {
    // Keep the scrambled byte, since the next step XORs with it and not with the restored value.
    const uint8_t c = b[i];
    b[i] = static_cast<uint8_t>(static_cast<uint8_t>((prev ^ c) - kChainAdd) ^ kChainXor);
    prev = c;
  }
}

// The swap comes after the chain here and before it in KS_Unscramble, so the two orders mirror.
// Data from KS_ScrambleSwapFirst needs KS_UnscrambleSwapLast instead.
void KS_Scramble(void* buffer, size_t length) {
  KS_ScrambleChain(buffer, length);
  KS_SwapBytes(buffer, length, kFrameModulus);
}

void KS_Unscramble(void* buffer, size_t length) {
  KS_SwapBytes(buffer, length, kFrameModulus);
  KS_UnscrambleChain(buffer, length);
}

void KS_ScrambleSwapFirst(void* buffer, size_t length) {
  KS_SwapBytes(buffer, length, kFrameModulus);
  KS_ScrambleChain(buffer, length);
}

void KS_UnscrambleSwapLast(void* buffer, size_t length) {
  KS_UnscrambleChain(buffer, length);
  KS_SwapBytes(buffer, length, kFrameModulus);
}

void KS_ScrambleDigits(void* buffer, size_t length) {
  uint8_t* b = Bytes(buffer);
  // Only buffers starting with a digit change. The digit's value d (0-9) becomes the marker
  // 'a'..'j' that KS_UnscrambleDigits checks for, and d also seeds the chain, so prev ^ d is 0 for
  // byte 1.
  if (length == 0 || !IsDigit(b[0])) return;
  KS_SwapBytes(b, length, kDigitModulus);
  const uint8_t d = b[0] & 0x0F;
  b[0] = static_cast<uint8_t>('a' + d);
  uint8_t prev = d;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t sum = static_cast<uint8_t>((prev ^ d) + b[i] + 1);
    b[i] = static_cast<uint8_t>((sum ^ kDigitXor) + kDigitAdd);
    prev = b[i];
  }
}

void KS_UnscrambleDigits(void* buffer, size_t length) {
  uint8_t* b = Bytes(buffer);
  if (length == 0 || !IsMarker(b[0])) return;
  const uint8_t d = static_cast<uint8_t>(b[0] - 'a');
  b[0] = static_cast<uint8_t>('0' + d);
  uint8_t prev = d;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t c = b[i];
    b[i] = static_cast<uint8_t>((static_cast<uint8_t>(c - kDigitAdd) ^ kDigitXor) - 1 - (prev ^ d));
    prev = c;
  }
  // The swap comes last here, mirroring the swap-first order of KS_ScrambleDigits.
  KS_SwapBytes(b, length, kDigitModulus);
}

void KS_RestoreDigits(void* buffer, size_t length) { KS_UnscrambleDigits(buffer, length); }
