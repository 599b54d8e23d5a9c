// Files, processes, libraries, backups and text logs of unit Lib.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config-package/util/lib.h"
#include "platform/clock.h"
#include "platform/programs.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

namespace fs = std::filesystem;
using zorev::testing::ChildProcess;

// drive_.Real maps the drive paths the library takes to real paths under the test's temporary
// root.
class ArquivosTest : public zorev::testing::DriveTest {
 protected:
  // The names in a system folder, sorted.
  std::vector<std::string> Nomes(const std::string& pasta) {
    std::vector<std::string> nomes;
    // Errors are swallowed through ec, so a missing folder lists as empty instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive_.Real(pasta), ec)) nomes.push_back(e.path().filename());
    // Sorted because directory order is unspecified and the tests compare whole lists.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
};

// ---- Backups -------------------------------------------------------------------------------

class BackUpTest : public ArquivosTest {
 protected:
  // FlagCnf and PrimeiraVezCNF are globals that BackUp reads and changes, so each test starts and
  // ends with them cleared.
  void SetUp() override {
    Lib::FlagCnf = false;
    Lib::PrimeiraVezCNF = 0;
    drive_.WriteFile("/zorev/config/comunic.cnf", "conteudo");
  }
  void TearDown() override {
    Lib::FlagCnf = false;
    Lib::PrimeiraVezCNF = 0;
    ArquivosTest::TearDown();
  }
};

TEST_F(BackUpTest, OneBackupPerProcessNamedByTheClock) {
  // The fixed date lets the name be checked; the six time digits are left free.
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2030, 5, 17));
  Lib::BackUp("\\Zorev");
  // The second call makes no copy: PrimeiraVezCNF is already 1 after the first.
  Lib::BackUp("\\Zorev");
  const auto nomes = Nomes("/zorev/Backup");
  ASSERT_EQ(nomes.size(), 1u);
  // The backup takes the source name plus '.' and a 14-digit date and time.
  EXPECT_TRUE(std::regex_match(nomes[0], std::regex(R"(comunic\.cnf\.20300517\d{6})"))) << nomes[0];
  EXPECT_EQ(drive_.ReadFile("/zorev/Backup/" + nomes[0]), "conteudo");
  EXPECT_EQ(Lib::PrimeiraVezCNF, 1);
}

