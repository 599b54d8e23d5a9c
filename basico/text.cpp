// Strings, numbers, hex, byte order and paths of the base library.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "basico/memtext.h"
#include "basico/texto_interno.h"

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Digits of v in base, least significant first, then reversed. On KS_ERANGE the buffer
// holds the empty string rather than a partial, unterminated number.
KS_ErrorCode UnsignedToText(char* buf, size_t size, uint64_t v, int base) {
  if (buf == nullptr || size == 0) return KS_ERANGE;
  size_t n = 0;
  do {
    if (n + 1 >= size) {
      buf[0] = '\0';
      return KS_ERANGE;
    }
    buf[n++] = kDigits[v % static_cast<unsigned>(base)];
    v /= static_cast<unsigned>(base);
  } while (v != 0);
  buf[n] = '\0';
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
    char t = buf[i];
    buf[i] = buf[j];
    buf[j] = t;
  }
  return KS_OK;
}

KS_ErrorCode SignedToText(char* buf, size_t size, int64_t value, uint64_t magnitude, int base) {
  if (base < 2 || base > 36 || (value < 0 && size < 2)) {
    if (buf != nullptr && size >= 1) buf[0] = '\0';
    return KS_EINVAL;
  }
  if (value >= 0) return UnsignedToText(buf, size, magnitude, base);
  buf[0] = '-';
  KS_ErrorCode rc = UnsignedToText(buf + 1, size - 1, magnitude, base);
  if (rc != KS_OK) buf[0] = '\0';
  return rc;
}

// ASCII (Latin-1) to EBCDIC and back; each table is the other's inverse.
const uint8_t kAsciiToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B,
    0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26,
    0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F, 0x40, 0x5A, 0x7F, 0x7B,
    0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E,
    0x4C, 0x7E, 0x6E, 0x6F, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
    0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07, 0x20, 0x21, 0x22, 0x23,
    0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B,
    0x04, 0x14, 0x3E, 0xFF, 0x41, 0xAA, 0x4A, 0xB1, 0x9F, 0xB2, 0x6A, 0xB5,
    0xBD, 0xB4, 0x9A, 0x8A, 0x5F, 0xCA, 0xAF, 0xBC, 0x90, 0x8F, 0xEA, 0xFA,
    0xBE, 0xA0, 0xB6, 0xB3, 0x9D, 0xDA, 0x9B, 0x8B, 0xB7, 0xB8, 0xB9, 0xAB,
    0x64, 0x65, 0x62, 0x66, 0x63, 0x67, 0x9E, 0x68, 0x74, 0x71, 0x72, 0x73,
    0x78, 0x75, 0x76, 0x77, 0xAC, 0x69, 0xED, 0xEE, 0xEB, 0xEF, 0xEC, 0xBF,
    0x80, 0xFD, 0xFE, 0xFB, 0xFC, 0xAD, 0xAE, 0x59, 0x44, 0x45, 0x42, 0x46,
    0x43, 0x47, 0x9C, 0x48, 0x54, 0x51, 0x52, 0x53, 0x58, 0x55, 0x56, 0x57,
    0x8C, 0x49, 0xCD, 0xCE, 0xCB, 0xCF, 0xCC, 0xE1, 0x70, 0xDD, 0xDE, 0xDB,
    0xDC, 0x8D, 0x8E, 0xDF,
};
const uint8_t kEbcdicToAscii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B,
    0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87,
    0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F, 0x80, 0x81, 0x82, 0x83,
    0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B,
    0x14, 0x15, 0x9E, 0x1A, 0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5,
    0xE7, 0xF1, 0xA2, 0x2E, 0x3C, 0x28, 0x2B, 0x7C, 0x26, 0xE9, 0xEA, 0xEB,
    0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0xAC,
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C,
    0x25, 0x5F, 0x3E, 0x3F, 0xF8, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF,
    0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22, 0xD8, 0x61, 0x62, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA,
    0xE6, 0xB8, 0xC6, 0xA4, 0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
    0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE, 0x5E, 0xA3, 0xA5, 0xB7,
    0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0x5B, 0x5D, 0xAF, 0xA8, 0xB4, 0xD7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4,
    0xF6, 0xF2, 0xF3, 0xF5, 0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
    0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF, 0x5C, 0xF7, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB,
    0xDC, 0xD9, 0xDA, 0x9F,
};

// Accented Latin-1 letters and their plain replacements, position by position.
constexpr unsigned char kAccented[50] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD1,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4,
    0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6,
    0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
