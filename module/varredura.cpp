// Start-up log sweep and the daily transition.
#include "module/varredura.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "basico/audit.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "module/contexto.h"
#include "module/kap.h"
#include "module/hostfields.h"
#include "platform/process.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr size_t kPilhaVarredura = 8192;
constexpr int kRegistrosPorPausa = 100;
constexpr uint32_t kPausaMs = 100;
constexpr uint32_t kEsperaEntregaMs = 1000;
constexpr long kUmDia = 86400;
constexpr char kRespostaVarredura[] = "000";

// Handed from the starter to the thread, which frees it.
struct ArgumentoVarredura {
  std::atomic<uint32_t> entregue{0};  // 1 once the starter is done with the argument
  ProcuraLog* procura = nullptr;
  ContextoModulo* ctx = nullptr;
};

void Mmdd(const std::tm& tm, char* mmdd) {
  std::snprintf(mmdd, 5, "%02u%02u", static_cast<unsigned>(tm.tm_mon + 1) % 100u,
                static_cast<unsigned>(tm.tm_mday) % 100u);
}

void AuditTexto(const char* texto) {
  GravaAudit(0, static_cast<uint16_t>(std::strlen(texto)), texto);
}

[[noreturn]] void FalhaFatal(const char* texto) {
  std::printf("%s\n", texto);
  std::fflush(stdout);
  GravaMsgMonitor(texto);
  plat::FatalExit(1);
}

void Anuncia(const char* fase) {
  std::tm tm{};
  ObtemDataHora(&tm, 0);
  std::printf("%s TrataTodoLogThread %02u:%02u:%02u\n", fase, static_cast<unsigned>(tm.tm_hour),
              static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
  std::fflush(stdout);
}

// A transaction of this network that was still waiting for the host is closed.
bool FechaSeAguardaHost(RegistroLog& r) {
  if (r.rede != static_cast<uint8_t>(kNumeroRede) || r.estado != kEstadoAguardaHost) return false;
  std::memcpy(r.codResposta, kRespostaVarredura, 3);  // no terminator: the field is 3 wide
  r.estado = kEstadoDesfeitoPdv;
  return true;
}

uint32_t TrataTodoLogThread(void* p) {
  auto* arg = static_cast<ArgumentoVarredura*>(p);
  ContextoModulo& ctx = *arg->ctx;
  std::tm tm{};
  ObtemDataHora(&tm, 0);
  char hoje[5];
  Mmdd(tm, hoje);
  Anuncia("Inicio");

  RegistroLog r{};
  for (int lidos = 1;; ++lidos) {
    // The read and the rewrite of a record are one step under the module mutex, so a
    // message handled meanwhile never has its change to the record overwritten by a copy
    // read before it.
    ctx.varredura.passos.fetch_add(1);
    TravaModulo(ctx);
    const int rc = LeProcuraRegistroLog(arg->procura, &r, nullptr);
    if (rc == kProcuraLido && FechaSeAguardaHost(r) && std::memcmp(r.mmdd, hoje, 4) == 0) {
      RegravaProcuraRegistroLog(arg->procura, &r, nullptr);  // a failure is not reported
    }
    DestravaModulo(ctx);
    if (rc != kProcuraLido) break;
    if (lidos % kRegistrosPorPausa == 0) KS_Sleep(kPausaMs);
  }
  explicit_bzero(&r, sizeof r);
  FimProcuraRegistroLog(&arg->procura);

  while (arg->entregue.load() != 1) KS_Sleep(kEsperaEntregaMs);
  arg->~ArgumentoVarredura();
  KS_Free(arg);
  Anuncia("Fim");
  ctx.varredura.fase.store(kVarreduraTerminada);
  return 0;
}

}  // namespace

bool IniciaTrataTodoLog(ContextoModulo& ctx) {
  std::tm tm{};
  ObtemDataHora(&tm, 0);
  char mmdd[5];
  Mmdd(tm, mmdd);

  void* bloco = KS_Malloc(sizeof(ArgumentoVarredura));
  if (!bloco) FalhaFatal("ERRO no malloc beginthread (TrataTodoLogThread)");
  auto* arg = new (bloco) ArgumentoVarredura;
  arg->ctx = &ctx;

  if (IniciaProcuraRegistroLog(&arg->procura, nullptr, mmdd, 1) != 0) {
    ObtemDataHora(&tm, -kUmDia);
    Mmdd(tm, mmdd);
    if (IniciaProcuraRegistroLog(&arg->procura, nullptr, mmdd, 1) != 0) {
      AuditTexto("Nao encontrou log - TrataTodoLogThread)");
      arg->~ArgumentoVarredura();
      KS_Free(arg);
      return false;
    }
  }

  ctx.varredura.fase.store(kVarreduraAtiva);
  KS_ThreadAttr* attr = nullptr;
  const bool iniciada = KS_ThreadAttrCreate(&attr) == KS_OK &&
                        KS_ThreadAttrSetStackSize(&attr, kPilhaVarredura) == KS_OK &&
                        KS_ThreadCreate(nullptr, TrataTodoLogThread, arg, &attr) == KS_OK;
  KS_ThreadAttrDestroy(&attr);
  if (!iniciada) FalhaFatal("ERRO no beginthread (TrataTodoLogThread)");
  arg->entregue.store(1);
  return true;
}

bool VerificaHoraTransicao(ContextoModulo& ctx) {
  EstadoVarredura& v = ctx.varredura;
  std::tm tm{};
  ObtemDataHora(&tm, 0);
  char agora[7];
  std::snprintf(agora, sizeof agora, "%02u%02u%02u", static_cast<unsigned>(tm.tm_hour) % 100u,
                static_cast<unsigned>(tm.tm_min) % 100u, static_cast<unsigned>(tm.tm_sec) % 100u);
  const int comparacao = std::strncmp(agora, ctx.horaTransicao, 6);
  switch (v.ladoTransicao) {
    case 0:  // start-up: no line on a day the module starts after the hour
      v.ladoTransicao = comparacao > 0 ? 2 : 1;
      return false;
    case 1:
      if (comparacao <= 0) return false;
      AuditTexto(kLinhaVersao);
      v.ladoTransicao = 2;
      return true;
    default:
      if (comparacao < 0) v.ladoTransicao = 1;  // the clock has passed midnight
      return false;
  }
}
