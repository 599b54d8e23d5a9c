/*
 * Tests for the pure functions that turn a transaction log record into report text: the state and
 * type texts, the "done" predicates and the report filter, amount formatting and exact
 * decimal-string addition, field extraction, and the undoing of the scrambling applied to stored
 * records. Totals are accumulated over a mixed day and checked both as numbers and as report
 * lines. A last fixture test searches a directory tree for log files by pattern, on a real drive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "basico/crypto.h"
#include "report-tool/core/decodificacao.h"
#include "report-tool/core/listagem.h"
#include "tests/support/drive_fixture.h"

namespace {

using namespace rkap;

// Builds a record with a fixed letter-led PDV id, so nothing is scrambled, and the given state and
// type. At most 3 response bytes and at most the amount field's width are copied, so a full-width
// amount has no terminator.
RegistroLog Com(uint8_t estado, uint8_t tipo, const char* resposta, const char* valor = "") {
  RegistroLog r{};
  std::strcpy(r.identPdv, "PDV00001");
  r.estado = estado;
  r.tipo = tipo;
  std::memcpy(r.codResposta, resposta, std::min<size_t>(std::strlen(resposta), 3));
  std::memcpy(r.valor, valor, std::min(std::strlen(valor), sizeof r.valor));
  return r;
}

// State 4 depends on the response code: exactly "00" is EFETUADA and "12" is INVÁLIDA, while any
// other code is NEGADA, including "000" and "00 ", so the third byte must be zero. Any state not
// listed, such as 0, 3 or 200, is INDEFINIDA.
TEST(MontaEstadoTransacao, GivesTheTextOfEveryState) {
  const struct {
    int estado;
    const char* resposta;
    const char* texto;
  } casos[] = {
      {4, "12", "INVÁLIDA"},  {4, "00", "EFETUADA"},  {4, "000", "NEGADA"},   {4, "00 ", "NEGADA"},
      {4, "05", "NEGADA"},    {1, "", "PENDHOST"},    {2, "00", "PENDENTE"},  {5, "", "CANC.TIM"},
      {6, "00", "CANC.PDV"},  {7, "", "CANCHOST"},    {8, "", "CANCLOJA"},    {9, "", "CANCCONEX"},
      {132, "00", "EFET.LOC"}, {134, "00", "CANC.LOC"}, {135, "00", "CANC.TRN"}, {136, "", "CANCAUTO"},
      {0, "00", "INDEFINIDA"}, {3, "00", "INDEFINIDA"}, {200, "00", "INDEFINIDA"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(MontaEstadoTransacao(Com(static_cast<uint8_t>(c.estado), 2, c.resposta)), c.texto)
        << c.estado << " '" << c.resposta << "'";
  }
}

// Types 1 to 4 have their own code and title, and every other type gets "TRN NOVA"; the title
// keeps its trailing space.
TEST(MontaCodTransacao, NamesTheFourTypesAndCallsAnyOtherNew) {
  const struct {
    int tipo;
    const char* codigo;
    const char* titulo;
  } casos[] = {
      {1, "CADSCONS", "Cadastro de Consumidor"}, {2, "ACUMPTOS", "Acúmulo de Pontos"},
      {3, "ESTNPTOS", "Estorno de Pontos"},      {4, "RESGPTOS", "Resgate de Pontos"},
      {0, "TRN NOVA", "Nova Transação "},        {21, "TRN NOVA", "Nova Transação "},
  };
  for (const auto& c : casos) {
    const RegistroLog r = Com(4, static_cast<uint8_t>(c.tipo), "00");
    EXPECT_EQ(MontaCodTransacao(r), c.codigo) << c.tipo;
    EXPECT_EQ(MontaTituloTransacao(r), c.titulo) << c.tipo;
  }
}

// Efetuado(r, tipo) holds only when the record's type equals tipo, its state is 4, 132 or 135, and
// the response is exactly "00"; state 134, state 6 and pending state 2 are never done.
TEST(Efetuado, NeedsTheTypeAFinalOrLocalStateAndExactly00) {
  const struct {
    int estado;
    int tipo;
    const char* resposta;
    bool efetuado;
  } casos[] = {
      {4, 2, "00", true},   {132, 2, "00", true}, {135, 2, "00", true}, {134, 2, "00", false},
      {2, 2, "00", false},  {4, 2, "000", false}, {4, 2, "05", false},  {4, 3, "00", false},
      {6, 2, "00", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Efetuado(Com(static_cast<uint8_t>(c.estado), static_cast<uint8_t>(c.tipo), c.resposta), 2), c.efetuado)
        << c.estado << "/" << c.tipo << "/" << c.resposta;
  }
  EXPECT_TRUE(EfetuadoCadConsumidor(Com(4, 1, "00")));
  EXPECT_TRUE(EfetuadoEstornoPtos(Com(4, 3, "00")));
  EXPECT_TRUE(EfetuadoResgatePtos(Com(132, 4, "00")));
  // The record has type 4, so it is not an accumulation even though it is done.
  EXPECT_FALSE(EfetuadoAcumPtos(Com(4, 4, "00")));
}

// kRelatorioTodas passes even a refused record, while a per-type kind also requires the record to
// be done. The pending kind passes state 2, and an unknown kind such as 7 passes nothing.
TEST(FiltraTipoRelatorio, KindsPassTheirRecords) {
  const RegistroLog acumulo = Com(4, 2, "00");
  const RegistroLog pendente = Com(2, 2, "00");
  const RegistroLog negado = Com(4, 2, "05");
  EXPECT_TRUE(FiltraTipoRelatorio(negado, kRelatorioTodas));
  EXPECT_TRUE(FiltraTipoRelatorio(acumulo, kRelatorioAcumPtos));
  EXPECT_FALSE(FiltraTipoRelatorio(acumulo, kRelatorioEstornoPtos));
  EXPECT_FALSE(FiltraTipoRelatorio(negado, kRelatorioAcumPtos));
  EXPECT_TRUE(FiltraTipoRelatorio(pendente, kRelatorioPendencias));
  EXPECT_FALSE(FiltraTipoRelatorio(acumulo, kRelatorioPendencias));
  EXPECT_FALSE(FiltraTipoRelatorio(acumulo, 7));
}

// The digits are cents with leading zeros dropped, so "123456" gives "1.234,56", and all zeros or
// an empty string give "". An already formatted value comes back unchanged, and 21 digits still
// format, so no fixed-width integer limits the length.
TEST(FormataValor, WritesCentsWithThousandsGroups) {
  const struct {
    const char* digitos;
    const char* texto;
  } casos[] = {
      {"5", "0,05"},       {"42", "0,42"},          {"100", "1,00"},       {"12345", "123,45"},
      {"123456", "1.234,56"}, {"7654321", "76.543,21"}, {"0000000000000", ""}, {"", ""},
      {"0000000001500", "15,00"}, {"1.500,00", "1.500,00"}, {"9999999999999", "99.999.999.999,99"},
      {"100000000000000000000", "1.000.000.000.000.000.000,00"},
  };
  for (const auto& c : casos) EXPECT_EQ(FormataValor(c.digitos), c.texto) << c.digitos;
}

TEST(Campos, TakeTheirWidthsAndShowWhatTheRecordHolds) {
  RegistroLog r = Com(4, 2, "00", "0000000001500");
  std::strcpy(r.identPdv, "ABC");
  std::strcpy(r.hora, "093007");
  std::strcpy(r.nsu, "050001");
  std::strcpy(r.empresa, "EMPR0001");
  const CamposRegistro c = DecodificaRegistroLog(r);
  EXPECT_EQ(c.IdentPdv, "ABC");
  // The adjusted id is padded with blanks to 8 characters; the hour's six digits gain colons.
  EXPECT_EQ(c.IdentPdvAjustado, "ABC     ");
  EXPECT_EQ(c.Nsu, "050001");
  // A response of "00" is shown empty, while "05" below comes back as is.
  EXPECT_EQ(c.CodResposta, "");
  EXPECT_EQ(c.Hora, "09:30:07");
  EXPECT_EQ(c.Valor, "15,00");
  EXPECT_EQ(c.CodEmpresa, "EMPR0001");
  EXPECT_EQ(c.TextoEstado, "EFETUADA");

  std::memcpy(r.codResposta, "05", 2);
  EXPECT_EQ(ExtraiCodResposta(r), "05");
  // A field without its terminator stops at its width; control bytes and bytes outside ASCII
  // cannot break a line or the UTF-8 of the grid.
  std::memset(r.identPdv, 'X', sizeof r.identPdv + sizeof r.rotaResposta);
  // The fill also covers the field that follows the id, yet extraction stops at the id's own
  // width.
  EXPECT_EQ(ExtraiIdentPdv(r), "XXXXXXXXX");
  std::memcpy(r.empresa, "A\nB\xe9\x85", 6);
  // A newline and a byte in the control range become '?', and a Latin-1 letter becomes its
  // two-byte UTF-8 form.
  EXPECT_EQ(ExtraiCodEmpresa(r), "A?B\xc3\xa9?");
}

// A record whose PDV id begins with a digit is restored byte for byte after scrambling. Ids that
// start with anything else, even the one-letter "j", are left exactly as read.
TEST(DesembaralhaRegistroLido, UndoesTheModulesScramblingAndLeavesPlainRegionsAlone) {
  RegistroLog claro{};
  std::strcpy(claro.identPdv, "12345678");
  std::memcpy(claro.rotaResposta, "007", 3);
  std::strcpy(claro.nsu, "050001");
  RegistroLog gravado = claro;
  KS_ScrambleDigits(&gravado, kTamRegiaoEmbaralhada);
  ASSERT_NE(std::memcmp(&gravado, &claro, kTamRegiaoEmbaralhada), 0);
  DesembaralhaRegistroLido(gravado);
  EXPECT_EQ(std::memcmp(&gravado, &claro, sizeof claro), 0);
  EXPECT_EQ(ExtraiIdentPdv(gravado), "12345678");
  EXPECT_EQ(ExtraiNsu(gravado), "050001");

  for (const char* pdv : {"caixa001", "PDV00001", "j"}) {
    RegistroLog r{};
    std::strcpy(r.identPdv, pdv);
    std::strcpy(r.nsu, "050002");
    const RegistroLog antes = r;
    DesembaralhaRegistroLido(r);
    EXPECT_EQ(std::memcmp(&r, &antes, sizeof r), 0) << pdv;
  }
}

// Addition is done on digit strings, so it stays exact past 2^53, where a double would round. An
// operand that is not all digits (empty, containing a letter, a sign or a blank) is ignored, and
// the result carries no leading zeros.
TEST(SomaValor, AddsDigitStringsExactly) {
  EXPECT_EQ(SomaValor("9007199254740993", "1"), "9007199254740994");  // 2^53 + 1 + 1
  EXPECT_EQ(SomaValor("0", "0000000001500"), "1500");
  EXPECT_EQ(SomaValor("1500", ""), "1500");
  EXPECT_EQ(SomaValor("1500", "15a0"), "1500");
  EXPECT_EQ(SomaValor("1500", "-100"), "1500");
  EXPECT_EQ(SomaValor("1500", " 100"), "1500");
  std::string total = "0";
  // 1000 × 9999999999999 gives 9999999999999000, which formats with five thousands groups.
  for (int i = 0; i < 1000; ++i) total = SomaValor(total, "9999999999999");
  EXPECT_EQ(total, "9999999999999000");
  EXPECT_EQ(FormataValor(total), "99.999.999.999.990,00");
}

// Nine records of one day. The general total counts all nine and sums
// 0+1500+2550+1500+700+999+300+120 = 7669, skipping "12x4". Accumulation counts the two done
// type-2 records but adds only 1500.
TEST(AcumulaTotais, KindsOneAndNineOverAMixedDay) {
  const RegistroLog dia[] = {
      Com(4, 1, "00", "0"),     Com(4, 2, "00", "1500"),   Com(2, 2, "00", "2550"),
      Com(4, 3, "00", "1500"),  Com(132, 4, "00", "700"),  Com(4, 2, "05", "999"),
      Com(134, 3, "00", "300"), Com(6, 2, "00", "120"),    Com(4, 2, "00", "12x4"),
  };
  Totais t1, t9;
  for (const RegistroLog& r : dia) {
    AcumulaTotais(t1, r, kRelatorioTodas);
    // Kind 9 receives only what the pending filter passes, here the single state-2 record.
    if (FiltraTipoRelatorio(r, kRelatorioPendencias)) AcumulaTotais(t9, r, kRelatorioPendencias);
  }
  EXPECT_EQ(t1.TotalGeral.quantidade, 9);
  EXPECT_EQ(t1.TotalGeral.valor, "7669");  // the malformed amount is counted, not added
  EXPECT_EQ(t1.TotalCadConsumidor.quantidade, 1);
  EXPECT_EQ(t1.TotalCadConsumidor.valor, "0");
  EXPECT_EQ(t1.TotalAcumPtos.quantidade, 2);
  EXPECT_EQ(t1.TotalAcumPtos.valor, "1500");
  EXPECT_EQ(t1.TotalEstornoPtos.quantidade, 1);
  EXPECT_EQ(t1.TotalResgatePtos.valor, "700");
  EXPECT_EQ(t1.TotalPendente.quantidade, 1);
  EXPECT_EQ(t1.TotalPendente.valor, "2550");

  EXPECT_EQ(t9.TotalGeral.quantidade, 1);
  EXPECT_EQ(t9.TotalPendente.valor, "2550");
  EXPECT_EQ(t9.TotalAcumPtos.quantidade, 0);

  // The "Todas" line has a count but no amount, and amounts in cents are shown through
  // FormataValor, so 2550 becomes 25,50.
  EXPECT_EQ(TextoTotais(t1, kRelatorioTodas),
            (std::vector<std::string>{
                "                            Quantidades         Valores",
                "  Todas                          9",
                "  Cadastro de Consumidor         1                 0,00",
                "  Acúmulo de Pontos              2                15,00",
                "  Estorno de Pontos              1                15,00",
                "  Resgate de Pontos              1                 7,00",
                "  Pendentes                      1                25,50",
            }));
  // The pending kind prints the header and only its own line.
  EXPECT_EQ(TextoTotais(t9, kRelatorioPendencias),
            (std::vector<std::string>{"                            Quantidades         Valores",
                                      "  Pendentes                      1                25,50"}));
  Totais t3;
  AcumulaTotais(t3, dia[1], kRelatorioAcumPtos);
  EXPECT_EQ(TextoTotais(t3, kRelatorioAcumPtos).back(), "  Acúmulo de Pontos              1                15,00");

  // Zeroing resets both the values to "0" and the counts to 0.
  ZeraTotais(t1);
  EXPECT_EQ(t1.TotalGeral.valor, "0");
  EXPECT_EQ(t1.TotalPendente.quantidade, 0);
}

// "DD/MM" becomes MMDD, and a date with a year becomes YYYYMMDD.
TEST(MontaChaveData, PutsMonthBeforeDay) {
  EXPECT_EQ(MontaChaveData("05/03"), "0305");
  EXPECT_EQ(MontaChaveData("31/12"), "1231");
  EXPECT_EQ(MontaChaveData("31/12/2025"), "20251231");
}

class ProcuraArquivosTest : public zorev::testing::DriveTest {};

// Matching ignores case in both the folder and the file name, and the results keep the spelling of
// the pattern's path ("Empresas"). With recursion, subfolders at any depth are searched, while a
// non-matching name, the FIFO and everything behind the symlink back up the tree are skipped, so
// the search cannot loop.
TEST_F(ProcuraArquivosTest, FindsFilesCaseBlindToAnyDepthWithoutFollowingFolderLinks) {
  namespace fs = std::filesystem;
  drive_.WriteFile("/zorev/log/empresas/EMPR0001/LOG_0305.kap", "x");
  drive_.WriteFile("/zorev/log/empresas/EMPR0001/antigo/log_0101.kap", "x");
  drive_.WriteFile("/zorev/log/empresas/EMPR0002/LOG_0305.KAP", "x");
  drive_.WriteFile("/zorev/log/empresas/EMPR0002/notas.txt", "x");
  drive_.WriteFile("/zorev/log/empresas/log_0228.kap", "x");
  // A link back up the tree and a FIFO with a matching name.
  fs::create_directory_symlink(drive_.Real("/zorev/log/empresas"), drive_.Real("/zorev/log/empresas/EMPR0001/volta"));
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/log/empresas/EMPR0002/log_0306.kap").c_str(), 0600), 0);

  std::vector<std::string> lista;
  ProcuraArquivos("/zorev/log/Empresas/log*.kap", true, lista);
  std::sort(lista.begin(), lista.end());
  EXPECT_EQ(lista, (std::vector<std::string>{
                       "/zorev/log/Empresas/EMPR0001/LOG_0305.kap",
                       "/zorev/log/Empresas/EMPR0001/antigo/log_0101.kap",
                       "/zorev/log/Empresas/EMPR0002/LOG_0305.KAP",
                       "/zorev/log/Empresas/log_0228.kap",
                   }));

  lista.clear();
  // Without recursion only the pattern's own folder is searched.
  ProcuraArquivos("/zorev/log/Empresas/log*.kap", false, lista);
  EXPECT_EQ(lista, std::vector<std::string>{"/zorev/log/Empresas/log_0228.kap"});
  lista.clear();
  // A folder that does not exist gives an empty list, not an error.
  ProcuraArquivos("/zorev/nada/log*.kap", true, lista);
  EXPECT_TRUE(lista.empty());
}

}  // namespace
