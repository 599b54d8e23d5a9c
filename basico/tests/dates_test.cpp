// Date texts, time wrappers and the DataHora fillers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "basico/memtext.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::FakeDateTest;

// Reference: walks one day at a time.
std::string AddDaysSlowly(unsigned d, unsigned m, unsigned y, int64_t days) {
  // Reference table for the slow walk, checked against SomaDiasData in the big-count test;
  // February's 28 is raised to 29 on the line below.
  static const unsigned kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int64_t i = 0; i < days; ++i) {
    // Every two-digit year divisible by 4 counts as leap, 00 included, so a hundred years hold 25
    // leap days: 36525 days, which the table expects to bring "010100" back to itself.
    unsigned len = (m == 2 && y % 4 == 0) ? 29 : kLen[m - 1];
    if (++d > len) {
      d = 1;
      if (++m > 12) {
        m = 1;
        // The year wraps modulo 100, as "311299" plus one day gives "010100" in the table.
        y = (y + 1) % 100;
      }
    }
  }
  char out[40];
  // Output is DDMMYY, six digits, the same shape SomaDiasData writes.
  std::snprintf(out, sizeof out, "%02u%02u%02u", d, m, y);
  return out;
}

// One row per call; rc is expected to be KS_EINVAL exactly when expected is empty.
struct AddDaysCase {
  const char* date;
  int32_t days;
  const char* expected;  // "" for a refused input
};

TEST(DatesTest, SomaDiasDataTable) {
  const AddDaysCase cases[] = {
      {"150124", 0, "150124"},
      {"310124", 1, "010224"},   // across a month
      {"311299", 1, "010100"},   // across the year end, two-digit year wraps
      {"280224", 1, "290224"},   // leap day
      {"280223", 1, "010323"},   // no leap day
      {"290224", 1, "010324"},
      {"010123", 365, "010124"},
      {"010124", 366, "010125"},
      {"290224", 1461, "290228"},
      {"010100", 36525, "010100"},  // a full two-digit century
      // refused inputs
      {"010024", 1, ""},
      {"011324", 1, ""},
      {"000124", 1, ""},
      {"300223", 0, ""},
      {"010124", -1, ""},
      {"0a0124", 1, ""},
      {"01012", 1, ""},
      {"", 1, ""},
      {"-10124", 1, ""},
  };
  for (const auto& c : cases) {
    char out[8];
    // Filling with 'X' lets the checks below see that a result ends with its NUL at index 6, a
    // refusal leaves an empty string, and index 7 is never written.
    std::memset(out, 'X', sizeof out);
    KS_ErrorCode rc = SomaDiasData(c.date, c.days, out);
    SCOPED_TRACE(std::string(c.date) + " + " + std::to_string(c.days));
    EXPECT_EQ(rc, c.expected[0] == '\0' ? KS_EINVAL : KS_OK);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[7], 'X');
  }
}

// Counts too large for hand-worked rows are compared with the day-by-day walk.
TEST(DatesTest, SomaDiasDataBigCounts) {
  char out[8];
  for (int32_t days : {1000, 54321, 1000003}) {
    ASSERT_EQ(SomaDiasData("170324", days, out), KS_OK);
    EXPECT_EQ(std::string(out), AddDaysSlowly(17, 3, 24, days)) << days;
  }
  // A count at the int32 limit must still come out as a six-digit date.
  ASSERT_EQ(SomaDiasData("311299", INT32_MAX, out), KS_OK);
  EXPECT_EQ(std::strlen(out), 6u);
  // INT32_MAX = 1469872 * 1461 + 655; cycles of 1461 days keep day and month.
  EXPECT_EQ(std::string(out), AddDaysSlowly(31, 12, (99 + 4 * 1469872) % 100, 655));
}

// Only the codes shown are checked: 0, 16 and -1 give an empty format, and code 14 ends in a
// newline, giving 25 characters in the test below.
TEST(DatesTest, FormatoDataHoraCodes) {
  EXPECT_STREQ(FormatoDataHora(0), "");
  EXPECT_STREQ(FormatoDataHora(16), "");
  EXPECT_STREQ(FormatoDataHora(-1), "");
  EXPECT_STREQ(FormatoDataHora(1), "%m%d");
  EXPECT_STREQ(FormatoDataHora(8), "%Y%m%d%H%M%S");
  const char* f14 = FormatoDataHora(14);
  ASSERT_GT(std::strlen(f14), 0u);
  EXPECT_EQ(f14[std::strlen(f14) - 1], '\n');
  EXPECT_STREQ(FormatoDataHora(15), "%b %d %H:%M:%S");
}

