/*
 * Checks the monitor spool. GravaMsgMonitor writes each message as a 264-byte record: 8 bytes of
 * NUL-padded program id, then 256 bytes of NUL-padded text. The record goes to the first free name
 * among 100 in /zorev/tmp, and a file already waiting there is never replaced. Other calls build
 * on it: a once-a-minute variant keyed on the text and the monotonic clock, MostraErroTela,
 * reports of refused file-mode changes, and ErroFatal, which spools its message before exiting.
 * Files lists the spool folder, so tests can also check that no temporary file is left.
 */
#include "basico/monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basico/files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::DriveTest;
namespace fs = std::filesystem;

// Builds the spool path for index n with four zero-padded digits, as in arq_0007.msg.
std::string Name(int n) {
  char name[40];
  std::snprintf(name, sizeof name, "/zorev/tmp/arq_%04d.msg", n);
  return name;
}

class MonitorTest : public DriveTest {
 protected:
  // Turns verbose mode off after each test, so a test that turned it on does not change what the
  // next one prints.
  void TearDown() override {
    DefineVerboseMonitor(false);
    DriveTest::TearDown();
  }
  // Every file in the spool folder.
  std::set<std::string> Files() {
    std::set<std::string> names;
    std::error_code ec;
    // Uses the error_code form, so a spool folder that does not exist yet gives an empty set
    // instead of throwing.
    for (const auto& e : fs::directory_iterator(drive_.Real("/zorev/tmp"), ec)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(MonitorTest, RecordIsProgramIdAndTextNulPadded) {
  GravaMsgMonitor("Erro na definicao da Log");
  const std::string file = drive_.ReadFile(Name(0));
  // 264 bytes = 8 bytes of program id + 256 bytes of text.
  ASSERT_EQ(file.size(), 264u);
  EXPECT_EQ(file.substr(0, 8), std::string("ZORKAP\0\0", 8));
  std::string expected = "Erro na definicao da Log";
  expected.resize(256, '\0');
  EXPECT_EQ(file.substr(8), expected);

  // A text of 300 characters is cut at 256, with no terminator.
  GravaMsgMonitor(std::string(300, 'z').c_str());
  const std::string cut = drive_.ReadFile(Name(1));
  ASSERT_EQ(cut.size(), 264u);
  EXPECT_EQ(cut.substr(8), std::string(256, 'z'));

  GravaMsgMonitor(nullptr);
  // A null text still writes a record, with a text field that is all NUL.
  EXPECT_EQ(drive_.ReadFile(Name(2)).substr(8), std::string(256, '\0'));
}

TEST_F(MonitorTest, TakesTheFirstFreeNameAndLeavesNoTemporaryFile) {
  GravaMsgMonitor("um");  // also creates the missing folder
  GravaMsgMonitor("dois");
  EXPECT_EQ(Files(), (std::set<std::string>{"arq_0000.msg", "arq_0001.msg"}));
  EXPECT_EQ(drive_.ReadFile(Name(1)).substr(8, 5), std::string("dois\0", 5));

  // The monitor took arq_0000; a gap is filled first, waiting messages are never replaced.
  fs::remove(drive_.Real(Name(0)));
  drive_.WriteFile(Name(2), "waiting");
  GravaMsgMonitor("tres");
  GravaMsgMonitor("quatro");
  // The freed arq_0000 is taken first and the waiting arq_0002 is skipped, so "quatro" lands in
  // arq_0003.
  EXPECT_EQ(drive_.ReadFile(Name(0)).substr(8, 4), "tres");
  EXPECT_EQ(drive_.ReadFile(Name(2)), "waiting");
  EXPECT_EQ(drive_.ReadFile(Name(3)).substr(8, 6), "quatro");
}

TEST_F(MonitorTest, AllHundredNamesTakenDropsTheMessage) {
  // Fills every name, leaving no free slot for the next message.
  for (int n = 0; n < kNomesMonitor; ++n) drive_.WriteFile(Name(n), "old");
  GravaMsgMonitor("perdida");
  const std::set<std::string> files = Files();
  EXPECT_EQ(files.size(), 100u);  // no temporary file left behind
  for (int n = 0; n < kNomesMonitor; ++n) EXPECT_EQ(drive_.ReadFile(Name(n)), "old");
  EXPECT_FALSE(drive_.Exists("/zorev/tmp/arq_0100.msg"));
}

TEST_F(MonitorTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8;
  // 8 threads × 12 = 96 messages, and each must land in its own file, none overwritten by another
  // thread.
  constexpr int kEach = 12;  // 96 of the 100 names
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "thread %d msg %d", t, i);
        GravaMsgMonitor(text);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> texts;
  for (int n = 0; n < kThreads * kEach; ++n) {
    const std::string file = drive_.ReadFile(Name(n));
    ASSERT_EQ(file.size(), 264u) << n;
    // Reading from byte 8 up to the first NUL gives the text; a duplicate here would mean two
    // records with the same text, i.e. one lost.
    texts.insert(file.c_str() + 8);
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(Files().size(), static_cast<size_t>(kThreads * kEach));
}

// Each text goes out at most once a minute of the monotonic clock (a wall clock stepped back
// changes nothing); different texts do not hold each other back.
TEST_F(MonitorTest, TextsThatRepeatGoOutOnceAMinute) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 5));
  // Clears the per-minute memory left by earlier calls, so the first call of each text goes out.
  EsqueceMsgMonitorPorMinuto();
  const auto textos = [&] {
    std::multiset<std::string> t;
    for (const std::string& nome : Files()) t.insert(drive_.ReadFile("/zorev/tmp/" + nome).c_str() + 8);
    return t;
  };
  for (int i = 0; i < 5; ++i) {
    GravaMsgMonitorPorMinuto("Erro: 28");
    GravaMsgMonitorPorMinuto("Erro: 5");
  }
  EXPECT_EQ(textos(), (std::multiset<std::string>{"Erro: 28", "Erro: 5"}));
  // 59.999 s after the first call is still inside the minute, so this call writes nothing.
  plat::AdvanceFakeClock(59'999'000'000LL);
  GravaMsgMonitorPorMinuto("Erro: 28");
  EXPECT_EQ(textos().count("Erro: 28"), 1u);
  // One more millisecond reaches exactly 60 s: the next call goes out, and the one right after it
  // is held again.
  plat::AdvanceFakeClock(1'000'000);
  GravaMsgMonitorPorMinuto("Erro: 28");
  GravaMsgMonitorPorMinuto("Erro: 28");
  EXPECT_EQ(textos().count("Erro: 28"), 2u);
  // "Erro: 5" was not called again, so it stays at one record.
  EXPECT_EQ(textos().count("Erro: 5"), 1u);
  plat::RemoveFakeClock();
}

TEST_F(MonitorTest, ErrorLineOnlyWhenVerboseMessageAlways) {
  ::testing::internal::CaptureStdout();
  MostraErroTela("Falha X");
  // Without verbose mode nothing is printed, yet the message is still spooled, as the check
  // against arq_0000 below shows.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  DefineVerboseMonitor(true);
  ::testing::internal::CaptureStdout();
  MostraErroTela("Falha Y");
  const std::string blanks(80, ' ');
  // Clears screen row 22 with 80 blanks, writes the message there, then clears the row again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\33[22;0H" + blanks + "\33[22;1H>> ERRO: Falha Y. Digite Enter.\33[22;0H" + blanks);
  EXPECT_EQ(drive_.ReadFile(Name(0)).substr(8, 7), "Falha X");
  EXPECT_EQ(drive_.ReadFile(Name(1)).substr(8, 7), "Falha Y");
}

TEST_F(MonitorTest, ConsistencyReportDumpsTheBytes) {
  const unsigned char data[] = {0x01, 0xA0, 0xFF};
  ::testing::internal::CaptureStdout();
  MostraErroConsistencia("MSG PDV ERRADO", 3, data);
  MostraErroConsistencia("Overflow Buffer de Impressao", 0, nullptr);
  // Each byte is printed as two lowercase hex digits and two spaces; a call with zero bytes prints
  // an empty dump line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Erro Consistencia: MSG PDV ERRADO\n01  a0  ff  \n"
            "Erro Consistencia: Overflow Buffer de Impressao\n\n");
}

