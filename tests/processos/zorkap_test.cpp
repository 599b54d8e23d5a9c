// zorkap as a process, with the switch's stand-ins around it: the real programs, talking
// through the same queues and files a store's switch would use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/audit_textos.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

class ZorkapTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
  }

  // Runs the router with the messages; returns its output and exit status.
  static std::pair<int, std::string> Router(const std::vector<std::string>& mensagens) {
    std::vector<std::string> argv = {BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--wait-ms", "5000"};
    argv.insert(argv.end(), mensagens.begin(), mensagens.end());
    ChildProcess router(argv);
    const int status = router.Wait(30000);
    return {status, router.output()};
  }
};

TEST_F(ZorkapTest, AnswersTerminalsThroughTheRouter) {
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap.started());

  auto [status, saida] = Router({
      "type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001",
      "type=01 func=01 pdv=PDV00002 route=007 company=NOCONF01",
      "type=01 func=09 pdv=PDV00001 route=007 company=EMPR0001",
      "type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001",
  });
  EXPECT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("control message for company \"EMPR0001\": \"3y2;\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='D' \"Terminal Aberto\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='C' \"LOJA DEMO KAP"), std::string::npos) << saida;
  EXPECT_NE(saida.find("\"Nao existe conf.\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("\"Transacao invalida\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("\"Terminal Fechado\""), std::string::npos) << saida;

  // Start-up left its banner for the monitor.
  EXPECT_NE(drive_.ReadFile("/zorev/tmp/arq_0000.msg").find("ativado corretamente"), std::string::npos);
  EXPECT_EQ(zorkap.Wait(0), -1) << "zorkap must still run: " << zorkap.output();
}

TEST_F(ZorkapTest, HostileMessagesDoNotStopTheModule) {
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap.started());
  auto [status, saida] = Router({
      "hex=01 answers=0",                                     // shorter than a header
      "hex=00000101 answers=0",                               // still shorter
      "type=02 func=01 pdv=PDV00001 route=007 company=EMPR0001 answers=0",  // unknown type
      "hex=" + std::string(3000, 'A') + " answers=0",         // 1500 bytes: over the buffer
      "type=01 func=01 pdv=PDV00001 route=007 company=../../x1",
      "type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001",
  });
  EXPECT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("\"Nao existe conf.\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("\"Terminal Fechado\""), std::string::npos) << saida;
  EXPECT_EQ(zorkap.Wait(0), -1) << zorkap.output();
  EXPECT_TRUE(zorkap.WaitForOutput("Erro Consistencia: MSG PDV ERRADO", 10000)) << zorkap.output();
}

TEST_F(ZorkapTest, SecondModuleOnTheSameQueueStopsWithStatus255) {
  ChildProcess primeiro({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(primeiro.started());
  // The first one holds the input queue once it answers.
  auto [status, saida] = Router({"type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001"});
  ASSERT_EQ(status, 0) << saida;
  ChildProcess segundo({BuiltProgram("module/zorkap")});
  EXPECT_EQ(segundo.Wait(10000), 255) << segundo.output();
  EXPECT_NE(segundo.output().find("zorkap.lock is held by zorkap process " + std::to_string(primeiro.pid())),
            std::string::npos)
      << segundo.output();
  EXPECT_NE(segundo.output().find("basico\\interpdv"), std::string::npos) << segundo.output();
}

// A lock file that is a link is never locked through: zorkap stops and says that the link
// must go, instead of sending the technician after another module.
TEST_F(ZorkapTest, LockFileThatIsALinkIsSaidToBeOne) {
  std::filesystem::create_directories(drive_.Real("/zorev/ipc"));
  drive_.WriteFile("/zorev/alvo.lock", "");
  ASSERT_EQ(symlink(drive_.Real("/zorev/alvo.lock").c_str(), drive_.Real("/zorev/ipc/zorkap.lock").c_str()), 0);
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  EXPECT_EQ(zorkap.Wait(10000), 255) << zorkap.output();
  EXPECT_NE(zorkap.output().find(drive_.Real("/zorev/ipc/zorkap.lock") +
                                 " is a link, not a lock file: remove it or replace it with a plain file"),
            std::string::npos)
      << zorkap.output();
  EXPECT_EQ(zorkap.output().find("another module"), std::string::npos) << zorkap.output();
  EXPECT_EQ(drive_.ReadFile("/zorev/alvo.lock"), "");
}

int MinutoAgora() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour * 60 + tm.tm_min;
}

// Two starts of the module in the same minute (a restart) append to one audit file: the
// records of both are there, whole.
TEST_F(ZorkapTest, TwoStartsInOneMinuteShareTheAuditFile) {
  std::vector<std::string> nomes;
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    std::filesystem::remove_all(drive_.Real("/zorev/audit"));
    const int minuto = MinutoAgora();
    for (int inicio = 0; inicio < 2; ++inicio) {
      ChildProcess zorkap({BuiltProgram("module/zorkap")});
      ASSERT_TRUE(zorkap.started());
      auto [status, saida] = Router({"type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001"});
      ASSERT_EQ(status, 0) << saida;
      zorkap.Kill();
      zorkap.Wait(10000);
    }
    if (MinutoAgora() != minuto) continue;  // the minute turned meanwhile: once more
    nomes.clear();
    for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/audit"))) {
      nomes.push_back(e.path().filename().string());
    }
    break;
  }
  ASSERT_EQ(nomes.size(), 1u);
  const auto textos = zorev::testing::TextosAudit(drive_.ReadFile("/zorev/audit/" + nomes[0]));
  size_t modos = 0, versoes = 0;
  for (const auto& t : textos) {
    EXPECT_NE(t, "<torn record>");
    modos += t == "Modulo normal";
    versoes += t.find("ativado corretamente") != std::string::npos;
  }
  EXPECT_EQ(modos, 2u);
  EXPECT_EQ(versoes, 2u);
}

