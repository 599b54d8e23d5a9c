// zorkap: the KAP module process. No arguments; runs until stopped from outside.
#include <cstdio>
#include <cstring>

#include "basico/audit.h"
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

}  // namespace

int main() {
  ContextoModulo& ctx = ContextoPrincipal();
  InicializaModulo(ctx);

  const char* banner = IniciaChaves(kNumeroRede) != 0
                           ? "Versao 3.0.0.2QM00RTVMU41C.02/MkKS ativado corretamente..."
                           : "Versao 3.0.0.2QM00RTVMU41C.02 ativado corretamente...";
  GravaMsgMonitor(banner);
  GravaAudit(0, static_cast<uint16_t>(std::strlen(banner)), banner);

  IniciaThread(RecebeTrataMsgPdv, ctx, "ERRO no beginthread (RecebeTrataMsgPdv)");
  IniciaThread(RecebeTrataDadosHost, ctx, "ERRO no beginthread (RecebeTrataDadosHost)");

  for (;;) {
    KS_Sleep(1000);
    PassoLacoPrincipal(ctx);
  }
}
