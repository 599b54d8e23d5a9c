// The protected-file access as the host meets it: inside libksKAP.so, with the kvmem image
// that the plug-in carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config-package/iniseg/iniseg.h"
#include "config-package/iniseg/pega_nome.h"
#include "config-package/iniseg/tests/fixture.h"

namespace iniseg::teste {
namespace {

namespace fs = std::filesystem;

// A path on the shared drive; SetUp clears /zorev before each test.
constexpr const char* kBin = "/zorev/config/Seg.bin";

// libksKAP.so keeps the drive root it first looks at, as it would in the host's process, so
// the tests of one program share a drive; each starts with its own configuration and
// working folders and an empty temporary folder.
class PlugInTest : public ::testing::Test {
 protected:
  // Created once for the suite and deleted in TearDownTestSuite, because the plug-in keeps the
  // drive root it first sees.
  static void SetUpTestSuite() { drive_ = new zorev::testing::TempDrive; }
  static void TearDownTestSuite() {
    delete drive_;
    drive_ = nullptr;
  }

  void SetUp() override {
    // Resets the shared drive for each test: the configuration and working folders, and then the
    // temporary folder.
    for (const char* pasta : {"/zorev", "/trabalho"}) fs::remove_all(drive_->Real(pasta));
    fs::remove_all(Temp());
    tmpdir_.emplace(Temp());
    fs::create_directories(drive_->Real("/trabalho"));
    anterior_ = fs::current_path();
    // The working folder is where PegaNome_REDES_IFS looks for its table.
    fs::current_path(drive_->Real("/trabalho"));
  }
  void TearDown() override {
    tmpdir_.reset();
    fs::current_path(anterior_);
  }

  std::string Temp() const { return drive_->Real("/temporaria-da-maquina"); }
  std::string RestosNaTemp() const { return kvmem::teste::ListaPasta(Temp()); }
  void GravaBin(const std::string& caminho, const std::string& plano) {
    drive_->WriteFile(caminho, kvmem::teste::Embaralha(plano, kChave));
  }

  static zorev::testing::TempDrive* drive_;
  forms::MensagensRoteiro mensagens_;
  fs::path anterior_;
  std::optional<TmpdirDoTeste> tmpdir_;
};

zorev::testing::TempDrive* PlugInTest::drive_ = nullptr;

TEST_F(PlugInTest, LoadsItsKvMemAndLeavesNoFileBehind) {
  // The code under test is the plug-in's own.
  Dl_info info{};
  // dladdr names the module that holds PegaNome_REDES_IFS.
  ASSERT_NE(dladdr(reinterpret_cast<const void*>(&Lib::PegaNome_REDES_IFS), &info), 0);
  const std::string plugin = info.dli_fname;
  ASSERT_EQ(fs::path(plugin).filename(), "libksKAP.so") << plugin;

  GravaBin(kBin, "[GERAL]\r\nMaximoRedes=1\r\n[REDES]\r\n001=Um\r\n");
  {
    TIniSeg ini(kBin, kChave);
    ASSERT_EQ(ini.Handle(), 0);
    EsperaCopiaRemovida(ini, Temp());
    EXPECT_EQ(RestosNaTemp(), "");

    std::vector<std::string> secoes;
    ini.LerSections(secoes);
    // Only the file's sections appear, since the list started empty.
    EXPECT_EQ(secoes, (std::vector<std::string>{"GERAL", "REDES"}));
    ini.EscreverString("REDES", "002", "Dois");
    // The write is seen after the reopen done inside EscreverString.
    EXPECT_EQ(ini.LerString("REDES", "002", "#"), "Dois");
    EXPECT_EQ(RestosNaTemp(), "");
  }
  EXPECT_TRUE(mensagens_.mostradas.empty());
  EXPECT_EQ(RestosNaTemp(), "");
}

TEST_F(PlugInTest, ReportsAFileItCannotOpen) {
  TIniSeg ini(kBin, kChave);
  // No file was written, so the result is -2 with the open-failure message and one beep.
  EXPECT_EQ(ini.Handle(), -2);
  EXPECT_EQ(mensagens_.Textos(),
            std::vector<std::string>{
                "ERRO: Falha ao tentar abrir o arquivo. [/zorev/config/Seg.bin] [CÓDIGO ERRO:-2]"});
  EXPECT_EQ(mensagens_.beeps, 1);
  EXPECT_EQ(ini.LerString("REDES", "001", "#"), "");
  EXPECT_EQ(RestosNaTemp(), "");
}

TEST_F(PlugInTest, ReportsALibraryItCannotWriteOut) {
  GravaBin(kBin, "[S]\nK=v\n");
  // Without the temporary folder, the image cannot be written out.
  fs::remove_all(Temp());
  TIniSeg ini(kBin, kChave);
  EXPECT_EQ(ini.Handle(), TIniSeg::kSemBiblioteca);
  EXPECT_EQ(mensagens_.Textos(),
            std::vector<std::string>{
                "ERRO: Esta faltando um arquivo de segurança. [CÓDIGO ERRO:-1000]"});
  EXPECT_EQ(mensagens_.beeps, 1);
  // Nothing stays bound after the failed load.
  EXPECT_EQ(ini.KvMem, nullptr);
}

TEST_F(PlugInTest, NamesANetworkFromTheProtectedTable) {
  drive_->WriteFile("/trabalho/fonte/ComunicCnf.ini",
                   "[GERAL]\r\nMaximoRedes=2\r\nMaximoIFS=1\r\n[REDES]\r\n002=Rede_S\xC3\xA3o Paulo\r\n"
                   "[IFS]\r\n001=Banco_Um\r\n");
  {
    kvmem::teste::Biblioteca kvmem;
    // Builds the protected table from the plain source with the test's own kvmem; the lookups
    // below read it from the working folder.
    ASSERT_EQ(kvmem.KvMem("/trabalho/fonte/ComunicCnf.ini", kChave), 1);
  }
  // Codigo 2 is within MaximoRedes 2; the underscore, the blank and the accent are removed.
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(2, false), "RedeSaoPaulo");
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(1, true), "BancoUm");
  // 3 is above MaximoRedes 2, so the result is empty text.
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(3, false), "");
  EXPECT_TRUE(mensagens_.mostradas.empty());
  EXPECT_EQ(RestosNaTemp(), "");
}

}  // namespace
}  // namespace iniseg::teste