// A file system that keeps no modes: folders and copies are made all the same and the monitor
// hears of it once in the run; a mode change refused for another reason fails the call and the
// monitor says that the mode change failed.
TEST_F(MonitorTest, RefusedModeChangesAreToldOnTheMonitor) {
  fs::create_directories(drive_.Real("/zorev/tmp"));
  drive_.WriteFile("/zorev/w/src.txt", "dados");
  // Makes the next three mode changes fail with EPERM; the recursive MkDir and the copy still
  // succeed, and only one monitor record is written.
  plat::FailNextModeChanges(3, EPERM);
  EXPECT_EQ(KS_MkDir("/zorev/w/a/b", 1), KS_OK);
  EXPECT_EQ(KS_CopyFile("/zorev/w/src.txt", "/zorev/w/a/b/copia.txt", 0), KS_OK);
  EXPECT_EQ(drive_.ReadFile("/zorev/w/a/b/copia.txt"), "dados");
  EXPECT_EQ(Files(), (std::set<std::string>{"arq_0000.msg"}));
  const std::string prefixo = "Sistema de arquivos nao guarda modos de acesso (erro 1): " + drive_.Real("/zorev/w/a/");  // the recursive walk names each folder with its separator
  EXPECT_STREQ(drive_.ReadFile(Name(0)).c_str() + 8, prefixo.c_str());

  // EIO is not treated like a file system that keeps no modes, so this time the MkDir call itself
  // fails.
  plat::FailNextModeChanges(1, EIO);
  EXPECT_NE(KS_MkDir("/zorev/w/c", 0), KS_OK);
  const std::string falhou = "Mudanca de modo de acesso falhou (erro 5): " + drive_.Real("/zorev/w/c");
  EXPECT_STREQ(drive_.ReadFile(Name(1)).c_str() + 8, falhou.c_str());
  // Turns off the injected failures, so they do not carry into later tests.
  plat::FailNextModeChanges(0, 0);
}

