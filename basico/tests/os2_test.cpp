/*
 * Exercises the OS/2-style layer from basico/os2.h: sleeping, the date-time record, mutex
 * semaphores with their fail-stop exits, files, directory search, memory, the critical section,
 * the keyboard, profile files and the ZOREV setting getters and setters. FakeDateTest pins the
 * clock through SetToday, so sleeps and polling waits are measured as exact clock differences.
 * DriveTest supplies drive_, which writes and reads files under a test root and maps layer paths
 * such as /zorev/tmp to real ones through Real. The profile and settings tests all use kZorevIni,
 * so each case first writes or removes that file.
 */
#include "basico/os2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/lasterror.h"
#include "platform/threads.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::DriveTest;
using zorev::testing::FakeDateTest;

// ---- DosSleep ----

class DosSleepTest : public FakeDateTest {};

// Both the monotonic clock in ms and the wall clock in ns move by exactly the span. int64_t{ms}
// widens before multiplying because 86,400,000 * 1,000,000 would overflow 32 bits.
TEST_F(DosSleepTest, AdvancesTheClockByExactlyTheSpan) {
  SetToday(2024, 3, 1);
  for (uint32_t ms : {0u, 1u, 999u, 1000u, 60000u, 86400000u}) {
    const int64_t mono = plat::MonotonicMs();
    const int64_t wall = plat::NowNs();
    DosSleep(ms);
    EXPECT_EQ(plat::MonotonicMs() - mono, ms) << ms;
    EXPECT_EQ(plat::NowNs() - wall, int64_t{ms} * 1000000) << ms;
  }
}

// ---- Date and time ----

class DataHoraOs2Test : public FakeDateTest {};

TEST_F(DataHoraOs2Test, RecordFromAFixedDate) {
  struct Caso {
    int year;
    unsigned month, day;
    uint8_t weekday;
  };
  // Weekdays count from 0 on Sunday, so Thursday is 4 and Friday is 5.
  const Caso casos[] = {
      {2024, 2, 29, 4},   // leap day, Thursday
      {1999, 12, 31, 5},  // Friday
      {2025, 1, 5, 0},    // Sunday is 0
  };
  for (const Caso& c : casos) {
    SetToday(c.year, c.month, c.day);  // noon UTC: the same date in the local zone
    DataHoraOs2 dt;
    // The 0xAA fill proves that every checked field was written by DosGetDateTime.
    std::memset(&dt, 0xAA, sizeof dt);
    ASSERT_EQ(DosGetDateTime(&dt), kOs2Ok);
    const plat::SystemTime local = plat::LocalNow();
    EXPECT_EQ(dt.year, c.year);
    EXPECT_EQ(dt.month, c.month);
    EXPECT_EQ(dt.day, c.day);
    EXPECT_EQ(dt.weekday, c.weekday) << c.year;
    // Hours and minutes follow local time. Seconds and hundredths are 0 because SetToday places
    // the clock on noon exactly.
    EXPECT_EQ(dt.hours, local.hour);
    EXPECT_EQ(dt.minutes, local.minute);
    EXPECT_EQ(dt.seconds, 0);
    EXPECT_EQ(dt.hundredths, 0);
    EXPECT_EQ(dt.timezone, 0);
  }
  EXPECT_EQ(DosGetDateTime(nullptr), kOs2InvalidParameter);
}

// ---- Mutex semaphores ----

