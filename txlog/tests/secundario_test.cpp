// The secondary ("EXT_") file beside each day's file: naming and creation, the link field,
// append, read and rewrite of secondary records, searches and the mirror of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "txlog/espelho.h"
#include "txlog/tests/log_fixture.h"

namespace {

using txlogtest::LogTest;

// A secondary record of 64 bytes: a leading region that is stored scrambled when it begins
// with a digit, then data.
struct Complemento {
  char tag[20];
  char dados[40];
  uint8_t resto[4];
};
static_assert(sizeof(Complemento) == 64);

constexpr int kLigacao = 402;        // the link field: the last 4 bytes of the module's record
constexpr size_t kMarca = 401;       // 'S' in this byte: the main record has a secondary one
constexpr size_t kTamEspelhoCompleto = sizeof(CabecalhoEspelho) + kTamRegistroLog + sizeof(Complemento);

int TemComplemento(const void* principal) { return static_cast<const uint8_t*>(principal)[kMarca] == 'S'; }

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

uint32_t Ligacao(const RegistroLog& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r) + kLigacao;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PoeLigacao(RegistroLog& r, uint32_t v) {
  auto* p = reinterpret_cast<uint8_t*>(&r) + kLigacao;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class SecundarioTest : public LogTest {
 protected:
  void SetUp() override { EncerraEspelho(); }
  void TearDown() override {
    EncerraEspelho();
    LogTest::TearDown();
  }
  int DefineComSecundario() {
    return DefineLog("kap", kTamRegistroLog, "ext", sizeof(Complemento), kLigacao, TemComplemento, 208, 0, 20,
                     0, 20);
  }
  static RegistroLog Principal(const char* pdv, bool comComplemento) {
    RegistroLog r = Novo(pdv);
    r.reservado[kMarca - offsetof(RegistroLog, reservado)] = comComplemento ? 'S' : 'N';
    return r;
  }
  static Complemento Sec(const char* tag, const char* dados) {
    Complemento c{};
    std::snprintf(c.tag, sizeof c.tag, "%s", tag);
    std::snprintf(c.dados, sizeof c.dados, "%s", dados);
    return c;
  }
  static int AnexaCom(RegistroLog& r, Complemento* c) {
    return GravaLog("00000001", &r, c, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd, 0);
  }
  // Slot n of the day's secondary file as it lies on disk.
  std::string SlotSecundario(int n, const char* arquivo = "/zorev/log/EXT_0307.ext") const {
    return Arquivo(arquivo).substr(static_cast<size_t>(n) * sizeof(Complemento), sizeof(Complemento));
  }
};

// Both files of a day are made by its first append, in the same folder, each with the header;
// the NSU offset pads only the main file.
TEST_F(SecundarioTest, DayFilesAreMadeInPairs) {
  struct Caso {
    const char* confLog;
    const char* principal;
    const char* secundario;
    size_t blocosPrincipal;  // after the first append
    const char* nsu;
  } casos[] = {
      {"", "/zorev/log/LOG_0307.kap", "/zorev/log/EXT_0307.ext", 2, "070001"},
      {"[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=100\n", "/zorev/log/LOG_0307.kap", "/zorev/log/EXT_0307.ext", 102,
       "070101"},
      {"[Log]\nTipoLog=3\nDataInicio=01032024\n", "/zorev/log/empresas/00000001/LOG_0307.kap",
       "/zorev/log/empresas/00000001/EXT_0307.ext", 2, "070001"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.principal + std::string(" ") + c.confLog);
    EncerraLog();
    std::filesystem::remove_all(drive_.Real("/zorev"));
    ConfLog(c.confLog);
    Hoje(2024, 3, 7);
    ASSERT_EQ(DefineComSecundario(), 0);
    RegistroLog r = Principal("CAIXA001", true);
    Complemento s = Sec("TAG1", "primeiro");
    ASSERT_EQ(AnexaCom(r, &s), 0);
    EXPECT_STREQ(r.nsu, c.nsu);
    EXPECT_EQ(Ligacao(r), 1u);  // the secondary file's first record slot
    EXPECT_EQ(Arquivo(c.principal).size(), c.blocosPrincipal * kTamRegistroLog);
    const std::string ext = Arquivo(c.secundario);
    ASSERT_EQ(ext.size(), 2 * sizeof(Complemento));
    EXPECT_EQ(ext.substr(0, 14), std::string("07/03/24\0" "0200\0", 14));
    EXPECT_EQ(ext.substr(14, sizeof(Complemento) - 14), std::string(sizeof(Complemento) - 14, '\0'));
    EXPECT_EQ(ext.substr(sizeof(Complemento)), Bytes(&s, sizeof s));
  }
}

// Append, read and rewrite of records with and without a secondary record.
TEST_F(SecundarioTest, RecordsAndTheirSecondaryRecordsComeBack) {
  Hoje(2024, 3, 7);
  ConfLog("[Geral]\nComparaRegistroGravado=1\n");
  ASSERT_EQ(DefineComSecundario(), 0);
  RegistroLog a = Principal("CAIXA001", true);
  Complemento sa = Sec("12345", "scrambled on disk");  // a leading digit
  ASSERT_EQ(AnexaCom(a, &sa), 0);
  EXPECT_STREQ(sa.tag, "12345");  // the caller's buffer stays plain
  RegistroLog b = Principal("CAIXA002", false);
  PoeLigacao(b, 77);  // a stale link: an append without a secondary record clears it
  ASSERT_EQ(AnexaCom(b, nullptr), 0);
  EXPECT_EQ(Ligacao(b), 0u);
  RegistroLog c = Principal("CAIXA003", true);
  Complemento sc = Sec("TAG3", "terceiro");
  ASSERT_EQ(AnexaCom(c, &sc), 0);
  EXPECT_EQ(Ligacao(c), 2u);

  EXPECT_NE(SlotSecundario(1).substr(0, 5), "12345");
  EXPECT_EQ(SlotSecundario(1).substr(20), Bytes(sa.dados, sizeof sa - 20));
  EXPECT_EQ(SlotSecundario(2), Bytes(&sc, sizeof sc));

  RegistroLog lido{};
  Complemento ls{};
  ASSERT_EQ(LeLog("00000001", &lido, &ls, a.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&a, sizeof a));
  EXPECT_EQ(Bytes(&ls, sizeof ls), Bytes(&sa, sizeof sa));
  Complemento intocado = Sec("INTOCADO", "");
  ASSERT_EQ(LeLog("00000001", &lido, &intocado, b.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&b, sizeof b));
  EXPECT_STREQ(intocado.tag, "INTOCADO");  // the check says it has none
  ASSERT_EQ(LeLog("00000001", &lido, nullptr, c.nsu, nullptr), 0);  // no secondary buffer
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&c, sizeof c));

