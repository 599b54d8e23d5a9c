#include "switch/pdv-router/qlink_servidor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basico/legivel.h"
#include "basico/memtext.h"
#include "basico/queues.h"
#include "switch/qlinkw32/protocolo.h"

namespace roteador {
namespace {

constexpr size_t kCabecalho = 30;
constexpr uint8_t kConfirmaLocal = 0x86;  // 134
constexpr uint8_t kCancelaLocal = 0x87;   // 135
constexpr size_t kTamCorpo = 12;          // MMDD, NSU, network code
// Each client gets the routing digits 900 + its slot, so the module's answer, which carries
// them back as its routing prefix, finds its way to the right connection.
constexpr uint16_t kPrimeiraRota = 900;
constexpr size_t kMaxClientes = 16;
constexpr int kEsperaModuloMs = 5000;
// A connection must greet within kSaudacaoMs; a greeted client that sends nothing for
// kOciosoMs is dropped. Only greeted clients hold one of the kMaxClientes slots, and when
// every slot is held a newcomer takes the slot idle longest: only a request in flight keeps
// its slot, so no peer, silent or reconnecting, can lock the service.
constexpr int kSaudacaoMs = 2000;
constexpr int kOciosoMs = 10000;
constexpr int kEnvioMs = 5000;
// Connections still waiting for their greeting; beyond this the oldest is dropped.
constexpr size_t kMaxSaudando = 64;

struct Vaga {
  uint64_t dono = 0;       // the connection holding the slot; 0 = free
  int fd = -1;             // its socket, shut down when another client takes the slot over
  bool emPedido = false;   // from its request until its answer is sent
  bool aguarda = false;
  bool chegou = false;
  int64_t ultimoUso = 0;   // monotonic ms of the greeting or the last answer
  std::array<uint8_t, kCabecalho> cabecalho{};  // of the request in flight
  std::vector<uint8_t> resposta;                // the module's answer, without the prefix
};

struct Conexao {
  uint64_t id;
  int fd;
};

struct Servidor {
  std::mutex trava;
  std::condition_variable chegada;
  std::array<Vaga, kMaxClientes> vagas;
  std::deque<Conexao> saudando;  // oldest first; a socket stays open while it is listed
  uint64_t ultimaConexao = 0;
  std::mutex travaFila;
  KS_Queue* modulo = nullptr;
  uint16_t marca = 0;  // of the last request, under trava
  int escuta = -1;
};

Servidor* g_servidor = nullptr;

int64_t AgoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PoeTexto(uint8_t* destino, const std::string& texto, size_t largura) {
  for (size_t i = 0; i < largura; ++i) destino[i] = i < texto.size() ? static_cast<uint8_t>(texto[i]) : ' ';
}

// The PDV message of a request: type = the code, function = the transaction type, the
// terminal, the client's routing digits, the sequence at 16, the company, then the body.
// Bytes 18-19 get the request's mark in Encaminha.
std::vector<uint8_t> MontaMensagem(const qlink::Pedido& p, const std::string& terminal, uint16_t rota) {
  std::vector<uint8_t> m(kCabecalho, 0);
  m[2] = static_cast<uint8_t>(p.codigo);
  m[3] = static_cast<uint8_t>(p.tipo);
  PoeTexto(&m[4], terminal, 8);
  char digitos[4];
  std::snprintf(digitos, sizeof digitos, "%03u", static_cast<unsigned>(rota % 1000));
  std::memcpy(&m[12], digitos, 3);
  KS_PutU16LE(&m[16], p.sequencia);
  PoeTexto(&m[20], p.empresa, 8);
  KS_PutU16LE(&m[28], static_cast<uint16_t>(p.corpo.size()));
  m.insert(m.end(), p.corpo.begin(), p.corpo.end());
  return m;
}

// A slot for a greeted connection: a free one, else the one idle longest, whose client is
// cut off. kMaxClientes when every slot has a request in flight.
size_t OcupaVaga(Servidor& s, uint64_t id, int fd) {
  std::lock_guard<std::mutex> t(s.trava);
  size_t escolhida = kMaxClientes;
  for (size_t i = 0; i < kMaxClientes; ++i) {
    const Vaga& v = s.vagas[i];
    if (v.dono == 0) {
      escolhida = i;
      break;
    }
    if (!v.emPedido && (escolhida == kMaxClientes || v.ultimoUso < s.vagas[escolhida].ultimoUso)) escolhida = i;
  }
  if (escolhida == kMaxClientes) return escolhida;
  Vaga& v = s.vagas[escolhida];
  if (v.dono != 0) {
    // Its thread is still reading it (the socket is closed only after the slot is left), so
    // the descriptor is that client's; it wakes, finds the slot gone and ends.
    std::printf("qlink: client %u idle: its slot goes to a new client\n",
                static_cast<unsigned>(kPrimeiraRota + escolhida));
    shutdown(v.fd, SHUT_RDWR);
  }
  v = Vaga{};
  v.dono = id;
  v.fd = fd;
  v.ultimoUso = AgoraMs();
  return escolhida;
}

void LiberaVaga(Servidor& s, size_t vaga, uint64_t id) {
  std::lock_guard<std::mutex> t(s.trava);
  if (s.vagas[vaga].dono == id) s.vagas[vaga] = Vaga{};
}

// Marks the message, writes it and waits for the module's answer; the frame for the client.
// The module copies the header into its answer but does not read bytes 18-19: the mark there
// tells a late answer to an earlier request of the slot (same terminal, company and sequence,
// which is what a retry after "no answer" sends) from the answer to this one.
std::vector<uint8_t> Encaminha(Servidor& s, size_t vaga, uint64_t id, std::vector<uint8_t>& mensagem) {
  {
    std::lock_guard<std::mutex> t(s.trava);
    Vaga& v = s.vagas[vaga];
    if (v.dono != id) return qlink::MontaSimples(qlink::kQuadroFalha);  // taken over meanwhile
    KS_PutU16LE(&mensagem[18], ++s.marca);
    std::memcpy(v.cabecalho.data(), mensagem.data(), kCabecalho);
    v.emPedido = true;
    v.aguarda = true;
    v.chegou = false;
  }
  KS_ErrorCode rc;
  {
    std::lock_guard<std::mutex> t(s.travaFila);
    rc = DosWriteQueue(s.modulo, mensagem.data(), static_cast<uint32_t>(mensagem.size()));
  }
  std::unique_lock<std::mutex> t(s.trava);
  Vaga& v = s.vagas[vaga];
  if (rc == KS_OK) {
    s.chegada.wait_for(t, std::chrono::milliseconds(kEsperaModuloMs), [&] { return v.chegou; });
  }
  v.aguarda = false;
  if (rc != KS_OK) {
    std::printf("qlink: module queue write failed: %d\n", rc);
    return qlink::MontaSimples(qlink::kQuadroFalha);
  }
  if (!v.chegou) {
    std::printf("qlink: no answer from the module within %d ms\n", kEsperaModuloMs);
    return qlink::MontaSimples(qlink::kQuadroSemResposta);
  }
  v.chegou = false;
  const std::vector<uint8_t>& r = v.resposta;
  const uint16_t tamanho = static_cast<uint16_t>(r[28] | (r[29] << 8));
  const size_t n = std::min<size_t>(tamanho, r.size() - kCabecalho);
  const uint16_t sequencia = static_cast<uint16_t>((r[16] | (r[17] << 8)) + 1);
  std::printf("qlink: answer code=%u, %zu data bytes, passed on\n", r[2], n);
  std::vector<uint8_t> quadro = qlink::MontaResposta(r[2], sequencia, r.data() + kCabecalho, n);
  qlink::Apaga(&v.resposta);
  return quadro;
}

// The answer is on its way: the slot is idle again from now.
void FimPedido(Servidor& s, size_t vaga, uint64_t id) {
  std::lock_guard<std::mutex> t(s.trava);
  Vaga& v = s.vagas[vaga];
  if (v.dono != id) return;
  v.emPedido = false;
  v.ultimoUso = AgoraMs();
}

void AtendeCliente(Servidor& s, int fd, size_t vaga, uint64_t id, const std::string& terminal) {
  const uint16_t rota = static_cast<uint16_t>(kPrimeiraRota + vaga);
  std::vector<uint8_t> quadro;
  for (;;) {
    const qlink::Leitura r = qlink::LeQuadro(fd, &quadro, kOciosoMs);
    if (r != qlink::Leitura::kOk) {
      if (r == qlink::Leitura::kInvalido) std::printf("qlink: client %u sent a bad frame: dropped\n", rota);
      if (r == qlink::Leitura::kTempo) std::printf("qlink: client %u idle for %d ms: dropped\n", rota, kOciosoMs);
      break;
    }
    qlink::Pedido p;
    if (!qlink::LePedido(quadro, &p)) {
      std::printf("qlink: client %u sent a bad request: dropped\n", rota);
      break;
    }
    qlink::Apaga(&quadro);
    std::vector<uint8_t> resposta;
    if ((p.codigo != kConfirmaLocal && p.codigo != kCancelaLocal) || p.corpo.size() != kTamCorpo) {
      std::printf("qlink: client %u: request %u with %zu bytes refused\n", rota, p.codigo, p.corpo.size());
      resposta = qlink::MontaSimples(qlink::kQuadroFalha);
    } else {
      std::vector<uint8_t> mensagem = MontaMensagem(p, terminal, rota);
      const auto* corpo = reinterpret_cast<const char*>(p.corpo.data());
      std::printf("qlink: client %u: request 0x%02x type %d company \"%s\" data \"%s\"\n", rota, p.codigo,
                  p.tipo, TextoLegivel(p.empresa).c_str(), TextoLegivel({corpo, strnlen(corpo, 12)}).c_str());
      resposta = Encaminha(s, vaga, id, mensagem);
      qlink::Apaga(&mensagem);
    }
    qlink::Apaga(&p.corpo);
    const bool ok = qlink::EnviaQuadro(fd, resposta, kEnvioMs);
    qlink::Apaga(&resposta);
    FimPedido(s, vaga, id);
    if (!ok) break;
  }
  std::printf("qlink: client %u gone\n", rota);
}

// One connection from accept to close: its greeting within kSaudacaoMs, a slot, its requests.
void AtendeConexao(Servidor& s, int fd, uint64_t id) {
  std::vector<uint8_t> quadro;
  uint16_t a = 0, b = 0;
  std::string terminal;
  const bool saudou = qlink::LeQuadro(fd, &quadro, kSaudacaoMs) == qlink::Leitura::kOk &&
                      qlink::LeConecta(quadro, &a, &b, &terminal);
  {
    std::lock_guard<std::mutex> t(s.trava);
    std::erase_if(s.saudando, [id](const Conexao& c) { return c.id == id; });
  }
  if (!saudou) {
    std::printf("qlink: connection without a valid greeting dropped\n");
    return;
  }
  const size_t vaga = OcupaVaga(s, id, fd);
  if (vaga == kMaxClientes) {
    std::printf("qlink: %zu requests in flight: connection refused\n", kMaxClientes);
    qlink::EnviaQuadro(fd, qlink::MontaConectado(1), kEnvioMs);
    return;
  }
  std::printf("qlink: client %u connected: terminal \"%s\" (%u, %u)\n", static_cast<unsigned>(kPrimeiraRota + vaga),
              TextoLegivel(terminal).c_str(), a, b);
  if (qlink::EnviaQuadro(fd, qlink::MontaConectado(0), kEnvioMs)) AtendeCliente(s, fd, vaga, id, terminal);
  LiberaVaga(s, vaga, id);
}

void Aceita(Servidor& s) {
  for (;;) {
    const int fd = accept4(s.escuta, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::printf("qlink: accept failed: %s\n", std::strerror(errno));
      return;
    }
    const int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    uint64_t id;
    {
      std::lock_guard<std::mutex> t(s.trava);
      if (s.saudando.size() >= kMaxSaudando) {
        // The oldest silent connection makes room: a flood of new ones cannot keep a real
        // client's greeting out.
        shutdown(s.saudando.front().fd, SHUT_RDWR);
        s.saudando.pop_front();
      }
      id = ++s.ultimaConexao;
      s.saudando.push_back({id, fd});
    }
    std::thread([&s, fd, id] {
      AtendeConexao(s, fd, id);
      close(fd);
    }).detach();
  }
}

}  // namespace

bool IniciaServidorQlink() {
  uint16_t porta = 0;
  if (!qlink::PortaConfigurada(&porta, true)) {
    std::fprintf(stderr, "pdv-router: %s is not a port number\n", qlink::kVariavelPorta);
    return false;
  }
  auto* s = new Servidor();
  KS_ErrorCode rc = DosOpenQueue(&s->modulo, kFilaEntradaPdv, kFlagsSaidaPdv);
  if (rc != KS_OK) {
    std::fprintf(stderr, "pdv-router: cannot open %s for the client library: %d\n", kFilaEntradaPdv, rc);
    delete s;
    return false;
  }
  s->escuta = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int um = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(porta);
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  socklen_t n = sizeof local;
  if (s->escuta < 0 || setsockopt(s->escuta, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um) != 0 ||
      bind(s->escuta, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(s->escuta, 64) != 0 ||
      getsockname(s->escuta, reinterpret_cast<sockaddr*>(&local), &n) != 0) {
    std::fprintf(stderr, "pdv-router: cannot listen on 127.0.0.1:%u: %s; %s=PORT picks another port (0 a free one)\n",
                 porta, std::strerror(errno), qlink::kVariavelPorta);
    if (s->escuta >= 0) close(s->escuta);
    DosCloseQueue(s->modulo);
    delete s;
    return false;
  }
  g_servidor = s;
  std::printf("qlink: serving 127.0.0.1:%u\n", ntohs(local.sin_port));
  std::thread([s] { Aceita(*s); }).detach();
  return true;
}

bool EntregaRespostaQlink(const uint8_t* wire, uint32_t len) {
  Servidor* s = g_servidor;
  if (s == nullptr || len < 2 + kCabecalho) return false;
  const uint16_t prefixo = static_cast<uint16_t>(wire[0] | (wire[1] << 8));
  if (prefixo < kPrimeiraRota || prefixo >= kPrimeiraRota + kMaxClientes) return false;
  const uint8_t* m = wire + 2;
  std::lock_guard<std::mutex> t(s->trava);
  Vaga& v = s->vagas[prefixo - kPrimeiraRota];
  // The module's answer copies the request's header but for the answer code at 2.
  if (v.dono == 0 || !v.aguarda || v.chegou || std::memcmp(m + 3, v.cabecalho.data() + 3, 25) != 0) return false;
  v.resposta.assign(m, m + (len - 2));
  v.chegou = true;
  s->chegada.notify_all();
  return true;
}

}  // namespace roteador
