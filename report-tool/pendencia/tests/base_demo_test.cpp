// The demo's installation as RKAP's base: the first "Confirma" in "Configura TCP/IP" finds
// the folder its settings file goes into, and the address saved is the one read back.
#include <gtest/gtest.h>

#include <string>

#include "report-tool/core/listagem.h"
#include "report-tool/pendencia/parametros.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

class BaseDemoTest : public zorev::testing::DriveTest {};

TEST_F(BaseDemoTest, SettingsSaveOnTheDemosBase) {
  ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
  ASSERT_EQ(config.Wait(10000), 0) << config.output();
  // RKAP started from /zorev/rkap has the base /zorev.
  const std::string arquivo = rkap::MontaPastas("/zorev").parametros;
  ASSERT_EQ(rkap::GravaParamRel(arquivo, "10.1.2.3"), rkap::GravacaoParamRel::Gravado);
  std::string endereco;
  EXPECT_EQ(rkap::LeParamRel(arquivo, endereco), rkap::CargaParamRel::Lido);
  EXPECT_EQ(endereco, "10.1.2.3");
}

}  // namespace
