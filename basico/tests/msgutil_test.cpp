// Message conversions: hex, CodigoAlfa, dates of today, versions and the trace helpers.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basico/memtext.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

using TodayTest = zorev::testing::FakeDateTest;

TEST(MsgUtilTest, HexConversions) {
  uint8_t out[3] = {0, 0, 0x55};
  // Three digits fill two bytes, so out[2] is preset to 0x55 to show that a write past those two
  // would be caught.
  ConverteHexBin("1A2", 3, out);
  EXPECT_EQ(out[0], 0x1A);
  EXPECT_EQ(out[1], 0x2F);  // odd length padded with F
  EXPECT_EQ(out[2], 0x55);  // nothing more written

  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  char hex[8];
  // The 'X' fill shows that three bytes become exactly six hex characters and that the seventh
  // byte is left alone.
  std::memset(hex, 'X', sizeof hex);
  ConverteBinHex(bytes, 3, hex);
  EXPECT_EQ(std::string(hex, 7), "00ABFFX");  // no terminator
}

TEST(MsgUtilTest, MontaCodigoAlfaTable) {
  struct Case {
    int n;
    const char* code;
    bool terminated;
  };
  // 0 to 99 are two decimal digits with no terminator. From 100 on, the code is a letter followed
  // by a base-36 digit (0-9 then A-Z), plus a terminator: 135 = 100 + 35 gives 'A','Z'; 136 = 100
  // + 1*36 gives "B0"; 208 = 100 + 3*36 gives "D0"; 1035 = 100 + 25*36 + 35 gives "ZZ".
  const Case cases[] = {
      {0, "00", false},   {7, "07", false},   {99, "99", false},  {100, "A0", true},
      {135, "AZ", true},  {136, "B0", true},  {208, "D0", true},  {1035, "ZZ", true},
  };
  for (const auto& c : cases) {
    // The '#' bytes show how much is written: two bytes for decimal codes, three for letter codes,
    // and never the fourth.
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(MontaCodigoAlfa(c.n, out), KS_OK) << c.n;
    EXPECT_EQ(std::string(out, 2), c.code) << c.n;
    EXPECT_EQ(out[2], c.terminated ? '\0' : '#') << c.n;
    EXPECT_EQ(out[3], '#') << c.n;
  }
  // Values outside 0..1035 return KS_EINVAL and leave every byte of out unchanged.
  for (int bad : {-1, -50, 1036, 100000}) {
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(MontaCodigoAlfa(bad, out), KS_EINVAL) << bad;
    EXPECT_EQ(std::string(out, 4), "####") << bad;
  }
}

TEST(MsgUtilTest, LeCodigoAlfaInvertsMontaCodigoAlfa) {
  // Runs the round trip over the whole range 0..1035. out has three bytes because letter codes
  // also write a terminator.
  for (int n = 0; n <= 1035; ++n) {
    char out[3] = {0, 0, 0};
    ASSERT_EQ(MontaCodigoAlfa(n, out), KS_OK);
    ASSERT_EQ(LeCodigoAlfa(out), n) << out;
  }
  // Each of these gives -1: a wrong length, a digit before a letter, a lowercase letter,
  // punctuation or a space.
  for (const char* bad : {"", "0", "0A", "a0", "A-", "!0", "Aa", " 1"})
    EXPECT_EQ(LeCodigoAlfa(bad), -1) << "'" << bad << "'";
  // Only uppercase letters count, since 'z' gives 0.
  EXPECT_EQ(EhLetraOuDigito('Z'), 1);
  EXPECT_EQ(EhLetraOuDigito('z'), 0);
}

