/*
 * Client side of the router's qlink service: it opens a TCP link, greets with the terminal and two
 * numbers, then sends request frames and reads answer frames. Every public call holds trava_,
 * which guards the socket fd_ and semResposta_, the count of requests sent whose answer has not
 * yet been read. Conecta must succeed before Envia or Recebe can work. Each Envia adds one pending
 * answer, and Recebe skips the frames of earlier requests whose receive gave up. A link error
 * closes the socket, so later calls get kErroSemConexao.
 */
#include "switch/qlinkw32/cliente.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "switch/qlinkw32/protocolo.h"

namespace qlink {
namespace {

// At most n characters of a caller's text, never reading past them.
std::string TextoLimitado(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// A TCP connection to the address within ms; -1 when none.
int AbreConexao(const sockaddr_in& destino, int ms) {
  // Non-blocking, so that poll can bound the connect by ms instead of the system's own timeout.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&destino), sizeof destino);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do {
      r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    int erro = 0;
    socklen_t n = sizeof erro;
    // Connected only when poll reports the socket writable and SO_ERROR is 0; a timeout (r == 0)
    // or a refused connection gives -1.
    r = (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &n) == 0 && erro == 0) ? 0 : -1;
  }
  if (r != 0) {
    close(fd);
    return -1;
  }
  const int um = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
  return fd;
}

}  // namespace

Cliente::~Cliente() { Desconecta(); }

// The caller holds trava_. Pending answers are reset because they belonged to the link being
// closed.
void Cliente::FechaSemTrava() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  semResposta_ = 0;
}

int32_t Cliente::Conecta(const char* endereco, const char* terminal, uint16_t a, uint16_t b) {
  std::lock_guard<std::mutex> trava(trava_);
  // Any earlier link is dropped first, even when the arguments below are then refused.
  FechaSemTrava();
  if (endereco == nullptr || terminal == nullptr) return kErroArgumento;
  uint16_t porta = 0;
  if (!PortaConfigurada(&porta, false)) return kErroPorta;
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(porta);
  // An IPv4 address is at most 15 characters; a longer text is no address.
  const std::string texto = TextoLimitado(endereco, 16);
  if (texto.size() > 15 || inet_pton(AF_INET, texto.c_str(), &destino.sin_addr) != 1) return kErroEndereco;

  const int fd = AbreConexao(destino, opcoes_.esperaConexaoMs);
  if (fd < 0) return kErroConexao;
  std::vector<uint8_t> quadro;
  // Accepted only on a 3-byte connected frame with status 0. The router sends status 1 when every
  // slot has a request in flight, which gives kErroRecusado.
  const bool aceito = EnviaQuadro(fd, MontaConecta(a, b, TextoLimitado(terminal, kTamTerminal)),
                                  opcoes_.esperaConexaoMs) &&
                      LeQuadro(fd, &quadro, opcoes_.esperaConexaoMs) == Leitura::kOk && quadro.size() == 3 &&
                      quadro[0] == kQuadroConectado && TiraU16(&quadro[1]) == 0;
  if (!aceito) {
    close(fd);
    return kErroRecusado;
  }
  fd_ = fd;
  return 0;
}

int32_t Cliente::Envia(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo, uint16_t tamanho,
                       const char* empresa) {
  std::lock_guard<std::mutex> trava(trava_);
  if ((corpo == nullptr && tamanho > 0) || empresa == nullptr || tamanho > kMaxCorpo) return kErroArgumento;
  if (fd_ < 0) return kErroSemConexao;
  Pedido p;
  p.codigo = codigo;
  p.tipo = tipo;
  p.sequencia = sequencia;
  p.empresa = TextoLimitado(empresa, kTamEmpresa);
  if (tamanho > 0) p.corpo.assign(corpo, corpo + tamanho);
  std::vector<uint8_t> quadro = MontaPedido(p);
  const bool ok = EnviaQuadro(fd_, quadro, opcoes_.esperaEnvioMs);
  Apaga(&quadro);
  Apaga(&p.corpo);
  if (!ok) {
    FechaSemTrava();
    return kErroEnlace;
  }
  // On success the result is the body size and one more answer is owed.
  ++semResposta_;
  return tamanho;
}

int32_t Cliente::Recebe(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) {
  std::lock_guard<std::mutex> trava(trava_);
  if ((buffer == nullptr && tamanho > 0) || tamanho < 0 || resultado == nullptr || sequencia == nullptr) {
    return kErroArgumento;
  }
  if (fd_ < 0) return kErroSemConexao;
  // The router answers every request with one frame, in order: the frames of requests whose
  // receive gave up come first and are not this request's answer.
  std::vector<uint8_t> quadro;
  // One deadline for the whole loop, so skipped frames use up the same wait.
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(opcoes_.esperaRespostaMs);
  do {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
    // A timeout returns 0 and leaves semResposta_ as it is. Example: after Envia, a timed-out
    // Recebe, then Envia again, the count is 2. The next Recebe drops the first frame (2→1) and
    // keeps the second (1→0).
    switch (LeQuadro(fd_, &quadro, static_cast<int>(std::max<int64_t>(0, resta.count())))) {
      case Leitura::kTempo:
        return 0;
      case Leitura::kFechado:
      case Leitura::kInvalido:
        FechaSemTrava();
        return kErroEnlace;
      case Leitura::kOk:
        break;
    }
    if (semResposta_ > 0) --semResposta_;
    if (semResposta_ > 0) Apaga(&quadro);  // an earlier request's answer
  } while (semResposta_ > 0);
  int32_t r = kErroEnlace;
  if (quadro[0] == kQuadroSemResposta && quadro.size() == 1) {
    r = 0;
  } else if (quadro[0] == kQuadroFalha && quadro.size() == 1) {
    r = kErroRoteador;
  } else if (quadro[0] == kQuadroResposta && quadro.size() >= kTamRespostaFixa) {
    // Data beyond the caller's buffer is dropped; the result is the number of bytes copied.
    const size_t n = std::min(quadro.size() - kTamRespostaFixa, static_cast<size_t>(tamanho));
    if (n > 0) std::memcpy(buffer, quadro.data() + kTamRespostaFixa, n);
    *resultado = TiraU16(&quadro[1]);
    *sequencia = TiraU16(&quadro[3]);
    r = static_cast<int32_t>(n);
  }
  Apaga(&quadro);
  // An unknown or malformed frame closes the link.
  if (r == kErroEnlace) FechaSemTrava();
  return r;
}

void Cliente::Desconecta() {
  std::lock_guard<std::mutex> trava(trava_);
  FechaSemTrava();
}

bool Cliente::Conectado() const {
  std::lock_guard<std::mutex> trava(trava_);
  return fd_ >= 0;
}

}  // namespace qlink
