#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;

TEST(Nsu, MontaNsuAndLeNsu) {
  struct Caso {
    int slot;
    int dia;
    const char* nsu;
  } casos[] = {{1, 7, "070001"},     {12345, 7, "382345"}, {30000, 7, "940000"},
               {30000, 1, "940000"}, {89999, 31, "999999"}, {29999, 31, "939999"},
               {10000, 31, "620000"}};
  for (const auto& c : casos) {
    char nsu[7];
    ASSERT_EQ(MontaNsu(nsu, c.slot, c.dia), 0);
    EXPECT_STREQ(nsu, c.nsu);
    EXPECT_EQ(LeNsu(c.nsu), c.slot) << c.nsu;
  }
  char nsu[7] = "xxxxxx";
  EXPECT_EQ(MontaNsu(nsu, 90000, 7), 1);
  EXPECT_EQ(MontaNsu(nsu, -1, 7), 1);
  EXPECT_STREQ(nsu, "xxxxxx");
  EXPECT_EQ(LeNsu("310001"), 1);
  for (const char* mau : {"", "12345", "-00001", "+70001", "07000a", " 70001"}) {
    EXPECT_EQ(LeNsu(mau), -1) << mau;
  }
}

TEST_F(LogTest, DataPeloNsuFollowsTheDayCode) {
  Hoje(2024, 3, 5);
  char data[9];
  ASSERT_EQ(DataPeloNsu(data, "400001"), 0);
  EXPECT_STREQ(data, "20240209");
  ASSERT_EQ(DataPeloNsu(data, "030001"), 0);
  EXPECT_STREQ(data, "20240303");
  ASSERT_EQ(DataPeloNsu(data, nullptr), 0);
  EXPECT_STREQ(data, "20240305");
  EXPECT_EQ(DataPeloNsu(data, "950001"), 1);
  Hoje(2024, 1, 2);
  ASSERT_EQ(DataPeloNsu(data, "050001"), 0);
  EXPECT_STREQ(data, "20231205");
}

