// The framing of the PDV queues as a fuzz target: the joining of mailslot pieces and the
// pipe's 8-byte headers (basico/queues.h), in front of the module's request reader. Whatever
// a writer puts in the queue, the reader fills at most its buffer, says how long each message
// is, and never waits for a piece that cannot come once a later message ends the join.
//
// Input: byte 0 the kind (bit 0 a pipe, else a mailslot; bit 1 the pipe delivers an
// over-long message in parts; bit 2 raw: the messages go out as they are, without the
// queue's splitting or headers, so any pieces or headers a writer could forge arrive), bytes
// 1-2 the reader's buffer size (u16 LE), then messages, each a u16 LE length and its bytes
// (the bytes left, repeated, when the length asks for more: a message can outgrow a piece).
//
// A raw mailslot stream ends with a 2-byte message, which ends any join. Checked beyond the
// bounds: a message written through the queue comes back whole, or refused as too long (or,
// from a partial pipe, in parts that make it whole), until a message the reader cannot tell
// from a piece, or a long message refused in the middle of its pieces, is met.
//
// Replayed by filas_replay in every build; the libFuzzer target filas_fuzz of a clang build
// with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "basico/errors.h"
#include "basico/queues.h"
#include "module/fuzz/sementes.h"
#include "platform/ipc.h"
#include "platform/paths.h"

namespace {

constexpr uint8_t kPipe = 0x01;
constexpr uint8_t kParcial = 0x02;
constexpr uint8_t kBruto = 0x04;
constexpr size_t kCabecalho = 3;
constexpr char kNome[] = "Zorev/fuzz/filas";
constexpr int kEsperaMaxima = 1'000'000;  // yields before a message that never arrives traps

using Mensagem = std::vector<uint8_t>;

std::vector<Mensagem> Mensagens(const uint8_t* p, size_t n) {
  std::vector<Mensagem> lista;
  while (n >= 2) {
    const size_t tamanho = p[0] | p[1] << 8;
    p += 2;
    n -= 2;
    Mensagem m(tamanho);
    const size_t proprios = tamanho < n ? tamanho : n;
    for (size_t i = 0; i < tamanho && proprios > 0; ++i) m[i] = p[i % proprios];
    p += proprios;
    n -= proprios;
    lista.push_back(std::move(m));
  }
  return lista;
}

// What the reader should give for the messages written through the queue, in order, until
// the stream can no longer be foretold.
class Esperado {
 public:
  Esperado(const std::vector<Mensagem>& m, bool mailslot, bool parcial, uint32_t tamanho)
      : m_(m), mailslot_(mailslot), parcial_(parcial), tamanho_(tamanho) {}

  void Confere(KS_ErrorCode rc, const uint8_t* buf, uint32_t len) {
    if (fim_ || i_ >= m_.size()) return;
    const Mensagem& m = m_[i_];
    if (mailslot_ && m.size() >= 2 && m[0] == 0xFF && m[1] == 0xFF) {
      fim_ = true;  // taken for a first piece
      return;
    }
    const bool cabe = mailslot_ && m.size() > KS_QUEUE_PIECE ? m.size() + 2 <= tamanho_ : m.size() <= tamanho_;
    if (cabe) {
      if (rc != KS_OK || len != m.size() || (len > 0 && std::memcmp(buf, m.data(), len) != 0)) __builtin_trap();
      ++i_;
    } else if (parcial_) {
      if ((rc != KS_OK && rc != KS_EMSGSIZE) || len > tamanho_ || feito_ + len > m.size() ||
          (len > 0 && std::memcmp(buf, m.data() + feito_, len) != 0)) {
        __builtin_trap();
      }
      feito_ += len;
      if (rc == KS_OK) {
        if (feito_ != m.size()) __builtin_trap();
        feito_ = 0;
        ++i_;
      }
    } else {
      if (rc != KS_EMSGSIZE) __builtin_trap();
      if (mailslot_ && m.size() > KS_QUEUE_PIECE) fim_ = true;  // its later pieces remain
      ++i_;
    }
  }