TEST_F(TodayTest, SomaDiasHoje) {
  // SomaDiasHoje writes today plus n days as DDMMYY with a terminator, which is seven bytes, so
  // out[7] keeps its 'X'. 7 Dec 2024 plus 25 days is 1 Jan 2025, giving "010125".
  SetToday(2024, 12, 7);
  char out[8];
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(SomaDiasHoje(0, out), KS_OK);
  EXPECT_STREQ(out, "071224");
  EXPECT_EQ(out[7], 'X');
  EXPECT_EQ(SomaDiasHoje(25, out), KS_OK);
  EXPECT_STREQ(out, "010125");
  // A negative day count is refused and leaves an empty string.
  EXPECT_EQ(SomaDiasHoje(-1, out), KS_EINVAL);
  EXPECT_STREQ(out, "");

  SetToday(2024, 12, 31);
  EXPECT_EQ(SomaDiasHoje(1, out), KS_OK);
  EXPECT_STREQ(out, "010125");
  // The year keeps only two digits: 31 Dec 2099 plus one day is 1 Jan 2100, written as "010100".
  SetToday(2099, 12, 31);
  EXPECT_EQ(SomaDiasHoje(1, out), KS_OK);
  EXPECT_STREQ(out, "010100");
  EXPECT_EQ(out[7], 'X');
}

TEST_F(TodayTest, AnoData) {
  // AnoData picks the year for an MMDD. A month-day earlier than today goes to next year, while
  // today or later stays in this year. The result is YYYYMMDD with a terminator, nine bytes, so
  // out[9] stays 'X'. For example, "1206" is one day before 7 Dec, so it gives 2025.
  SetToday(2024, 12, 7);
  struct Case {
    const char* mmdd;
    KS_ErrorCode rc;
    const char* expected;
  };
  const Case cases[] = {
      {"0105", KS_OK, "20250105"},  // already past this year: next year
      {"1207", KS_OK, "20241207"},  // today belongs to this year
      {"1231", KS_OK, "20241231"},
      {"1206", KS_OK, "20251206"},
      {"12071999", KS_OK, "20241207"},  // only the month-day is taken
      {"12", KS_EINVAL, ""},
      {"12a7", KS_EINVAL, ""},
      {"", KS_EINVAL, ""},
  };
  for (const auto& c : cases) {
    char out[10];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(AnoData(c.mmdd, out), c.rc) << c.mmdd;
    EXPECT_STREQ(out, c.expected) << c.mmdd;
    EXPECT_EQ(out[9], 'X') << c.mmdd;
  }
  char date[11];
  // DataDeMesDia makes the same year choice but writes DD/MM/YYYY.
  EXPECT_EQ(DataDeMesDia("0105", date), KS_OK);
  EXPECT_STREQ(date, "05/01/2025");
}

TEST(MsgUtilTest, ValidaVersaoTable) {
  struct Case {
    const char* version;
    int accepted;
  };
  const Case cases[] = {
      {"1.0.37.4", 1},  {"1.0.37.3", 0},  {"1.0.37.10", 1}, {"1.0.38.0", 1}, {"1.0.36.9", 0},
      {"1.1.10.0", 1},  {"2.0.0.10", 1},  {"2.0.0.0", 0} /* under 8 characters */,   {"0.9.99.99", 0}, {"1.0.37", 0},   {"1.0.3799", 0},
      {"10203040", 0},  {"", 0},
  };
  for (const auto& c : cases) {
    char text[32];
    // The version is copied into a writable buffer because ValidaVersao cuts the text in place.
    std::strcpy(text, c.version);
    EXPECT_EQ(ValidaVersao(text), c.accepted) << c.version;
  }
  char cut[] = "1.0.37.4";
  ValidaVersao(cut);
  EXPECT_STREQ(cut, "1");  // cut at its dots in place
}

TEST(MsgUtilTest, CardMasking) {
  char out[32];
  // The first six and last four digits are kept with nine asterisks between them, whatever the
  // length. Both 16 and 10 digits therefore give 19 characters, while nine digits or fewer are
  // copied unchanged.
  MascaraCartao("4111111111111111", out, sizeof out);
  EXPECT_STREQ(out, "411111*********1111");
  MascaraCartao("1234567890", out, sizeof out);
  EXPECT_STREQ(out, "123456*********7890");
  MascaraCartao("123456789", out, sizeof out);
  EXPECT_STREQ(out, "123456789");
  // A size of 8 cuts the masked text to seven characters plus the terminator.
  MascaraCartao("4111111111111111", out, 8);
  EXPECT_STREQ(out, "411111*");
}

