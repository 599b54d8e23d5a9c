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
#include "module/empresas.h"
#include "module/pendentes.h"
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
constexpr char kRespostaVarredura[] = "000";
constexpr int32_t kMaiorRetry = 254;
constexpr int kParteVarredura = kMaxPendentes / 2;
constexpr uint32_t kEsperaVagaMs = 1000;

}  // namespace

uint8_t EnviosDesfazimento(const ContextoModulo& ctx) {
  const int32_t r = ctx.retryDesfazimento;
  return static_cast<uint8_t>(1 + (r < 0 ? 0 : r > kMaiorRetry ? kMaiorRetry : r));
}

namespace {

// The days a sweep walks, oldest first.
enum : int { kOntem = 0, kHoje = 1, kDias = 2 };

// Handed from the starter to the thread, which frees it.
struct ArgumentoVarredura {
  std::atomic<uint32_t> entregue{0};  // 1 once the starter is done with the argument
  ProcuraLog* procuras[kDias] = {};   // null for a day without a log
  char dias[kDias][5] = {};           // MMDD of each day's file
  ContextoModulo* ctx = nullptr;
};

void Mmdd(int mes, int dia, char* mmdd) {
  std::snprintf(mmdd, 5, "%02u%02u", static_cast<unsigned>(mes) % 100u, static_cast<unsigned>(dia) % 100u);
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

// Whether the sweep acts on a record: one of this network still waiting for the host, or one
// an earlier sweep closed (state 6 with "000", which nothing else writes).
bool PedeAviso(const RegistroLog& r) {
  if (r.rede != static_cast<uint8_t>(kNumeroRede)) return false;
  return r.estado == kEstadoAguardaHost ||
         (r.estado == kEstadoDesfeitoPdv && std::memcmp(r.codResposta, kRespostaVarredura, 3) == 0);
}

// The advices wait in the pending table, and the terminals keep the other half of it: with
// that much in use, waits without the module mutex until entries leave, then reads the record
// again, since it may have changed meanwhile. false when it cannot be read.
bool EsperaVaga(ContextoModulo& ctx, RegistroLog& r, const char* dia) {
  if (ctx.pendentes.quantidade < kParteVarredura) return true;
  char empresa[9] = {};
  char nsu[7] = {};
  std::memcpy(empresa, r.empresa, 8);
  std::memcpy(nsu, r.nsu, 6);
  do {
    DestravaModulo(ctx);
    KS_Sleep(kEsperaVagaMs);
    TravaModulo(ctx);
  } while (ctx.pendentes.quantidade >= kParteVarredura);
  return LeLog(empresa, &r, nullptr, nsu, dia) == 0;
}

// One record of the walk, under the module mutex. A record still waiting for the host is
// closed (state 6, "000") and written back; only then is its undo advice scheduled, and the
// module sends it once it runs with its driver channel, after the rewrite is on disk. A record
// an earlier sweep closed is advised again: a stop between its rewrite and its advice would
// otherwise lose the advice for good, and the host takes a repeated advice.
void TrataRegistro(ContextoModulo& ctx, ProcuraLog* procura, RegistroLog& r, const char* dia) {
  if (!PedeAviso(r) || !EsperaVaga(ctx, r, dia) || !PedeAviso(r)) return;
  if (r.estado == kEstadoAguardaHost) {
    std::memcpy(r.codResposta, kRespostaVarredura, 3);  // no terminator: the field is 3 wide
    r.estado = kEstadoDesfeitoPdv;
    // A record that cannot be written back keeps waiting for the next start (not reported).
    if (RegravaProcuraRegistroLog(procura, &r, nullptr) != 0) return;
  }
  ctx.registro = r;
  TornaEmpresaDoRegistroAtual(ctx);
  AgendaDesfazimento(ctx, dia, EnviosDesfazimento(ctx));
}

void VarreDia(ContextoModulo& ctx, ProcuraLog* procura, const char* dia) {
  RegistroLog r{};
  for (int lidos = 1;; ++lidos) {
    // The read and the rewrite of a record are one step under the module mutex, so a
    // message handled meanwhile never has its change to the record overwritten by a copy
    // read before it.
    ctx.varredura.passos.fetch_add(1);
    TravaModulo(ctx);
    const int rc = LeProcuraRegistroLog(procura, &r, nullptr);
    if (rc == kProcuraLido) TrataRegistro(ctx, procura, r, dia);
    DestravaModulo(ctx);
    if (rc != kProcuraLido) break;
    if (lidos % kRegistrosPorPausa == 0) KS_Sleep(kPausaMs);
  }
  explicit_bzero(&r, sizeof r);
}

uint32_t TrataTodoLogThread(void* p) {
  auto* arg = static_cast<ArgumentoVarredura*>(p);
  ContextoModulo& ctx = *arg->ctx;
  Anuncia("Inicio");
  for (int d = 0; d < kDias; ++d) {
    if (!arg->procuras[d]) continue;
    VarreDia(ctx, arg->procuras[d], arg->dias[d]);
    FimProcuraRegistroLog(&arg->procuras[d]);
  }

  while (arg->entregue.load() != 1) KS_Sleep(kEsperaEntregaMs);
  arg->~ArgumentoVarredura();
  KS_Free(arg);
  Anuncia("Fim");
  ctx.varredura.fase.store(kVarreduraTerminada);
  return 0;
}

}  // namespace

bool IniciaTrataTodoLog(ContextoModulo& ctx) {
  void* bloco = KS_Malloc(sizeof(ArgumentoVarredura));
  if (!bloco) FalhaFatal("ERRO no malloc beginthread (TrataTodoLogThread)");
  auto* arg = new (bloco) ArgumentoVarredura;
  arg->ctx = &ctx;

  // Both days come from one reading of the clock (two readings could fall on either side of
  // midnight and miss the day between them), and yesterday is the calendar's day before:
  // 24 hours back may be two days back after a 23-hour day.
  std::tm agora{};
  ObtemDataHora(&agora, 0);
  int dia = agora.tm_mday;
  int mes = agora.tm_mon + 1;
  int ano = agora.tm_year + 1900;
  Mmdd(mes, dia, arg->dias[kHoje]);
  DiaAnterior(dia, mes, ano);
  Mmdd(mes, dia, arg->dias[kOntem]);
  // Both searches start here, before the PDV queues are opened: a search ends at the last
  // record its file held when it started, so no transaction of this run is ever swept.
  bool algum = false;
  for (int d = 0; d < kDias; ++d) {
    algum |= IniciaProcuraRegistroLog(&arg->procuras[d], nullptr, arg->dias[d], 1) == 0;
  }
  if (!algum) {
    AuditTexto("Nao encontrou log - TrataTodoLogThread)");
    arg->~ArgumentoVarredura();
    KS_Free(arg);
    return false;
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
