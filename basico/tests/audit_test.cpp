#include "basico/audit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "basico/crypto.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::DriveTest;
using zorev::testing::NoonUtcNs;

constexpr int64_t kSegundo = 1'000'000'000;
constexpr const char* kIniAudit = "/zorev/config/audit.ini";
const uint8_t kChave[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr const char* kChaveHex = "0123456789ABCDEFFEDCBA9876543210";

struct Registro {
  uint8_t codigo;
  std::string hora;
  std::string dados;  // deciphered
};

// Splits an audit file into records and deciphers each; a torn or short record fails.
std::vector<Registro> LeRegistros(const std::string& bytes, const uint8_t* chave) {
  std::vector<Registro> regs;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < kAuditTamCabecalho) {
      ADD_FAILURE() << "short record at " << pos;
      break;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    const size_t l = p[0] | (p[1] << 8);
    if (l < 9 || pos + 2 + l > bytes.size()) {
      ADD_FAILURE() << "bad length " << l << " at " << pos;
      break;
    }
    Registro r{p[10], std::string(bytes.data() + pos + 2, 8), std::string(bytes.data() + pos + 11, l - 9)};
    DecifraRegistroAudit(reinterpret_cast<uint8_t*>(r.dados.data()), r.dados.size(), r.hora.c_str(), chave);
    regs.push_back(std::move(r));
    pos += 2 + l;
  }
  return regs;
}

// The text of record i of writer k in the concurrency tests: "<letra><k>:<i>" and i % modulo
// dots, so each writer's records tell their order.
std::string TextoSequencia(char letra, int k, int i, int modulo) {
  return letra + std::to_string(k) + ":" + std::to_string(i) + std::string(i % modulo, '.');
}

// Every record is one of the writers', and each writer's come in its own order.
void ConfereSequencias(const std::vector<Registro>& regs, char letra, int escritores, int modulo) {
  std::vector<int> proximo(escritores, 0);
  for (const auto& r : regs) {
    const int k = r.dados.size() > 1 ? r.dados[1] - '0' : -1;
    ASSERT_TRUE(k >= 0 && k < escritores) << r.dados;
    EXPECT_EQ(r.dados, TextoSequencia(letra, k, proximo[k]++, modulo));
  }
}

class AuditTest : public DriveTest {
 protected:
  void SetUp() override { plat::InstallFakeClock(NoonUtcNs(2024, 3, 5)); }
  void TearDown() override {
    FechaAudit();
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    DriveTest::TearDown();
  }
  std::vector<std::string> Arquivos(const char* dir = "/zorev/audit") {
    std::vector<std::string> nomes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(drive_.Real(dir), ec)) {
      nomes.push_back(e.path().filename().string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
  std::vector<Registro> Registros(const std::string& nome, const uint8_t* chave = nullptr) {
    return LeRegistros(drive_.ReadFile("/zorev/audit/" + nome), chave);
  }
};

// ---- Records -------------------------------------------------------------------------------------

class AuditCodigos : public AuditTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AuditCodigos, CadaCodigoGravadoELidoDecifrado) {
  const bool comChave = GetParam();
  if (comChave) drive_.WriteFile(kIniAudit, std::string("[Geral]\r\nChaveMestraAudit=") + kChaveHex + "\r\n");
  IniciaAudit(208);
  const uint8_t codigos[] = {kCodAuditTexto, '1', '2', '3', '4', 'A', 'B', 'C', 'D', 'E', 'F', 'L'};
  std::vector<std::string> textos;
  for (uint8_t c : codigos) {
    // Lengths around the DES block size: below 8, whole blocks, a tail.
    std::string t = "registro " + std::string(1, static_cast<char>(c)) + std::string(c % 23, '#');
    textos.push_back(t);
    GravaAudit(c, static_cast<uint16_t>(t.size()), t.data());
  }
  GravaAuditDados(kCodAuditTexto, 5, "cinco");
  GravaAudit(kCodAuditTexto, 0, nullptr);

  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 1u);
  EXPECT_TRUE(std::regex_match(nomes[0], std::regex("0305[0-2][0-9][0-5][0-9]\\.208"))) << nomes[0];
  const std::string bruto = drive_.ReadFile("/zorev/audit/" + nomes[0]);
  const auto regs = Registros(nomes[0], comChave ? kChave : nullptr);
  ASSERT_EQ(regs.size(), std::size(codigos) + 2);
  for (size_t i = 0; i < std::size(codigos); ++i) {
    EXPECT_EQ(regs[i].codigo, codigos[i]);
    EXPECT_TRUE(std::regex_match(regs[i].hora, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
    EXPECT_EQ(regs[i].dados, textos[i]);
  }
  EXPECT_EQ(regs[12].dados, "cinco");
  EXPECT_EQ(regs[13].dados, "");
  EXPECT_EQ(bruto.find("registro"), std::string::npos);  // nothing in the clear
}

INSTANTIATE_TEST_SUITE_P(Cifras, AuditCodigos, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Forte" : "Simples"; });

TEST_F(AuditTest, NadaAntesDeIniciarNemDepoisDeFechar) {
  GravaAudit(kCodAuditTexto, 3, "abc");
  EXPECT_TRUE(Arquivos().empty());
  IniciaAudit(208);
  FechaAudit();
  plat::AdvanceFakeClock(400 * kSegundo);
  GravaAudit(kCodAuditTexto, 3, "abc");
  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 1u);
  EXPECT_TRUE(Registros(nomes[0]).empty());
}

// The length field holds n + 9 in 16 bits: longer data is cut, never wraps the field.
TEST_F(AuditTest, RegistroMaiorQueOCampoDeTamanho) {
  IniciaAudit(208);
  std::string grande(0xFFFF, 'g');
  GravaAudit(kCodAuditTexto, 0xFFFF, grande.data());
  GravaAudit(kCodAuditTexto, 3, "fim");
  const auto regs = Registros(Arquivos()[0]);
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].dados, grande.substr(0, kAuditMaxDados));
  EXPECT_EQ(regs[1].dados, "fim");
}

