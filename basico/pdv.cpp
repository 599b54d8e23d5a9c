// The PDV queue interface (source name "basico\interpdv" in the fatal-stop lines).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "basico/audit.h"
#include "basico/duravel.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "basico/threads.h"
#include "platform/process.h"

namespace {

constexpr uint8_t kAuditTexto = 0;
constexpr uint8_t kAuditResposta = 49;  // '1': the answer as written, masked
constexpr uint8_t kAuditPedido = 50;    // '2': the header of a message read
constexpr uint16_t kTamanhoCabecalho = 30;
constexpr size_t kOffsetDigitosRota = 12;  // three ASCII digits in the answer header
constexpr size_t kTamanhoDigitosRota = 3;
constexpr uint32_t kPausaAberturaMs = 200;
constexpr int kTentativasReabertura = 10;
constexpr int kMaxMascaras = 16;
constexpr int kStatusParada = 255;

// Module-wide state. The receive side (gEntrada) belongs to the PDV receiver thread; the send
// side and the mask list are used under the module mutex and need no lock of their own.
KS_Queue* gEntrada = nullptr;
KS_Queue* gSaida = nullptr;
uint32_t gUltimoTamanho = 0;
bool gReabrir = true;  // set at load: a send before the start-up opens the queue itself
MascaraAudit gMascaras[kMaxMascaras];
uint16_t gNumMascaras = 0;
std::atomic<bool> gTrace{false};

// One form for the three fatal stops: the condition, this source and the line, then 255.
[[noreturn]] void ParadaPdv(const char* condicao, int linha) {
  std::fprintf(stderr, "Assertion failed: %s, file basico\\interpdv, line %d\n", condicao, linha);
  plat::FatalExit(kStatusParada);
}

void Trace(const char* formato, const char* nome, int rc) {
  if (!gTrace.load()) return;
  std::printf(formato, nome, rc);
  std::fflush(stdout);
}

// Decimal value of the routing digits, read only from the bytes the answer has.
uint16_t PrefixoRota(const uint8_t* msg, uint16_t len) {
  if (len <= kOffsetDigitosRota) return 0;
  size_t n = len - kOffsetDigitosRota;
  if (n > kTamanhoDigitosRota) n = kTamanhoDigitosRota;
  const int32_t valor = KS_AToIN(reinterpret_cast<const char*>(msg + kOffsetDigitosRota), n);
  return static_cast<uint16_t>(valor);
}

bool ReabreSaida() {
  for (int tentativa = 0; tentativa < kTentativasReabertura; ++tentativa) {
    if (DosOpenQueue(&gSaida, kFilaSaidaPdv, kFlagsSaidaPdv) == KS_OK) return true;
    KS_Sleep(kPausaAberturaMs);
  }
  return false;
}

void MonitorCodigo(const char* formato, int codigo) {
  char texto[64];
  std::snprintf(texto, sizeof texto, formato, codigo);
  GravaMsgMonitor(texto);
}

}  // namespace

void DefineTracePdv(bool ligado) { gTrace.store(ligado); }

void ParadaFilaEntradaPdv() { ParadaPdv("rc == KS_OK", 106); }

void inicializa_comunicacao_pdv() {
  const KS_ErrorCode rc = DosCreateQueue(&gEntrada, kFilaEntradaPdv, kFlagsEntradaPdv);
  Trace("DosCreateQueue WR (%s) rc %d\n", kFilaEntradaPdv, rc);
  if (rc != KS_OK) ParadaFilaEntradaPdv();

  if (gTrace.load()) {
    std::printf("Entrando loop DosOpenQueue RD (%s)\n", kFilaSaidaPdv);
    std::fflush(stdout);
  }
  while (DosOpenQueue(&gSaida, kFilaSaidaPdv, kFlagsSaidaPdv) != KS_OK) KS_Sleep(kPausaAberturaMs);
  gReabrir = false;
  Trace("DosOpenQueue RD (%s) rc %d\n", kFilaSaidaPdv, KS_OK);
}

uint16_t RecebeMsgPdv(void* buf, uint16_t size) {
  if (size > 0) std::memset(buf, 0, size);
  for (;;) {
    const KS_ErrorCode rc = KS_MsgQueueRead(gEntrada, buf, size, &gUltimoTamanho);
    if (rc == KS_OK) break;
    char texto[64];
    const int n = std::snprintf(texto, sizeof texto, "Erro - KS_MsgQueueRead retornou %d", rc);
    GravaAudit(kAuditTexto, static_cast<uint16_t>(n), texto);
    GravaMsgMonitor(texto);
    // An over-long message has been dropped and a broken piece skipped: read the next one.
    if (rc != KS_EMSGSIZE && rc != KS_EBADMSG) {
      ParadaPdv("erro critico de leitura em KS_MsgQueueRead", 155);
    }
  }
  GravaAudit(kAuditPedido, size < kTamanhoCabecalho ? size : kTamanhoCabecalho, buf);
  return static_cast<uint16_t>(gUltimoTamanho);
}