TEST(DosMutexSem, TableHoldsTenAndRefusesTheEleventh) {
  std::vector<HMTX> handles;
  // kMaxMutexSem semaphores all fit, even under the same name. Only the first is created owned
  // (the last argument is 1).
  for (int i = 0; i < kMaxMutexSem; ++i) {
    HMTX h = 0;
    ASSERT_EQ(DosCreateMutexSem("\\SEM32\\T", &h, 0, i == 0), kOs2Ok) << i;
    EXPECT_NE(h, 0u);
    handles.push_back(h);
  }
  // The 777 sentinel shows that a failed create leaves the handle unchanged.
  HMTX extra = 777;
  EXPECT_EQ(DosCreateMutexSem(nullptr, &extra, 0, 0), kOs2TooManySemaphores);
  EXPECT_EQ(extra, 777u);  // untouched on failure

  // The owned one counts its creator's request: one release brings it back to zero.
  EXPECT_EQ(DosReleaseMutexSem(handles[0]), kOs2Ok);
  // Request and release pair up again and again.
  for (int round = 0; round < 3; ++round) {
    // handles[1] is unowned, so a zero-timeout request succeeds at once.
    EXPECT_EQ(DosRequestMutexSem(handles[1], 0), kOs2Ok);
    EXPECT_EQ(DosReleaseMutexSem(handles[1]), kOs2Ok);
  }

  // A closed handle is gone; its slot takes a new semaphore with a new handle.
  const HMTX closed = handles[3];
  EXPECT_EQ(DosCloseMutexSem(closed), kOs2Ok);
  EXPECT_EQ(DosCloseMutexSem(closed), kOs2InvalidHandle);
  EXPECT_EQ(DosReleaseMutexSem(closed), kOs2InvalidHandle);
  HMTX again = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &again, 0, 0), kOs2Ok);
  // The slot is reused but the handle value is new, so the old handle stays invalid.
  EXPECT_NE(again, closed);
  handles[3] = again;

  // A null handle pointer and handle 0 are both refused.
  EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, 0), kOs2InvalidParameter);
  EXPECT_EQ(DosCloseMutexSem(0), kOs2InvalidHandle);
  for (HMTX h : handles) EXPECT_EQ(DosCloseMutexSem(h), kOs2Ok);
}

TEST(DosMutexSem, SecondThreadWaitsForTheReleaseAndBlocksTheClose) {
  HMTX h = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &h, 0, 1), kOs2Ok);  // held by this thread
  std::atomic<bool> got{false};
  // The other thread blocks with an infinite wait until this thread releases the mutex.
  std::thread other([&] {
    EXPECT_EQ(DosRequestMutexSem(h, plat::kInfinite), kOs2Ok);
    got = true;
    EXPECT_EQ(DosReleaseMutexSem(h), kOs2Ok);
  });
  while (DosMutexSemWaiters(h) == 0) plat::YieldNow();
  // Closing now would free the mutex under the waiting thread.
  EXPECT_EQ(DosCloseMutexSem(h), kOs2Busy);
  // The refused close leaves the other thread still waiting.
  EXPECT_FALSE(got.load());
  EXPECT_EQ(DosReleaseMutexSem(h), kOs2Ok);
  other.join();
  EXPECT_TRUE(got.load());
  // After the join no waiters remain, so the close succeeds; a closed handle then reports -1
  // waiters.
  EXPECT_EQ(DosMutexSemWaiters(h), 0);
  EXPECT_EQ(DosCloseMutexSem(h), kOs2Ok);
  EXPECT_EQ(DosMutexSemWaiters(h), -1);
}

// Fail-stop paths: each ends the process with its status and leaves the crash report's two
// monitor messages.
class DosMutexSemQueda : public DriveTest {};

