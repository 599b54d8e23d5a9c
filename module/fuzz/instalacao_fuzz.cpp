/*
 * Builds, once per process, the temporary installation the module's fuzz targets run in, and takes
 * it down at exit. The constructor points the drive root at a fresh folder, can fix the clock, and
 * writes the store's .cnf, kap.ini, ConfLog.ini and an empty Geral.001. Only then does it create
 * the router and driver mailslots, open the PDV communication, define the log, open the module's
 * side of the driver channel and build the company table. Pedido and PedidoAcumulo build requests
 * that Envia hands to TrataMsgPdv, and Esvazia drains what the module sent back.
 */
#include "module/fuzz/instalacao_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "basico/channel.h"
#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/queues.h"
#include "module/empresas.h"
#include "module/fuzz/pasta_fuzz.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "txlog/log.h"

namespace fuzz {

namespace {

constexpr char kRoteador[] = "\\\\.\\mailslot\\Zorev\\queues\\pdvrd.5s";
constexpr char kDriver[] = "\\\\.\\mailslot\\Zorev\\Drivers\\TX-5s";
constexpr size_t kPrefixoRota = 2;  // the answer's routing prefix
constexpr uint8_t kTimeoutEmpresa = 30;

// Noon UTC of 7 March 2024.
constexpr int64_t kDiaFixoNs = 1709812800LL * 1'000'000'000LL;

void Grava(const char* caminho, const void* dados, size_t n) {
  KS_File* f = nullptr;
  uint32_t escritos = 0;
  // CREATE_ALWAYS empties any earlier file, so with n 0 the write is skipped and the file is left
  // empty.
  if (KS_FileOpen(&f, caminho, KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr) != KS_OK ||
      (n > 0 && KS_FileWrite(&f, &escritos, dados, static_cast<uint32_t>(n)) != KS_OK)) {
    std::abort();
  }
  KS_FileClose(&f);
}

}  // namespace

Instalacao::Instalacao(bool diaFixo) {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  raiz = fuzz::CriaPastaTemporaria();
  plat::SetDriveRoot(raiz);
  if (diaFixo) plat::InstallFakeClock(kDiaFixoNs);
  KS_MkDir("/zorev/config", 1);
  KS_MkDir("/zorev/tmp", 1);

  GravaCnf(nullptr, 0);
  // sizeof minus one leaves the literal's closing NUL out of the file.
  const char kap[] = "[EMPR0001]\r\nCodigoEstabelecimento=12345\r\nTerminalLogico=12345678\r\n";
  Grava("/zorev/config/kap.ini", kap, sizeof kap - 1);
  const char confLog[] = "[Log]\r\nTipoLog=1\r\n";
  Grava("/zorev/config/ConfLog.ini", confLog, sizeof confLog - 1);
  Grava("/zorev/config/Geral.001", "", 0);

  roteador = plat::MailslotCreate(kRoteador, 0);
  driver = plat::MailslotCreate(kDriver, 0);
  if (!roteador || !driver) std::abort();
  inicializa_comunicacao_pdv();
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0) != 0) std::abort();
  if (KS_DriverOpen(kNumeroRede, KS_DRIVER_MODULE_SIDE | KS_DRIVER_NO_SPOOL) < 0) std::abort();
  if (!CriaTabEmpresasAbertas(*ctx)) std::abort();
  LimpaPendentes(*ctx);
}

Instalacao::~Instalacao() {
  // Takes things down in the reverse order of the constructor: the driver channel, then the log,
  // then the PDV queues and the mailslots, and only then the clock and the folder.
  KS_DriverCloseAll();
  EncerraLog();
  FechaFilasPdv();
  plat::MailslotClose(roteador);
  plat::MailslotClose(driver);
  if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
  std::error_code ec;
  std::filesystem::remove_all(raiz, ec);
}

void Instalacao::Esvazia() {
  // 70000 bytes holds the largest whole answer: a 16-bit data length of 65535, plus the header and
  // the 2-byte route.
  static uint8_t buf[70000];
  uint32_t lidos = 0;
  while (plat::MailslotRead(roteador, buf, sizeof buf, &lidos, 0)) {
    // With a 30-byte header and a declared length of 10, the answer must be exactly 2 + 30 + 10 =
    // 42 bytes. A shorter read, or one of any other size, traps.
    if (lidos < kPrefixoRota + pdvmsg::kTamanhoCabecalho ||
        pdvmsg::LeU16(buf + kPrefixoRota + pdvmsg::kTamanhoDados) + kPrefixoRota + pdvmsg::kTamanhoCabecalho != lidos) {
      __builtin_trap();
    }
  }
  while (plat::MailslotRead(driver, buf, sizeof buf, &lidos, 0)) {
  }
}

Instalacao& Instala(bool diaFixo) {
  static Instalacao i(diaFixo);
  return i;
}

void GravaCnf(const uint8_t* dados, size_t n) {
  // Zero-filled, so every field but the format and the timeout stays 0.
  uint8_t padrao[cnf::kTamanho] = {};
  if (!dados) {
    KS_PutU16LE(padrao + cnf::kFormato, cnf::kFormatoMinimo);
    padrao[cnf::kTimeout] = kTimeoutEmpresa;
    dados = padrao;
    n = sizeof padrao;
  }
  Grava("/zorev/config/EMPR0001.cnf", dados, n);
}

std::vector<uint8_t> PedidoAcumulo() {
  std::string dados;
  // Each of the 8 items ends with its own NUL, so the empty first item gives the data a leading
  // NUL.
  for (const char* item : {"", "Adm:12345678;654321;CAIXA 3;x;OPER;", "2", "42", "12345678901", "1187654321", "1500", "2"}) {
    dados += item;
    dados += '\0';
  }
  return Pedido(kFuncTransacao, dados);
}

void Envia(ContextoModulo& ctx, const std::vector<uint8_t>& m) {
  TrataMsgPdv(ctx, m.data(), static_cast<uint16_t>(m.size()));
}

std::vector<uint8_t> Pedido(uint8_t funcao, const std::string& dados) {
  // The whole header starts zeroed, and the fields not set here stay 0.
  std::vector<uint8_t> m(pdvmsg::kTamanhoCabecalho + dados.size(), 0);
  m[pdvmsg::kTipo] = kMsgSolicitacao;
  m[pdvmsg::kFuncao] = funcao;
  std::memcpy(&m[pdvmsg::kPdv], "PDV00001", 8);
  std::memcpy(&m[pdvmsg::kDigitosRota], "007", 3);
  std::memcpy(&m[pdvmsg::kEmpresa], kEmpresa, 8);
  pdvmsg::GravaU16(&m[pdvmsg::kTamanhoDados], static_cast<uint16_t>(dados.size()));
  std::memcpy(m.data() + pdvmsg::kTamanhoCabecalho, dados.data(), dados.size());
  return m;
}

}  // namespace fuzz