constexpr char kPlain[51] = "AAAAACEEEEIIIINOOOOOUUUUYaaaaaceeeeiiiinooooouuuuy";

}  // namespace

// ---- Numbers as text ----------------------------------------------------------------------

KS_ErrorCode KS_ULToA(char* buf, size_t size, uint32_t value, int base) {
  return KS_ULToA64(buf, size, value, base);
}

KS_ErrorCode KS_ULToA64(char* buf, size_t size, uint64_t value, int base) {
  return SignedToText(buf, size, 0, value, base);
}

KS_ErrorCode KS_LToA(char* buf, size_t size, int32_t value, int base) {
  return KS_LToA64(buf, size, value, base);
}

KS_ErrorCode KS_LToA64(char* buf, size_t size, int64_t value, int base) {
  // The most negative value converts through its unsigned magnitude.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return SignedToText(buf, size, value, magnitude, base);
}

int64_t KS_AToI64(const char* text, size_t len) {
  if (text == nullptr) return 0;
  size_t i = 0;
  bool negative = false;
  if (i < len && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint64_t v = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
  for (; i < len && IsDigit(text[i]); ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    v = (v > (limit - d) / 10) ? limit : v * 10 + d;  // saturates
  }
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int32_t KS_AToIN(const char* text, size_t len) {
  if (text == nullptr) return 0;
  size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < len && IsDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;  // saturates
  }
  if (negative) return static_cast<int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// ---- Formatted print ----------------------------------------------------------------------

int KS_SNPrintf(char* buf, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = KS_VSNPrintf(buf, size, format, args);
  va_end(args);
  return n;
}

int KS_VSNPrintf(char* buf, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buf, size, format, args);
}

char* KS_ASPrintf(const char* format, ...) {
  // A first try in a generous block, then a block of the exact size.
  constexpr uint32_t kFirst = 8096;
  char* first = static_cast<char*>(KS_Malloc(kFirst));
  if (first == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(first, kFirst, format, args);
  va_end(args);
  char* result = nullptr;
  if (n >= 0 && static_cast<uint64_t>(n) < UINT32_MAX) {
    result = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(n) + 1));
    if (result != nullptr) {
      if (static_cast<uint32_t>(n) < kFirst)
        std::memcpy(result, first, static_cast<size_t>(n) + 1);
      else
        std::vsnprintf(result, static_cast<size_t>(n) + 1, format, again);
    }
  }
  va_end(again);
  KS_Free(first);
  return result;
}

// ---- Strings --------------------------------------------------------------------------------