TEST_F(DosMutexSemQueda, EndsTheProcessWithTheCrashReport) {
  struct Caso {
    const char* tag;
    int status;
    std::function<void()> run;
  };
  const std::vector<Caso> casos = {
      {"P1", 2,
       [] {  // held by another thread: a zero wait times out
         HMTX h = 0;
         DosCreateMutexSem(nullptr, &h, 0, 1);
         std::thread([h] { DosRequestMutexSem(h, 0); }).join();
       }},
      {"P2", 3,
       [] {
         HMTX h = 0;
         DosCreateMutexSem(nullptr, &h, 0, 0);
         DosRequestMutexSem(h, 0);
         DosRequestMutexSem(h, 0);
       }},
      {"P3", 3, [] { DosRequestMutexSem(0x7FFFFFFF, 0); }},
      {"V1", 4,
       [] {
         HMTX h = 0;
         DosCreateMutexSem(nullptr, &h, 0, 0);
         DosReleaseMutexSem(h);
       }},
  };
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this drive root
  for (const Caso& c : casos) {
    // The parent reads two message files, each 264 bytes with its text at offset 8: arq_0000 holds
    // the crash notice and arq_0001 holds the case tag.
    EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(c.status), "") << c.tag;
    const std::string aviso = drive_.ReadFile("/zorev/tmp/arq_0000.msg");
    const std::string tag = drive_.ReadFile("/zorev/tmp/arq_0001.msg");
    ASSERT_EQ(aviso.size(), 264u) << c.tag;
    EXPECT_STREQ(aviso.c_str() + 8, "Ocorreu queda, avisar Kestrani");
    ASSERT_EQ(tag.size(), 264u) << c.tag;
    EXPECT_STREQ(tag.c_str() + 8, c.tag);
    // Removing /zorev/tmp makes the next case's messages start again at arq_0000.
    std::filesystem::remove_all(drive_.Real("/zorev/tmp"));
  }
}

// ---- The rest of the layer ----

class DosCamadaTest : public DriveTest {};

TEST_F(DosCamadaTest, FilesSearchMemoryCriticalSectionAndStubs) {
  drive_.WriteFile("/zorev/tmp/a.dat", "abc");
  HFILE f = nullptr;
  ASSERT_EQ(DosOpen("/zorev/tmp/A.DAT", &f), kOs2Ok);  // names match case-blind
  char buf[8] = {};
  uint32_t done = 0;
  // The whole three-byte content is read into the eight-byte buffer, and done reports 3.
  EXPECT_EQ(DosRead(f, buf, sizeof buf, &done), kOs2Ok);
  EXPECT_EQ(std::string(buf, done), "abc");
  // The write after the read lands at offset 3, giving "abcde".
  EXPECT_EQ(DosWrite(f, "de", 2, &done), kOs2Ok);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(DosClose(f), kOs2Ok);
  EXPECT_EQ(drive_.ReadFile("/zorev/tmp/a.dat"), "abcde");

  DosFindBuf fb{};
  HDIR dir = nullptr;
  // The search returns 0 on a match and 1 when none is found. It reports the name as stored and
  // the size after the write.
  ASSERT_EQ(DosFindFirst("/zorev/tmp/*.dat", &dir, &fb), 0u);
  EXPECT_STREQ(fb.name, "a.dat");
  EXPECT_EQ(fb.size, 5u);
  EXPECT_EQ(DosFindNext(dir, &fb), 1u);
  EXPECT_EQ(DosFindClose(dir), 0u);
  EXPECT_EQ(DosFindFirst("/zorev/tmp/*.none", &dir, &fb), 1u);

  EXPECT_EQ(DosDelete("/zorev/tmp/a.dat"), kOs2Ok);
  // File errors pass through as the platform's own codes.
  EXPECT_EQ(DosDelete("/zorev/tmp/a.dat"), plat::kErrFileNotFound);
  EXPECT_EQ(DosOpen("/zorev/tmp/a.dat", &f), plat::kErrFileNotFound);

  // Hostile arguments are refused, never followed.
  EXPECT_EQ(DosOpen(nullptr, &f), kOs2InvalidParameter);
  EXPECT_EQ(DosClose(nullptr), kOs2InvalidHandle);
  EXPECT_EQ(DosRead(nullptr, buf, 1, &done), kOs2InvalidHandle);
  EXPECT_EQ(DosWrite(nullptr, buf, 1, &done), kOs2InvalidHandle);
  EXPECT_EQ(DosFindNext(nullptr, &fb), 1u);
  EXPECT_EQ(DosFindClose(nullptr), 1u);

  void* block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 0), kOs2Ok);  // a zero-size request still gets a block
  EXPECT_EQ(DosFreeMem(block), kOs2Ok);
  ASSERT_EQ(DosAllocMem(&block, 64), kOs2Ok);
  // The block arrives zeroed, so even its last byte reads 0.
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0);
  EXPECT_EQ(DosFreeMem(block), kOs2Ok);
  // Freeing null returns 1 rather than an OS/2 code.
  EXPECT_EQ(DosFreeMem(nullptr), 1u);
  EXPECT_EQ(DosAllocMem(nullptr, 8), kOs2InvalidParameter);

  DosInitCritSec();
  EXPECT_EQ(DosEnterCritSec(), kOs2Ok);
  EXPECT_EQ(DosEnterCritSec(), kOs2Ok);  // recursive for its owner
  EXPECT_EQ(DosExitCritSec(), kOs2Ok);
  EXPECT_EQ(DosExitCritSec(), kOs2Ok);
  // A third exit after two enters returns kErrNotOwner.
  EXPECT_EQ(DosExitCritSec(), plat::kErrNotOwner);

  // These calls return 0 and have no effect these tests can see.
  EXPECT_EQ(DosError(1), 0u);
  EXPECT_EQ(DosSetPriority(0, 2, 0, 0), 0u);
  EXPECT_EQ(DosSetMaxFH(100), 0u);
  DosBeep(440, 100);
}

