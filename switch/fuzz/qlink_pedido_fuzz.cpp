// The router stand-in's service for the client library as a fuzz target: whatever a client
// sends, the router answers each request in order with a well-formed frame until the first
// malformed one, where it hangs up; it passes on only confirmations and cancellations, and
// never reads outside what it received.
//
// The environment is made once per process: a drive root of its own, the module's request
// queue (read by a thread of the harness that answers as the module would) and the router's
// service on a free loopback port. One input is three logical files cut at
// fuzz::kSeparador: options (byte 0 the module's answer code, bytes 1-2 the data length the
// answer's header states, u16 LE), the client's stream, sent as it is before the harness
// stops writing, and the data of the module's answers.
//
// CI runs it through qlink_pedido_replay.cpp over the seeds in sementes/qlink_pedido and
// their mutations; with clang and ZOREV_FUZZ it is also the libFuzzer target
// qlink_pedido_fuzz.
#include "switch/fuzz/qlink_pedido_fuzz.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basico/queues.h"
#include "module/fuzz/sementes.h"
#include "platform/paths.h"
#include "switch/fuzz/tcp_local.h"
#include "switch/pdv-router/qlink_servidor.h"
#include "switch/qlinkw32/protocolo.h"

namespace {

constexpr size_t kCabecalhoPdv = 30;
constexpr int kEsperaMs = 20000;  // far above the router's own wait for the module

struct Ambiente {
  fuzz::RaizTemporaria raiz;
  KS_Queue* modulo = nullptr;
  uint16_t porta = 0;
  std::thread moduloThread;
  std::mutex trava;
  std::string entrada;  // options and answer data of the input being run, under trava

  Ambiente() {
    // The router's trace lines of every request are expected here.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    plat::SetDriveRoot(raiz.raiz());
    if (DosCreateQueue(&modulo, kFilaEntradaPdv, kFlagsEntradaPdv) != KS_OK) std::abort();
    // The router takes its port from the environment; another process may take a free one
    // first, so a few are tried.
    bool servindo = false;
    for (int i = 0; i < 8 && !servindo; ++i) {
      porta = fuzz::PortaLivre();
      if (setenv(qlink::kVariavelPorta, std::to_string(porta).c_str(), 1) != 0) std::abort();
      servindo = roteador::IniciaServidorQlink();
    }
    if (!servindo) std::abort();
    moduloThread = std::thread([this] { Modulo(); });
  }

  // A message too short to be a request stops the module.
  ~Ambiente() {
    KS_Queue* escrita = nullptr;
    const uint8_t fim[2] = {};
    if (DosOpenQueue(&escrita, kFilaEntradaPdv, kFlagsSaidaPdv) != KS_OK ||
        DosWriteQueue(escrita, fim, sizeof fim) != KS_OK) {
      std::abort();
    }
    DosCloseQueue(escrita);
    moduloThread.join();
    DosCloseQueue(modulo);
  }