void KS_StrLCopy(char* dst, size_t size, const char* src) {
  if (dst == nullptr || size < 1) return;
  size_t n = src == nullptr ? 0 : KS_StrNLen(src, size - 1);
  if (n != 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void KS_StrNCopyZ(char* dst, const char* src, size_t n) {
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

size_t KS_MemCopyMin(void* dst, size_t dstLen, const void* src, size_t srcLen) {
  size_t n = dstLen < srcLen ? dstLen : srcLen;
  if (n != 0) std::memmove(dst, src, n);
  return n;
}

size_t KS_StrCopyMin(char* dst, size_t dstSize, const char* src, size_t srcLen) {
  if (dstSize == 0) return 0;
  size_t n = KS_MemCopyMin(dst, dstSize - 1, src, srcLen);
  dst[n] = '\0';
  return n;
}

size_t KS_StrNLen(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] != '\0') ++i;
  return i;
}

char* KS_StrDup(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  if (n >= UINT32_MAX) return nullptr;
  char* copy = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(n) + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

int KS_StrICmp(const char* a, const char* b) {
  return KS_StrNICmp(a, b, SIZE_MAX);
}

int KS_StrNICmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = FoldLower(static_cast<unsigned char>(a[i]));
    int cb = FoldLower(static_cast<unsigned char>(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

int KS_MemICmp(const void* a, const void* b, size_t n) {
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    int d = FoldLower(pa[i]) - FoldLower(pb[i]);
    if (d != 0) return d;
  }
  return 0;
}

int KS_WildMatch(const char* pattern, const char* name, int exact) {
  // Iterative form of the recursive match: on a mismatch, the last '*' takes one more
  // character of the name. Linear memory, no deep recursion on long names.
  const char* p = pattern;
  const char* n = name;
  const char* starP = nullptr;
  const char* starN = nullptr;
  auto same = [exact](char pc, char nc) {
    if (exact) return pc == nc;
    return FoldUpper(static_cast<unsigned char>(pc)) == FoldUpper(static_cast<unsigned char>(nc));
  };
  while (*n != '\0') {
    if (*p == '*') {
      starP = ++p;
      starN = n;
    } else if (*p != '\0' && (*p == '?' || same(*p, *n))) {
      ++p;
      ++n;
    } else if (starP != nullptr) {
      p = starP;
      n = ++starN;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}

KS_ErrorCode KS_CheckName(const char* name) {
  if (name == nullptr) return KS_EINVAL;
  return std::strpbrk(name, "<>\":|?*") != nullptr ? KS_EINVAL : KS_OK;
}

void KS_ReplaceSeparators(char* text, char c) {
  for (; *text != '\0'; ++text)
    if (basico::IsPathSeparator(*text)) *text = c;
}

char* KS_StrStrip(char* text, const char* lead, const char* trail) {
  if (trail == nullptr) trail = lead;
  size_t start = lead == nullptr ? 0 : std::strspn(text, lead);
  size_t len = std::strlen(text + start);
  if (trail != nullptr)
    while (len > 0 && std::strchr(trail, text[start + len - 1]) != nullptr) --len;
  std::memmove(text, text + start, len);
  text[len] = '\0';
  return text;
}

char* KS_StrTrim(char* text) { return KS_StrStrip(text, " \t\r\n", nullptr); }

char* KS_StrUpper(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(FoldUpper(static_cast<unsigned char>(*p)));
  return text;
}

char* KS_StrLower(char* text) {
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(FoldLower(static_cast<unsigned char>(*p)));
  return text;
}

int KS_StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

int KS_EndsWith(const char* text, const char* suffix) {
  size_t t = std::strlen(text), s = std::strlen(suffix);
  return s <= t && std::memcmp(text + t - s, suffix, s) == 0 ? 1 : 0;
}

namespace {
char* NewJoined(const char* a, size_t na, const char* b, size_t nb, const char* c, size_t nc) {
  uint64_t total = uint64_t{na} + nb + nc;
  if (total >= UINT32_MAX) return nullptr;
  char* out = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(total) + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, a, na);
  std::memcpy(out + na, b, nb);
  std::memcpy(out + na + nb, c, nc);
  out[total] = '\0';
  return out;
}
}  // namespace

char* KS_AddAffixes(const char* text, const char* prefix, const char* suffix) {
  if (prefix == nullptr) prefix = "";
  if (suffix == nullptr) suffix = "";
  return NewJoined(prefix, std::strlen(prefix), text, std::strlen(text), suffix, std::strlen(suffix));
}

char* KS_StripAffixes(const char* text, const char* prefix, const char* suffix) {
  size_t len = std::strlen(text);
  if (prefix != nullptr && KS_StartsWith(text, prefix)) {
    size_t p = std::strlen(prefix);
    text += p;
    len -= p;
  }
  if (suffix != nullptr && KS_EndsWith(text, suffix)) len -= std::strlen(suffix);
  return NewJoined(text, len, "", 0, "", 0);
}

char* KS_StrPad(char* dst, size_t size, const char* src, size_t width, char pad, int left) {
  if (size == 0) return dst;
  if (width > size - 1) width = size - 1;
  size_t len = KS_StrNLen(src, width);
  size_t fill = width - len;
  char* p = dst;
  if (!left) {
    std::memset(p, pad, fill);
    p += fill;
  }
  std::memmove(p, src, len);
  p += len;
  if (left) {
    std::memset(p, pad, fill);
    p += fill;
  }
  *p = '\0';
  return dst;
}

char* KS_StrCenter(char* dst, size_t size, const char* src, size_t width) {
  if (size == 0) return dst;
  if (width > size - 1) width = size - 1;
  size_t len = KS_StrNLen(src, width);
  size_t before = (width - len) / 2;
  std::memmove(dst + before, src, len);
  std::memset(dst, ' ', before);
  std::memset(dst + before + len, ' ', width - before - len);
  dst[width] = '\0';
  return dst;
}

char* KS_StripLeadingZeros(char* text) {
  size_t i = 0;
  while (text[i] == '0' && text[i + 1] != '\0') ++i;
  std::memmove(text, text + i, std::strlen(text + i) + 1);
  return text;
}

size_t KS_CopyPrintable(char* dst, size_t size, const char* src) {
  if (size == 0) return 0;
  size_t n = 0;
  for (; *src != '\0' && n + 1 < size; ++src)
    if (*src >= 32 && *src <= 126) dst[n++] = *src;
  dst[n] = '\0';
  return n;
}

char* KS_RemoveAccents(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    const void* hit = std::memchr(kAccented, static_cast<unsigned char>(*p), sizeof kAccented);
    if (hit != nullptr) *p = kPlain[static_cast<const unsigned char*>(hit) - kAccented];
  }
  return text;
}

size_t KS_CopyUntil(char* dst, size_t size, const char* src, char delim) {
  if (size == 0) return 0;
  size_t n = 0;
  while (src[n] != '\0' && src[n] != delim && n + 1 < size) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  return n;
}

ptrdiff_t KS_MemSearch(const void* data, size_t len, const void* seq, size_t seqLen) {
  if (seqLen == 0) return 0;
  const auto* d = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i + seqLen <= len; ++i)
    if (std::memcmp(d + i, seq, seqLen) == 0) return static_cast<ptrdiff_t>(i);
  return -1;
}

KS_ErrorCode KS_RoundLastTwo(char* digits) {
  size_t len = std::strlen(digits);
  if (len == 0) return KS_EINVAL;
  for (size_t i = 0; i < len; ++i)
    if (!IsDigit(digits[i])) return KS_EINVAL;
  size_t cut = len >= 2 ? len - 2 : 0;
  bool up = digits[cut] >= '5' && len >= 2;
  if (up) {
    size_t i = cut;
    while (i > 0 && digits[i - 1] == '9') --i;
    if (i == 0) return KS_ERANGE;  // 99.. would need one more digit
    digits[i - 1]++;
    for (size_t j = i; j < cut; ++j) digits[j] = '0';
  }
  for (size_t j = cut; j < len; ++j) digits[j] = '0';
  return KS_OK;
}

int CalculaDigitoMod10(const char* digits, size_t len) {
  int sum = 0;
  int weight = 2;
  for (size_t i = len; i > 0; --i) {
    char c = digits[i - 1];
    if (!IsDigit(c)) return -1;
    int p = (c - '0') * weight;
    sum += p / 10 + p % 10;
    weight = 3 - weight;
  }
  return (10 - sum % 10) % 10;
}

int KS_CodeInList(const char* code, const char* list) {
  constexpr size_t kLen = 6;
  if (code == nullptr || list == nullptr || KS_StrNLen(code, kLen) != kLen) return 0;
  for (; KS_StrNLen(list, kLen) == kLen; list += kLen)
    if (std::memcmp(code, list, kLen) == 0) return 1;
  return 0;
}

void KS_Nop() {}

// ---- Hex and EBCDIC -------------------------------------------------------------------------

KS_ErrorCode KS_BinToHex(char* out, size_t size, const void* data, size_t n) {
  if (size == 0 || n > (size - 1) / 2) return KS_ERANGE;
  basico::WriteHexUpper(out, static_cast<const uint8_t*>(data), n);
  out[2 * n] = '\0';
  return KS_OK;
}

KS_ErrorCode KS_HexToBin(void* out, size_t size, const char* hex, size_t hexLen) {
  if (hexLen % 2 != 0 || (hex == nullptr && hexLen != 0)) return KS_EINVAL;
  for (size_t i = 0; i < hexLen; ++i)
    if (basico::HexDigitValue(hex[i]) < 0) return KS_EINVAL;
  if (hexLen / 2 > size) return KS_ERANGE;
  auto* o = static_cast<unsigned char*>(out);
  for (size_t i = 0; i < hexLen / 2; ++i)
    o[i] = static_cast<unsigned char>(basico::HexDigitValue(hex[2 * i]) << 4 | basico::HexDigitValue(hex[2 * i + 1]));
  return KS_OK;
}

void KS_AsciiToEbcdic(void* data, size_t n) {
  auto* d = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) d[i] = kAsciiToEbcdic[d[i]];
}

void KS_EbcdicToAscii(void* data, size_t n) {
  auto* d = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) d[i] = kEbcdicToAscii[d[i]];
}