// A FIFO where a store's configuration file should be (its .cnf, or kap.ini) cannot be
// opened: that store's terminal is refused as a store without configuration, at once, and
// every other terminal is still served.
TEST_F(ZorkapTest, FifoInPlaceOfAConfigurationFileNeverStallsTheModule) {
  struct Caso {
    const char* nome;
    const char* fifo;
    const char* aberto;  // the store still served, or null when none can be
  } casos[] = {
      {"cnf", "/zorev/config/EMPR0002.cnf", "EMPR0001"},
      {"kap.ini", "/zorev/config/kap.ini", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    const std::string kap = drive_.ReadFile("/zorev/config/kap.ini");
    drive_.WriteFile("/zorev/config/kap.ini",
                     kap + "[EMPR0002]\r\nCodigoEstabelecimento=777\r\nTerminalLogico=00000002\r\n");
    std::filesystem::remove(drive_.Real(c.fifo));
    ASSERT_EQ(mkfifo(drive_.Real(c.fifo).c_str(), 0666), 0);

    ChildProcess zorkap({BuiltProgram("module/zorkap")});
    ASSERT_TRUE(zorkap.started());
    auto [status, saida] = Router({
        "type=01 func=01 pdv=PDV00002 route=007 company=EMPR0002",
        "type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001",
        "type=01 func=02 pdv=PDV00003 route=007 company=EMPR0003",
    });
    EXPECT_EQ(status, 0) << saida;
    const size_t recusa = saida.find("\"Nao existe conf.\"");
    EXPECT_NE(recusa, std::string::npos) << saida;
    if (c.aberto) {
      EXPECT_NE(saida.find("type='D' \"Terminal Aberto\"", recusa), std::string::npos) << saida;
    } else {
      EXPECT_EQ(saida.find("Terminal Aberto"), std::string::npos) << saida;
    }
    EXPECT_NE(saida.find("\"Terminal Fechado\""), std::string::npos) << saida;
    EXPECT_EQ(zorkap.Wait(0), -1) << zorkap.output();
    zorkap.Kill();
    zorkap.Wait(10000);
  }
}

// A second router stand-in cannot take the answer queue and says so in words: which process
// holds it, and the command that stops it.
TEST_F(ZorkapTest, SecondRouterSaysAnotherHoldsTheQueue) {
  const std::string router = BuiltProgram("switch/pdv-router/pdv-router");
  ChildProcess primeiro({router, "--trace", "--open-wait-ms", "20000",
                         "type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001"});
  ASSERT_TRUE(primeiro.WaitForOutput("answer queue", 10000)) << primeiro.output();
  ChildProcess segundo({router, "--trace", "--open-wait-ms", "20000",
                        "type=01 func=02 pdv=PDV00001 route=007 company=EMPR0001"});
  EXPECT_EQ(segundo.Wait(10000), 2) << segundo.output();
  const std::string pid = std::to_string(primeiro.pid());
  EXPECT_EQ(segundo.output(), "pdv-router: another router holds the answer queue Zorev/queues/pdvrd.5s (pid " + pid +
                                  ": " + router +
                                  " --trace --open-wait-ms 20000 type=01 func=02 pdv=PDV00001 route=007 "
                                  "company=EMPR0001): stop it with 'kill " + pid + "'\n");
}

// --help says what the module is and what it reads, and starts nothing: no file, folder,
// queue or lock appears under the drive root.
TEST_F(ZorkapTest, HelpDescribesTheModuleAndStartsNothing) {
  std::filesystem::remove_all(drive_.Real("/zorev"));
  ChildProcess ajuda({BuiltProgram("module/zorkap"), "--help"});
  EXPECT_EQ(ajuda.Wait(10000), 0) << ajuda.output();
  for (const char* texto : {"KAP", "ZOREV_DRIVE", "ZOTRACE", "ZOREV_TMP", "/zorev/config/kap.ini",
                            "/zorev/log/LOG_MMDD.kap", "/zorev/audit/", "/zorev/tmp/"}) {
    EXPECT_NE(ajuda.output().find(texto), std::string::npos) << texto << "\n" << ajuda.output();
  }
  EXPECT_TRUE(std::filesystem::is_empty(drive_.root()));
  ChildProcess h({BuiltProgram("module/zorkap"), "-h"});
  EXPECT_EQ(h.Wait(10000), 0) << h.output();
  EXPECT_EQ(h.output(), ajuda.output());
}

// Any other argument is refused, named, and starts nothing either: no lock, audit or folder
// (a mistyped option must not start a module on the machine's own drive root).
TEST_F(ZorkapTest, AnyOtherArgumentIsRefusedAndStartsNothing) {
  std::filesystem::remove_all(drive_.Real("/zorev"));
  const struct {
    std::vector<std::string> argumentos;
    std::string citado;
  } casos[] = {
      {{"--foo"}, "--foo"}, {{"extra"}, "extra"}, {{"-help"}, "-help"}, {{"--help", "extra"}, "extra"},
      {{"-h", "-h"}, "-h"}, {{""}, ""},          {{"\x1b[2J"}, "?[2J"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> argv = c.argumentos;
    argv.insert(argv.begin(), BuiltProgram("module/zorkap"));
    ChildProcess p(argv);
    const int status = p.Wait(10000);
    if (status == -1) p.Kill();
    EXPECT_EQ(status, 2) << c.citado;
    EXPECT_EQ(p.output(), "zorkap: unknown argument \"" + c.citado + "\": zorkap takes none (see --help)\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(drive_.root()));
}

}  // namespace