namespace {

// The routing prefix and the message, as one queue message (KS_Malloc'd; KS_Free wipes it).
uint8_t* BlocoPdv(const uint8_t* bytes, uint16_t len) {
  auto* bloco = static_cast<uint8_t*>(KS_Malloc(len + 2u));
  if (!bloco) {
    MonitorCodigo("Erro - DosAllocSharedMem %d", 1);
    ParadaPdv("FALSE", 208);
  }
  KS_PutU16LE(bloco, PrefixoRota(bytes, len));
  if (len > 0) std::memcpy(bloco + 2, bytes, len);
  return bloco;
}

// Writes one queue message to the router; a failed write closes the queue, which is reopened
// and written once more. Runs where the exit sends (one thread at a time).
void EscreveSaidaPdv(const uint8_t* bloco, uint32_t total) {
  for (int vez = 0; vez < 2; ++vez) {
    if (gReabrir || !gSaida) {
      if (!ReabreSaida()) {
        // Dropped; the flag stays set for the next answer. The operator hears of it.
        GravaMsgMonitor("Erro - DosOpenQueue: resposta ao PDV descartada");
        return;
      }
      gReabrir = false;
    }
    const KS_ErrorCode rc = DosWriteQueue(gSaida, bloco, total);
    if (rc == KS_OK) return;
    MonitorCodigo("Erro - DosWriteQueue %d", rc);
    DosCloseQueue(gSaida);
    gSaida = nullptr;
    gReabrir = true;
  }
}

RespostaFalhaPdv gRespostaFalha = nullptr;

// A PDV message waiting for the records written ahead of it.
class EnvioPdv final : public EnvioDuravel {
 public:
  EnvioPdv(uint8_t* bloco, uint32_t total) : bloco_(bloco), total_(total) {}
  ~EnvioPdv() override { KS_Free(bloco_); }  // wipes the copy
  EnvioPdv(const EnvioPdv&) = delete;
  EnvioPdv& operator=(const EnvioPdv&) = delete;
  void Entrega() override { EscreveSaidaPdv(bloco_, total_); }
  void Falha(KS_ErrorCode erro) override {
    // The terminal hears no more than the module's answer for a write that failed.
    uint8_t substituta[kTamRespostaFalhaPdv];
    const RespostaFalhaPdv monta = gRespostaFalha;
    const uint16_t n = monta ? monta(bloco_ + 2, static_cast<uint16_t>(total_ - 2), erro, substituta) : 0;
    if (n > 0) EnviaMsgPdvSemEspera(substituta, n);
    std::memset(substituta, 0, sizeof substituta);
  }

 private:
  uint8_t* bloco_;
  uint32_t total_;
};

}  // namespace

void DefineRespostaFalhaPdv(RespostaFalhaPdv monta) { gRespostaFalha = monta; }

void EnviaMsgPdvSemEspera(const uint8_t* msg, uint16_t len) {
  if (!msg && len > 0) return;
  GravaAuditMascarado(kAuditResposta, msg, len, nullptr, 0);
  uint8_t* bloco = BlocoPdv(msg, len);
  EscreveSaidaPdv(bloco, len + 2u);
  KS_Free(bloco);
}

void EnviaMsgPdv(void* msg, uint16_t len) {
  if (!msg && len > 0) return;
  auto* bytes = static_cast<uint8_t*>(msg);
  // Audited now, before it waits: the audit copy is flushed with the records ahead of it.
  GravaAuditMascarado(kAuditResposta, bytes, len, gMascaras, gNumMascaras);
  uint8_t* bloco = BlocoPdv(bytes, len);
  if (len > 0) std::memset(bytes, 0, len);
  PoeNaSaida(std::make_unique<EnvioPdv>(bloco, len + 2u));
}

void FechaFilasPdv() {
  if (gSaida) DosCloseQueue(gSaida);
  gSaida = nullptr;
  gReabrir = true;
  if (gEntrada) DosCloseQueue(gEntrada);
  gEntrada = nullptr;
  std::printf("Disconnected\n");
  std::fflush(stdout);
}

void LimpaMascaraPdv() { gNumMascaras = 0; }

void IncluiMascaraPdv(const void* base, const void* pos, uint16_t length) {
  const auto b = reinterpret_cast<uintptr_t>(base);
  const auto p = reinterpret_cast<uintptr_t>(pos);
  if (gNumMascaras >= kMaxMascaras || p < b) return;
  gMascaras[gNumMascaras++] = MascaraAudit{static_cast<uint16_t>(p - b), length};
}

void DeslocaMascaraPdv(const void* oldBase, const void* newBase) {
  const auto distancia = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(newBase) -
                                               reinterpret_cast<uintptr_t>(oldBase));
  if (gNumMascaras == 0 || distancia <= 0) return;
  for (uint16_t i = 0; i < gNumMascaras; ++i) {
    gMascaras[i].offset = static_cast<uint16_t>(gMascaras[i].offset + distancia);
  }
}

uint16_t MascarasPdv(const MascaraAudit** lista) {
  if (lista) *lista = gMascaras;
  return gNumMascaras;
}

void PreencheNumeroZeros(uint16_t value, char* field, uint8_t width) {
  char digits[17];
  if (KS_LToA(digits, sizeof digits, value, 10) != KS_OK) digits[0] = '\0';
  size_t n = std::strlen(digits);
  std::memset(field, '0', width);
  // The last digit lands on field[width - 1]; digits beyond the width are dropped on the left.
  const size_t copy = n < width ? n : width;
  std::memcpy(field + (width - copy), digits + (n - copy), copy);
}
