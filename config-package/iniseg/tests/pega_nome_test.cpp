// Lib::PegaNome_REDES_IFS over a ".\ComunicCnf.bin" made by kvmem's own KvMem.
#include "config-package/iniseg/pega_nome.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config-package/iniseg/tests/fixture.h"

namespace iniseg::teste {
namespace {

// Builds ComunicCnf.bin with the library's own KvMem, so the table under test is scrambled exactly
// as production files are.
class PegaNomeTest : public IniSegTest {
 protected:
  // Scrambles the plain table into ComunicCnf.bin in the current folder.
  void CriaTabela(const std::string& plano) {
    drive_.WriteFile("/fonte/ComunicCnf.ini", plano);
    kvmem::teste::Biblioteca kvmem;
    ASSERT_TRUE(kvmem.carregada());
    // KvMem writes "<base name>.bin" into the current folder and returns 1, so the scrambled file
    // lands at "/ComunicCnf.bin" whatever folder the plain source sits in.
    ASSERT_EQ(kvmem.KvMem("/fonte/ComunicCnf.ini", kChave), 1);
    ASSERT_TRUE(drive_.Exists("/ComunicCnf.bin"));
  }
};

// 007 under REDES lies above MaximoRedes=6 and 003 under IFS above MaximoIFS=2. Entry 002 is UTF-8
// text and 004 single-byte Latin-1, so both encodings reach the name cleaning.
const std::string kComunicCnf =
    "[GERAL]\r\n"
    "MaximoRedes=6\r\n"
    "MaximoIFS=2\r\n"
    "[REDES]\r\n"
    "001=Rede_Um\r\n"
    "002=  Rede  A\xC3\xA7\xC3\xA3o / Ltda.\r\n"
    "003=#\r\n"
    "004=Informa\xE7\xE3o-Sul:\r\n"
    "007=Alem do maximo\r\n"
    "[IFS]\r\n"
    "001=Banco_Central\r\n"
    "003=Alem do maximo\r\n";

struct CasoNome {
  int codigo;
  bool ifs;
  const char* esperado;
};

// Gives each parameter a readable name in gtest output, e.g. "REDES 2 -> [RedeAcaoLtda]".
void PrintTo(const CasoNome& c, std::ostream* os) {
  *os << (c.ifs ? "IFS " : "REDES ") << c.codigo << " -> [" << c.esperado << "]";
}

class PegaNomeCasoTest : public PegaNomeTest, public ::testing::WithParamInterface<CasoNome> {};

TEST_P(PegaNomeCasoTest, Nome) {
  CriaTabela(kComunicCnf);
  const CasoNome& c = GetParam();
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(c.codigo, c.ifs), c.esperado);
  // Reading a well-formed table must show no message to the user and leave no plain copy in the
  // temporary folder.
  EXPECT_TRUE(mensagens_.mostradas.empty());
  EXPECT_EQ(RestosNaTemp(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, PegaNomeCasoTest,
    ::testing::Values(CasoNome{1, false, "RedeUm"},
                      CasoNome{2, false, "RedeAcaoLtda"},       // blanks, accents, formatting
                      CasoNome{4, false, "InformacaoSul"},      // a Latin-1 table
                      CasoNome{3, false, ""},                   // "#": not found
                      CasoNome{5, false, ""},                   // no entry
                      CasoNome{7, false, ""},                   // above MaximoRedes
                      CasoNome{1, true, "BancoCentral"},
                      CasoNome{3, true, ""},                    // above MaximoIFS
                      CasoNome{-1, false, ""}));

// CriaTabela is not called here, so no ComunicCnf.bin exists.
TEST_F(PegaNomeTest, AMissingTableGivesEmptyTextWithoutAMessage) {
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(1, false), "");
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(1, true), "");
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(PegaNomeTest, AMaximumThatIsNoNumberReadsNothing) {
  CriaTabela("[GERAL]\r\nMaximoRedes=muitas\r\n[REDES]\r\n001=Rede_Um\r\n");
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(1, false), "");
}

// The file is scrambled with a key other than kChave, so unscrambling yields unreadable bytes and
// no entry can be found.
TEST_F(PegaNomeTest, ATableWithAnotherKeyReadsNothing) {
  drive_.WriteFile("/ComunicCnf.bin", kvmem::teste::Embaralha(kComunicCnf, "00000000"));
  EXPECT_EQ(Lib::PegaNome_REDES_IFS(1, false), "");
}

}  // namespace
}  // namespace iniseg::teste
