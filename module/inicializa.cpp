// Start-up of the module and the main loop's pass.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "basico/audit.h"
#include "basico/channel.h"
#include "basico/duravel.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "module/codresposta.h"
#include "module/kap.h"
#include "platform/lasterror.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "txlog/espelho.h"
#include "txlog/log.h"

namespace {

constexpr char kZorevCfg[] = "/zorev/config/zorevcfg.ini";


}  // namespace

void ReservaRaizModulo() {
  int dono = 0;
  // Held until the process ends: never released, never freed.
  if (plat::ProcessLockAcquire(kTravaModulo, &dono)) return;
  const std::string caminho = plat::ResolvePath(kTravaModulo);
  if (dono > 0) {
    std::fprintf(stderr, "zorkap: %s is held by zorkap process %d: another module runs on this drive root\n",
                 caminho.c_str(), dono);
  } else if (plat::IsSymbolicLink(kTravaModulo)) {
    // Never locked through a link; no module is involved, the link must go.
    std::fprintf(stderr, "zorkap: %s is a link, not a lock file: remove it or replace it with a plain file\n",
                 caminho.c_str());
  } else {
    std::fprintf(stderr, "zorkap: %s cannot be locked (error %u): another module may run on this drive root\n",
                 caminho.c_str(), static_cast<unsigned>(plat::GetLastError()));
  }
  ParadaFilaEntradaPdv();
}

int CriaSemaforo(KS_Mutex** mutex, char* texto, size_t tamanho) {
  const KS_ErrorCode rc = KS_MutexCreate(mutex, nullptr);
  if (rc == KS_OK) return 1;
  std::snprintf(texto, tamanho, "Erro %i ao criar semaforo", static_cast<int>(plat::GetLastError()));
  return 0;
}

void TravaModulo(ContextoModulo& ctx) {
  KS_MutexLock(&ctx.mutexModulo);
  MarcaTravaModulo(true);
}

void DestravaModulo(ContextoModulo& ctx) {
  MarcaTravaModulo(false);
  KS_MutexUnlock(&ctx.mutexModulo);
}

void CriaSemaforos(ContextoModulo& ctx) {
  char texto[128];
  if (!CriaSemaforo(&ctx.mutexModulo, texto, sizeof texto)) {
    std::strncat(texto, "(Modulo)", sizeof texto - std::strlen(texto) - 1);
    GravaMsgMonitor(texto);
    // Without it nothing would be serialised: the threads would share every area unguarded.
    plat::FatalExit(1);
  }
  CriaMutexHora();
}

void LeConfiguracaoModulo(ContextoModulo& ctx) {
  LeIniString("HoraTransicao", "KAP", "060000", ctx.horaTransicao, sizeof ctx.horaTransicao, kZorevCfg);
  ctx.retryDesfazimento = LeIniInt("KAP", "RetryDesfazimento", 2, kZorevCfg);
}

void InicializaModulo(ContextoModulo& ctx) {
  AtualizaDataModulo(ctx);
  const char* trace = plat::GetEnv("ZOTRACE");
  ctx.trace = trace != nullptr && std::strcmp(trace, "OFF") != 0;
  DefineTracePdv(ctx.trace);
  DefineVerboseMonitor(ctx.trace);

  ctx.blocoIntacto = VerificaBlocoIdentificacao(BlocoIdentificacao()) != 0;

  if (!CriaTabEmpresasAbertas(ctx)) {
    GravaMsgMonitor("Erro memoria TabEmpresasAbertas");
    plat::FatalExit(1);
  }

  LeConfiguracaoModulo(ctx);

  LimpaPendentes(ctx);
  IniciaAudit(static_cast<int32_t>(kNumeroRede));
  // Every message from here on leaves through the exit, after the records ahead of it are on
  // disk; a terminal whose answer lost its records hears "Servico indisp." instead.
  DefineRespostaFalhaPdv(RespostaFalhaGravacao);
  IniciaSaidaDuravel();
  CriaSemaforos(ctx);

  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0) != 0) {
    GravaMsgMonitor("Erro na definicao da Log");
    plat::FatalExit(1);
  }
  IniciaTrataTodoLog(ctx);

  if (ctx.trace) std::printf("inicializa_comunicacao_pdv\n");
  inicializa_comunicacao_pdv();

  ctx.modo = ctx.blocoIntacto ? 1 : 3;
  const char* textoModo = ctx.blocoIntacto ? "Modulo normal" : "Modulo assinado";
  GravaAudit(0, static_cast<uint16_t>(std::strlen(textoModo)), textoModo);

  KS_DriverOpen(static_cast<uint16_t>(kNumeroRede & 0xFFFF), static_cast<uint32_t>(ctx.modo));
  CarregaCodigosResposta(kNumeroRede);
}

void PassoLacoPrincipal(ContextoModulo& ctx) {
  TravaModulo(ctx);
  TrataPendentes(ctx);
  VerificaHoraTransicao(ctx);
  DestravaModulo(ctx);
  RetentaEspelho();  // mirror records its disk refused wait for no one's message
}

uint32_t RecebeTrataMsgPdv(void* contexto) {
  auto& ctx = *static_cast<ContextoModulo*>(contexto);
  for (;;) {
    const uint16_t len = RecebeMsgPdv(ctx.recebidoPdv, kTamanhoMsgPdv);
    TravaModulo(ctx);
    if (len == 0) {
      // The read brought nothing: reported, but no reason to stop serving the PDVs.
      const char texto[] = "Erro na recebe pdv - fim thread";
      GravaAudit(0, sizeof texto - 1, texto);
      GravaMsgMonitor(texto);
      DestravaModulo(ctx);
      continue;
    }
    TrataMsgPdv(ctx, ctx.recebidoPdv, len);
    std::memset(ctx.recebidoPdv, 0, len);
    DestravaModulo(ctx);
  }
}

uint32_t RecebeTrataDadosHost(void* contexto) {
  auto& ctx = *static_cast<ContextoModulo*>(contexto);
  for (;;) {
    const uint16_t len = RecebeMsgHost(ctx);
    if (len == 0) continue;
    TravaModulo(ctx);
    TrataMsgHost(ctx, len);
    DestravaModulo(ctx);
  }
}