TEST_F(DosCamadaTest, PollingWaitsCountWholeSecondsOnTheClock) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 1));
  struct Caso {
    bool exists;
    uint32_t ms;
    uint32_t rc;
    int64_t waitedMs;
  };
  // The file is probed once at the start and once per whole second after that. 3000 ms therefore
  // waits 3000 ms on the clock, 999 ms probes once and waits 0, and a file that already exists
  // returns at once.
  const Caso casos[] = {
      {true, 5000, kOs2Ok, 0},        // found at the first probe
      {false, 3000, kOs2SemTimeout, 3000},
      {false, 999, kOs2SemTimeout, 0},  // under a second: one probe only
  };
  for (const Caso& c : casos) {
    if (c.exists) drive_.WriteFile("/zorev/tmp/w.dat", "x");
    else std::filesystem::remove(drive_.Real("/zorev/tmp/w.dat"));
    // Each case runs through both DosWaitFile and DosWaitOpen. The file handle is closed only if
    // the open succeeded.
    for (int open = 0; open < 2; ++open) {
      const int64_t t0 = plat::MonotonicMs();
      HFILE f = nullptr;
      const uint32_t rc = open ? DosWaitOpen("/zorev/tmp/w.dat", c.ms, &f)
                               : DosWaitFile("/zorev/tmp/w.dat", c.ms);
      EXPECT_EQ(rc, c.rc) << c.ms << " open " << open;
      EXPECT_EQ(plat::MonotonicMs() - t0, c.waitedMs) << c.ms << " open " << open;
      if (f) DosClose(f);
    }
  }
  EXPECT_EQ(DosWaitFile(nullptr, 1000), kOs2InvalidParameter);
  EXPECT_EQ(DosWaitOpen("/zorev/tmp/w.dat", 1000, nullptr), kOs2InvalidParameter);
}

TEST_F(DosCamadaTest, KeyboardReadsStandardInputAndReportsItsEnd) {
  drive_.WriteFile("/in.txt", "Az");
  // stdin is redirected to the two-character file, so KbdCharIn reads it in order.
  ASSERT_NE(std::freopen(drive_.Real("/in.txt").c_str(), "r", stdin), nullptr);
  char c = 0;
  EXPECT_EQ(KbdCharIn(&c), kOs2Ok);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(KbdCharIn(&c), kOs2Ok);
  EXPECT_EQ(c, 'z');
  c = '?';
  EXPECT_EQ(KbdCharIn(&c), kOs2HandleEof);  // no made-up character, no wait
  // After the end of input, later calls keep returning kOs2HandleEof and leave c unchanged.
  EXPECT_EQ(KbdCharIn(&c), kOs2HandleEof);
  EXPECT_EQ(c, '?');
  EXPECT_EQ(KbdCharIn(nullptr), kOs2InvalidParameter);
}