  // The module: each request read from its queue is answered with the request's header (the
  // answer code and data length of this input in it) and this input's answer data, behind
  // the routing prefix the module derives from bytes 12-14.
  void Modulo() {
    std::vector<uint8_t> m(KS_QUEUE_PIECE);
    for (;;) {
      uint32_t n = 0;
      // The router writes only whole requests; anything else ends the module, and the
      // router then answers "no answer" after its own wait.
      if (KS_MsgQueueRead(modulo, m.data(), static_cast<uint32_t>(m.size()), &n) != KS_OK || n < kCabecalhoPdv) {
        return;
      }
      std::vector<uint8_t> resposta(2 + kCabecalhoPdv);
      const uint16_t rota = static_cast<uint16_t>((m[12] - '0') * 100 + (m[13] - '0') * 10 + (m[14] - '0'));
      resposta[0] = static_cast<uint8_t>(rota);
      resposta[1] = static_cast<uint8_t>(rota >> 8);
      std::memcpy(&resposta[2], m.data(), kCabecalhoPdv);
      {
        std::lock_guard<std::mutex> t(trava);
        resposta[2 + 2] = fuzz::Byte(entrada, 0);
        resposta[2 + 28] = fuzz::Byte(entrada, 1);
        resposta[2 + 29] = fuzz::Byte(entrada, 2);
        if (entrada.size() > 3) resposta.insert(resposta.end(), entrada.begin() + 3, entrada.end());
      }
      roteador::EntregaRespostaQlink(resposta.data(), static_cast<uint32_t>(resposta.size()));
    }
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

// The kinds of frame the router owes a client that sent these frames: its acceptance of a
// well-formed greeting, then one answer per request up to the first malformed one: the
// module's answer ('R') to a confirmation or cancellation with its 12 bytes, a refusal
// ('F') to any other.
std::string Devidos(const std::vector<std::vector<uint8_t>>& quadros) {
  uint16_t a = 0, b = 0;
  std::string terminal;
  if (quadros.empty() || !qlink::LeConecta(quadros[0], &a, &b, &terminal)) return "";
  std::string devidos(1, qlink::kQuadroConectado);
  for (size_t i = 1; i < quadros.size(); ++i) {
    qlink::Pedido p;
    if (!qlink::LePedido(quadros[i], &p)) break;
    const bool passa = (p.codigo == 0x86 || p.codigo == 0x87) && p.corpo.size() == 12;
    devidos.push_back(passa ? qlink::kQuadroResposta : qlink::kQuadroFalha);
  }
  return devidos;
}

// What the router sent: well-formed frames of a known kind, answering what the client sent
// in order ('N', the module too late, stands for its answer). A router that hangs up on a
// client whose bytes it has not all read resets the connection, and the client's system may
// then drop answers not yet read: after a reset the frames received need only begin what
// was owed, and the last may be cut short.
void ConfereRespostas(const std::string& fluxo, const std::vector<uint8_t>& recebido, bool reiniciada) {
  std::string tipos;
  size_t usados = 0;
  for (const std::vector<uint8_t>& q : fuzz::Quadros(recebido.data(), recebido.size(), qlink::kMaxQuadro)) {
    const char tipo = static_cast<char>(q[0]);
    const bool conhecido = (tipo == qlink::kQuadroConectado && q.size() == 3) ||
                           (tipo == qlink::kQuadroResposta && q.size() >= qlink::kTamRespostaFixa) ||
                           ((tipo == qlink::kQuadroSemResposta || tipo == qlink::kQuadroFalha) && q.size() == 1);
    if (!conhecido) __builtin_trap();
    tipos.push_back(tipo == qlink::kQuadroSemResposta ? qlink::kQuadroResposta : tipo);
    usados += 4 + q.size();
  }
  const auto* enviado = reinterpret_cast<const uint8_t*>(fluxo.data());
  const std::string devidos = Devidos(fuzz::Quadros(enviado, fluxo.size(), qlink::kMaxQuadro));
  if (reiniciada) {
    if (devidos.compare(0, tipos.size(), tipos) != 0) __builtin_trap();
  } else if (usados != recebido.size() || tipos != devidos) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  const std::vector<std::string> p = fuzz::Partes(data, size, 3);
  {
    std::lock_guard<std::mutex> t(a.trava);
    std::string opcoes = p[0];
    opcoes.resize(3, '\0');
    a.entrada = opcoes + p[2];
  }
  const int fd = fuzz::Conecta(a.porta);
  if (fd < 0) __builtin_trap();
  fuzz::LimitaEspera(fd, kEsperaMs);
  // The stream goes on a thread of its own so that the router's answers are read meanwhile.
  const std::string& fluxo = p[1];
  std::thread cliente([fd, &fluxo] {
    fuzz::EnviaTudo(fd, fluxo.data(), fluxo.size());  // the router may hang up before the end
    shutdown(fd, SHUT_WR);
  });
  std::vector<uint8_t> recebido;
  bool reiniciada = false;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) __builtin_trap();  // the router hangs
    reiniciada = r < 0 && errno == ECONNRESET;
    if (r < 0 && !reiniciada) __builtin_trap();
    if (r <= 0) break;
    recebido.insert(recebido.end(), buf, buf + r);
  }
  cliente.join();
  close(fd);
  ConfereRespostas(fluxo, recebido, reiniciada);
  return 0;
}
