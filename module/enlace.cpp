// Host link framing: frames to and from the driver channel, the scramble rule and the audit
// copies of host traffic.
#include "module/enlace.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string.h>  // explicit_bzero
#include <vector>

#include "basico/audit.h"
#include "basico/channel.h"
#include "basico/crypto.h"
#include "basico/duravel.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "basico/threads.h"
#include "module/contexto.h"
#include "module/kap.h"

namespace {

constexpr uint8_t kAuditEnvioHost = 51;    // '3': the plain message sent
constexpr uint8_t kAuditRecepcaoHost = 52; // '4': the whole frame received, payload plain

void Descarta(uint8_t* quadro, uint32_t tamanho) {
  std::memset(quadro, 0, tamanho);
  KS_Free(quadro);  // wipes too
}

}  // namespace

void LimpaMascaraHost(ContextoModulo& ctx) { ctx.enlace.quantidadeMascaras = 0; }

void IncluiMascaraHost(ContextoModulo& ctx, const uint8_t* inicio, const uint8_t* posicao, uint16_t tamanho) {
  EstadoEnlace& e = ctx.enlace;
  if (e.quantidadeMascaras >= kMaxMascarasHost || inicio == nullptr || posicao < inicio) return;
  const auto deslocamento = static_cast<size_t>(posicao - inicio);
  if (deslocamento > 0xFFFF) return;
  e.mascaras[e.quantidadeMascaras++] = MascaraAudit{static_cast<uint16_t>(deslocamento), tamanho};
}

namespace {

// Audit text and monitor message of a message lost to a failed flush.
void RelataFalhaGravacao(const char* formato, KS_ErrorCode erro) {
  char texto[80];
  const int n = std::snprintf(texto, sizeof texto, formato, static_cast<int>(erro));
  GravaAudit(0, static_cast<uint16_t>(n > 0 ? n : 0), texto);
  GravaMsgMonitorPorMinuto(texto);  // a failing disk fails every request: once a minute is enough
}

// A host frame waiting for the records written ahead of it.
class EnvioHost final : public EnvioDuravel {
 public:
  EnvioHost(ContextoModulo& ctx, uint8_t* quadro, uint32_t total, const FalhaPedidoHost* falha)
      : ctx_(ctx), quadro_(quadro), total_(total) {
    if (!falha) return;
    pedido_ = true;
    KS_StrLCopy(nsu_, sizeof nsu_, falha->nsu);
    KS_StrLCopy(terminal_, sizeof terminal_, falha->terminal);
    resposta_.assign(falha->resposta, falha->resposta + falha->tamanhoResposta);
  }
  ~EnvioHost() override {
    Descarta(quadro_, total_);
    if (!resposta_.empty()) explicit_bzero(resposta_.data(), resposta_.size());
  }
  EnvioHost(const EnvioHost&) = delete;
  EnvioHost& operator=(const EnvioHost&) = delete;

  void Entrega() override {
    const int32_t rc = KS_DriverSendDefault(quadro_, total_);
    if (rc != 0) {
      char texto[48];
      std::snprintf(texto, sizeof texto, "Erro %d envio Host", static_cast<int>(rc));
      GravaMsgMonitor(texto);
    }
  }

  void Falha(KS_ErrorCode erro) override {
    if (!pedido_) {
      RelataFalhaGravacao("Erro na gravacao em disco - Erro: %d", erro);
      return;
    }
    // As a request whose log append failed: nothing waits for the host, which never hears
    // of it, and the terminal is told the service is unavailable.
    TravaModulo(ctx_);
    int indice = -1;
    if (ProcuraPendente(ctx_, 2, nsu_, terminal_, &indice) && TipoRequisicaoPendente(ctx_, indice) != kPendenteDesfazimento) {
      const RegPendente entrada = *Pendente(ctx_, indice);
      RemovePendente(ctx_, indice);
      FechaRegistroSemHost(ctx_, entrada);
    }
    DestravaModulo(ctx_);
    RelataFalhaGravacao("Erro na gravacao da Log [1] - Erro: %d", erro);
    EnviaMsgPdvSemEspera(resposta_.data(), static_cast<uint16_t>(resposta_.size()));
  }