// ---- Profile object ----

class PrfTest : public DriveTest {
 protected:
  void SetUp() override {
    // The profile uses CRLF line endings, spaces around '=' and one empty value, and each test
    // opens it fresh.
    drive_.WriteFile(kZorevIni, "[ZOREV]\r\nCHAVE = valor\r\nVAZIA=\r\n");
    ini_ = PrfOpenProfile(kZorevIni);
    ASSERT_NE(ini_, nullptr);
  }
  void TearDown() override {
    // PrfCloseProfile returns 1 here and for a null handle alike.
    EXPECT_EQ(PrfCloseProfile(ini_), 1);
    DriveTest::TearDown();
  }
  HINI ini_ = nullptr;
};

TEST_F(PrfTest, QueryGivesTheValueOrTheDefault) {
  struct Caso {
    bool nullHandle;
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* out;
    uint32_t rc;
  };
  // rc counts the bytes copied, terminator included: "valor" gives 6 and the default "padrao"
  // gives 7. A null default still writes an empty string but returns 0. A null handle, section or
  // key falls back to the default. A size of 3 cuts the value to "va" and returns 3.
  const Caso casos[] = {
      {false, "ZOREV", "CHAVE", "x", 64, "valor", 6},
      {false, "zorev", "chave", "x", 64, "valor", 6},  // case-blind
      {false, "ZOREV", "VAZIA", "padrao", 64, "padrao", 7},  // empty is absent
      {false, "ZOREV", "FALTA", nullptr, 64, "", 0},
      {false, "OUTRA", "CHAVE", "", 64, "", 1},
      {true, "ZOREV", "CHAVE", "padrao", 64, "padrao", 7},
      {true, "ZOREV", "CHAVE", nullptr, 64, "", 0},
      {false, "ZOREV", "CHAVE", "x", 3, "va", 3},  // cut to fit
      {false, "ZOREV", "FALTA", "padrao-longo", 4, "pad", 4},  // default cut, no overrun
      {false, nullptr, "CHAVE", "d", 64, "d", 2},
      {false, "ZOREV", nullptr, "d", 64, "d", 2},
  };
  for (const Caso& c : casos) {
    char out[80];
    std::memset(out, 'X', sizeof out);
    const uint32_t rc =
        PrfQueryProfileString(c.nullHandle ? nullptr : ini_, c.section, c.key, c.def, out, c.size);
    EXPECT_EQ(rc, c.rc) << (c.key ? c.key : "null") << " size " << c.size;
    EXPECT_STREQ(out, c.out) << (c.key ? c.key : "null") << " size " << c.size;
    // The byte at out[c.size] must still be 'X', so nothing is written beyond the given size.
    EXPECT_EQ(out[c.size], 'X') << "wrote past the buffer";
  }
  char out[4] = {'X', 'X', 'X', 'X'};
  // A size of 0 or a null buffer writes nothing and returns 0.
  EXPECT_EQ(PrfQueryProfileString(ini_, "ZOREV", "CHAVE", "d", out, 0), 0u);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(PrfQueryProfileString(ini_, "ZOREV", "CHAVE", "d", nullptr, 4), 0u);
}

