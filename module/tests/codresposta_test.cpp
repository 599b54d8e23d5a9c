/*
 * Checks the response-code tables: CarregaCodigosResposta(208) reads the switch in zorevcfg.ini
 * and, when it is on, the [TabRetorno.Zor] and [TabRetorno.208] sections of CodigosResposta.ini.
 * ObtemTextoCodigoResposta then writes the text for a code and type over a field, or the code
 * itself when no table gives one. Each key's value lists codes ended by ';', split by
 * SeparaCodigosResposta.
 */
#include "module/codresposta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/drive_fixture.h"

namespace {

// Keys are texts and values are codes each closed by ';'; "Default" makes Outro the text of codes
// with no entry, a text over 10 characters is cut, and [TabRetorno.209] is not read when loading
// 208.
constexpr char kCodigosPadrao[] =
    "[TabRetorno.Zor]\r\n"
    "Negada=05;51;\r\n"
    "Falha=TM;S0\r\n"  // S0 lacks its ';'
    "Aprovada=;00;\r\n"
    "Outro=Default;\r\n"
    "TextoLongoDemais=AB;\r\n"
    "Vazio=\r\n"
    "\r\n"
    "[TabRetorno.208]\r\n"
    "RedeNeg=05;\r\n"
    "[TabRetorno.209]\r\n"
    "OutraRede=51;\r\n";

class CodigosRespostaTest : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    // Leave the process with the feature off (the tables are process-wide).
    drive_.WriteFile("/zorev/config/zorevcfg.ini", "");
    CarregaCodigosResposta(208);
    DriveTest::TearDown();
  }

  void Carrega(const char* habilita, const std::string& codigos) {
    drive_.WriteFile("/zorev/config/zorevcfg.ini",
                     std::string("[Geral]\r\nHabilitaTratamentoCodigoResposta=") + habilita + "\r\n");
    std::filesystem::remove(drive_.Real("/zorev/config/CodigosResposta.ini"));
    if (!codigos.empty()) drive_.WriteFile("/zorev/config/CodigosResposta.ini", codigos);
    CarregaCodigosResposta(208);
  }

  // What the lookup writes over a field of '#': exactly the text, no terminator.
  static std::string Texto(char tipo, const char* codigo) {
    // All 24 bytes are kept, so a terminator or any byte written past the text would show.
    char campo[24];
    std::memset(campo, '#', sizeof campo);
    ObtemTextoCodigoResposta(tipo, codigo, campo);
    return std::string(campo, sizeof campo);
  }
  static std::string Esperado(const std::string& texto) { return texto + std::string(24 - texto.size(), '#'); }
};

TEST_F(CodigosRespostaTest, CodesTakeTheirConfiguredTexts) {
  // Type '1' looks in [TabRetorno.Zor], types '2' and '9' in [TabRetorno.208]; "05;" is no code
  // and takes Default, and "51" under '2' comes back as itself since that section has neither it
  // nor Default.
  Carrega("1", kCodigosPadrao);
  const struct {
    char tipo;
    const char* codigo;
    const char* texto;
  } casos[] = {
      {'1', "05", "Negada"},    {'1', "51", "Negada"},     {'1', "TM", "Falha"},
      {'1', "00", "Aprovada"},  {'1', "AB", "TextoLongo"},  // texts keep 10 characters
      {'1', "S0", "Outro"},     // no entry of its own: the "Default" entry
      {'1', "05;", "Outro"},    {'2', "05", "RedeNeg"},    {'2', "51", "51"},  // no Default there
      {'9', "05", "RedeNeg"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(1, c.tipo) + " " + c.codigo);
    EXPECT_EQ(Texto(c.tipo, c.codigo), Esperado(c.texto));
  }
}

TEST_F(CodigosRespostaTest, WithoutTheFeatureACodeIsItsOwnText) {
  const struct {
    const char* nome;
    const char* habilita;
    std::string codigos;
  } casos[] = {
      {"switch at 0", "0", kCodigosPadrao},
      {"switch not a number", "x", kCodigosPadrao},
      {"no file", "1", ""},
      {"empty sections", "1", "[TabRetorno.Zor]\r\n[TabRetorno.208]\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Carrega(c.habilita, c.codigos);
    EXPECT_EQ(Texto('1', "05"), Esperado("05"));
    EXPECT_EQ(Texto('2', "S5"), Esperado("S5"));
  }
  // Reloading with the switch on after a load with it off.
  Carrega("1", kCodigosPadrao);
  EXPECT_EQ(Texto('1', "05"), Esperado("Negada"));
}

TEST_F(CodigosRespostaTest, SeparaCodigosRespostaStopsAtTheLastSemicolonAndTheRoom) {
  const struct {
    const char* valor;
    int livres;
    std::vector<std::string> codigos;
  } casos[] = {
      {"05;51;", 10, {"05", "51"}},
      {";05;51;", 10, {"05", "51"}},
      {"TM;S0", 10, {"TM"}},
      {"S0", 10, {}},
      {"", 10, {}},
      {"01;02;03;04;05;", 3, {"01", "02", "03"}},
      {"0123456789ABC;", 10, {"0123456789"}},  // codes keep 10 characters
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    // Eleven entries filled with 0x55 let the check after the loop see that nothing was written
    // past the entries returned.
    EntradaCodigoResposta tabela[11];
    std::memset(tabela, 0x55, sizeof tabela);
    char valor[64];
    std::strcpy(valor, c.valor);
    // Empty pieces are skipped, a last piece without ';' is dropped, at most livres entries are
    // made and each code keeps 10 characters; every entry's text is the key passed.
    ASSERT_EQ(SeparaCodigosResposta(valor, tabela, c.livres, "Chave"), static_cast<int>(c.codigos.size()));
    for (size_t i = 0; i < c.codigos.size(); ++i) {
      EXPECT_STREQ(tabela[i].codigo, c.codigos[i].c_str());
      EXPECT_STREQ(tabela[i].texto, "Chave");
    }
    EXPECT_EQ(tabela[c.codigos.size()].codigo[0], 0x55);  // nothing beyond the entries made
  }
}

TEST_F(CodigosRespostaTest, ATableKeepsItsFirst500Entries) {
  std::string valor;
  for (int i = 1; i <= 600; ++i) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "%03d;", i);
    valor += codigo;
  }
  // Past 500 codes the table takes no more, so "501" and the later key's "XX" are left as their
  // own texts.
  Carrega("1", "[TabRetorno.Zor]\r\nMuitos=" + valor + "\r\nDepois=XX;\r\n");
  EXPECT_EQ(Texto('1', "001"), Esperado("Muitos"));
  EXPECT_EQ(Texto('1', "500"), Esperado("Muitos"));
  EXPECT_EQ(Texto('1', "501"), Esperado("501"));
  EXPECT_EQ(Texto('1', "XX"), Esperado("XX"));
}

}  // namespace
