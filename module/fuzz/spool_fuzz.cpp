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
#include <string>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "basico/files.h"
#include "module/contexto.h"
#include "module/enlace.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/fuzz/quadros_host.h"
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

  fuzz::ConfereEntregues(ctx, escritos);
  inst.Esvazia();
  return 0;
}