// A record written just after midnight, read after the clock stepped back 40 s into the day
// before: the caller's MMDD names its file when it agrees with the NSU's day; without one, or
// with one of another day, the NSU alone chooses (the same day of last month: no such file).
TEST_F(LogTest, ReadAfterTheClockSteppedBackFindsTheRecordByItsDate) {
  struct Caso {
    const char* nome;
    int ano;
    unsigned mes, dia;  // the day written; the read comes on the day before
    const char* mmdd;   // given to the read; "" none; "*" the record's own
    int lido;
  } casos[] = {
      {"mesmo_mes", 2024, 12, 20, "*", 0},
      {"virada_de_mes", 2024, 3, 1, "*", 0},
      {"virada_de_ano", 2025, 1, 1, "*", 0},
      {"sem_data", 2024, 12, 20, "", 1},
      {"data_de_outro_dia", 2024, 12, 20, "1219", 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EncerraLog();
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    plat::InstallFakeClock(zorev::testing::LocalNs(c.ano, c.mes, c.dia, 0, 0, 20));
    ASSERT_EQ(Define(), 0);
    RegistroLog r = Novo(c.nome);
    ASSERT_EQ(Anexa(r), 0);
    plat::AdvanceFakeClock(-40'000'000'000LL);

    const char* mmdd = std::string(c.mmdd) == "*" ? r.mmdd : *c.mmdd ? c.mmdd : nullptr;
    RegistroLog lido{};
    EXPECT_EQ(LeLog("00000001", &lido, nullptr, r.nsu, mmdd), c.lido);
    if (c.lido != 0) continue;
    EXPECT_STREQ(lido.identPdv, r.identPdv);
    // The rewrite goes to the same file and is read back from it.
    lido.estado = kEstadoAguardaConfirmacao;
    ASSERT_EQ(RegravaLog("00000001", &lido, nullptr, r.nsu, mmdd), 0);
    RegistroLog relido{};
    ASSERT_EQ(LeLog("00000001", &relido, nullptr, r.nsu, mmdd), 0);
    EXPECT_EQ(relido.estado, kEstadoAguardaConfirmacao);
  }
}

TEST_F(LogTest, CompletaAnoDataComparesMonthsOnly) {
  Hoje(2025, 12, 20);
  char data[9];
  CompletaAnoData(data, "0115", nullptr);
  EXPECT_STREQ(data, "20260115");
  Hoje(2026, 1, 3);
  CompletaAnoData(data, "1231", nullptr);
  EXPECT_STREQ(data, "20251231");
  Hoje(2026, 5, 3);
  CompletaAnoData(data, "0305", nullptr);
  EXPECT_STREQ(data, "20260305");
}

TEST(Nsu, ValidaDataInicio) {
  char ok[16] = "01022024";
  EXPECT_EQ(ValidaDataInicio(ok), 0);
  EXPECT_STREQ(ok, "20240201");
  for (const char* mau : {"2024-02-01", "32012024", "01012001", "", "0102202", "01132024",
                          "a1022024"}) {
    char t[16];
    std::strcpy(t, mau);
    EXPECT_EQ(ValidaDataInicio(t), 1) << mau;
    EXPECT_STREQ(t, mau);
  }
}

TEST(Nsu, CompactaBcd) {
  uint8_t b[3] = {};
  CompactaBcd(b, "070001", 6);
  EXPECT_EQ(b[0], 0x07);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[2], 0x01);
  CompactaBcd(b, "1AF", 3);
  EXPECT_EQ(b[0], 0x1A);
  EXPECT_EQ(b[1], 0xFF);
}

// The rule that tells a scrambled region from a plain one, on the shapes the module writes.
TEST(RegiaoEmbaralhada, PlainShapeDecides) {
  auto regiao = [](const char* pdv, const char* nsu) {
    RegistroLog r{};
    std::snprintf(r.identPdv, sizeof r.identPdv, "%.8s", pdv);
    std::memcpy(r.rotaResposta, "001", 3);
    std::strcpy(r.nsu, nsu);
    r.campo127[0] = '4';
    return r;
  };
  for (const char* pdv : {"caixa001", "jota0001", "CAIXA001", "12345678", "9", "a"}) {
    RegistroLog plano = regiao(pdv, "070001");
    auto* b = reinterpret_cast<uint8_t*>(&plano);
    EXPECT_FALSE(RegiaoGravadaEmbaralhada(b, kTamRegiaoEmbaralhada)) << pdv;
    RegistroLog gravado = plano;
    auto* g = reinterpret_cast<uint8_t*>(&gravado);
    KS_ScrambleDigits(g, kTamRegiaoEmbaralhada);
    const bool digito = pdv[0] >= '0' && pdv[0] <= '9';
    EXPECT_EQ(RegiaoGravadaEmbaralhada(g, kTamRegiaoEmbaralhada), digito) << pdv;
    DesembaralhaRegiaoGravada(g, kTamRegiaoEmbaralhada);
    EXPECT_EQ(std::memcmp(g, b, sizeof plano), 0) << pdv;
  }
}

// Over many digit-led ids and every day code, no scrambled region looks plain.
TEST(RegiaoEmbaralhada, ScrambledRegionsNeverLookPlain) {
  for (int id = 0; id < 2000; ++id) {
    for (int slot = 1; slot < 90000; slot += 997) {
      char pdv[9];
      std::snprintf(pdv, sizeof pdv, "%08d", id * 4999 % 100000000);
      char nsu[7];
      ASSERT_EQ(MontaNsu(nsu, slot, id % 31 + 1), 0);
      RegistroLog r{};
      std::memcpy(r.identPdv, pdv, 8);
      std::memcpy(r.rotaResposta, "001", 3);
      std::memcpy(r.nsu, nsu, 7);
      auto* b = reinterpret_cast<uint8_t*>(&r);
      KS_ScrambleDigits(b, kTamRegiaoEmbaralhada);
      ASSERT_TRUE(RegiaoGravadaEmbaralhada(b, kTamRegiaoEmbaralhada)) << pdv << " " << nsu;
    }
  }
}

}  // namespace
