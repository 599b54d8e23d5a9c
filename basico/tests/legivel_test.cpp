// Text from outside as a terminal is given it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "basico/legivel.h"

namespace {

struct CasoLegivel {
  const char* nome;
  std::string texto;
  std::string utf8;    // as a UTF-8 terminal is given it
  std::string umByte;  // as a Latin-1 one is
};

class LegivelTest : public ::testing::TestWithParam<CasoLegivel> {};

// Every control byte becomes one '?', so a field keeps its width; text stays readable. A
// one-byte terminal takes every byte from 0x80 to 0x9F as C1, even one that ends a UTF-8
// letter (C3 9B is a letter in UTF-8, and CSI after a letter in Latin-1).
TEST_P(LegivelTest, ControlBytesAsQuestionMarksTextAsItIs) {
  const CasoLegivel& c = GetParam();
  for (const auto& [conjunto, esperado] : {std::pair{Conjunto::Utf8, c.utf8}, std::pair{Conjunto::UmByte, c.umByte}}) {
    const std::string saida = TextoLegivel(c.texto, conjunto);
    EXPECT_EQ(saida, esperado) << (conjunto == Conjunto::Utf8 ? "UTF-8" : "one byte");
    EXPECT_EQ(saida.size(), c.texto.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LegivelTest,
    ::testing::Values(
        CasoLegivel{"Ascii", "PDV 0001;x~", "PDV 0001;x~", "PDV 0001;x~"},
        CasoLegivel{"EscSequence", "\x1b[2J\x1b[H", "?[2J?[H", "?[2J?[H"},
        CasoLegivel{"OscTitle", "\x1b]0;x\a", "?]0;x?", "?]0;x?"},
        CasoLegivel{"CrLfTab", "a\rb\nc\td", "a?b?c?d", "a?b?c?d"},
        CasoLegivel{"NulInside", std::string("ab\0cd", 5), "ab?cd", "ab?cd"},
        CasoLegivel{"Del", "x\x7fy", "x?y", "x?y"},
        CasoLegivel{"RawC1Csi", "\x9b" "31m", "?31m", "?31m"},
        CasoLegivel{"Utf8C1Csi", "\xc2\x9b" "31m", "??31m", "\xc2?31m"},
        CasoLegivel{"Utf8C1Last", "\xc2\x9f", "??", "\xc2?"},
        CasoLegivel{"Utf8LetterEndingInCsi", "\xc3\x9b" "2J", "\xc3\x9b" "2J", "\xc3?2J"},
        CasoLegivel{"Utf8Capitals", "A\xc3\x87\xc3\x83O \xc3\x89", "A\xc3\x87\xc3\x83O \xc3\x89", "A\xc3?\xc3?O \xc3?"},
        CasoLegivel{"Utf8Text", "S\xc3\xa3o Jo\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80",
                    "S\xc3\xa3o Jo\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80", "S\xc3\xa3o Jo\xc3\xa3o \xe2?\xac \xf0???"},
        CasoLegivel{"Utf8NoBreakSpace", "a\xc2\xa0" "b", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        CasoLegivel{"Latin1Text", "S\xe3o Jo\xe3o A\xe7\xfa", "S\xe3o Jo\xe3o A\xe7\xfa", "S\xe3o Jo\xe3o A\xe7\xfa"},
        CasoLegivel{"Latin1Capitals", "A\xc7\xc3O \xc9 \xd3", "A\xc7\xc3O \xc9 \xd3", "A\xc7\xc3O \xc9 \xd3"},
        CasoLegivel{"Latin1BeforeC1", "\xe3\x9b", "\xe3?", "\xe3?"},
        CasoLegivel{"CutSequence", "ab\xe2\x82", "ab\xe2?", "ab\xe2?"},
        CasoLegivel{"OverlongEsc", "\xc0\x9b\xe0\x80\x9b", "\xc0?\xe0??", "\xc0?\xe0??"},
        CasoLegivel{"Surrogate", "\xed\xa0\x80", "\xed\xa0?", "\xed\xa0?"},
        CasoLegivel{"Empty", "", "", ""}),
    [](const ::testing::TestParamInfo<CasoLegivel>& i) { return std::string(i.param.nome); });

// The set is the environment's locale as setlocale would take it, LC_ALL first; a locale that
// is not installed leaves the C locale, one byte a character.
TEST(ConjuntoTest, FollowsTheLocaleOfTheEnvironment) {
  const char* antes = std::getenv("LC_ALL");
  const std::string salvo = antes ? antes : "";
  const struct {
    const char* lcAll;
    Conjunto esperado;
  } casos[] = {
      {"C.UTF-8", Conjunto::Utf8},
      {"C", Conjunto::UmByte},
      {"POSIX", Conjunto::UmByte},
      {"xx_XX.ISO-8859-1-nenhum", Conjunto::UmByte},
  };
  for (const auto& c : casos) {
    ::setenv("LC_ALL", c.lcAll, 1);
    EXPECT_EQ(ConjuntoDoAmbiente(), c.esperado) << c.lcAll;
  }
  if (antes) {
    ::setenv("LC_ALL", salvo.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

TEST(CitacaoTest, CutAfterMaxBytesAndLegible) {
  EXPECT_EQ(Citacao("0101", 20), "0101");
  EXPECT_EQ(Citacao(std::string(20, 'x'), 20), std::string(20, 'x'));
  EXPECT_EQ(Citacao(std::string(21, 'x'), 20), std::string(20, 'x') + "...");
  EXPECT_EQ(Citacao("\x1b[2J\x1b[H", 4), "?[2J...");
}

}  // namespace
