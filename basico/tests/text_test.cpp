// Strings, numbers, hex, byte order and paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "basico/memtext.h"

namespace {

// One row of the number-to-text table. size is the buffer size passed in, and the byte at
// buf[size] must keep its 'X'.
struct ToTextCase {
  bool isSigned;
  int64_t value;
  int base;
  size_t size;
  KS_ErrorCode rc;
  const char* text;  // expected buffer content (null: not checked)
};

// Worked row: 208 in base 36 is 5 * 36 + 28, and digit 28 is 's', giving "5s". A size too small
// gives KS_ERANGE and an empty string, so "-2147483648", at 11 characters, needs size 12. Bases 1
// and 37 give KS_EINVAL.
TEST(TextTest, NumberToTextTable) {
  const ToTextCase cases[] = {
      {false, 0, 10, 8, KS_OK, "0"},
      {false, 208, 36, 8, KS_OK, "5s"},
      {false, 255, 16, 3, KS_OK, "ff"},
      {false, 255, 16, 2, KS_ERANGE, ""},  // no room: terminated, not a partial number
      {false, 255, 16, 1, KS_ERANGE, ""},
      {false, 7, 1, 8, KS_EINVAL, nullptr},
      {false, 7, 37, 8, KS_EINVAL, nullptr},
      {false, UINT32_MAX, 2, 33, KS_OK, "11111111111111111111111111111111"},
      {true, -5, 10, 1, KS_EINVAL, nullptr},
      {true, -5, 10, 2, KS_ERANGE, ""},
      {true, -5, 10, 3, KS_OK, "-5"},
      {true, -35, 36, 3, KS_OK, "-z"},
      {true, INT32_MIN, 10, 12, KS_OK, "-2147483648"},
      {true, INT32_MIN, 10, 11, KS_ERANGE, ""},
      {true, INT32_MIN, 2, 34, KS_OK, "-10000000000000000000000000000000"},
      {true, INT32_MAX, 36, 8, KS_OK, "zik0zj"},
  };
  for (const auto& c : cases) {
    char buf[40];
    std::memset(buf, 'X', sizeof buf);
    // Signed rows go through KS_LToA with the value narrowed to int32_t, the others through
    // KS_ULToA.
    KS_ErrorCode rc = c.isSigned ? KS_LToA(buf, c.size, static_cast<int32_t>(c.value), c.base)
                                 : KS_ULToA(buf, c.size, static_cast<uint32_t>(c.value), c.base);
    SCOPED_TRACE(std::to_string(c.value) + " base " + std::to_string(c.base) + " size " +
                 std::to_string(c.size));
    EXPECT_EQ(rc, c.rc);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the size";
  }
}

TEST(TextTest, NumberToText64) {
  char buf[72];
  EXPECT_EQ(KS_LToA64(buf, sizeof buf, INT64_MIN, 10), KS_OK);
  EXPECT_STREQ(buf, "-9223372036854775808");
  EXPECT_EQ(KS_ULToA64(buf, sizeof buf, UINT64_MAX, 16), KS_OK);
  EXPECT_STREQ(buf, "ffffffffffffffff");
  // Sixteen hex digits and a terminator need 17 bytes, so size 16 gives KS_ERANGE and leaves an
  // empty string.
  EXPECT_EQ(KS_ULToA64(buf, 16, UINT64_MAX, 16), KS_ERANGE);
  EXPECT_STREQ(buf, "");
}

// exact 1 matches case-sensitively and 0 ignores case, as the A.INI rows show; expected is 1 for a
// match.
struct WildCase {
  const char* pattern;
  const char* name;
  int exact;
  int expected;
};

// '?' takes exactly one character, a star may take none, and "*.*" needs a literal dot in the
// name.
TEST(TextTest, WildMatchTable) {
  const WildCase cases[] = {
      {"*.ini", "A.INI", 0, 1},
      {"*.ini", "A.INI", 1, 0},
      {"*.ini", "a.ini", 1, 1},
      {"a?c", "ac", 0, 0},
      {"a?c", "abc", 1, 1},
      {"*", "", 0, 1},
      {"", "", 0, 1},
      {"", "a", 0, 0},
      {"?", "", 0, 0},
      {"LOG_*_*.TXT", "log_20240101_01.txt", 0, 1},
      {"LOG_*_*.TXT", "log_20240101.txt", 0, 0},
      {"*a*b*c", "xxaxxbxxc", 1, 1},
      {"*a*b*c", "xxaxxcxxb", 1, 0},
      {"**x", "abcx", 1, 1},
      {"a*", "a", 1, 1},
      {"*.*", "noext", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KS_WildMatch(c.pattern, c.name, c.exact), c.expected)
        << "'" << c.pattern << "' vs '" << c.name << "' exact " << c.exact;

  // Many stars against a long non-matching name stay cheap (no exponential backtracking).
  std::string name(2000, 'a');
  EXPECT_EQ(KS_WildMatch("*a*a*a*a*a*a*a*a*b", name.c_str(), 1), 0);
}

// rc is JuntaCaminho's return: on success, the joined text's length plus its terminator.
struct JoinCase {
  const char* dir;
  const char* name;
  size_t size;
  size_t rc;
  const char* text;  // null: not checked
};

// Separators where dir and name meet merge into one backslash, so "dir/" and "/x" give "dir\\x",
// which is 5 characters plus a terminator, 6, and fits size 6 exactly.
TEST(TextTest, JuntaCaminhoTable) {
  const JoinCase cases[] = {
      {"dir/", "/x", 32, 6, "dir\\x"},
      {"dir/", "/x", 6, 6, "dir\\x"},
      {"dir/", "/x", 5, 1, nullptr},
      {"", "x", 32, 2, "x"},
      {"/", "x", 32, 3, "\\x"},
      {"a\\b", "c.ini", 32, 10, "a\\b\\c.ini"},
      {"dir", "x", 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    char buf[40];
    std::memset(buf, 'X', sizeof buf);
    size_t rc = JuntaCaminho(buf, c.size, c.dir, std::strlen(c.dir), c.name, std::strlen(c.name));
    SCOPED_TRACE(std::string(c.dir) + " + " + c.name + " size " + std::to_string(c.size));
    EXPECT_EQ(rc, c.rc);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
    }
    // Any nonzero size must leave a terminator inside the buffer, even when the join does not fit.
    if (c.size > 0) {
      EXPECT_NE(std::memchr(buf, '\0', c.size), nullptr) << "not terminated";
    }
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the size";
  }
}

TEST(TextTest, AllocatedPathsAndSeparators) {
  // Only the meeting point of the two parts becomes a backslash; the slashes inside the directory
  // stay as given.
  char* joined = AlocaJuntaCaminho("/zorev/tmp/", "file.dat");
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "/zorev/tmp\\file.dat");
  KS_Free(joined);

  char dst[32];
  // A given separator replaces every slash and backslash, and 0 selects the backslash.
  NormalizaSeparadores(dst, "\\zorev/a\\b", '/');
  EXPECT_STREQ(dst, "/zorev/a/b");
  NormalizaSeparadores(dst, "/zorev/a", 0);
  EXPECT_STREQ(dst, "\\zorev\\a");

  char text[] = "a/b\\c";
  KS_ReplaceSeparators(text, '_');
  EXPECT_STREQ(text, "a_b_c");
}

TEST(TextTest, CheckName) {
  EXPECT_EQ(KS_CheckName("QUEUE.01abc"), KS_OK);
  EXPECT_EQ(KS_CheckName(""), KS_OK);
  for (const char* bad : {"a<b", "a>b", "a\"b", "c:x", "a|b", "a?", "*"})
    EXPECT_EQ(KS_CheckName(bad), KS_EINVAL) << bad;
}

TEST(TextTest, BoundedCopyAndCompare) {
  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  // At most size - 1 bytes are copied and then terminated, so "abc" lands and buf[4] keeps its
  // fill.
  KS_StrLCopy(buf, 4, "abcdef");
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'X');
  KS_StrLCopy(buf, 0, "zz");  // does nothing
  EXPECT_STREQ(buf, "abc");