 private:
  const std::vector<Mensagem>& m_;
  bool mailslot_, parcial_;
  uint32_t tamanho_;
  size_t i_ = 0, feito_ = 0;
  bool fim_ = false;
};

uint32_t Esperando(KS_Queue* q) {
  uint32_t proximo = 0, quantos = 0;
  if (!plat::MailslotInfo(q->slot, &proximo, &quantos)) __builtin_trap();
  return quantos;
}

void Mailslot(const std::vector<Mensagem>& mensagens, bool bruto, uint32_t tamanho, uint8_t* buf) {
  KS_Queue* leitor = nullptr;
  KS_Queue* escritor = nullptr;
  if (DosCreateQueue(&leitor, kNome, kFlagsEntradaPdv) != KS_OK ||
      DosOpenQueue(&escritor, kNome, KS_QUEUE_MAILSLOT | KS_QUEUE_WRITER) != KS_OK) {
    std::abort();
  }
  uint32_t escritas = 0;
  for (const Mensagem& m : mensagens) {
    if (bruto && m.size() > KS_QUEUE_PIECE) continue;  // the mailslot would drop it
    const uint32_t n = static_cast<uint32_t>(m.size());
    if (bruto) {
      uint32_t feito = 0;
      if (!plat::MailslotWrite(escritor->writer, m.data(), n, &feito)) std::abort();
      ++escritas;
    } else {
      if (DosWriteQueue(escritor, m.data(), n) != KS_OK) std::abort();
      escritas += n <= KS_QUEUE_PIECE ? 1 : (n - 2 + KS_QUEUE_PIECE_DATA - 1) / KS_QUEUE_PIECE_DATA;
    }
  }
  static const uint8_t kFimDeJuncao[2] = {};
  uint32_t feito = 0;
  if (!plat::MailslotWrite(escritor->writer, kFimDeJuncao, sizeof kFimDeJuncao, &feito)) std::abort();
  ++escritas;
  // The reading end drains its socket on a thread of its own.
  for (int i = 0; Esperando(leitor) < escritas; ++i) {
    if (i > kEsperaMaxima) __builtin_trap();
    std::this_thread::yield();
  }
  Esperado esperado(mensagens, true, false, tamanho);
  while (Esperando(leitor) > 0) {
    uint32_t len = 0xFFFFFFFF;
    const KS_ErrorCode rc = KS_MsgQueueRead(leitor, buf, tamanho, &len);
    if (rc == KS_OK && len > tamanho) __builtin_trap();
    if (!bruto) esperado.Confere(rc, buf, rc == KS_OK ? len : 0);
  }
  DosCloseQueue(escritor);
  DosCloseQueue(leitor);
}

void Pipe(const std::vector<Mensagem>& mensagens, const uint8_t* fluxo, size_t n, bool bruto, bool parcial,
          uint32_t tamanho, uint8_t* buf) {
  KS_Queue* leitor = nullptr;
  if (DosCreateQueue(&leitor, kNome, KS_QUEUE_READER | (parcial ? KS_QUEUE_PARTIAL : KS_QUEUE_NO_PARTIAL)) != KS_OK) {
    std::abort();
  }
  std::thread escritor([&] {
    KS_Queue* q = nullptr;
    if (DosOpenQueue(&q, kNome, KS_QUEUE_WRITER) != KS_OK) std::abort();
    if (bruto) {
      uint32_t feito = 0;
      if (n > 0) plat::PipeWrite(q->pipe, fluxo, static_cast<uint32_t>(n), &feito);
    } else {
      for (const Mensagem& m : mensagens) DosWriteQueue(q, m.data(), static_cast<uint32_t>(m.size()));
    }
    DosCloseQueue(q);
  });
  Esperado esperado(mensagens, false, parcial, tamanho);
  for (;;) {
    uint32_t len = 0xFFFFFFFF;
    const KS_ErrorCode rc = KS_MsgQueueRead(leitor, buf, tamanho, &len);
    if (rc != KS_OK && rc != KS_EMSGSIZE) break;  // the writer has gone
    if (len > tamanho) __builtin_trap();
    if (!bruto) esperado.Confere(rc, buf, len);
  }
  escritor.join();
  DosCloseQueue(leitor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::RaizTemporaria raiz;
  static const bool definida = (plat::SetDriveRoot(raiz.raiz()), true);
  (void)definida;
  if (size < kCabecalho) return 0;
  const uint8_t tipo = data[0];
  uint32_t tamanho = data[1] | data[2] << 8;
  // A partial pipe hands over a message in parts of the buffer's size: none would ever end.
  if ((tipo & kPipe) && (tipo & kParcial) && tamanho == 0) tamanho = 1;
  const std::vector<Mensagem> mensagens = Mensagens(data + kCabecalho, size - kCabecalho);
  // A block of exactly the reader's size, so a write past it is a write past the block.
  auto buf = std::make_unique<uint8_t[]>(tamanho > 0 ? tamanho : 1);
  if (tipo & kPipe) {
    Pipe(mensagens, data + kCabecalho, size - kCabecalho, (tipo & kBruto) != 0, (tipo & kParcial) != 0, tamanho,
         buf.get());
  } else {
    Mailslot(mensagens, (tipo & kBruto) != 0, tamanho, buf.get());
  }
  return 0;
}
