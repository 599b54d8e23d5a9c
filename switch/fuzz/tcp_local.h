// Loopback sockets for the harnesses of the client library and of the router's service, and
// the frames they carry.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A free port on 127.0.0.1, chosen by the system.
inline uint16_t PortaLivre() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof local;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) {
    std::abort();
  }
  close(fd);
  return ntohs(local.sin_port);
}

// A listening socket on 127.0.0.1 at a port the system picks; *porta gets it.
inline int Escuta(uint16_t* porta) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof local;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) {
    std::abort();
  }
  *porta = ntohs(local.sin_port);
  return fd;
}

// The next connection within ms, or -1.
inline int Aceita(int escuta, int ms) {
  pollfd p{escuta, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r == 1 ? accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

// A connection to 127.0.0.1:porta, or -1.
inline int Conecta(uint16_t porta) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(porta);
  destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&destino), sizeof destino) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Sends every byte (false when the peer has gone); never raises SIGPIPE.
inline bool EnviaTudo(int fd, const void* dados, size_t n) {
  const auto* p = static_cast<const uint8_t*>(dados);
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Bounds every blocking send and receive on the socket.
inline void LimitaEspera(int fd, int ms) {
  timeval t{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

// The payloads of the frames in a stream (u32 LE length, then the payload), up to the first
// one a reader refuses (a length of 0 or above maximo) or that is cut short.
inline std::vector<std::vector<uint8_t>> Quadros(const uint8_t* v, size_t tamanho, size_t maximo) {
  std::vector<std::vector<uint8_t>> quadros;
  size_t pos = 0;
  while (tamanho - pos >= 4) {
    const uint32_t n = v[pos] | v[pos + 1] << 8 | v[pos + 2] << 16 | static_cast<uint32_t>(v[pos + 3]) << 24;
    pos += 4;
    if (n == 0 || n > maximo || tamanho - pos < n) break;
    quadros.emplace_back(v + pos, v + pos + n);
    pos += n;
  }
  return quadros;
}

}  // namespace fuzz