// ---- Masking -------------------------------------------------------------------------------------

TEST_F(AuditTest, MascarasDaListaEDasTrilhas) {
  IniciaAudit(208);
  const std::string msg = "0123456789ABCDEF";
  const MascaraAudit lista[] = {{2, 3}, {10, 0}, {14, 3}, {15, 1}, {0xFFFF, 2}};
  GravaAuditMascarado('1', msg.data(), static_cast<uint16_t>(msg.size()), lista, 5);

  // Track 2: PAN digits 7 to 12 and the 6 bytes starting 8 after '='.
  const std::string trilha2 = "XX4000001234567899=2512101123456789012345XX";
  GravaAudit('3', static_cast<uint16_t>(trilha2.size()), trilha2.data());
  GravaAudit('4', static_cast<uint16_t>(trilha2.size()), trilha2.data());  // received: as is
  // Track 1: the PAN part before '^'; half of the name becomes 'n'.
  const std::string trilha1 = "B4000001234567899^SILVA/JOAO^2512101000000000000000";
  GravaAudit('3', static_cast<uint16_t>(trilha1.size()), trilha1.data());
  // Frames too short for a track, and an '=' after non-digits: untouched.
  GravaAudit('3', 12, "123456789=12");
  const std::string semPan = "ABCDEFGHIJ=2512101123456789012345";
  GravaAudit('3', static_cast<uint16_t>(semPan.size()), semPan.data());

  const auto regs = Registros(Arquivos()[0]);
  ASSERT_EQ(regs.size(), 6u);
  EXPECT_EQ(regs[0].dados, "01***56789ABCDE*");  // {14,3} passes the end: ignored
  EXPECT_EQ(regs[1].dados, "XX400000******7899=2512101******789012345XX");
  EXPECT_EQ(regs[2].dados, trilha2);
  // '^' at 17, name of 10 bytes up to the '^' at 28: 5 bytes from 28 - 3 * 2 = 22 are 'n'.
  EXPECT_EQ(regs[3].dados, "B400000******7899^SILVnnnnnO^2512101000000000000000");
  EXPECT_EQ(regs[4].dados, "123456789=12");
  EXPECT_EQ(regs[5].dados, semPan);
}

// ---- Cipher --------------------------------------------------------------------------------------

