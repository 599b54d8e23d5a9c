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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
constexpr int kOciosoMs = 60000;  // a client silent this long is dropped
constexpr int kEnvioMs = 5000;

struct Vaga {
  bool ocupada = false;
  bool aguarda = false;
  bool chegou = false;
  std::array<uint8_t, kCabecalho> cabecalho{};  // of the request in flight
  std::vector<uint8_t> resposta;                // the module's answer, without the prefix
};

struct Servidor {
  std::mutex trava;
  std::condition_variable chegada;
  std::array<Vaga, kMaxClientes> vagas;
  std::mutex travaFila;
  KS_Queue* modulo = nullptr;
  uint16_t marca = 0;  // of the last request, under trava
  int escuta = -1;
};

Servidor* g_servidor = nullptr;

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

// Marks the message, writes it and waits for the module's answer; the frame for the client.
// The module copies the header into its answer but does not read bytes 18-19: the mark there
// tells a late answer to an earlier request of the slot (same terminal, company and sequence,
// which is what a retry after "no answer" sends) from the answer to this one.
std::vector<uint8_t> Encaminha(Servidor& s, size_t vaga, std::vector<uint8_t>& mensagem) {
  {
    std::lock_guard<std::mutex> t(s.trava);
    KS_PutU16LE(&mensagem[18], ++s.marca);
    Vaga& v = s.vagas[vaga];
    std::memcpy(v.cabecalho.data(), mensagem.data(), kCabecalho);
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

void AtendeCliente(Servidor& s, int fd, size_t vaga) {
  const uint16_t rota = static_cast<uint16_t>(kPrimeiraRota + vaga);
  std::vector<uint8_t> quadro;
  uint16_t a = 0, b = 0;
  std::string terminal;
  if (qlink::LeQuadro(fd, &quadro, kOciosoMs) != qlink::Leitura::kOk ||
      !qlink::LeConecta(quadro, &a, &b, &terminal)) {
    std::printf("qlink: connection without a valid greeting dropped\n");
    return;
  }
  std::printf("qlink: client %u connected: terminal \"%s\" (%u, %u)\n", rota, terminal.c_str(), a, b);
  if (!qlink::EnviaQuadro(fd, qlink::MontaConectado(0), kEnvioMs)) return;
  for (;;) {
    const qlink::Leitura r = qlink::LeQuadro(fd, &quadro, kOciosoMs);
    if (r != qlink::Leitura::kOk) {
      if (r == qlink::Leitura::kInvalido) std::printf("qlink: client %u sent a bad frame: dropped\n", rota);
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
      std::printf("qlink: client %u: request 0x%02x type %d company \"%s\" data \"%.12s\"\n", rota, p.codigo,
                  p.tipo, p.empresa.c_str(), reinterpret_cast<const char*>(p.corpo.data()));
      resposta = Encaminha(s, vaga, mensagem);
      qlink::Apaga(&mensagem);
    }
    qlink::Apaga(&p.corpo);
    const bool ok = qlink::EnviaQuadro(fd, resposta, kEnvioMs);
    qlink::Apaga(&resposta);
    if (!ok) break;
  }
  std::printf("qlink: client %u gone\n", rota);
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
    size_t vaga = kMaxClientes;
    {
      std::lock_guard<std::mutex> t(s.trava);
      for (size_t i = 0; i < kMaxClientes; ++i) {
        if (!s.vagas[i].ocupada) {
          s.vagas[i].ocupada = true;
          vaga = i;
          break;
        }
      }
    }
    if (vaga == kMaxClientes) {
      std::printf("qlink: %zu clients already: connection refused\n", kMaxClientes);
      close(fd);
      continue;
    }
    const int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    std::thread([&s, fd, vaga] {
      AtendeCliente(s, fd, vaga);
      close(fd);
      std::lock_guard<std::mutex> t(s.trava);
      s.vagas[vaga] = Vaga{};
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
      bind(s->escuta, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(s->escuta, 16) != 0 ||
      getsockname(s->escuta, reinterpret_cast<sockaddr*>(&local), &n) != 0) {
    std::fprintf(stderr, "pdv-router: cannot listen on 127.0.0.1:%u: %s\n", porta, std::strerror(errno));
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
  if (!v.ocupada || !v.aguarda || v.chegou || std::memcmp(m + 3, v.cabecalho.data() + 3, 25) != 0) return false;
  v.resposta.assign(m, m + (len - 2));
  v.chegou = true;
  s->chegada.notify_all();
  return true;
}

}  // namespace roteador