TEST_F(FakeDateTest, StrFTimeFitsOrIsEmpty) {
  SetToday(2024, 12, 7);
  char buf[16];
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  // tm_year 124 is 2024 and tm_mon 1 is February (zero-based), so the 10-character text fits in 16
  // bytes.
  EXPECT_EQ(KS_StrFTime(buf, sizeof buf, "%d/%m/%Y", &tm), buf);
  EXPECT_STREQ(buf, "29/02/2024");
  std::memset(buf, 'X', sizeof buf);
  // Five bytes cannot hold the 10 characters: the buffer is still returned but emptied, while a
  // zero size returns nullptr.
  EXPECT_EQ(KS_StrFTime(buf, 5, "%d/%m/%Y", &tm), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(KS_StrFTime(buf, 0, "%Y", &tm), nullptr);
  // A null time is now, from the platform clock.
  KS_StrFTime(buf, sizeof buf, "%Y%m%d", nullptr);
  EXPECT_STREQ(buf, "20241207");
}

TEST_F(FakeDateTest, FormatNow) {
  SetToday(2024, 12, 7);
  char out[kTamDataHoraTipo];
  // The return value is the length written: 8 for code 9, 25 for code 14 with its newline, and 0
  // with an empty text for the unknown code 16.
  EXPECT_EQ(FormataDataHoraTipo(out, 9, 1), 8u);
  EXPECT_STREQ(out, "20241207");
  EXPECT_EQ(FormataDataHoraTipo(out, 14, 1), 25u);
  EXPECT_STREQ(out, "Sat Dec 07 12:00:00 2024\n");
  EXPECT_EQ(FormataDataHoraTipo(out, 16, 1), 0u);
  EXPECT_STREQ(out, "");
  char small[4];
  // Four bytes cannot hold eight digits plus NUL, so the result is empty.
  FormataAgora(small, sizeof small, "%Y%m%d", 1);
  EXPECT_STREQ(small, "");
}

struct AddSecondsCase {
  const char* text;
  int code;
  int32_t seconds;
  KS_ErrorCode rc;
  const char* expected;
};

// The rows show that code 8 takes 14 digits, code 9 takes 8, code 7 takes a 12-digit text whose
// two-digit year wraps 99 to 00, and code 1 takes MMDD with the faked current year, so 0228 of
// 2024 gains a leap day; a wrong length, month 13, a letter or code 2 with eight digits is refused
// and empties out.
TEST_F(FakeDateTest, SomaSegundosDataTable) {
  SetToday(2024, 12, 7);
  const AddSecondsCase cases[] = {
      {"20241231235959", 8, 1, KS_OK, "20250101000000"},
      {"20250101000000", 8, -1, KS_OK, "20241231235959"},
      {"991231235959", 7, 1, KS_OK, "000101000000"},
      {"20240228", 9, 86400, KS_OK, "20240229"},
      {"0228", 1, 86400, KS_OK, "0229"},  // code 1: the current year (2024)
      {"20240228", 2, 1, KS_EINVAL, ""},
      {"2024123123595", 8, 1, KS_EINVAL, ""},
      {"202412312359590", 8, 1, KS_EINVAL, ""},
      {"20241331", 9, 1, KS_EINVAL, ""},
      {"2024O228", 9, 1, KS_EINVAL, ""},
  };
  for (const auto& c : cases) {
    char out[20];
    EXPECT_EQ(SomaSegundosData(c.text, c.code, c.seconds, out, sizeof out), c.rc) << c.text;
    EXPECT_STREQ(out, c.expected) << c.text;
  }
  char small[8];
  // Eight bytes cannot hold 14 digits plus NUL, so the call gives KS_ERANGE and an empty string.
  EXPECT_EQ(SomaSegundosData("20241231235959", 8, 1, small, sizeof small), KS_ERANGE);
  EXPECT_STREQ(small, "");
}

TEST(DatesTest, DataHoraFillers) {
  std::tm tm{};
  tm.tm_year = 111;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_wday = 0;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 60;
  DataHora dh{};
  dh.nanossegundos = 7;
  // tm_year is counted from 1900 and tm_mon from 0, so 111 and 0 become 2011 and 1; tm_wday 0
  // becomes 1, second 60 is kept, and the preset nanoseconds are cleared to 0.
  TmParaDataHora(&dh, &tm);
  EXPECT_EQ(dh.ano, 2011);
  EXPECT_EQ(dh.mes, 1);
  EXPECT_EQ(dh.dia, 31);
  EXPECT_EQ(dh.diaSemana, 1);
  EXPECT_EQ(dh.hora, 23);
  EXPECT_EQ(dh.minuto, 59);
  EXPECT_EQ(dh.segundo, 60);
  EXPECT_EQ(dh.nanossegundos, 0u);

  // From the checks below, the third value 6 becomes diaSemana 7, the fourth becomes dia, and the
  // last, 999, is scaled by a million into nanoseconds.
  plat::SystemTime st{2024, 12, 6, 7, 8, 9, 10, 999};
  SystemTimeParaDataHora(&dh, &st);
  EXPECT_EQ(dh.ano, 2024);
  EXPECT_EQ(dh.mes, 12);
  EXPECT_EQ(dh.dia, 7);
  EXPECT_EQ(dh.diaSemana, 7);
  EXPECT_EQ(dh.hora, 8);
  EXPECT_EQ(dh.minuto, 9);
  EXPECT_EQ(dh.segundo, 10);
  EXPECT_EQ(dh.nanossegundos, 999000000u);
}

TEST(DatesTest, TimeWrappers) {
  std::time_t t = 0;
  std::tm tm{};
  // Time 0 is 1 January 1970 in UTC, and each wrapper returns the tm it filled; a null time gives
  // nullptr.
  EXPECT_EQ(KS_GmTime(&t, &tm), &tm);
  EXPECT_EQ(tm.tm_year, 70);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(KS_LocalTime(&t, &tm), &tm);
  EXPECT_EQ(KS_LocalTime(nullptr, &tm), nullptr);
}

}  // namespace