  // A rewrite puts the secondary record at its link slot...
  c.estado = kEstadoFinal;
  sc = Sec("TAG3", "terceiro, regravado");
  ASSERT_EQ(RegravaLog("00000001", &c, &sc, c.nsu, nullptr), 0);
  EXPECT_EQ(SlotSecundario(2), Bytes(&sc, sizeof sc));
  // ...and gives a record that had none a new one at the end of the secondary file.
  b.reservado[kMarca - offsetof(RegistroLog, reservado)] = 'S';
  Complemento sb = Sec("TAG2", "segundo, depois");
  ASSERT_EQ(RegravaLog("00000001", &b, &sb, b.nsu, nullptr), 0);
  EXPECT_EQ(Ligacao(b), 3u);
  ASSERT_EQ(LeLog("00000001", &lido, &ls, b.nsu, nullptr), 0);
  EXPECT_EQ(Bytes(&lido, sizeof lido), Bytes(&b, sizeof b));
  EXPECT_EQ(Bytes(&ls, sizeof ls), Bytes(&sb, sizeof sb));
  EXPECT_EQ(Arquivo("/zorev/log/EXT_0307.ext").size(), 4 * sizeof(Complemento));
}

// A link that points at the header or beyond the secondary file is refused by reads and
// rewrites, and a refused rewrite writes nothing.
TEST_F(SecundarioTest, BadLinksAreRefused) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(DefineComSecundario(), 0);
  RegistroLog r = Principal("CAIXA001", true);
  Complemento s = Sec("TAG1", "um");
  ASSERT_EQ(AnexaCom(r, &s), 0);
  const std::string log = Arquivo("/zorev/log/LOG_0307.kap");
  const std::string ext = Arquivo("/zorev/log/EXT_0307.ext");
  for (uint32_t ligacao : {0u, 2u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(ligacao);
    RegistroLog mau = r;
    PoeLigacao(mau, ligacao);
    std::string disco = log;
    disco.replace(kTamRegistroLog + kLigacao, 4, Bytes(reinterpret_cast<const char*>(&mau) + kLigacao, 4));
    drive_.WriteFile("/zorev/log/LOG_0307.kap", disco);
    RegistroLog lido{};
    Complemento ls{};
    EXPECT_EQ(LeLog("00000001", &lido, &ls, r.nsu, nullptr), kLogNaoEncontrado);
    if (ligacao != 0) {  // 0 on a rewrite: a new secondary record, tested above
      EXPECT_EQ(RegravaLog("00000001", &mau, &s, r.nsu, nullptr), kLogNaoEncontrado);
      EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap"), disco);
      EXPECT_EQ(Arquivo("/zorev/log/EXT_0307.ext"), ext);
    }
  }
}

