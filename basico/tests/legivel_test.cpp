// Text from outside as a terminal is given it.
#include <gtest/gtest.h>

#include <string>

#include "basico/legivel.h"

namespace {

struct CasoLegivel {
  const char* nome;
  std::string texto;
  std::string esperado;
};

class LegivelTest : public ::testing::TestWithParam<CasoLegivel> {};

// Every control byte becomes one '?', so a field keeps its width; text stays readable.
TEST_P(LegivelTest, ControlBytesAsQuestionMarksTextAsItIs) {
  const CasoLegivel& c = GetParam();
  const std::string saida = TextoLegivel(c.texto);
  EXPECT_EQ(saida, c.esperado);
  EXPECT_EQ(saida.size(), c.texto.size());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LegivelTest,
    ::testing::Values(
        CasoLegivel{"Ascii", "PDV 0001;x~", "PDV 0001;x~"},
        CasoLegivel{"EscSequence", "\x1b[2J\x1b[H", "?[2J?[H"},
        CasoLegivel{"OscTitle", "\x1b]0;x\a", "?]0;x?"},
        CasoLegivel{"CrLfTab", "a\rb\nc\td", "a?b?c?d"},
        CasoLegivel{"NulInside", std::string("ab\0cd", 5), "ab?cd"},
        CasoLegivel{"Del", "x\x7fy", "x?y"},
        CasoLegivel{"RawC1Csi", "\x9b" "31m", "?31m"},
        CasoLegivel{"Utf8C1Csi", "\xc2\x9b" "31m", "??31m"},
        CasoLegivel{"Utf8C1Last", "\xc2\x9f", "??"},
        CasoLegivel{"Utf8Text", "S\xc3\xa3o Jo\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80", "S\xc3\xa3o Jo\xc3\xa3o \xe2\x82\xac \xf0\x9f\x98\x80"},
        CasoLegivel{"Utf8NoBreakSpace", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        CasoLegivel{"Latin1Text", "S\xe3o Jo\xe3o A\xe7\xfa", "S\xe3o Jo\xe3o A\xe7\xfa"},
        CasoLegivel{"Latin1BeforeC1", "\xe3\x9b", "\xe3?"},
        CasoLegivel{"CutSequence", "ab\xe2\x82", "ab\xe2?"},
        CasoLegivel{"OverlongEsc", "\xc0\x9b\xe0\x80\x9b", "\xc0?\xe0??"},
        CasoLegivel{"Surrogate", "\xed\xa0\x80", "\xed\xa0?"},
        CasoLegivel{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<CasoLegivel>& i) { return std::string(i.param.nome); });

TEST(CitacaoTest, CutAfterMaxBytesAndLegible) {
  EXPECT_EQ(Citacao("0101", 20), "0101");
  EXPECT_EQ(Citacao(std::string(20, 'x'), 20), std::string(20, 'x'));
  EXPECT_EQ(Citacao(std::string(21, 'x'), 20), std::string(20, 'x') + "...");
  EXPECT_EQ(Citacao("\x1b[2J\x1b[H", 4), "?[2J...");
}

}  // namespace