TEST_F(PrfTest, WriteGoesToTheFileAndRefusesWhatItCannotWrite) {
  EXPECT_EQ(PrfWriteProfileString(ini_, "ZOREV", "NOVA", "1"), 1);
  EXPECT_EQ(PrfWriteProfileString(ini_, "ZOREV", "CHAVE", "outro"), 1);
  char out[16];
  // Values written earlier are read back through the same handle, so writes are not held back from
  // queries.
  EXPECT_EQ(PrfQueryProfileString(ini_, "ZOREV", "NOVA", "", out, sizeof out), 2u);
  EXPECT_STREQ(out, "1");
  EXPECT_EQ(PrfQueryProfileString(ini_, "ZOREV", "CHAVE", "", out, sizeof out), 6u);
  EXPECT_STREQ(out, "outro");

  const std::string before = drive_.ReadFile(kZorevIni);
  EXPECT_EQ(PrfWriteProfileString(nullptr, "ZOREV", "NOVA", "2"), 0);
  // A value containing a line break would add a line "INJ=1" to the file, so it is refused. A null
  // handle or section is refused too, and the file stays byte for byte the same.
  EXPECT_EQ(PrfWriteProfileString(ini_, "ZOREV", "NOVA", "2\r\nINJ=1"), 0);
  EXPECT_EQ(PrfWriteProfileString(ini_, nullptr, "NOVA", "2"), 0);
  EXPECT_EQ(drive_.ReadFile(kZorevIni), before);
}

TEST(PrfOpenProfile, RefusesAPathThatWouldBeCut) {
  // kTamCaminhoPerfil includes the terminator: a path one character shorter fits and is stored
  // whole in ini->caminho.
  const std::string fits(kTamCaminhoPerfil - 1, 'a');
  HINI ini = PrfOpenProfile(fits.c_str());
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(std::string(ini->caminho), fits);
  EXPECT_EQ(PrfCloseProfile(ini), 1);
  // One character more would be cut to another file's name: no handle at all.
  EXPECT_EQ(PrfOpenProfile((fits + "b").c_str()), nullptr);
  EXPECT_EQ(PrfOpenProfile(nullptr), nullptr);
  // A null or empty path gives no handle.
  EXPECT_EQ(PrfOpenProfile(""), nullptr);
  EXPECT_EQ(PrfCloseProfile(nullptr), 1);
}

// ---- Switch settings ----

class ConfigZorevTest : public DriveTest {};

TEST_F(ConfigZorevTest, GettersGiveValuesOrDefaults) {
  const std::string longLog(400, 'L');
  const std::string longAudit(200, 'A');
  struct Caso {
    const char* name;
    std::string file;  // empty: no file at all
    int temData;
    int32_t data, abscissa, ordenada;
    std::string tabLog, tabAudit;
  };
  // Missing file, missing section, empty values and non-numbers all give the defaults: no date
  // (0), abscissa 60, ordenada 25 and empty tables. A number must fit int32 in full, so "12x" and
  // 2147483648 fall back to the default while INT32_MIN and INT32_MAX are read. A 30-character
  // date is refused even though its value is 1. Tables longer than the limit are cut to kMaxTabLog
  // and kMaxTabAudit.
  const std::vector<Caso> casos = {
      {"no file", "", 0, 0, 60, 25, "", ""},
      {"values",
       "[ZOREV]\r\nULTIMADATA=20240131\r\nABSCISSA=10\r\nORDENADA=-3\r\n"
       "TAB_LOG=/zorev/log\r\nTAB_AUDIT=/zorev/audit\r\n",
       1, 20240131, 10, -3, "/zorev/log", "/zorev/audit"},
      {"empty", "[ZOREV]\nULTIMADATA=\nABSCISSA=\nORDENADA=\nTAB_LOG=\nTAB_AUDIT=\n", 0, 0, 60,
       25, "", ""},
      {"other section", "[OUTRA]\nULTIMADATA=5\nABSCISSA=1\n", 0, 0, 60, 25, "", ""},
      {"not numbers", "[ZOREV]\nULTIMADATA=abc\nABSCISSA=12x\nORDENADA=99999999999\n", 0, 0, 60,
       25, "", ""},
      {"limits", "[ZOREV]\nULTIMADATA=-2147483648\nABSCISSA=2147483647\nORDENADA=2147483648\n", 1,
       INT32_MIN, INT32_MAX, 25, "", ""},
      {"too long",
       "[ZOREV]\nULTIMADATA=000000000000000000000000000001\nTAB_LOG=" + longLog +
           "\nTAB_AUDIT=" + longAudit + "\n",
       0, 0, 60, 25, longLog.substr(0, kMaxTabLog), longAudit.substr(0, kMaxTabAudit)},
  };
  for (const Caso& c : casos) {
    // Removing the file first means each case starts from its own content, or from no file.
    std::filesystem::remove(drive_.Real(kZorevIni));
    if (!c.file.empty()) drive_.WriteFile(kZorevIni, c.file);
    int32_t data = 0;
    EXPECT_EQ(LeUltimaData(&data), c.temData) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
    int32_t abscissa = 0, ordenada = 0;
    LeCoordenadas(&abscissa, &ordenada);
    EXPECT_EQ(abscissa, c.abscissa) << c.name;
    EXPECT_EQ(ordenada, c.ordenada) << c.name;
    char tab[400];
    // The getters return the length of the text they copied.
    EXPECT_EQ(LeTabLog(tab, sizeof tab), c.tabLog.size()) << c.name;
    EXPECT_EQ(tab, c.tabLog) << c.name;
    EXPECT_EQ(LeTabAudit(tab, sizeof tab), c.tabAudit.size()) << c.name;
    EXPECT_EQ(tab, c.tabAudit) << c.name;
  }
  // Null output pointers are accepted, and a null table buffer returns 0.
  LeCoordenadas(nullptr, nullptr);
  EXPECT_EQ(LeTabLog(nullptr, 10), 0u);
}