  EXPECT_EQ(KS_StrICmp("Hello", "hELLO"), 0);
  EXPECT_LT(KS_StrICmp("abc", "ABD"), 0);
  EXPECT_GT(KS_StrICmp("abcd", "ABC"), 0);
  EXPECT_EQ(KS_MemICmp("TAG:x", "tag:y", 4), 0);
  // The result is the difference of the first unequal bytes after case folding: 'a' against 'B'
  // folded to 'b'.
  EXPECT_EQ(KS_MemICmp("a", "B", 1), 'a' - 'b');

  char* dup = KS_StrDup("texto");
  ASSERT_NE(dup, nullptr);
  EXPECT_STREQ(dup, "texto");
  KS_Free(dup);

  char out[8];
  // The return is the full text's length, 9, while out holds only its first 7 characters and a
  // terminator.
  EXPECT_EQ(KS_SNPrintf(out, sizeof out, "%s-%d", "abcdef", 12), 9);  // vsnprintf's count
  EXPECT_STREQ(out, "abcdef-");
}

TEST(TextTest, ByteOrder) {
  uint8_t b[8];
  // Each Put and Get returns the number of bytes it handled: 2, 4 or 8.
  EXPECT_EQ(KS_PutU16LE(b, 0x1234), 2);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(KS_PutU32LE(b, 0xA1B2C3D4u), 4);
  EXPECT_EQ(std::memcmp(b, "\xD4\xC3\xB2\xA1", 4), 0);
  uint32_t v32 = 0;
  EXPECT_EQ(KS_GetU32LE(&v32, b), 4);
  EXPECT_EQ(v32, 0xA1B2C3D4u);
  // Reading the same little-endian bytes as big-endian gives the value with its bytes reversed.
  EXPECT_EQ(KS_GetU32BE(&v32, b), 4);
  EXPECT_EQ(v32, 0xD4C3B2A1u);

  EXPECT_EQ(KS_PutU64LE(b, 0x0102030405060708ull), 8);
  EXPECT_EQ(b[0], 0x08);
  uint64_t v64 = 0;
  EXPECT_EQ(KS_GetU64LE(&v64, b), 8);
  EXPECT_EQ(v64, 0x0102030405060708ull);
  EXPECT_EQ(KS_PutU64BE(b, 0x0102030405060708ull), 8);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(KS_GetU64BE(&v64, b), 8);
  EXPECT_EQ(v64, 0x0102030405060708ull);

  uint16_t v16 = 0;
  EXPECT_EQ(KS_PutU16BE(b, 0xBEEF), 2);
  EXPECT_EQ(b[0], 0xBE);
  EXPECT_EQ(KS_GetU16BE(&v16, b), 2);
  EXPECT_EQ(v16, 0xBEEF);
  EXPECT_EQ(KS_GetU16LE(&v16, b), 2);
  EXPECT_EQ(v16, 0xEFBE);
  EXPECT_EQ(KS_PutU32BE(b, 0x01020304), 4);
  EXPECT_EQ(b[3], 0x04);
}