// ---- Decimal helpers ------------------------------------------------------------------------

int64_t KS_IntPow(int64_t base, unsigned exp) {
  uint64_t r = 1;  // unsigned: overflow wraps instead of being undefined
  for (unsigned i = 0; i < exp; ++i) r *= static_cast<uint64_t>(base);
  return static_cast<int64_t>(r);
}

double KS_DecParse(const char* text, size_t len) {
  size_t i = 0;
  bool negative = len > 0 && text[0] == '-';
  if (negative) ++i;
  double v = 0;
  for (; i < len && IsDigit(text[i]); ++i) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

namespace {
KS_ErrorCode PrintDecimal(double v, char* out, size_t size) {
  int n = std::snprintf(out, size, "%.0f", v);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return KS_ERANGE;
  }
  return KS_OK;
}
}  // namespace

KS_ErrorCode KS_DecAdd(const char* a, const char* b, char* out, size_t size) {
  return PrintDecimal(KS_DecParse(a, std::strlen(a)) + KS_DecParse(b, std::strlen(b)), out, size);
}

KS_ErrorCode KS_DecSub(const char* a, const char* b, char* out, size_t size) {
  return PrintDecimal(KS_DecParse(a, std::strlen(a)) - KS_DecParse(b, std::strlen(b)), out, size);
}