// What the release sees: the block, and whether its whole usable size was zero by then.
struct Liberado {
  void* bloco = nullptr;
  size_t tamanho = 0;
  bool zerado = false;
};
Liberado gLiberado;

// Passed to LiberaMemoriaCom as its release step. It records the pointer, reads malloc_usable_size
// and checks that every usable byte is zero before calling free.
void ObservaLiberacao(void* bloco) {
  gLiberado.bloco = bloco;
  gLiberado.tamanho = malloc_usable_size(bloco);
  const auto* b = static_cast<const unsigned char*>(bloco);
  gLiberado.zerado = std::all_of(b, b + gLiberado.tamanho, [](unsigned char c) { return c == 0; });
  std::free(bloco);
}

TEST(MsgUtilTest, LiberaMemoriaWipesAndFrees) {
  // Both release calls accept null and never call the hook, so gLiberado keeps its empty state.
  LiberaMemoria(nullptr);
  LiberaMemoriaCom(nullptr, ObservaLiberacao);
  EXPECT_EQ(gLiberado.bloco, nullptr);  // nothing to release

  char* block = static_cast<char*>(std::malloc(64));
  ASSERT_NE(block, nullptr);
  const size_t usavel = malloc_usable_size(block);
  std::memset(block, 'S', usavel);  // the slack past the 64 bytes asked for is wiped too
  LiberaMemoriaCom(block, ObservaLiberacao);
  EXPECT_EQ(gLiberado.bloco, block);
  // The hook receives the same pointer, and its whole usable size, not just the 64 bytes
  // requested, was zeroed first.
  EXPECT_EQ(gLiberado.tamanho, usavel);
  EXPECT_TRUE(gLiberado.zerado);

  block = static_cast<char*>(std::malloc(32));
  ASSERT_NE(block, nullptr);
  std::strcpy(block, "secret");
  LiberaMemoria(block);  // the production release: the sanitizer build sees a clean free
}