TEST(AuditCifra, PecasDaCifraForte) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CalculaCrc16(check, sizeof check), 0x31C3);  // CRC-16/XMODEM check value

  const char* hora = "12:34:56";
  uint8_t chaveReg[16];
  GeraChaveRegistroAudit(kChave, hora, chaveReg);
  uint8_t area[40];
  std::memcpy(area, kChave, 16);
  std::memcpy(area + 16, hora, 8);
  for (int k = 0; k < 8; ++k) {
    const uint16_t crc = CalculaCrc16(area, 24 + 2 * k);
    area[24 + 2 * k] = static_cast<uint8_t>(crc & 0xFF);
    area[25 + 2 * k] = static_cast<uint8_t>(crc >> 8);
  }
  EXPECT_EQ(std::memcmp(chaveReg, area + 24, 16), 0);

  // 5 bytes: permuted only.
  uint8_t cinco[5] = {'a', 'b', 'c', 'd', 'e'};
  uint8_t esperado5[5];
  std::memcpy(esperado5, cinco, 5);
  EmbaralhaRegistroAudit(esperado5, 5);
  CifraRegistroAudit(cinco, 5, hora, kChave);
  EXPECT_EQ(std::memcmp(cinco, esperado5, 5), 0);

  // 20 bytes: blocks 0 and 1 (key offsets 0, 4; encipher, decipher), then bytes 12-19.
  uint8_t vinte[20];
  for (int i = 0; i < 20; ++i) vinte[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t esperado[20];
  std::memcpy(esperado, vinte, 20);
  EmbaralhaRegistroAudit(esperado, 20);
  ExecutaDes(0, esperado, chaveReg, esperado);
  ExecutaDes(1, esperado + 8, chaveReg + 4, esperado + 8);
  ExecutaDes(0, esperado + 12, chaveReg, esperado + 12);
  uint8_t original[20];
  std::memcpy(original, vinte, 20);
  CifraRegistroAudit(vinte, 20, hora, kChave);
  EXPECT_EQ(std::memcmp(vinte, esperado, 20), 0);
  DecifraRegistroAudit(vinte, 20, hora, kChave);
  EXPECT_EQ(std::memcmp(vinte, original, 20), 0);

  // Simple cipher: c = (((b ^ 0xAA) ^ t[j % 8]) ^ p) + 0x55, p the previous output.
  uint8_t s[2] = {0x00, 0x41};
  CifraRegistroAudit(s, 2, hora, nullptr);
  const uint8_t c0 = static_cast<uint8_t>(((0x00 ^ 0xAA) ^ '1' ^ 0x0D) + 0x55);
  const uint8_t c1 = static_cast<uint8_t>(((0x41 ^ 0xAA) ^ '2' ^ c0) + 0x55);
  EXPECT_EQ(s[0], c0);
  EXPECT_EQ(s[1], c1);
}

// ---- Files and reopening ----------------------------------------------------------------------

TEST_F(AuditTest, NovoArquivoAposMeiaNoiteEAPastaConfigurada) {
  drive_.WriteFile(kIniAudit, "[Geral]\nDiretorioAudit=/zorev/dados\\audit/kap\n");
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 5, "terca");
  plat::AdvanceFakeClock(24 * 3600 * kSegundo);  // the next day
  GravaAudit(kCodAuditTexto, 6, "quarta");
  GravaAudit(kCodAuditTexto, 7, "quarta2");
  const auto nomes = Arquivos("/zorev/dados/audit/kap");
  ASSERT_EQ(nomes.size(), 2u);
  EXPECT_EQ(nomes[0].substr(0, 4), "0305");
  EXPECT_EQ(nomes[1].substr(0, 4), "0306");
  const auto dia1 = LeRegistros(drive_.ReadFile("/zorev/dados/audit/kap/" + nomes[0]), nullptr);
  const auto dia2 = LeRegistros(drive_.ReadFile("/zorev/dados/audit/kap/" + nomes[1]), nullptr);
  ASSERT_EQ(dia1.size(), 1u);
  ASSERT_EQ(dia2.size(), 2u);
  EXPECT_EQ(dia1[0].dados, "terca");
  EXPECT_EQ(dia2[1].dados, "quarta2");
}

TEST_F(AuditTest, CriacaoFalhaETentaDeNovoApos300Segundos) {
  drive_.WriteFile("/zorev/audit", "sou um arquivo");  // the folder cannot be made
  ::testing::internal::CaptureStdout();
  IniciaAudit(208);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Erro na Criacao do Arquivo AUDIT.\n");
  GravaAudit(kCodAuditTexto, 7, "perdido");
  std::filesystem::remove(drive_.Real("/zorev/audit"));
  plat::AdvanceFakeClock(299 * kSegundo);
  GravaAudit(kCodAuditTexto, 7, "perdido");
  EXPECT_TRUE(Arquivos().empty());
  plat::AdvanceFakeClock(1 * kSegundo);
  GravaAudit(kCodAuditTexto, 5, "volta");
  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 1u);
  const auto regs = Registros(nomes[0]);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].dados, "volta");
}

// The pause counts on the monotonic clock: a wall clock set back an hour meanwhile does not
// keep the trail off for another hour.
TEST_F(AuditTest, PausaDeReaberturaNaoCresceComORelogioAtrasado) {
  drive_.WriteFile("/zorev/audit", "sou um arquivo");
  ::testing::internal::CaptureStdout();
  IniciaAudit(208);
  ::testing::internal::GetCapturedStdout();
  std::filesystem::remove(drive_.Real("/zorev/audit"));
  plat::InstallFakeClock(plat::NowNs() - 3600 * kSegundo);  // the wall clock alone steps back
  plat::AdvanceFakeClock(300 * kSegundo);
  GravaAudit(kCodAuditTexto, 5, "volta");
  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 1u);
  EXPECT_EQ(Registros(nomes[0]).size(), 1u);
}