TEST_F(MonitorTest, DateAndTimeFollowTheClock) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 7));
  char mmdd[5];
  DataMMDD(mmdd);
  EXPECT_STREQ(mmdd, "0307");
  char before[7], after[7];
  HoraHHMMSS(before);
  plat::AdvanceFakeClock(int64_t{3661} * 1000000000);
  HoraHHMMSS(after);
  ASSERT_EQ(std::strlen(before), 6u);
  auto seconds = [](const char* t) {
    return ((t[0] - '0') * 10 + (t[1] - '0')) * 3600 + ((t[2] - '0') * 10 + (t[3] - '0')) * 60 +
           (t[4] - '0') * 10 + (t[5] - '0');
  };
  // Adding 86400 and taking the remainder handles the hour wrapping past midnight; 3661 s is 1 h 1
  // min 1 s.
  EXPECT_EQ((seconds(after) - seconds(before) + 86400) % 86400, 3661);
}

using MonitorDeathTest = MonitorTest;

TEST_F(MonitorDeathTest, FatalErrorEndsWithTheIndexAndLeavesItsMessage) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child spools into this drive root
  // ErroFatal exits with code 9 after spooling its message.
  EXPECT_EXIT(ErroFatal(kErroFatalSemaforo), ::testing::ExitedWithCode(9), "");
  const std::string file = drive_.ReadFile(Name(0));
  ASSERT_EQ(file.size(), 264u);
  EXPECT_STREQ(file.c_str() + 8, "ERRO: Criacao do Semaforo");
}

}  // namespace
