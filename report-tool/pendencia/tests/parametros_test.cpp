// The communication settings file: its 154 bytes, loading every shape of file, and saving
// without ever losing the address already saved.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "forms/mensagens.h"
#include "report-tool/pendencia/parametros.h"
#include "tests/support/drive_fixture.h"

namespace {

using forms::MensagensRoteiro;

constexpr char kArquivo[] = "/rkap/aplic.win/ParamRel.cfg";

std::string Esperado(const std::string& endereco) {
  std::string b = "TCP " + endereco;
  b.push_back('\0');
  b.resize(154, ' ');
  return b;
}

TEST(ParamRel, IsTypeBlankAddressNulAndBlanks) {
  struct Caso {
    const char* campo;
    const char* gravado;
  } casos[] = {
      {"192.168.10.20", "192.168.10.20"},
      {"", "127.0.0.1"},
      {"12345678901234567890", "123456789012345"},  // 20 typed, 15 kept
      {"255.255.255.255", "255.255.255.255"},
  };
  for (const auto& c : casos) {
    const std::string endereco = rkap::EnderecoDoCampo(c.campo);
    EXPECT_EQ(endereco, c.gravado);
    const auto bytes = rkap::MontaParamRel(endereco);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Esperado(c.gravado)) << c.campo;
  }
}

class ParametrosTest : public zorev::testing::DriveTest {
 protected:
  rkap::ParametrosComunicacao parametros_;
  MensagensRoteiro mensagens_;
};

// A missing file is no error: the load returns true with the loopback address and TCP, and does
// not create the file.
TEST_F(ParametrosTest, NoFileGivesTheLoopbackAddressAndWritesNothing) {
  EXPECT_TRUE(rkap::Carrega_parametros(kArquivo, parametros_));
  EXPECT_EQ(parametros_.endereco, "127.0.0.1");
  EXPECT_EQ(parametros_.tipoComunicacao, "TCP");
  EXPECT_FALSE(drive_.Exists(kArquivo));
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

// Each shape of file: what the address becomes and what the operator is told.
TEST_F(ParametrosTest, LoadsEachShapeOfFile) {
  // Without a NUL the address stops at 20 characters, here 20 of the 23 digits after "UDP ", and
  // that type does not stop the load; bytes past 154 are ignored; anything shorter keeps the old
  // address and shows the empty-file message.
  struct Caso {
    const char* nome;
    std::string bytes;
    const char* endereco;  // after the load, starting from "10.0.0.1"
    const char* mensagem;  // "" none
  } casos[] = {
      {"saved", Esperado("192.168.0.9"), "192.168.0.9", ""},
      {"no NUL: 20 characters", "UDP 12345678901234567890123" + std::string(127, 'z'), "12345678901234567890", ""},
      {"longer than 154", Esperado("10.1.1.1") + "trailing", "10.1.1.1", ""},
      {"100 bytes", Esperado("192.168.0.9").substr(0, 100), "10.0.0.1", "Arquivo de parâmetros vazio"},
      {"empty", "", "10.0.0.1", "Arquivo de parâmetros vazio"},
  };
  for (const auto& c : casos) {
    drive_.WriteFile(kArquivo, c.bytes);
    // Reset each pass so a kept address is told apart from a loaded one, and each case counts only
    // its own messages.
    parametros_.endereco = "10.0.0.1";
    mensagens_.mostradas.clear();
    rkap::Carrega_parametros(kArquivo, parametros_);
    EXPECT_EQ(parametros_.endereco, c.endereco) << c.nome;
    if (*c.mensagem) {
      ASSERT_EQ(mensagens_.mostradas.size(), 1u) << c.nome;
      EXPECT_EQ(mensagens_.mostradas[0].texto, c.mensagem);
      EXPECT_EQ(mensagens_.mostradas[0].titulo, "Relatório KAP");
      EXPECT_EQ(mensagens_.mostradas[0].icone, forms::Icone::Erro);
    } else {
      EXPECT_TRUE(mensagens_.mostradas.empty()) << c.nome;
    }
  }
}

TEST_F(ParametrosTest, AFileThatIsNoFileIsAnOpenErrorAndNeverBlocks) {
  std::filesystem::create_directories(drive_.Real("/rkap/aplic.win"));
  // Opening a FIFO for reading blocks until a writer comes; the test returning at all shows the
  // loader refuses it instead.
  ASSERT_EQ(mkfifo(drive_.Real(kArquivo).c_str(), 0600), 0);
  parametros_.endereco = "10.0.0.1";
  EXPECT_FALSE(rkap::Carrega_parametros(kArquivo, parametros_));
  std::filesystem::remove(drive_.Real(kArquivo));
  // A folder at the file's path is refused the same way, with the same message.
  std::filesystem::create_directories(drive_.Real(kArquivo));
  EXPECT_FALSE(rkap::Carrega_parametros(kArquivo, parametros_));
  EXPECT_EQ(parametros_.endereco, "10.0.0.1");
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>(2, "Erro ao abrir o arquivo de parâmetros"));
}