// The backup of a file only its owner may read is no wider than the file.
TEST_F(BackUpTest, BackupKeepsAnOwnerOnlyModeOfTheSource) {
  // The source is 0600; the copy must carry the same permission bits, compared with the file-type
  // bits masked off by 07777.
  ASSERT_EQ(chmod(drive_.Real("/zorev/config/comunic.cnf").c_str(), 0600), 0);
  Lib::BackUp("\\Zorev");
  const auto nomes = Nomes("/zorev/Backup");
  ASSERT_EQ(nomes.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(drive_.Real("/zorev/Backup/" + nomes[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(BackUpTest, ABackupOfTheSameSecondLeavesNoUndatedCopy) {
  plat::InstallFakeClock(plat::NowNs());  // stopped at the files' own time: nothing is purged
  Lib::BackUp("\\Zorev");
  const auto antes = Nomes("/zorev/Backup");
  ASSERT_EQ(antes.size(), 1u);

  // Another process (or this one after a reset) backs up within the same second.
  drive_.WriteFile("/zorev/config/comunic.cnf", "mais novo");
  // Resetting the counter lets BackUp run again as in a new process.
  Lib::PrimeiraVezCNF = 0;
  Lib::BackUp("\\Zorev");
  // The same-second name already exists, so the newer content is not copied and no second file
  // appears.
  EXPECT_EQ(Nomes("/zorev/Backup"), antes);
  EXPECT_EQ(drive_.ReadFile("/zorev/Backup/" + antes[0]), "conteudo");
}

TEST_F(BackUpTest, FlagSkipsOnceAndMissingSourceDoesNothing) {
  // The flag suppresses one backup and is cleared by it; the counter stays 0.
  Lib::FlagCnf = true;
  Lib::BackUp("\\Zorev");
  EXPECT_FALSE(drive_.Exists("/zorev/Backup"));
  EXPECT_FALSE(Lib::FlagCnf);
  EXPECT_EQ(Lib::PrimeiraVezCNF, 0);

  // With the flag now clear, a missing source still creates nothing, not even the Backup folder.
  fs::remove(drive_.Real("/zorev/config/comunic.cnf"));
  Lib::BackUp("\\Zorev");
  EXPECT_FALSE(drive_.Exists("/zorev/Backup"));
}

TEST_F(BackUpTest, BackupsOlderThanSevenDaysArePurged) {
  // The 2000 date is only in the name; the file's own time is now, so age is judged by file time.
  drive_.WriteFile("/zorev/Backup/comunic.cnf.20000101000000", "velho");
  drive_.WriteFile("/zorev/Backup/outro.txt", "fica");
  const int64_t agora = plat::NowNs();
  constexpr int64_t kDia = int64_t{86400} * 1000000000;

  // Seven days exactly is kept: the old file, the other file and the new backup make three.
  plat::InstallFakeClock(agora + 7 * kDia);  // made exactly seven days ago: kept
  Lib::BackUp("\\Zorev");
  EXPECT_EQ(Nomes("/zorev/Backup").size(), 3u);

  Lib::PrimeiraVezCNF = 0;
  // outro.txt is as old yet kept; the survivors sort as the new backup, then outro.txt.
  plat::AdvanceFakeClock(kDia);  // eight days: both earlier files go, other names stay
  Lib::BackUp("\\Zorev");
  const auto nomes = Nomes("/zorev/Backup");
  ASSERT_EQ(nomes.size(), 2u) << ::testing::PrintToString(nomes);
  EXPECT_TRUE(std::regex_match(nomes[0], std::regex(R"(comunic\.cnf\.\d{14})"))) << nomes[0];
  EXPECT_EQ(nomes[1], "outro.txt");
}

// ---- INI compaction, file checks and listings ----------------------------------------------

TEST_F(ArquivosTest, CompactaINIDropsEmptyAndGivenValues) {
  // Written with CRLF endings, which the result keeps.
  drive_.WriteFile("/zorev/config/x.ini",
                   "[A]\r\nvazia=\r\nigual=X\r\nfica=Y\r\n[B]\r\noutra=X\r\nminuscula=x\r\n");
  // The backslash path matches in any case, X.ini finding x.ini; keys whose value is empty or
  // exactly "X" go, while "x" stays, so the value match is case-sensitive.
  EXPECT_TRUE(Lib::CompactaINI("\\Zorev\\config\\X.ini", "X"));
  EXPECT_EQ(drive_.ReadFile("/zorev/config/x.ini"), "[A]\r\nfica=Y\r\n[B]\r\nminuscula=x\r\n");
  // A missing file gives false.
  EXPECT_FALSE(Lib::CompactaINI("\\Zorev\\config\\nada.ini", "X"));
}

TEST_F(ArquivosTest, VerificaArquivosGivesTheFirstMissing) {
  drive_.WriteFile("/a/1", "1");
  drive_.WriteFile("/a/2", "2");
  fs::create_directories(drive_.Real("/a/pasta"));
  // The result is the 0-based index of the first missing name, or -1 when none is missing, an
  // empty list included.
  EXPECT_EQ(Lib::VerificaArquivos({}), -1);
  // Names match in any case and with either separator.
  EXPECT_EQ(Lib::VerificaArquivos({"\\a\\1", "/A/2"}), -1);
  EXPECT_EQ(Lib::VerificaArquivos({"\\a\\1", "\\a\\2", "\\a\\3", "\\a\\4"}), 2);
  EXPECT_EQ(Lib::VerificaArquivos({"\\a\\pasta", "\\a\\1"}), 0);  // a folder is not a file
}

TEST_F(ArquivosTest, ListaArquivosDoesNotFollowLinksToFolders) {
  drive_.WriteFile("/t/a.txt", "");
  drive_.WriteFile("/t/b.TXT", "");
  drive_.WriteFile("/t/sub/c.txt", "");
  drive_.WriteFile("/t/sub/d.dat", "");
  fs::create_directories(drive_.Real("/t/pasta.txt"));
  fs::create_directory_symlink(drive_.Real("/t"), drive_.Real("/t/sub/volta"));

  // The list is appended to, not cleared.
  std::vector<std::string> lista = {"antes"};
  Lib::ListaArquivos("\\t\\*.txt", false, lista);
  // The pattern matches the extension in any case but skips the folder named pasta.txt; results
  // use backslash paths.
  EXPECT_EQ(lista, (std::vector<std::string>{"antes", "\\t\\a.txt", "\\t\\b.TXT"}));
  lista.clear();
  // Recursion enters sub but not the link volta leading back to /t, so nothing is listed twice and
  // the walk ends.
  Lib::ListaArquivos("\\t\\*.txt", true, lista);
  EXPECT_EQ(lista, (std::vector<std::string>{"\\t\\a.txt", "\\t\\b.TXT", "\\t\\sub\\c.txt"}));
}

TEST_F(ArquivosTest, ExcluirCopiarETamanho) {
  drive_.WriteFile("/f/a.bin", "12345");
  // Size and creation date take paths in any case; a missing file gives size 0 and year 0.
  EXPECT_EQ(Lib::TamanhoArquivo("\\f\\A.bin"), 5);
  EXPECT_EQ(Lib::TamanhoArquivo("\\f\\nada"), 0);
  const plat::SystemTime hoje = plat::LocalNow();
  const plat::SystemTime criado = Lib::DataDeCriacao("\\f\\a.bin");
  // Only the date is compared, as the creation time is the real one.
  EXPECT_EQ(criado.year * 10000 + criado.month * 100 + criado.day, hoje.year * 10000 + hoje.month * 100 + hoje.day);
  EXPECT_EQ(Lib::DataDeCriacao("\\f\\nada").year, 0);

  EXPECT_TRUE(Lib::CopyFile("\\f\\a.bin", "\\f\\b.bin"));
  EXPECT_EQ(drive_.ReadFile("/f/b.bin"), "12345");
  EXPECT_FALSE(Lib::CopyFile("\\f\\nada", "\\f\\c.bin"));
  ASSERT_EQ(mkfifo(drive_.Real("/f/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Lib::CopyFile("\\f\\fifo", "\\f\\c.bin"));  // would wait for a writer for ever
  // A FIFO as destination is refused too.
  EXPECT_FALSE(Lib::CopyFile("\\f\\a.bin", "\\f\\fifo"));

  EXPECT_TRUE(Lib::ExcluirArquivo("\\f\\b.bin"));
  EXPECT_FALSE(drive_.Exists("/f/b.bin"));
  // Deleting a missing file counts as success.
  EXPECT_TRUE(Lib::ExcluirArquivo("\\f\\nada"));
  drive_.WriteFile("/f/cheia/x", "x");
  EXPECT_FALSE(Lib::ExcluirArquivo("\\f\\cheia"));  // cannot go now: reported, not deferred
}

TEST_F(ArquivosTest, LogMsgAndDebugStartNewFilesWithTheirFirstLine) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2030, 5, 17));
  // LogMsg does not create a missing folder.
  EXPECT_FALSE(Lib::LogMsg("\\logs\\x.log", "sem pasta", true));
  fs::create_directories(drive_.Real("/logs"));
  // The first write to a new file with the flag true puts a dated start-up line before the dated
  // message; with false the message goes bare. Lines end in CRLF.
  EXPECT_TRUE(Lib::LogMsg("\\logs\\x.log", "primeira", true));
  EXPECT_TRUE(Lib::LogMsg("\\logs\\x.log", "segunda", false));
  const std::string texto = drive_.ReadFile("/logs/x.log");
  EXPECT_TRUE(std::regex_match(texto, std::regex("17/05/2030 \\d\\d:\\d\\d:\\d\\d - LogMsg\\(\\) - "
                                                 "Inicializaliza\xC3\xA7\xC3\xA3o\\.\\.\\.\r\n"
                                                 "17/05/2030 \\d\\d:\\d\\d:\\d\\d - primeira\r\nsegunda\r\n")))
      << texto;
  ASSERT_EQ(mkfifo(drive_.Real("/logs/fifo").c_str(), 0600), 0);
  // A FIFO in place of the log is refused.
  EXPECT_FALSE(Lib::LogMsg("\\logs\\fifo", "x", true));

  const std::string antes = fs::current_path();
  // Debug writes debug.log in the working folder, so the test moves there and back.
  fs::current_path(drive_.root());
  EXPECT_TRUE(Lib::Debug("um"));
  EXPECT_TRUE(Lib::Debug("dois"));
  fs::current_path(antes);
  // A new debug.log starts with a "Debug()" line and carries no dates.
  EXPECT_EQ(drive_.ReadFile("/debug.log"), "Debug()\r\num\r\ndois\r\n");
}

TEST_F(ArquivosTest, DelayFollowsTheClock) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2030, 5, 17));
  const int64_t antes = plat::MonotonicMs();
  // With the fake clock installed the wait is measured on plat::MonotonicMs and must last at least
  // the 1000 ms asked and less than 1010.
  Lib::Delay(1000);
  EXPECT_GE(plat::MonotonicMs() - antes, 1000);
  EXPECT_LT(plat::MonotonicMs() - antes, 1010);
}

// ---- Processes -----------------------------------------------------------------------------

TEST(LinhaDeComando, WordsAndQuotes) {
  // Blanks separate words, double quotes group them, \" is a literal quote and "" is an empty
  // word.
  EXPECT_EQ(plat::SplitCommandLine("  prog  \"a b\" c\\\"d \"\" e"),
            (std::vector<std::string>{"prog", "a b", "c\"d", "", "e"}));
  // Blanks only give no words.
  EXPECT_TRUE(plat::SplitCommandLine("   ").empty());
}

TEST_F(ArquivosTest, FileExecStartsAndWaitsWithoutAShell) {
  const std::string marca = drive_.Real("/marca");
  // The marker exists right after return, so this call waited for the child.
  EXPECT_TRUE(Lib::FileExec("sh -c \"sleep 0.2; echo x > '" + marca + "'\"", true, true, true));
  EXPECT_TRUE(fs::exists(marca));  // waited for the end
  // A program that cannot be started gives false.
  EXPECT_FALSE(Lib::FileExec("programa-que-nao-existe-kskap", false, true, true));
  EXPECT_FALSE(Lib::FileExec("", false, false, false));

  // A program named by a system path lives under the drive root.
  fs::create_directories(drive_.Real("/zorev/bin"));
  fs::copy_file("/bin/true", drive_.Real("/zorev/bin/Ferramenta"));
  // The backslash path resolves under the drive root in any case: ferramenta finds Ferramenta.
  EXPECT_TRUE(Lib::FileExec("\\Zorev\\bin\\ferramenta --x", true, true, true));
  // Not waited for: the call returns at once and the child is collected in the background.
  EXPECT_TRUE(Lib::FileExec("sh -c \"exit 0\"", true, false, false));
  // A word with a semicolon is an argument, not a second command.
  EXPECT_TRUE(Lib::FileExec("echo x;touch '" + marca + "2'", false, true, true));
  // The marker was not created, so no shell ran the touch.
  EXPECT_FALSE(fs::exists(marca + "2"));
}

TEST_F(ArquivosTest, FileKillEndsEveryProcessOfThatProgram) {
  fs::create_directories(drive_.Real("/zorev/bin"));
  // The pid in the name keeps parallel runs from killing each other's copies.
  const std::string nome = "KsDorme" + std::to_string(getpid());
  fs::copy_file("/bin/sleep", drive_.Real("/zorev/bin/" + nome));
  ChildProcess a({drive_.Real("/zorev/bin/" + nome), "30"});
  ChildProcess b({drive_.Real("/zorev/bin/" + nome), "30"});
  ASSERT_TRUE(a.started() && b.started());
  // The children must have reached their exec before they can be found by program.
  for (int i = 0; i < 1000 && (fs::read_symlink("/proc/" + std::to_string(b.pid()) + "/exe").filename() != nome ||
                              fs::read_symlink("/proc/" + std::to_string(a.pid()) + "/exe").filename() != nome);
       ++i) {
    // Polls every 10 ms, for about 10 s at most.
    usleep(10000);
  }
  EXPECT_TRUE(Lib::FileKill("ksdorme" + std::to_string(getpid())));  // the name without regard to case
  // Both children end by signal 9 (SIGKILL), reported as 128 + 9.
  EXPECT_EQ(a.Wait(5000), 128 + 9);
  EXPECT_EQ(b.Wait(5000), 128 + 9);

  ChildProcess c({drive_.Real("/zorev/bin/" + nome), "30"});
  for (int i = 0; i < 1000 && fs::read_symlink("/proc/" + std::to_string(c.pid()) + "/exe").filename() != nome; ++i) {
    usleep(10000);
  }
  EXPECT_TRUE(Lib::FileKill("\\ZOREV\\BIN\\" + nome));  // by its full system path
  EXPECT_EQ(c.Wait(5000), 128 + 9);
  EXPECT_FALSE(Lib::FileKill(nome));  // none left
}

// ---- Libraries -----------------------------------------------------------------------------

std::string ModuloTeste() { return KSKAP_MODULO_TESTE; }

TEST_F(ArquivosTest, DllKillUnloadsEveryReference) {
  // A library that is not loaded gives false.
  EXPECT_FALSE(Lib::DllKill(ModuloTeste()));
  void* h1 = dlopen(ModuloTeste().c_str(), RTLD_NOW);
  void* h2 = dlopen(ModuloTeste().c_str(), RTLD_NOW);
  ASSERT_TRUE(h1 && h2);
  // Two dlopen references are held; DllKill drops them all, so the no-load probe finds nothing.
  EXPECT_TRUE(Lib::DllKill(ModuloTeste()));
  EXPECT_EQ(dlopen(ModuloTeste().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ArquivosTest, DllKillOfALibraryTheLoaderKeepsEnds) {
  // A copy, so the test's own library is not made permanent.
  const std::string copia = drive_.Real("/permanente.so");
  fs::copy_file(ModuloTeste(), copia);
  // RTLD_NODELETE keeps the library mapped whatever dlclose does.
  ASSERT_NE(dlopen(copia.c_str(), RTLD_NOW | RTLD_NODELETE), nullptr);
  EXPECT_TRUE(Lib::DllKill(copia));  // it was loaded; the call comes back although it stays
  void* ainda = dlopen(copia.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(ainda, nullptr);
}

}  // namespace