TEST(MsgUtilTest, Bitmaps) {
  const uint8_t map[] = {0x80, 0x01};
  // Bits are numbered from 1 at the high bit of the first byte: 0x80 is bit 1, and 0x01 in the
  // second byte is bit 16. Bits 0 and 17 fall outside the map and read as 0.
  EXPECT_EQ(BitLigado(map, 2, 1), 1);
  EXPECT_EQ(BitLigado(map, 2, 2), 0);
  EXPECT_EQ(BitLigado(map, 2, 16), 1);
  EXPECT_EQ(BitLigado(map, 2, 17), 0);
  EXPECT_EQ(BitLigado(map, 2, 0), 0);

  // Fields 2 and 3 present; 4 absent; field 70 needs the secondary bitmap.
  const int fields[] = {2, 3, 4, 70};
  testing::internal::CaptureStdout();
  // 0x60 sets bits 2 and 3. Bit 1 is clear, so there is no secondary bitmap and field 70 counts as
  // missing. The function returns the number of missing fields, 2. With a last argument of 1 the
  // alert prefix is in capitals, and with 0 it is mixed case, as at 205.
  EXPECT_EQ(VerificaCamposObrigatorios("0200", "6000000000000000", 16, fields, 4, 1), 2);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "ALERTA: Campo 004 inexistente na 0200.\nALERTA: Campo 070 inexistente na 0200.\n");
  testing::internal::CaptureStdout();
  // 0xE0 sets bits 1, 2 and 3, and bit 1 announces the 32-character secondary bitmap. Its byte
  // 0x04 covers fields 65-72 and sets field 70 (65 + 5), so only field 4 is missing.
  EXPECT_EQ(VerificaCamposObrigatorios("0210", "E0000000000000000400000000000000", 32, fields, 4, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Alerta: Campo 004 inexistente na 0210.\n");
  // A secondary bitmap announced but missing, or bad hex, is refused.
  EXPECT_EQ(VerificaCamposObrigatorios("0200", "E000000000000000", 16, fields, 4, 0), -1);
  EXPECT_EQ(VerificaCamposObrigatorios("0200", "600000000000000G", 16, fields, 4, 0), -1);
}

// One row per conversion that nothing in the system calls yet.
TEST(MsgUtilTest, UncalledConversions) {
  char buf[64];
  testing::internal::CaptureStdout();
  // Nothing is printed before LigaDebug(1), which itself prints "DEBUG ON"; LigaDebug(0) prints
  // nothing.
  ImprimeDebug("hidden %d\n", 1);
  LigaDebug(1);
  ImprimeDebug("shown %d\n", 2);
  LigaDebug(0);
  // DumpHex prints the label and size, then each byte as two hex digits and a space, padded to
  // sixteen columns (13 empty columns of three spaces each). A space then precedes the text, where
  // non-printable bytes show as '.'.
  DumpHex("T", "AB\x01", 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "DEBUG ON\nshown 2\nT - tam:3\n41 42 01 " + std::string(13 * 3, ' ') + " AB.\n");
  const char* const types[] = {"0200", "0210", "0400"};
  // Returns the position of an exact match in the list, or -1, so the prefix "02" finds nothing.
  EXPECT_EQ(IndiceTipoMensagem("0210", types, 3), 1);
  EXPECT_EQ(IndiceTipoMensagem("02", types, 3), -1);
  // Each 'X' in the template takes the next character of the data, and other characters are copied
  // as they are.
  PreencheModelo("XX/XX", "1224", buf, sizeof buf);
  EXPECT_STREQ(buf, "12/24");
  // Entries after "DPCHIP:" are a two-character tag, a three-digit length and the value. The
  // function returns the length of the value it copied.
  EXPECT_EQ(BuscaCampoDpchip("DPCHIP:AA003abc;BB002xy", "BB", buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(BuscaCampoDpchip("DPCHIP:AA099abc", "BB", buf, sizeof buf), -1);  // length past the end
  uint8_t packed[4];
  // Lowercase hex is accepted and an odd count is padded with F, so "12a" becomes 0x12, 0xAF and
  // the function returns 2 bytes. A non-hex digit gives -1.
  EXPECT_EQ(HexParaCompactado("12a", 3, packed, sizeof packed), 2);
  EXPECT_EQ(packed[1], 0xAF);
  EXPECT_EQ(HexParaCompactado("1x", 2, packed, sizeof packed), -1);
  // The F pad nibble is dropped on the way back and letters come out uppercase.
  CompactadoParaHex(packed, 2, buf);
  EXPECT_STREQ(buf, "12A");
  EXPECT_EQ(HexParaNumero("1aF"), 0x1AFu);
  // Any non-hex character makes the whole result 0.
  EXPECT_EQ(HexParaNumero("12G"), 0u);
  CodigoDoisDigitos(7, buf);
  EXPECT_STREQ(buf, "07");
  // Values above 99 are clamped to "99".
  CodigoDoisDigitos(100, buf);
  EXPECT_STREQ(buf, "99");
}

TEST_F(TodayTest, DayOfYear) {
  // The day number is read in today's year. 2024 is a leap year, so day 60 is 29 February; 367 is
  // refused and leaves an empty string.
  SetToday(2024, 6, 1);
  char out[11];
  EXPECT_EQ(DiaDoAnoParaData(60, out), KS_OK);
  EXPECT_STREQ(out, "29/02/2024");
  EXPECT_EQ(DiaDoAnoParaData(367, out), KS_EINVAL);
  EXPECT_STREQ(out, "");
}

}  // namespace
