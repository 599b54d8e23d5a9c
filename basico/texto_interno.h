// Internal to the base library: small text and calendar rules its sources share, stated
// once. Not part of the library's interface.
#pragma once
#include <cstddef>
#include <cstdint>

namespace basico {

// Either path separator the system writes.
inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Value of a hex digit of either case, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

// Two upper-case hex digits per byte into out (2 * n characters, no NUL).
inline void WriteHexUpper(char* out, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigitsUpper[data[i] >> 4];
    out[2 * i + 1] = kHexDigitsUpper[data[i] & 0x0F];
  }
}

// Gregorian leap year.
inline bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace basico
