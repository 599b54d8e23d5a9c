/*
 * Builds and parses the payloads of the link's frames, and moves them over a socket with a length
 * prefix and a deadline. The Monta functions lay out each frame kind byte by byte with
 * little-endian integers. The Le functions check size and kind before they fill their out
 * parameters. EnviaQuadro and LeQuadro use non-blocking send and recv, waiting in poll between
 * calls against one deadline per frame taken from the caller's milliseconds. Apaga wipes the
 * buffers that held message data.
 */
#include "switch/qlinkw32/protocolo.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string.h>

namespace qlink {
namespace {

using Relogio = std::chrono::steady_clock;

// Gives the milliseconds left until the deadline, clamped at 0. poll treats a negative timeout as
// no limit, so a deadline already passed must become an immediate check instead.
int Restante(Relogio::time_point fim) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// Waits until fd is ready for the events or the deadline passes; false on time-out or error.
bool Espera(int fd, short eventos, Relogio::time_point fim) {
  // When a signal interrupts poll, the loop retries with the time recomputed from the same
  // deadline, so interruptions never lengthen the total wait. Any other poll error counts as not
  // ready.
  for (;;) {
    pollfd p{fd, eventos, 0};
    const int r = poll(&p, 1, Restante(fim));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Writes exactly largura bytes: the text cut to that width, then NUL padding. With width 9,
// "EMPR0001" gives its 8 bytes and one NUL. A 9-character text fills the field with no NUL, and
// TiraTexto reads it back by stopping at the width.
void PoeTexto(std::vector<uint8_t>& q, const std::string& texto, size_t largura) {
  for (size_t i = 0; i < largura; ++i) q.push_back(i < texto.size() ? static_cast<uint8_t>(texto[i]) : 0);
}

// The text of a NUL-padded field.
std::string TiraTexto(const uint8_t* p, size_t largura) {
  size_t n = 0;
  while (n < largura && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// An unset or empty variable means the default port. Otherwise strtol must use the whole string
// without overflow and land in range. "12ab" stops at 'a', "70000" is above 65535, and "0" passes
// only when allowPortaZero lowers the minimum from 1 to 0.
bool PortaConfigurada(uint16_t* porta, bool allowPortaZero) {
  const char* v = std::getenv(kVariavelPorta);
  if (v == nullptr || *v == '\0') {
    *porta = kPortaPadrao;
    return true;
  }
  char* fim = nullptr;
  errno = 0;
  const long n = std::strtol(v, &fim, 10);
  if (errno != 0 || *fim != '\0' || n < (allowPortaZero ? 0 : 1) || n > 65535) return false;
  *porta = static_cast<uint16_t>(n);
  return true;
}

// The terminal id is cut to 9 bytes and written with no padding or terminator, because the frame's
// own length marks where it ends. For example, "1PDV0001" gives a 13-byte payload.
std::vector<uint8_t> MontaConecta(uint16_t a, uint16_t b, const std::string& terminal) {
  const size_t n = std::min(terminal.size(), kTamTerminal);
  std::vector<uint8_t> q(5 + n);
  q[0] = kQuadroConecta;
  PoeU16(&q[1], a);
  PoeU16(&q[3], b);
  if (n > 0) std::memcpy(&q[5], terminal.data(), n);
  return q;
}

bool LeConecta(const std::vector<uint8_t>& q, uint16_t* a, uint16_t* b, std::string* terminal) {
  // Accepts payloads of 5 to 14 bytes, which caps the id at 9 characters. An id with an embedded
  // NUL is refused, so it cannot be read back shorter than it was sent.
  if (q.size() < 5 || q.size() > 5 + kTamTerminal || q[0] != kQuadroConecta) return false;
  *a = TiraU16(&q[1]);
  *b = TiraU16(&q[3]);
  terminal->assign(q.begin() + 5, q.end());
  return terminal->find('\0') == std::string::npos;
}

// The layout, with kTamPedidoFixo = 20: kind at 0, code at 1, type at 3 (four bytes,
// little-endian), sequence at 7, company at 9 to 17, body length at 18, body from 20.
std::vector<uint8_t> MontaPedido(const Pedido& p) {
  std::vector<uint8_t> q;
  q.reserve(kTamPedidoFixo + p.corpo.size());
  q.push_back(kQuadroPedido);
  q.resize(q.size() + 8);
  PoeU16(&q[1], p.codigo);
  const auto tipo = static_cast<uint32_t>(p.tipo);
  for (int i = 0; i < 4; ++i) q[3 + i] = static_cast<uint8_t>(tipo >> (8 * i));
  PoeU16(&q[7], p.sequencia);
  PoeTexto(q, p.empresa, kTamEmpresa);
  q.resize(kTamPedidoFixo + p.corpo.size());
  PoeU16(&q[kTamPedidoFixo - 2], static_cast<uint16_t>(p.corpo.size()));
  if (!p.corpo.empty()) std::memcpy(&q[kTamPedidoFixo], p.corpo.data(), p.corpo.size());
  return q;
}

bool LePedido(const std::vector<uint8_t>& q, Pedido* p) {
  // The frame must be exactly the fixed part plus the announced body, and the body may be at most
  // kMaxCorpo, so one extra or missing byte makes the whole frame invalid.
  if (q.size() < kTamPedidoFixo || q[0] != kQuadroPedido) return false;
  const size_t n = TiraU16(&q[kTamPedidoFixo - 2]);
  if (n > kMaxCorpo || q.size() != kTamPedidoFixo + n) return false;
  p->codigo = TiraU16(&q[1]);
  uint32_t tipo = 0;
  for (int i = 0; i < 4; ++i) tipo |= static_cast<uint32_t>(q[3 + i]) << (8 * i);
  p->tipo = static_cast<int32_t>(tipo);
  p->sequencia = TiraU16(&q[7]);
  p->empresa = TiraTexto(&q[9], kTamEmpresa);
  p->corpo.assign(q.begin() + static_cast<long>(kTamPedidoFixo), q.end());
  return true;
}

// Answer data beyond kMaxDadosResposta is cut off, which keeps the largest 'R' payload at 5 +
// 16384 = 16389 bytes, inside kMaxQuadro's 16400.
std::vector<uint8_t> MontaResposta(uint16_t codigo, uint16_t sequencia, const uint8_t* dados, size_t n) {
  if (n > kMaxDadosResposta) n = kMaxDadosResposta;
  std::vector<uint8_t> q(kTamRespostaFixa + n);
  q[0] = kQuadroResposta;
  PoeU16(&q[1], codigo);
  PoeU16(&q[3], sequencia);
  if (n > 0) std::memcpy(&q[kTamRespostaFixa], dados, n);
  return q;
}

std::vector<uint8_t> MontaSimples(char tipo) { return {static_cast<uint8_t>(tipo)}; }

std::vector<uint8_t> MontaConectado(uint16_t status) {
  std::vector<uint8_t> q(3);
  q[0] = kQuadroConectado;
  PoeU16(&q[1], status);
  return q;
}

// Builds the whole frame (a 4-byte little-endian length, then the payload) in one buffer and sends
// it against one deadline. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
// MSG_DONTWAIT keeps each send from blocking, so only poll decides how long to wait.
bool EnviaQuadro(int fd, const std::vector<uint8_t>& payload, int ms) {
  if (payload.empty() || payload.size() > kMaxQuadro) return false;
  const auto n = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> tudo(4 + n);
  for (int i = 0; i < 4; ++i) tudo[i] = static_cast<uint8_t>(n >> (8 * i));
  std::memcpy(&tudo[4], payload.data(), n);
  const auto fim = Relogio::now() + std::chrono::milliseconds(ms);
  size_t feito = 0;
  bool ok = true;
  while (feito < tudo.size()) {
    const ssize_t r = send(fd, tudo.data() + feito, tudo.size() - feito, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      feito += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Espera(fd, POLLOUT, fim)) {
        ok = false;
        break;
      }
    } else {
      ok = false;
      break;
    }
  }
  // The framed copy holds message data, so it is wiped on success and on failure alike.
  Apaga(&tudo);
  return ok;
}

namespace {

// Reads exactly n bytes; kTempo only when nothing at all came before the deadline.
Leitura LeExato(int fd, uint8_t* p, size_t n, Relogio::time_point fim, bool* algumByte) {
  size_t feito = 0;
  while (feito < n) {
    // algumByte is shared by the header and payload reads of one frame. A deadline that passes
    // after any byte arrived is therefore kInvalido, a frame cut short, and only a wait with no
    // bytes at all is kTempo.
    if (!Espera(fd, POLLIN, fim)) return *algumByte ? Leitura::kInvalido : Leitura::kTempo;
    const ssize_t r = recv(fd, p + feito, n - feito, MSG_DONTWAIT);
    if (r > 0) {
      feito += static_cast<size_t>(r);
      *algumByte = true;
    } else if (r == 0) {
      // recv returning 0 means the peer closed the connection in an orderly way.
      return Leitura::kFechado;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      // EINTR and would-block go back round to poll; any other recv error is treated as a closed
      // link.
      return Leitura::kFechado;
    }
  }
  return Leitura::kOk;
}

}  // namespace

Leitura LeQuadro(int fd, std::vector<uint8_t>* payload, int ms) {
  payload->clear();
  // One deadline covers the header and the payload together.
  const auto fim = Relogio::now() + std::chrono::milliseconds(ms);
  uint8_t cab[4];
  bool algum = false;
  Leitura r = LeExato(fd, cab, 4, fim, &algum);
  if (r != Leitura::kOk) return r;
  const uint32_t n = static_cast<uint32_t>(cab[0]) | static_cast<uint32_t>(cab[1]) << 8 |
                     static_cast<uint32_t>(cab[2]) << 16 | static_cast<uint32_t>(cab[3]) << 24;
  // The length is checked before the buffer is sized, so a value such as 0x7FFFFFFF never sets the
  // allocation.
  if (n == 0 || n > kMaxQuadro) return Leitura::kInvalido;
  payload->resize(n);
  r = LeExato(fd, payload->data(), n, fim, &algum);
  if (r == Leitura::kTempo) r = Leitura::kInvalido;  // the length came, the payload did not
  // A partly read payload is wiped and emptied, so callers see an empty payload on every failure.
  if (r != Leitura::kOk) Apaga(payload);
  return r;
}

void Apaga(std::vector<uint8_t>* v) {
  // explicit_bzero, unlike a plain memset, is kept even though the bytes are never read again.
  // clear keeps the capacity, so the zeroed storage is what gets reused or freed.
  if (!v->empty()) explicit_bzero(v->data(), v->size());
  v->clear();
}

}  // namespace qlink