TEST_F(ParametrosTest, ConfirmingWritesTheFileInPlaceOfTheOldOne) {
  drive_.WriteFile(kArquivo, Esperado("10.0.0.1"));
  // ConfirmaParametros returns the address it saved and also puts it in use with type TCP.
  EXPECT_EQ(rkap::ConfirmaParametros(kArquivo, "192.168.1.50", parametros_), "192.168.1.50");
  EXPECT_EQ(drive_.ReadFile(kArquivo), Esperado("192.168.1.50"));
  EXPECT_EQ(parametros_.endereco, "192.168.1.50");
  EXPECT_EQ(parametros_.tipoComunicacao, "TCP");
  // An empty entry is saved and returned as the loopback address.
  EXPECT_EQ(rkap::ConfirmaParametros(kArquivo, "", parametros_), "127.0.0.1");
  EXPECT_EQ(drive_.ReadFile(kArquivo), Esperado("127.0.0.1"));
  // Nothing but the file itself is left in the folder.
  int entradas = 0;
  // Counts the real folder's entries, so any extra file written beside ParamRel.cfg would show.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(drive_.Real("/rkap/aplic.win"))) ++entradas;
  EXPECT_EQ(entradas, 1);
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

// A save that cannot make its file leaves the saved address where it was.
TEST_F(ParametrosTest, AFailedSaveKeepsTheSavedAddress) {
  drive_.WriteFile(kArquivo, Esperado("10.0.0.1"));
  // Read-only, so the save cannot replace the file.
  ASSERT_EQ(chmod(drive_.Real(kArquivo).c_str(), 0444), 0);
  rkap::ConfirmaParametros(kArquivo, "192.168.1.50", parametros_);
  EXPECT_EQ(drive_.ReadFile(kArquivo), Esperado("10.0.0.1"));
  EXPECT_EQ(parametros_.endereco, "192.168.1.50");  // in use at once, as confirmed

  // Without the folder the file cannot be made either.
  rkap::ConfirmaParametros("/rkap/sem-pasta/ParamRel.cfg", "192.168.1.51", parametros_);
  // One error box per failed save, each titled with the real path it could not make.
  ASSERT_EQ(mensagens_.mostradas.size(), 2u);
  for (const auto& caixa : mensagens_.mostradas) {
    EXPECT_EQ(caixa.texto, "Erro criação do arquivo de parâmetros");
    EXPECT_EQ(caixa.icone, forms::Icone::Erro);
  }
  EXPECT_EQ(mensagens_.mostradas[0].titulo, drive_.Real(kArquivo));  // titled with the path
  // The missing folder is not created by the save.
  EXPECT_FALSE(drive_.Exists("/rkap/sem-pasta"));
}

}  // namespace
