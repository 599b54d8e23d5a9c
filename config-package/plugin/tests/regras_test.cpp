// The establishment settings in KAP.ini and the event-log writer, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config-package/plugin/estabelecimento.h"
#include "config-package/plugin/eventlog.h"
#include "config-package/plugin/tests/instalacao.h"
#include "config-package/util/zorev_ini.h"
#include "forms/eventos.h"
#include "platform/files.h"

namespace {

using kaptest::Instalacao;

// Runs on the DriveTest fixture's own drive_, with three registered companies and an initial
// KAP.ini chosen by each test.
class EstabelecimentoTest : public zorev::testing::DriveTest {
 protected:
  void Prepara(const std::string& kapIni) {
    kaptest::Prepara(drive_, Instalacao{true, "NAO", {"AAAA0001", "AAAA0002", "AAAA0003"}, kapIni});
  }
  // The same companies, handed to ExistCodigoEstab as the list it searches.
  const std::vector<std::string> empresas_ = {"AAAA0001", "AAAA0002", "AAAA0003"};
};

TEST_F(EstabelecimentoTest, WritesTheFourKeysInOrderAsZorkapReadsThem) {
  Prepara("");
  // Opens the KAP.ini that Prepara just wrote, so reads and writes go through that file.
  TZorevIni ini("\\Zorev", "KAP", "");
  kap::DadosEstabelecimento d{"ABC123", "TERM0001", true, false};
  // The section and keys are written in lower case in this fixed order, the booleans as 1 and 0.
  ASSERT_TRUE(kap::GravaEstabelecimento(ini, "AAAA0002", d));
  EXPECT_EQ(kaptest::LeKapIni(drive_),
            "[aaaa0002]\r\ncodigoestabelecimento=ABC123\r\nterminallogico=TERM0001\r\n"
            "coletalocalatendimento=1\r\ncoletatelefone=0\r\n");

  // Reading back restores both texts and both booleans.
  const kap::DadosEstabelecimento lido = kap::LeEstabelecimento(ini, "AAAA0002");
  EXPECT_EQ(lido.CodigoEstabelecimento, "ABC123");
  EXPECT_EQ(lido.TerminalLogico, "TERM0001");
  EXPECT_TRUE(lido.ColetaLocalAtendimento);
  EXPECT_FALSE(lido.ColetaTelefone);
}

TEST_F(EstabelecimentoTest, CheckBoxesAreTickedOnlyByExactlyOne) {
  // AAAA0001 holds " 1 " and "01", AAAA0002 holds a quoted 1 and "2"; only values that come out as
  // exactly 1 tick a box.
  Prepara("[aaaa0001]\r\ncoletalocalatendimento= 1 \r\ncoletatelefone=01\r\n"
          "[aaaa0002]\r\ncoletalocalatendimento=\"1\"\r\ncoletatelefone=2\r\n");
  TZorevIni ini("\\Zorev", "KAP", "");
  EXPECT_TRUE(kap::LeEstabelecimento(ini, "AAAA0001").ColetaLocalAtendimento);  // blanks are the file's
  EXPECT_FALSE(kap::LeEstabelecimento(ini, "AAAA0001").ColetaTelefone);
  EXPECT_TRUE(kap::LeEstabelecimento(ini, "AAAA0002").ColetaLocalAtendimento);  // quotes are the file's
  EXPECT_FALSE(kap::LeEstabelecimento(ini, "AAAA0002").ColetaTelefone);
}

TEST_F(EstabelecimentoTest, RefusedWritesAreReportedAndStopAtTheFirst) {
  const std::string antes = "[aaaa0001]\r\ncodigoestabelecimento=OLD\r\n";
  Prepara(antes);
  // The attribute call takes the path relative to the drive root, so the root prefix is cut off
  // the real path.
  ASSERT_TRUE(plat::SetFileAttributes(kaptest::CaminhoKapIni(drive_).substr(drive_.root().size()).c_str(),
                                      plat::kAttrReadOnly));
  TZorevIni ini("\\Zorev", "KAP", "");
  // The refused write answers false and the file stays byte for byte as before.
  EXPECT_FALSE(kap::GravaEstabelecimento(ini, "AAAA0001", {"NEW", "TERM0001", true, true}));
  EXPECT_EQ(kaptest::LeKapIni(drive_), antes);

  // A value the file cannot hold (a line break would start another section).
  Prepara(antes);
  TZorevIni ini2("\\Zorev", "KAP", "");
  EXPECT_FALSE(kap::GravaEstabelecimento(ini2, "AAAA0001", {"X\r\n[aaaa0002]", "TERM0001", true, true}));
  EXPECT_EQ(kaptest::LeKapIni(drive_), antes);
}

TEST_F(EstabelecimentoTest, DuplicateCodesAreFoundTrimmedAndWithoutRegardToCase) {
  // AAAA0003's code has blanks around it; AAAA0002 has no section.
  Prepara("[aaaa0001]\r\ncodigoestabelecimento=ABC\r\n[aaaa0003]\r\ncodigoestabelecimento=  X9 \r\n");
  TZorevIni ini("\\Zorev", "KAP", "");
  // Codes are compared trimmed and without regard to case; the company's own entry never counts,
  // also when named in another case, a blank or empty code matches nothing, and neither does a
  // longer code with the same start.
  struct Caso {
    const char* empresa;
    const char* codigo;
    bool existe;
  } casos[] = {
      {"AAAA0002", "ABC", true},  {"AAAA0002", "abc", true},   {"AAAA0002", " abc ", true},
      {"AAAA0002", "x9", true},   {"AAAA0001", "ABC", false},  // its own entry
      {"aaaa0001", "abc", false}, {"AAAA0002", "ABCD", false}, {"AAAA0002", "  ", false},
      {"AAAA0002", "", false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(kap::ExistCodigoEstab(ini, empresas_, c.empresa, c.codigo), c.existe)
        << c.empresa << " / '" << c.codigo << "'";
  }
}

// Codes take 1 to 16 decimal digits; among these values only the 8-digit one is a valid terminal.
// Letters, a blank, bytes above 127, '=' and an embedded NUL fail both checks.
TEST(ValoresEstabelecimento, OnlyDecimalDigitsOfTheRightLength) {
  struct Caso {
    std::string valor;
    bool codigo;    // a valid establishment code
    bool terminal;  // a valid logical terminal
  } casos[] = {
      {"12345678", true, true},          {"1", true, false},
      {"1234567890123456", true, false}, {"12345678901234567", false, false},
      {"ABCD1234", false, false},        {"1234567 ", false, false},
      {"", false, false},                {"1234\x80\xFF" "78", false, false},
      {"a=b", false, false},             {std::string("1234\0" "678", 8), false, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(kap::CodigoEstabValido(c.valor), c.codigo) << c.valor;
    EXPECT_EQ(kap::TerminalLogicoValido(c.valor), c.terminal) << c.valor;
  }
}

TEST(MontaMsgLog, InclusionCarriesTheCodeAndDeletionSaysSo) {
  // The action name is compared without regard to case; inclusion puts the code on a second line.
  EXPECT_EQ(kap::Monta_Msg_Log("INCLUSAO", "AAAA0001", "ABC"), "KAP/Estabelecimento/AAAA0001\r\nEstab: ABC");
  EXPECT_EQ(kap::Monta_Msg_Log("inclusao", "AAAA0001", "ABC"), "KAP/Estabelecimento/AAAA0001\r\nEstab: ABC");
  // Exclusion leaves the code out of the message.
  EXPECT_EQ(kap::Monta_Msg_Log("EXCLUSAO", "AAAA0001", "ABC"), "KAP/Estabelecimento/AAAA0001 - Opção Exclusão");
}

TEST(FiltraEmpresas, KeepsTheEntriesBeginningWithTheTextInLowerCase) {
  // Matching ignores case: "ab" and "ABC" pick upper-case entries, "tod" finds "Todas", and "Z"
  // finds nothing.
  const std::vector<std::string> lista = {"ABCD0001", "ABXX0002", "QQQQ0003", "Todas"};
  EXPECT_EQ(kap::FiltraEmpresas(lista, "ab"), (std::vector<std::string>{"ABCD0001", "ABXX0002"}));
  EXPECT_EQ(kap::FiltraEmpresas(lista, "ABC"), (std::vector<std::string>{"ABCD0001"}));
  EXPECT_EQ(kap::FiltraEmpresas(lista, "tod"), (std::vector<std::string>{"Todas"}));
  EXPECT_TRUE(kap::FiltraEmpresas(lista, "Z").empty());
}

TEST(TEvtLog, WritesWhoAndWhereThenTheMessageUnderZorevWithTypeAndIdentifier) {
  // Records the events written while it lives, in order.
  forms::EventosGravados eventos;
  TEvtLog log("Configurador", "/opt/host/config-host");
  log.LogMsg("KAP/Estabelecimento/AAAA0001 - Opção Exclusão", TEvtLog::kInformacao, 1);
  log.LogMsg("b", TEvtLog::kAviso, 2);
  log.LogMsg("c", TEvtLog::kErro, 0);
  ASSERT_EQ(eventos.linhas.size(), 3u);
  // The expected user line takes whatever user the process runs as.
  const std::string usuario = TEvtLog::RetornaUsuarioLogado();
  EXPECT_EQ(eventos.linhas[0].fonte, "Zorev");
  EXPECT_EQ(eventos.linhas[0].tipo, plat::EventType::Information);
  // Each event is a header line with a type number and an identifier, then the user, source and
  // executable lines, a blank line and the message.
  EXPECT_EQ(eventos.linhas[0].texto, "Tipo 4 Evento 0x80000002\nUsuário.....:" + usuario +
                                         "\nFonte.......:Configurador\nExecutável..:/opt/host/config-host\n\n"
                                         "KAP/Estabelecimento/AAAA0001 - Opção Exclusão");
  EXPECT_EQ(eventos.linhas[1].tipo, plat::EventType::Warning);
  // 25 characters are exactly the header line with its line break.
  EXPECT_EQ(eventos.linhas[1].texto.substr(0, 25), "Tipo 2 Evento 0xC0000003\n");
  EXPECT_EQ(eventos.linhas[2].tipo, plat::EventType::Error);
  EXPECT_EQ(eventos.linhas[2].texto.substr(0, 25), "Tipo 1 Evento 0x40000000\n");
}

}  // namespace
