// The driver channel's mailslot road as a fuzz target: the input is a run of frames that the
// driver sends as mailslot messages; the channel's reader thread drains them into the receive
// ring and the module's host receiver takes each frame, unscrambles it and hands the host
// message to TrataMsgHost. No frame of 9 to 2057 bytes (head and a host message the 2048-byte
// buffer holds) is lost, reordered or altered, an empty message carries nothing, and nothing
// else reaches the module.
//
// Input: frames of {2 bytes: length (little-endian, cut to what is left), the frame}, one
// mailslot message each. At most 16 frames.
//
// Replayed by mailslot_replay in every build; the libFuzzer target mailslot_fuzz of a clang
// build with ZOREV_FUZZ (see the README, "Fuzzing").
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "module/contexto.h"
#include "module/enlace.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/fuzz/quadros_host.h"
#include "platform/ipc.h"

namespace {

constexpr size_t kMaxQuadros = 16;
constexpr char kMailslotRx[] = "//./mailslot/Zorev/Drivers/RX-5s";
// A frame that has not reached the ring by then is lost.
constexpr auto kPrazo = std::chrono::seconds(20);

struct Quadro {
  const uint8_t* dados;
  uint32_t tamanho;
};

std::vector<Quadro> Quadros(const uint8_t* d, size_t n) {
  std::vector<Quadro> q;
  size_t pos = 0;
  while (pos + 2 <= n && q.size() < kMaxQuadros) {
    size_t tamanho = d[pos] | d[pos + 1] << 8;
    pos += 2;
    if (tamanho > n - pos) tamanho = n - pos;
    q.push_back({d + pos, static_cast<uint32_t>(tamanho)});
    pos += tamanho;
  }
  return q;
}

void Falha() { __builtin_trap(); }

// Sends one message as the driver does. The reader thread makes its mailslot on its first
// pass, so the writer may have to wait for it.
void Envia(const Quadro& x) {
  static plat::MailslotWriter* w = nullptr;
  const auto limite = std::chrono::steady_clock::now() + kPrazo;
  for (;;) {
    if (!w) w = plat::MailslotOpen(kMailslotRx);
    uint32_t escritos = 0;
    if (w && plat::MailslotWrite(w, x.dados, x.tamanho, &escritos)) {
      if (escritos != x.tamanho) Falha();
      return;
    }
    if (w) plat::MailslotWriterClose(w);
    w = nullptr;
    if (std::chrono::steady_clock::now() > limite) Falha();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until every message that carries bytes is in the ring.
void AguardaLeitura(int32_t esperados) {
  const auto limite = std::chrono::steady_clock::now() + kPrazo;
  while (KS_DriverPending(kNumeroRede) != esperados) {
    if (KS_DriverPending(kNumeroRede) > esperados || std::chrono::steady_clock::now() > limite) Falha();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(false);
  ContextoModulo& ctx = *inst.ctx;
  const std::vector<Quadro> q = Quadros(data, size);
  if (q.empty()) return 0;

  int32_t esperados = 0;
  for (const Quadro& x : q) {
    Envia(x);
    esperados += x.tamanho > 0 ? 1 : 0;
  }
  AguardaLeitura(esperados);

  fuzz::ConfereEntregues(ctx, q);
  inst.Esvazia();
  return 0;
}