 private:
  ContextoModulo& ctx_;
  uint8_t* quadro_;
  uint32_t total_;
  bool pedido_ = false;
  char nsu_[7] = {};
  char terminal_[9] = {};
  std::vector<uint8_t> resposta_;
};

}  // namespace

void EnviaQuadroHost(ContextoModulo& ctx, uint8_t tipo, const char* id, const uint8_t* msg, uint16_t tamanho,
                     const FalhaPedidoHost* falha) {
  if (msg == nullptr && tamanho > 0) return;
  const uint32_t total = uint32_t{tamanho} + quadro::kPayload;
  auto* q = static_cast<uint8_t*>(KS_Malloc(total));
  if (q == nullptr) {
    GravaMsgMonitor("Erro memoria envio Host");
    return;
  }
  q[quadro::kTipo] = tipo;
  const size_t n = id ? KS_StrNLen(id, quadro::kTamId) : 0;
  if (n > 0) std::memcpy(q + quadro::kId, id, n);  // the rest stays zero
  if (tamanho > 0) std::memcpy(q + quadro::kPayload, msg, tamanho);

  const EstadoEnlace& e = ctx.enlace;
  GravaAuditMascarado(kAuditEnvioHost, msg, tamanho, e.mascaras, e.quantidadeMascaras);

  if (e.embaralha.load()) {
    q[quadro::kTipo] |= quadro::kBitEmbaralhado;
    KS_Scramble(q + quadro::kPayload, tamanho);
  }
  PoeNaSaida(std::make_unique<EnvioHost>(ctx, q, total, falha));
}

int32_t RecebeQuadroHostAte(ContextoModulo& ctx, uint8_t* buffer, uint16_t capacidade, uint32_t passes) {
  const uint32_t total = uint32_t{capacidade} + quadro::kPayload;
  auto* q = static_cast<uint8_t*>(KS_Malloc(total));
  if (q == nullptr) return 0;
  for (uint32_t passo = 0; passo < passes;) {
    const int32_t r = KS_DriverReceiveDefault(q, total);
    if (r < 0) {
      GravaMsgMonitor("Erro Recepcao Host");
      KS_Sleep(kEsperaRecepcaoHostMs);
      ++passo;
      continue;
    }
    if (r == 0) {
      // Wake up as soon as a frame is queued, at the latest after the retry pause.
      const int32_t espera = KS_DriverWaitReceiveDefault(kEsperaRecepcaoHostMs);
      if (espera < 0) KS_Sleep(kEsperaRecepcaoHostMs);
      if (espera != 1) ++passo;  // a frame arrived: take it within this pass
      continue;
    }
    const auto tamanho = static_cast<uint32_t>(r);
    if (tamanho < quadro::kPayload) {
      // No room for the head: nothing to deliver, and no say over the scramble mode.
      std::memset(q, 0, tamanho);
      continue;
    }
    const uint32_t payload = tamanho - quadro::kPayload;
    const uint8_t tipo = q[quadro::kTipo];
    if (tipo & quadro::kBitEmbaralhado) {
      ctx.enlace.embaralha.store(1);
      KS_Unscramble(q + quadro::kPayload, payload);
    } else {
      ctx.enlace.embaralha.store(tipo == quadro::kTipoEmbaralhado ? 1 : 0);
    }
    GravaAudit(kAuditRecepcaoHost, static_cast<uint16_t>(tamanho > 0xFFFF ? 0xFFFF : tamanho), q);
    if (payload > 0) std::memcpy(buffer, q + quadro::kPayload, payload);
    Descarta(q, total);
    return static_cast<int32_t>(payload);
  }
  Descarta(q, total);
  return -1;
}

uint16_t RecebeQuadroHost(ContextoModulo& ctx, uint8_t* buffer, uint16_t capacidade) {
  for (;;) {
    const int32_t r = RecebeQuadroHostAte(ctx, buffer, capacidade, UINT32_MAX);
    if (r >= 0) return static_cast<uint16_t>(r);
  }
}

uint16_t RecebeMsgHost(ContextoModulo& ctx) {
  return RecebeQuadroHost(ctx, ctx.recebidoHost, static_cast<uint16_t>(kTamanhoMsgHost));
}