TEST_F(ConfigZorevTest, SettersWriteWhatGettersRead) {
  drive_.WriteFile(kZorevIni, "[ZOREV]\r\nOUTRA=fica\r\n");
  EXPECT_EQ(GravaUltimaData(20250102), 1);
  EXPECT_EQ(GravaCoordenadas(80, -1), 1);
  const std::string log(kMaxTabLog, 'g'), audit(kMaxTabAudit, 'u');
  // A value of exactly kMaxTabLog or kMaxTabAudit characters is accepted.
  EXPECT_EQ(GravaTabLog(log.c_str()), 1);
  EXPECT_EQ(GravaTabAudit(audit.c_str()), 1);

  int32_t data = 0, abscissa = 0, ordenada = 0;
  EXPECT_EQ(LeUltimaData(&data), 1);
  EXPECT_EQ(data, 20250102);
  LeCoordenadas(&abscissa, &ordenada);
  EXPECT_EQ(abscissa, 80);
  EXPECT_EQ(ordenada, -1);
  char tab[400];
  EXPECT_EQ(LeTabLog(tab, sizeof tab), kMaxTabLog);
  EXPECT_EQ(tab, log);
  EXPECT_EQ(LeTabAudit(tab, sizeof tab), kMaxTabAudit);
  EXPECT_EQ(tab, audit);
  // A caller's smaller buffer gets the value cut, never overrun.
  char small[5];
  // A five-byte buffer holds four characters and the terminator.
  EXPECT_EQ(LeTabLog(small, sizeof small), 4u);
  EXPECT_STREQ(small, "gggg");

  // Over the limit, null, or a line break: refused, the file as it was.
  const std::string before = drive_.ReadFile(kZorevIni);
  EXPECT_EQ(GravaTabLog((log + "x").c_str()), 0);
  EXPECT_EQ(GravaTabAudit((audit + "x").c_str()), 0);
  EXPECT_EQ(GravaTabLog(nullptr), 0);
  EXPECT_EQ(GravaTabAudit("a\nULTIMADATA=1"), 0);
  EXPECT_EQ(drive_.ReadFile(kZorevIni), before);
  // The setters kept the existing OUTRA key while writing theirs.
  EXPECT_NE(before.find("OUTRA=fica"), std::string::npos);
}

TEST_F(ConfigZorevTest, SetterReportsAFileItCannotWrite) {
  // No /zorev/config folder: nothing can be written, and the setter says so.
  EXPECT_EQ(GravaUltimaData(1), 0);
  // The failed setter does not create the file.
  EXPECT_FALSE(drive_.Exists(kZorevIni));
}

}  // namespace