// ---- Byte order -------------------------------------------------------------------------------

namespace {
template <typename T>
int PutLE(void* buf, T v) {
  auto* b = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return static_cast<int>(sizeof(T));
}
template <typename T>
int PutBE(void* buf, T v) {
  auto* b = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i < sizeof(T); ++i) b[sizeof(T) - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
  return static_cast<int>(sizeof(T));
}
template <typename T>
int GetLE(T* out, const void* buf) {
  const auto* b = static_cast<const uint8_t*>(buf);
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(b[i]) << (8 * i));
  *out = v;
  return static_cast<int>(sizeof(T));
}
template <typename T>
int GetBE(T* out, const void* buf) {
  const auto* b = static_cast<const uint8_t*>(buf);
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(static_cast<T>(v << 8) | b[i]);
  *out = v;
  return static_cast<int>(sizeof(T));
}
}  // namespace

int KS_PutU16LE(void* buf, uint16_t v) { return PutLE(buf, v); }
int KS_PutU32LE(void* buf, uint32_t v) { return PutLE(buf, v); }
int KS_PutU64LE(void* buf, uint64_t v) { return PutLE(buf, v); }
int KS_GetU16LE(uint16_t* out, const void* buf) { return GetLE(out, buf); }
int KS_GetU32LE(uint32_t* out, const void* buf) { return GetLE(out, buf); }
int KS_GetU64LE(uint64_t* out, const void* buf) { return GetLE(out, buf); }
int KS_PutU16BE(void* buf, uint16_t v) { return PutBE(buf, v); }
int KS_PutU32BE(void* buf, uint32_t v) { return PutBE(buf, v); }
int KS_PutU64BE(void* buf, uint64_t v) { return PutBE(buf, v); }
int KS_GetU16BE(uint16_t* out, const void* buf) { return GetBE(out, buf); }
int KS_GetU32BE(uint32_t* out, const void* buf) { return GetBE(out, buf); }
int KS_GetU64BE(uint64_t* out, const void* buf) { return GetBE(out, buf); }

// ---- Paths --------------------------------------------------------------------------------------

void NormalizaSeparadores(char* dst, const char* src, char sep) {
  if (sep == '\0') sep = '\\';
  do {
    *dst++ = basico::IsPathSeparator(*src) ? sep : *src;
  } while (*src++ != '\0');
}

size_t JuntaCaminho(char* buf, size_t size, const char* dir, size_t dirLen, const char* name,
                    size_t nameLen) {
  if (size == 0) return 0;
  size_t d = dirLen;
  if (d > 0 && basico::IsPathSeparator(dir[d - 1])) --d;
  if (nameLen > 0 && basico::IsPathSeparator(name[0])) {
    ++name;
    --nameLen;
  }
  buf[size - 1] = '\0';
  if (nameLen + d + 2 > size) return 1;
  size_t n = 0;
  std::memcpy(buf, dir, d);
  n += d;
  if (dirLen != 0) buf[n++] = '\\';  // a directory "/" gives "\name"
  std::memcpy(buf + n, name, nameLen);
  n += nameLen;
  buf[n] = '\0';
  return n + 1;
}

size_t JuntaCaminhoStr(char* buf, size_t size, const char* dir, const char* name) {
  return JuntaCaminho(buf, size, dir, std::strlen(dir), name, std::strlen(name));
}

char* AlocaJuntaCaminho(const char* dir, const char* name) {
  if (dir == nullptr || name == nullptr) return nullptr;
  size_t dl = std::strlen(dir), nl = std::strlen(name);
  if (uint64_t{dl} + nl + 2 > UINT32_MAX) return nullptr;
  uint32_t size = static_cast<uint32_t>(dl + nl + 2);
  char* buf = static_cast<char*>(KS_Malloc(size));
  if (buf == nullptr) return nullptr;
  JuntaCaminho(buf, size, dir, dl, name, nl);
  return buf;
}

char* DuplicaNormalizado(const char* path, char sep) {
  char* copy = KS_StrDup(path);
  if (copy != nullptr) NormalizaSeparadores(copy, copy, sep);
  return copy;
}