TEST(TextTest, HexConversions) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // Six hex digits fill the first three bytes, and the case of the letters does not matter.
  EXPECT_EQ(KS_HexToBin(bytes, sizeof bytes, "00aBfF", 6), KS_OK);
  EXPECT_EQ(bytes[1], 0xAB);
  EXPECT_EQ(bytes[2], 0xFF);
  uint8_t untouched[2] = {0x55, 0x55};
  EXPECT_EQ(KS_HexToBin(untouched, 2, "1G", 2), KS_EINVAL);
  EXPECT_EQ(KS_HexToBin(untouched, 2, "1 ", 2), KS_EINVAL);
  // An odd digit count is refused like a non-hex character. Four digits into one byte give
  // KS_ERANGE, and each failure leaves the first byte at its fill.
  EXPECT_EQ(KS_HexToBin(untouched, 2, "123", 3), KS_EINVAL);
  EXPECT_EQ(KS_HexToBin(untouched, 1, "1234", 4), KS_ERANGE);
  EXPECT_EQ(untouched[0], 0x55);

  char hex[8];
  EXPECT_EQ(KS_BinToHex(hex, sizeof hex, "\x00\xab\xff", 3), KS_OK);
  EXPECT_STREQ(hex, "00ABFF");
  // Six hex digits need seven bytes with the terminator, so size 6 is too small.
  EXPECT_EQ(KS_BinToHex(hex, 6, "\x00\xab\xff", 3), KS_ERANGE);
}

