// What TZorevIni writes for a company is what zorkap loads for it: the real module and the
// router stand-in, on a configuration whose KAP.ini only TZorevIni has written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config-package/util/lib.h"
#include "config-package/util/zorev_ini.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

// Builds a demo configuration, deletes its kap.ini so that only TZorevIni writes that file, and
// adds two more companies copied from EMPR0001.cnf.
class KapIniProcessoTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    // Generates the configuration tree, allowing up to 10 s and requiring exit code 0.
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    // Only what the package writes: no kap.ini of the demo.
    std::filesystem::remove(drive_.Real("/zorev/config/kap.ini"));
    std::string cnf = drive_.ReadFile("/zorev/config/EMPR0001.cnf");
    ASSERT_GE(cnf.size(), 688u);
    // Thirteen characters replace thirteen, so the file's size and every later offset stay the
    // same; the router output below looks for this name.
    cnf.replace(28, 13, "LOJA DO KSKAP");  // the start of the 'C' block the terminal receives
    drive_.WriteFile("/zorev/config/LOJA0002.cnf", cnf);
    drive_.WriteFile("/zorev/config/LOJA0003.cnf", cnf);
  }

  // Runs the router with the given messages, one per argument, for up to 30 s, and returns its
  // traced output for the checks.
  static std::string Router(const std::vector<std::string>& mensagens) {
    std::vector<std::string> argv = {BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--wait-ms", "5000"};
    argv.insert(argv.end(), mensagens.begin(), mensagens.end());
    ChildProcess router(argv);
    EXPECT_EQ(router.Wait(30000), 0) << router.output();
    return router.output();
  }
};

TEST_F(KapIniProcessoTest, ZorkapLoadsTheCompanyTheStoreWrote) {
  {
    // This scope closes before the checks below, so KAP.ini is looked at only after ini has been
    // destroyed.
    TZorevIni ini("\\Zorev", "KAP", "");
    ASSERT_TRUE(ini.GravaVar("LOJA0002", "CodigoEstabelecimento", "12345"));
    ASSERT_TRUE(ini.GravaVar("LOJA0002", "TerminalLogico", "00000002"));
    ASSERT_TRUE(ini.GravaVar("LOJA0002", "ColetaLocalAtendimento", "3"));
    ASSERT_TRUE(ini.GravaVar("LOJA0002", "ColetaTelefone", "0"));
    ASSERT_TRUE(ini.GravaVar("LOJA0003", "CodigoEstabelecimento", "12345"));
    ASSERT_TRUE(ini.GravaVar("LOJA0003", "TerminalLogico", "0000003"));  // 7 characters: refused
  }
  ASSERT_TRUE(drive_.Exists("/zorev/config/KAP.ini"));
  std::vector<std::string> empresas;
  // The count and the names cover all three .cnf files, in name order.
  EXPECT_EQ(Lib::LerEmpresas("\\Zorev", empresas), 3);
  EXPECT_EQ(empresas, (std::vector<std::string>{"EMPR0001", "LOJA0002", "LOJA0003"}));

  // zorkap must be running before the router starts to send.
  ChildProcess zorkap({BuiltProgram("module/zorkap")});
  ASSERT_TRUE(zorkap.started());
  const std::string saida = Router({
      "type=01 func=01 pdv=PDV00001 route=007 company=LOJA0002",
      "type=01 func=F0 pdv=PDV00001 route=007 company=LOJA0002 sep=| "
      "data=|Adm:12345678;654321;CAIXA 3;x;OPER;|21",
      "type=01 func=01 pdv=PDV00002 route=007 company=LOJA0003",
  });
  EXPECT_NE(saida.find("type='D' \"Terminal Aberto\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("type='C' \"LOJA DO KSKAP"), std::string::npos) << saida;
  // The collection settings written for LOJA0002, 3 and 0, come back in the terminal's reply.
  EXPECT_NE(saida.find("LOCAL:3;TEL:0;"), std::string::npos) << saida;
  // The message for LOJA0003 gets the no-configuration reply.
  EXPECT_NE(saida.find("\"Nao existe conf.\""), std::string::npos) << saida;
  EXPECT_EQ(zorkap.Wait(0), -1) << zorkap.output();
}

}  // namespace