// A torn last secondary record is cut like a main one; a secondary write that fails takes
// its main record back out too, so no main record links to nothing.
TEST_F(SecundarioTest, TornAndFailedSecondaryWritesLeaveNothing) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(DefineComSecundario(), 0);
  RegistroLog r = Principal("CAIXA001", true);
  Complemento s = Sec("TAG1", "um");
  ASSERT_EQ(AnexaCom(r, &s), 0);
  drive_.WriteFile("/zorev/log/EXT_0307.ext", Arquivo("/zorev/log/EXT_0307.ext") + "meio registro");
  RegistroLog r2 = Principal("CAIXA002", true);
  Complemento s2 = Sec("TAG2", "dois");
  ASSERT_EQ(AnexaCom(r2, &s2), 0);
  EXPECT_EQ(Ligacao(r2), 2u);
  EXPECT_EQ(SlotSecundario(2), Bytes(&s2, sizeof s2));

  // The secondary file is the larger one here, so only its write meets the limit.
  std::string ext = Arquivo("/zorev/log/EXT_0307.ext");
  ext.append(20 * sizeof(Complemento), '\0');
  drive_.WriteFile("/zorev/log/EXT_0307.ext", ext);
  const std::string log = Arquivo("/zorev/log/LOG_0307.kap");
  RegistroLog r3 = Principal("CAIXA003", true);
  Complemento s3 = Sec("TAG3", "tres");
  {
    zorev::testing::FileSizeLimit limite(ext.size() + 30);
    EXPECT_NE(AnexaCom(r3, &s3), 0);
  }
  EXPECT_EQ(Arquivo("/zorev/log/LOG_0307.kap"), log);
  EXPECT_EQ(Arquivo("/zorev/log/EXT_0307.ext"), ext);
}