TEST_F(AuditTest, ControleAuditRelidoACada1000Registros) {
  IniciaAudit(208);
  for (int i = 0; i < 999; ++i) GravaAudit(kCodAuditTexto, 1, "x");
  drive_.WriteFile(kIniAudit, "[ControleAudit]\n208=0\n");
  GravaAudit(kCodAuditTexto, 4, "1000");  // the check switches the trail off: dropped
  plat::AdvanceFakeClock(60 * kSegundo);
  GravaAudit(kCodAuditTexto, 4, "nada");
  ASSERT_EQ(Arquivos().size(), 1u);
  EXPECT_EQ(Registros(Arquivos()[0]).size(), 999u);

  drive_.WriteFile(kIniAudit, "[ControleAudit]\n208=1\n");
  plat::AdvanceFakeClock(300 * kSegundo);
  GravaAudit(kCodAuditTexto, 4, "novo");
  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 2u);  // a new file, a new minute in its name
  const auto regs = Registros(nomes[1]);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].dados, "novo");
}

TEST_F(AuditTest, RedesLigadasEDesligadas) {
  drive_.WriteFile(kIniAudit, "[Geral]\nEstadoPadraoAudit=0\n[ControleAudit]\n0=0\n7=1\n");
  IniciaAudit(208);  // off by the default state
  GravaAudit(kCodAuditTexto, 1, "a");
  IniciaAudit(1000);  // out of range
  GravaAudit(kCodAuditTexto, 1, "a");
  IniciaAudit(-1);
  GravaAudit(kCodAuditTexto, 1, "a");
  EXPECT_TRUE(Arquivos().empty());

  IniciaAudit(7);
  GravaAudit(kCodAuditTexto, 1, "7");
  IniciaAudit(0);  // always audited, never re-reads [ControleAudit]
  for (int i = 0; i < 1500; ++i) GravaAudit(kCodAuditTexto, 1, "0");
  const auto nomes = Arquivos();
  ASSERT_EQ(nomes.size(), 2u);
  EXPECT_EQ(nomes[0].substr(8), ".000");
  EXPECT_EQ(nomes[1].substr(8), ".007");
  EXPECT_EQ(Registros(nomes[0]).size(), 1500u);
  EXPECT_EQ(Registros(nomes[1]).size(), 1u);
}

// Openings in the same minute (a restart, another process of the network) open the file of
// that minute and append to it: nothing there before is lost or changed.
TEST_F(AuditTest, AberturasNoMesmoMinutoAcrescentamAoMesmoArquivo) {
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 8, "primeiro");
  ASSERT_EQ(Arquivos().size(), 1u);
  const std::string nome = Arquivos()[0];
  EXPECT_TRUE(std::regex_match(nome, std::regex("0305120[0-9]\\.208"))) << nome;  // noon, any zone
  IniciaAudit(208);  // the same minute
  GravaAudit(kCodAuditTexto, 7, "segundo");
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 8, "terceiro");
  EXPECT_EQ(Arquivos(), std::vector<std::string>{nome});
  const auto regs = Registros(nome);
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_EQ(regs[0].dados, "primeiro");
  EXPECT_EQ(regs[1].dados, "segundo");
  EXPECT_EQ(regs[2].dados, "terceiro");
}

// A start at 23:59 whose minute's file is already there still writes its records (no later
// minute of the day to move to, and no record dropped).
TEST_F(AuditTest, InicioAs2359ComOArquivoDoMinutoJaExistente) {
  std::tm tm{};
  const int64_t meioDia = NoonUtcNs(2024, 3, 5);
  ASSERT_TRUE(plat::LocalTm(static_cast<std::time_t>(meioDia / kSegundo), &tm));
  const int64_t segundosAte2359 = (23 - tm.tm_hour) * 3600 + (59 - tm.tm_min) * 60 + (10 - tm.tm_sec);
  plat::RemoveFakeClock();
  plat::InstallFakeClock(meioDia + segundosAte2359 * kSegundo);
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 5, "antes");
  FechaAudit();
  IniciaAudit(208);  // the restart, still 23:59
  for (int i = 0; i < 3; ++i) GravaAudit(kCodAuditTexto, 6, "depois");
  EXPECT_EQ(Arquivos(), std::vector<std::string>{"03052359.208"});
  const auto regs = Registros("03052359.208");
  ASSERT_EQ(regs.size(), 4u);
  EXPECT_EQ(regs[0].dados, "antes");
  EXPECT_EQ(regs[3].dados, "depois");
}

