// The driver channel's spool frames as the module reads them, as a fuzz target: the input
// is a run of frames that the driver leaves as spool files; the channel's reader thread
// takes them into the receive ring and the module's host receiver takes each frame,
// unscrambles it and hands the host message to TrataMsgHost. No frame of 9 to 2057 bytes
// (head and a host message the 2048-byte buffer holds) is lost, reordered or altered, and
// nothing else reaches the module.
//
// Input: 2 bytes, the first spool number (little-endian, modulo 10000); then frames of
// {1 byte: the spool numbers skipped before this one (low 4 bits), 2 bytes: length
// (little-endian, cut to what is left), the frame}. At most 16 frames. Files are written as
// the driver writes them (KS_DriverWriteSpool) with numbers that rise around the circle.
//
// Replayed by spool_replay in every build; the libFuzzer target spool_fuzz of a clang build
// with ZOREV_FUZZ (see the README, "Fuzzing").
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "basico/crypto.h"
#include "basico/files.h"
#include "module/contexto.h"
#include "module/enlace.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/respostahost.h"
#include "platform/ipc.h"

namespace {

constexpr size_t kMaxQuadros = 16;
constexpr uint32_t kNumeros = KS_DRIVER_NAME_COUNTER_MAX + 1;
constexpr char kMailslotRx[] = "//./mailslot/Zorev/Drivers/RX-5s";
// A frame that has not reached the ring by then is lost.
constexpr auto kPrazoLeitura = std::chrono::seconds(20);

struct Quadro {
  const uint8_t* dados;
  uint32_t tamanho;
  uint32_t numero;
};

std::vector<Quadro> Quadros(const uint8_t* d, size_t n) {
  std::vector<Quadro> q;
  if (n < 2) return q;
  uint32_t numero = (d[0] | d[1] << 8) % kNumeros;
  size_t pos = 2;
  while (pos + 3 <= n && q.size() < kMaxQuadros) {
    numero = (numero + (q.empty() ? 0 : 1) + (d[pos] & 0x0F)) % kNumeros;
    size_t tamanho = d[pos + 1] | d[pos + 2] << 8;
    pos += 3;
    if (tamanho > n - pos) tamanho = n - pos;
    q.push_back({d + pos, static_cast<uint32_t>(tamanho), numero});
    pos += tamanho;
  }
  return q;
}

// The driver's side of the spool: the receive record's names, written by the channel's own
// spool writer.
CanalDriver* Escritor() {
  static CanalDriver* r = KS_DriverInitRecord(kNumeroRede, 0, 0);
  if (!r) std::abort();
  return r;
}

std::string NomeSpool(uint32_t numero) {
  char quatro[8];
  std::snprintf(quatro, sizeof quatro, "%04u", numero % kNumeros);
  return std::string(Escritor()->pastaTemp) + "/" + Escritor()->prefixo + quatro;
}

// Wakes the reader thread at once: an empty mailslot message is taken and carries nothing.
// Until the thread has made its mailslot it finds the files within its idle pause.
void Acorda() {
  static plat::MailslotWriter* w = nullptr;
  if (!w) w = plat::MailslotOpen(kMailslotRx);
  uint32_t escritos = 0;
  if (w && !plat::MailslotWrite(w, "", 0, &escritos)) {
    plat::MailslotWriterClose(w);
    w = nullptr;
  }
}

// Waits until every spool file is gone and the non-empty ones are in the ring.
void AguardaLeitura(const std::vector<Quadro>& q) {
  int32_t esperados = 0;
  for (const Quadro& x : q) esperados += x.tamanho > 0 ? 1 : 0;
  const auto limite = std::chrono::steady_clock::now() + kPrazoLeitura;
  for (;;) {
    bool restam = KS_DriverPending(kNumeroRede) != esperados;
    for (size_t i = 0; i < q.size() && !restam; ++i) restam = KS_FileExists(NomeSpool(q[i].numero).c_str());
    if (!restam) return;
    if (std::chrono::steady_clock::now() > limite) __builtin_trap();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool Entregavel(const Quadro& x) { return x.tamanho >= quadro::kPayload && x.tamanho <= kTamanhoMsgHost + quadro::kPayload; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(false);
  ContextoModulo& ctx = *inst.ctx;
  const std::vector<Quadro> q = Quadros(data, size);
  if (q.empty()) return 0;

  // A number written twice is one file (the second write finds the name taken).
  std::vector<Quadro> escritos;
  for (const Quadro& x : q) {
    Escritor()->contadorFinal = x.numero;
    if (KS_DriverWriteSpool(Escritor(), x.dados, x.tamanho) == KS_OK) escritos.push_back(x);
  }
  Acorda();
  AguardaLeitura(escritos);

  std::vector<uint8_t> esperado;
  for (const Quadro& x : escritos) {
    if (!Entregavel(x)) continue;
    const int32_t n = RecebeQuadroHostAte(ctx, ctx.recebidoHost, static_cast<uint16_t>(kTamanhoMsgHost), 1);
    const uint8_t tipo = x.dados[quadro::kTipo];
    esperado.assign(x.dados + quadro::kPayload, x.dados + x.tamanho);
    if (tipo & quadro::kBitEmbaralhado) KS_Unscramble(esperado.data(), esperado.size());
    if (n != static_cast<int32_t>(esperado.size()) ||
        (n > 0 && std::memcmp(ctx.recebidoHost, esperado.data(), esperado.size()) != 0)) {
      __builtin_trap();
    }
    const bool embaralha = (tipo & quadro::kBitEmbaralhado) || tipo == quadro::kTipoEmbaralhado;
    if (ctx.enlace.embaralha.load() != (embaralha ? 1 : 0)) __builtin_trap();
    TrataMsgHost(ctx, static_cast<uint16_t>(n));
  }
  // Frames no host message can come from are left: too short or too long.
  static uint8_t resto[KS_DRIVER_DATA_SIZE];
  while (KS_DriverPending(kNumeroRede) > 0) {
    const int32_t n = KS_DriverReceive(kNumeroRede, resto, sizeof resto);
    if (n < 0 || (n >= static_cast<int32_t>(quadro::kPayload) && n <= static_cast<int32_t>(kTamanhoMsgHost + quadro::kPayload))) {
      __builtin_trap();
    }
  }
  inst.Esvazia();
  return 0;
}