// Searches read the secondary record with its main one and rewrite both; a day whose
// secondary file is missing is not searched.
TEST_F(SecundarioTest, SearchReadsAndRewritesBoth) {
  Hoje(2024, 3, 7);
  ASSERT_EQ(DefineComSecundario(), 0);
  RegistroLog a = Principal("CAIXA001", true);
  Complemento sa = Sec("TAG1", "um");
  ASSERT_EQ(AnexaCom(a, &sa), 0);
  RegistroLog b = Principal("CAIXA002", false);
  ASSERT_EQ(AnexaCom(b, nullptr), 0);

  for (const char* empresa : {"00000001", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(empresa ? empresa : "all companies");
    ProcuraLog* p = nullptr;
    ASSERT_EQ(IniciaProcuraRegistroLog(&p, empresa, "0307", 0), 0);
    RegistroLog lido{};
    Complemento ls{};
    ASSERT_EQ(LeProcuraRegistroLog(p, &lido, &ls), kProcuraLido);
    EXPECT_STREQ(lido.identPdv, "CAIXA001");
    EXPECT_EQ(Bytes(&ls, sizeof ls), Bytes(&sa, sizeof sa));
    sa = Sec("TAG1", empresa ? "regravado pela procura" : "de novo");
    ASSERT_EQ(RegravaProcuraRegistroLog(p, &lido, &sa), 0);
    EXPECT_EQ(SlotSecundario(1), Bytes(&sa, sizeof sa));
    Complemento intocado = Sec("INTOCADO", "");
    ASSERT_EQ(LeProcuraRegistroLog(p, &lido, &intocado), kProcuraLido);
    EXPECT_STREQ(lido.identPdv, "CAIXA002");
    EXPECT_STREQ(intocado.tag, "INTOCADO");
    EXPECT_EQ(LeProcuraRegistroLog(p, &lido, &ls), kProcuraFim);
    FimProcuraRegistroLog(&p);
  }

  EncerraLog();
  ASSERT_EQ(DefineComSecundario(), 0);
  std::filesystem::remove(drive_.Real("/zorev/log/EXT_0307.ext"));
  ProcuraLog* p = nullptr;
  EXPECT_EQ(IniciaProcuraRegistroLog(&p, nullptr, "0307", 0), kLogSemArquivoProcura);
  EXPECT_EQ(p, nullptr);
}

// With secondary mirroring on, the mirror record carries the main record and the first n
// bytes of the secondary one; off (the definition's default), the main record alone.
TEST_F(SecundarioTest, MirrorCarriesTheSecondaryRecordWhenSwitchedOn) {
  Hoje(2024, 3, 7);
  drive_.WriteFile("/zorev/config/zorev.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
  ASSERT_EQ(DefineComSecundario(), 0);
  const std::string espelho = "/zorev/espelho.log/20240307.log";
  RegistroLog r = Principal("CAIXA001", true);
  Complemento s = Sec("TAG1", "espelhado");
  ASSERT_EQ(AnexaCom(r, &s), 0);
  ASSERT_EQ(Arquivo(espelho).size(), sizeof(CabecalhoEspelho) + kTamRegistroLog);

  HabilitaEspelhoComplemento(30);
  r.estado = kEstadoFinal;
  ASSERT_EQ(RegravaLog("00000001", &r, &s, r.nsu, nullptr), 0);
  std::string m = Arquivo(espelho).substr(sizeof(CabecalhoEspelho) + kTamRegistroLog);
  ASSERT_EQ(m.size(), sizeof(CabecalhoEspelho) + kTamRegistroLog + 30);
  EXPECT_EQ(static_cast<uint8_t>(m[0]) | static_cast<uint8_t>(m[1]) << 8, 66 + kTamRegistroLog + 30);
  EXPECT_EQ(m.substr(sizeof(CabecalhoEspelho), kTamRegistroLog), Bytes(&r, sizeof r));
  EXPECT_EQ(m.substr(sizeof(CabecalhoEspelho) + kTamRegistroLog), Bytes(&s, 30));

  HabilitaEspelhoComplemento(1000);  // capped at the secondary record size
  RegistroLog r2 = Principal("CAIXA002", true);
  ASSERT_EQ(AnexaCom(r2, &s), 0);
  EXPECT_EQ(Arquivo(espelho).size(), 2 * sizeof(CabecalhoEspelho) + 2 * kTamRegistroLog + 30 +
                                         kTamEspelhoCompleto);

  ASSERT_EQ(DefineComSecundario(), 0);  // a definition switches it off again
  const size_t antes = Arquivo(espelho).size();
  RegistroLog r3 = Principal("CAIXA003", true);
  ASSERT_EQ(AnexaCom(r3, &s), 0);
  EXPECT_EQ(Arquivo(espelho).size(), antes + sizeof(CabecalhoEspelho) + kTamRegistroLog);
}

// The read-back compare covers the secondary record: one that reads back different (a plain
// region that looks scrambled) is reported with bit 2.
TEST_F(SecundarioTest, ReadBackCompareCoversTheSecondaryRecord) {
  Hoje(2024, 3, 7);
  ConfLog("[Geral]\nComparaRegistroGravado=1\n");
  ASSERT_EQ(DefineComSecundario(), 0);
  RegistroLog r = Principal("CAIXA001", true);
  Complemento s{};
  std::memcpy(s.tag, "abcdefghijklmnopqrst", 20);
  EXPECT_EQ(AnexaCom(r, &s), kLogRegistroDiferente);
  EXPECT_EQ(MensagensMonitor(), std::vector<std::string>{"I: 2/memcmp"});
}

}  // namespace