// One row per routine that nothing in the system calls yet.
TEST(TextTest, UncalledRoutines) {
  char buf[64];
  EXPECT_EQ(KS_AToI64("-123x9", 6), -123);
  // A value beyond the int64 range saturates at INT64_MAX.
  EXPECT_EQ(KS_AToI64("99999999999999999999", 20), INT64_MAX);
  EXPECT_EQ(KS_AToIN("  42", 3), 4);
  KS_StrNCopyZ(buf, "abcdef", 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(KS_MemCopyMin(buf, 2, "xyz", 3), 2u);
  EXPECT_EQ(KS_StrCopyMin(buf, 3, "hello", 5), 2u);
  EXPECT_STREQ(buf, "he");
  EXPECT_EQ(KS_StrNLen("abcdef", 4), 4u);
  char* s = KS_ASPrintf("%s=%d", "n", 7);
  EXPECT_STREQ(s, "n=7");
  KS_Free(s);
  std::string big(9000, 'q');
  s = KS_ASPrintf("%s!", big.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s), 9001u);
  KS_Free(s);
  EXPECT_EQ(KS_StrNICmp("ABcx", "abCy", 3), 0);
  char strip[] = "xxabcyy";
  EXPECT_STREQ(KS_StrStrip(strip, "x", "y"), "abc");
  char trim[] = " \tab \r\n";
  EXPECT_STREQ(KS_StrTrim(trim), "ab");
  char cased[] = "aBc1";
  EXPECT_STREQ(KS_StrUpper(cased), "ABC1");
  EXPECT_STREQ(KS_StrLower(cased), "abc1");
  EXPECT_EQ(KS_StartsWith("prefix.x", "prefix"), 1);
  EXPECT_EQ(KS_EndsWith("a.ini", ".INI"), 0);
  s = KS_AddAffixes("core", "<", ">");
  EXPECT_STREQ(s, "<core>");
  KS_Free(s);
  s = KS_StripAffixes("<core>", "<", ">");
  EXPECT_STREQ(s, "core");
  KS_Free(s);
  EXPECT_STREQ(KS_StrPad(buf, sizeof buf, "12", 5, '0', 0), "00012");
  EXPECT_STREQ(KS_StrCenter(buf, sizeof buf, "ab", 6), "  ab  ");
  char zeros[] = "000120";
  EXPECT_STREQ(KS_StripLeadingZeros(zeros), "120");
  EXPECT_EQ(KS_CopyPrintable(buf, sizeof buf, "a\x01" "b\x7f"), 2u);
  char accents[] = "\xC7\xE3o";
  EXPECT_STREQ(KS_RemoveAccents(accents), "Cao");
  EXPECT_EQ(KS_CopyUntil(buf, sizeof buf, "key=value", '='), 3u);
  EXPECT_EQ(KS_MemSearch("abcabd", 6, "abd", 3), 3);
  char round[] = "12351";
  EXPECT_EQ(KS_RoundLastTwo(round), KS_OK);
  // The last two digits, 51, round the hundreds up from 123 to 124 and become zeros.
  EXPECT_STREQ(round, "12400");
  EXPECT_EQ(CalculaDigitoMod10("7992739871", 10), 3);
  EXPECT_EQ(KS_CodeInList("BBBBBB", "AAAAAABBBBBB"), 1);
  // The list is read as six-character codes; the trailing four characters do not form a code, so
  // there is no match.
  EXPECT_EQ(KS_CodeInList("BBBBBB", "AAAAAABBBB"), 0);
  uint8_t e[] = {'A', '1', ' '};
  KS_AsciiToEbcdic(e, 3);
  // EBCDIC codes for 'A', '1' and space.
  EXPECT_EQ(e[0], 0xC1);
  EXPECT_EQ(e[1], 0xF1);
  EXPECT_EQ(e[2], 0x40);
  KS_EbcdicToAscii(e, 3);
  EXPECT_EQ(std::memcmp(e, "A1 ", 3), 0);
  EXPECT_EQ(KS_IntPow(16, 4), 65536);
  EXPECT_DOUBLE_EQ(KS_DecParse("-250", 4), -250.0);
  EXPECT_EQ(KS_DecAdd("100", "23", buf, sizeof buf), KS_OK);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(KS_DecSub("100", "123", buf, sizeof buf), KS_OK);
  EXPECT_STREQ(buf, "-23");
  EXPECT_EQ(JuntaCaminhoStr(buf, sizeof buf, "a", "b"), 4u);
  s = DuplicaNormalizado("a/b", '\\');
  EXPECT_STREQ(s, "a\\b");
  KS_Free(s);
  KS_Nop();
}

}  // namespace
