// The PDV request handler as a fuzz target: whatever bytes a router hands over, the module
// answers with its own refusals or serves the request, and never reads outside them.
//
// The environment is made once per process: a temporary drive root with one configured
// store, a defined log, a router's answer queue and a driver's receiving mailslot (both
// drained after every input), so a request that passes validation really is logged and
// framed. Coverage-guided runs: the libFuzzer target pedido_fuzz of a clang build with
// ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "basico/channel.h"
#include "basico/files.h"
#include "basico/ini.h"
#include "basico/queues.h"
#include "module/contexto.h"
#include "module/fuzz/pasta_fuzz.h"
#include "module/fuzz/pedido_fuzz.h"
#include "module/kap.h"
#include "platform/ipc.h"
#include "platform/paths.h"
#include "txlog/log.h"

namespace {

struct Ambiente {
  std::string raiz;
  plat::Mailslot* roteador = nullptr;
  plat::Mailslot* driver = nullptr;
  std::unique_ptr<ContextoModulo> ctx = std::make_unique<ContextoModulo>();
  long entradas = 0;

  Ambiente() {
    // The module's console reports ("MSG PDV ERRADO" and its dump) are expected here.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    raiz = fuzz::CriaPastaTemporaria();
    plat::SetDriveRoot(raiz);
    KS_MkDir("/zorev/config", 1);
    KS_MkDir("/zorev/tmp", 1);
    GravaIniString("EMPR0001", "CodigoEstabelecimento", "12345", "/zorev/config/kap.ini");
    GravaIniString("EMPR0001", "TerminalLogico", "00000001", "/zorev/config/kap.ini");
    uint8_t cnf[688] = {};
    KS_PutU16LE(cnf, 272);
    KS_PutU16LE(cnf + 16, 30);
    KS_File* f = nullptr;
    uint32_t escritos = 0;
    if (KS_FileOpen(&f, "/zorev/config/EMPR0001.cnf", KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr) != KS_OK ||
        KS_FileWrite(&f, &escritos, cnf, sizeof cnf) != KS_OK) {
      std::abort();
    }
    KS_FileClose(&f);

    roteador = plat::MailslotCreate("\\\\.\\mailslot\\Zorev\\queues\\pdvrd.5s", 0);
    driver = plat::MailslotCreate("\\\\.\\mailslot\\Zorev\\Drivers\\TX-5s", 0);
    if (!roteador || !driver) std::abort();
    inicializa_comunicacao_pdv();
    if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0) != 0) std::abort();
    KS_DriverOpen(kNumeroRede, KS_DRIVER_MODULE_SIDE | KS_DRIVER_NO_SPOOL);
    if (!CriaTabEmpresasAbertas(*ctx)) std::abort();
    LimpaPendentes(*ctx);
  }

  // Everything opened above is closed before the folder goes, and before the exit handlers
  // destroy what the channel's and the mailslots' threads read.
  ~Ambiente() {
    KS_DriverCloseAll();
    EncerraLog();
    FechaFilasPdv();
    plat::MailslotClose(roteador);
    plat::MailslotClose(driver);
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
  }

  static void Esvazia(plat::Mailslot* m) {
    static uint8_t buf[70000];
    uint32_t lidos = 0;
    while (plat::MailslotRead(m, buf, sizeof buf, &lidos, 0)) {
    }
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  // The receiver never hands over more than its 1500-byte buffer.
  const auto len = static_cast<uint16_t>(size < kTamanhoMsgPdv ? size : kTamanhoMsgPdv);
  TrataMsgPdv(*a.ctx, data, len);
  Ambiente::Esvazia(a.roteador);
  // Keep room in the pending table, as confirmations and time-outs would.
  if (++a.entradas % 256 == 0) LimpaPendentes(*a.ctx);
  return 0;
}

void EsvaziaDriverFuzz() { Ambiente::Esvazia(Amb().driver); }
