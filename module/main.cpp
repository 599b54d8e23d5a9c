// zorkap: the KAP module process. Runs until stopped from outside; its only argument is
// --help (or -h), which starts nothing; any other is refused before anything is touched.
#include <cstdio>
#include <cstring>

#include "basico/audit.h"
#include "basico/legivel.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "module/chaves.h"
#include "module/kap.h"
#include "platform/process.h"

ContextoModulo& ContextoPrincipal() {
  static ContextoModulo ctx{};
  return ctx;
}

namespace {

constexpr size_t kPilhaThread = 8192;
constexpr uint64_t kMaxDescritores = 65536;  // room for every log file of a day and far more

void IniciaThread(uint32_t (*entrada)(void*), ContextoModulo& ctx, const char* textoErro) {
  KS_ThreadAttr* attr = nullptr;
  bool ok = KS_ThreadAttrCreate(&attr) == KS_OK && KS_ThreadAttrSetStackSize(&attr, kPilhaThread) == KS_OK &&
            KS_ThreadCreate(nullptr, entrada, &ctx, &attr) == KS_OK;
  KS_ThreadAttrDestroy(&attr);
  if (ok) return;
  std::printf("%s\n", textoErro);
  std::fflush(stdout);
  GravaMsgMonitor(textoErro);
  plat::FatalExit(1);
}

constexpr char kAjuda[] =
    "zorkap: the module of the Zorev switch for the KAP loyalty network (network 208).\n"
    "Store terminals reach it through the PDV router's queues; it checks each request against\n"
    "the store's configuration, talks to the KAP host through the communication driver, keeps\n"
    "the day's transaction log and answers each terminal. It runs until it is stopped from\n"
    "outside and takes no arguments; --help (or -h) prints this and starts nothing, and any\n"
    "other argument is refused (exit status 2) before anything is touched.\n"
    "\n"
    "Environment:\n"
    "  ZOREV_DRIVE  folder that stands for the drive root of every /zorev path (default /)\n"
    "  ZOTRACE      set to anything but OFF: progress lines and dumps on standard output\n"
    "  ZOREV_TMP    \"X:\" names the drive of the driver's spool-file folder\n"
    "\n"
    "Files and folders (under the drive root):\n"
    "  /zorev/config/zorevcfg.ini   transition hour, undo retries, GMT clock, response texts switch\n"
    "  /zorev/config/kap.ini        each store's establishment code and logical terminal\n"
    "  /zorev/config/<store>.cnf    each store's parameter record\n"
    "  /zorev/config/ConfLog.ini, Geral.001   log mode, log folder, NSU offset\n"
    "  /zorev/config/CodigosResposta.ini      response-code texts\n"
    "  /zorev/config/audit.ini      audit folder, switch and key\n"
    "  /zorev/config/gerpdv.ini, empresas/<store>/Terminais.ini   master and working keys\n"
    "  /zorev/config/zorev.ini      export mirror switch\n"
    "  /zorev/log/LOG_MMDD.kap      the day's transaction log (empresas/<store>/ per store)\n"
    "  /zorev/audit/                audit trail, one file per day and start minute, enciphered\n"
    "  /zorev/espelho.log/          export mirror, one file per day, when switched on\n"
    "  /zorev/tmp/                  monitor messages (arq_NNNN.msg), driver spool files\n"
    "  /zorev/ipc/                  the PDV queues and driver mailslots; zorkap.lock keeps\n"
    "                               one module per drive root\n";

bool PedeAjuda(const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; }

// An argument as a message quotes it: at most 40 bytes.
constexpr size_t kMaxCitacao = 40;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && PedeAjuda(argv[1])) {
    std::fputs(kAjuda, stdout);
    return 0;
  }
  // A mistyped option must not start a module on the drive root: refused before anything.
  if (argc > 1) {
    const char* a = PedeAjuda(argv[1]) ? argv[2] : argv[1];
    std::fprintf(stderr, "zorkap: unknown argument \"%s\": zorkap takes none (see --help)\n",
                 Citacao(a, kMaxCitacao).c_str());
    return 2;
  }
  // Before anything else: a second module must not touch the first one's files or queues.
  ReservaRaizModulo();
  // The day's log keeps a file open per store: the usual soft limit is too tight for it.
  const uint64_t limite = plat::RaiseDescriptorLimit(kMaxDescritores);
  ContextoModulo& ctx = ContextoPrincipal();
  InicializaModulo(ctx);

  const char* banner = IniciaChaves(kNumeroRede) != 0
                           ? "Versao 3.0.0.2QM00RTVMU41C.02/MkKS ativado corretamente..."
                           : "Versao 3.0.0.2QM00RTVMU41C.02 ativado corretamente...";
  GravaMsgMonitor(banner);
  GravaAudit(0, static_cast<uint16_t>(std::strlen(banner)), banner);
  char textoLimite[64];
  std::snprintf(textoLimite, sizeof textoLimite, "Limite de arquivos abertos: %llu",
                static_cast<unsigned long long>(limite));
  std::printf("%s\n", textoLimite);
  std::fflush(stdout);
  GravaAudit(0, static_cast<uint16_t>(std::strlen(textoLimite)), textoLimite);

  IniciaThread(RecebeTrataMsgPdv, ctx, "ERRO no beginthread (RecebeTrataMsgPdv)");
  IniciaThread(RecebeTrataDadosHost, ctx, "ERRO no beginthread (RecebeTrataDadosHost)");

  for (;;) {
    KS_Sleep(1000);
    PassoLacoPrincipal(ctx);
  }
}
