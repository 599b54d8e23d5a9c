/*
 * Table-driven checks of the two pure rules behind the transaction form. FormaData turns typed
 * date text into an error code plus a "dd/mm/yyyy" string. Habilita maps the four ticked boxes to
 * which installment and date fields are enabled.
 */
#include <gtest/gtest.h>

#include "config-package/bins/regras_trans_hab.h"

namespace {

using namespace CfgTransHab;

// Each row gives the input, the expected error and the formatted date; a failed date always comes
// back with an empty string. Separators and spaces are dropped before the length check, so "
// 01.03-2024 " counts as eight digits. A letter in the day makes the day invalid rather than the
// length.
TEST(TransHabFormaData, ChecksLengthMonthAndDay) {
  struct Caso {
    const char* texto;
    ErroData erro;
    const char* data;
  } casos[] = {
      {"29022024", ErroData::Nenhum, "29/02/2024"},
      {"29022023", ErroData::DiaInvalido, ""},
      {"28022023", ErroData::Nenhum, "28/02/2023"},
      {"29021900", ErroData::Nenhum, "29/02/1900"},  // every fourth year, 1900 included
      {"31042024", ErroData::DiaInvalido, ""},
      {"30042024", ErroData::Nenhum, "30/04/2024"},
      {"31122024", ErroData::Nenhum, "31/12/2024"},
      {"32012024", ErroData::DiaInvalido, ""},
      {"00012024", ErroData::DiaInvalido, ""},
      {"01132024", ErroData::MesInvalido, ""},
      {"01002024", ErroData::MesInvalido, ""},
      {"0102202", ErroData::TamanhoInvalido, ""},
      {"010220245", ErroData::TamanhoInvalido, ""},
      {"", ErroData::Vazia, ""},
      {"  ", ErroData::Vazia, ""},
      {"29/02/2024", ErroData::Nenhum, "29/02/2024"},  // format characters are dropped
      {" 01.03-2024 ", ErroData::Nenhum, "01/03/2024"},
      {"a1032024", ErroData::DiaInvalido, ""},
  };
  for (const auto& c : casos) {
    const ResultadoData r = FormaData(c.texto);
    // The input text is streamed into the failure message so the failing row can be told apart.
    EXPECT_EQ(r.erro, c.erro) << c.texto;
    EXPECT_EQ(r.data, c.data) << c.texto;
  }
}

// The first two boxes each enable the credit installments on their own or together, the third
// enables the agreement installments, and the fourth enables the dates.
TEST(TransHabHabilita, EachFieldFollowsItsBoxes) {
  struct Caso {
    Escolhas e;
    bool parcelasC, parcelasCon, datas;
  } casos[] = {
      {{false, false, false, false}, false, false, false},
      {{true, false, false, false}, true, false, false},
      {{false, true, false, false}, true, false, false},
      {{true, true, false, false}, true, false, false},
      {{false, false, true, false}, false, true, false},
      {{false, false, false, true}, false, false, true},
      {{true, true, true, true}, true, true, true},
  };
  for (const auto& c : casos) {
    const Habilitacao h = Habilita(c.e);
    EXPECT_EQ(h.parcelasC, c.parcelasC);
    EXPECT_EQ(h.parcelasCon, c.parcelasCon);
    EXPECT_EQ(h.datas, c.datas);
  }
}

}  // namespace