// Two processes that share the file of a minute write their records whole and apart: every
// record of each is there, in its own order. Real time: a writer waiting for the record lock
// must really wait (a minute passing meanwhile starts a second file, read after the first).
TEST_F(AuditTest, DoisProcessosNoMesmoArquivoNaoPerdemNada) {
  plat::RemoveFakeClock();
  constexpr int kProcessos = 2;
  constexpr int kPorProcesso = 300;
  std::vector<pid_t> filhos;
  for (int p = 0; p < kProcessos; ++p) {
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      IniciaAudit(208);
      for (int i = 0; i < kPorProcesso; ++i) {
        const std::string t = TextoSequencia('p', p, i, 17);
        GravaAudit(kCodAuditTexto, static_cast<uint16_t>(t.size()), t.data());
      }
      _exit(0);
    }
    filhos.push_back(filho);
  }
  for (pid_t filho : filhos) {
    int status = -1;
    ASSERT_EQ(waitpid(filho, &status, 0), filho);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto nomes = Arquivos();
  ASSERT_GE(nomes.size(), 1u);
  ASSERT_LE(nomes.size(), 2u);
  std::vector<Registro> regs;
  for (const auto& nome : nomes) {
    const auto doArquivo = Registros(nome);
    regs.insert(regs.end(), doArquivo.begin(), doArquivo.end());
  }
  ASSERT_EQ(regs.size(), static_cast<size_t>(kProcessos * kPorProcesso));
  ConfereSequencias(regs, 'p', kProcessos, 17);
}

// A write that reaches the file only in part (here the file-size limit cuts it short) is cut
// off again: the records before and after it still parse.
TEST_F(AuditTest, GravacaoCurtaNaoDesalinhaOsRegistrosSeguintes) {
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 8, "primeiro");
  ASSERT_EQ(Arquivos().size(), 1u);
  const std::string nome = Arquivos()[0];
  const auto tamanho = std::filesystem::file_size(drive_.Real("/zorev/audit/" + nome));

  rlimit antigo{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antigo), 0);
  const auto sinal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limite = antigo;
  limite.rlim_cur = tamanho + 5;  // part of the next record's header
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  ::testing::internal::CaptureStdout();
  GravaAudit(kCodAuditTexto, 40, "este registro nao cabe e fica pela metade");
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &antigo), 0);
  std::signal(SIGXFSZ, sinal);
  // The captured console is a file under the same limit: only its start is sure.
  EXPECT_EQ(console.substr(0, 13), "Erro na Grava");

  GravaAudit(kCodAuditTexto, 6, "depois");
  const auto regs = Registros(nome);
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].dados, "primeiro");
  EXPECT_EQ(regs[1].dados, "depois");
}

// A full audit disk: each record that cannot be written says so on a line of its own (not
// one endless line), and the trail goes on whole once the disk takes records again.
TEST_F(AuditTest, DiscoCheioUmaLinhaPorRegistroPerdido) {
  IniciaAudit(208);
  GravaAudit(kCodAuditTexto, 8, "primeiro");
  ASSERT_EQ(Arquivos().size(), 1u);
  plat::FailNextWrites(2, ENOSPC, "/zorev/audit");
  ::testing::internal::CaptureStdout();
  GravaAudit(kCodAuditTexto, 7, "perdido");
  GravaAudit(kCodAuditTexto, 7, "perdido");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Erro na Gravacao do Arquivo AUDIT\nErro na Gravacao do Arquivo AUDIT\n");
  plat::FailNextWrites(0, 0);
  GravaAudit(kCodAuditTexto, 6, "depois");
  const auto regs = Registros(Arquivos()[0]);
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].dados, "primeiro");
  EXPECT_EQ(regs[1].dados, "depois");
}

// ---- Concurrency -------------------------------------------------------------------------------

TEST_F(AuditTest, OitoThreadsNaoPerdemNada) {
  IniciaAudit(208);
  constexpr int kThreads = 8;
  constexpr int kPorThread = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPorThread; ++i) {
        const std::string s = TextoSequencia('t', t, i, 13);
        GravaAudit(kCodAuditTexto, static_cast<uint16_t>(s.size()), s.data());
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto regs = Registros(Arquivos()[0]);
  ASSERT_EQ(regs.size(), static_cast<size_t>(kThreads * kPorThread));
  ConfereSequencias(regs, 't', kThreads, 13);
}

}  // namespace
