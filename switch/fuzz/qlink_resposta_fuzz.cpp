// The client library's answer reader as a fuzz target: whatever bytes come back from the
// router, _RecebeTrnZorev passes over the answers to earlier requests, then gives each
// frame's result (an answer's bytes cut to the caller's buffer, with its code and sequence;
// no answer; the router's failure; a link error for anything else or a stream cut short),
// never reading or writing outside what it holds.
//
// The harness is the router: for each input it accepts the library's connection on
// loopback, answers its greeting, takes its requests, then sends the input's stream as it
// is and closes. Input: byte 0 the number of requests sent before reading (bits 0-1: 1 to
// 4, so answers to earlier requests are passed over) and, with bit 2 set, the greeting's
// answer taken from the stream (its first frame, or all of it when no frame is whole);
// bytes 1-2 the size of the caller's buffer (u16 LE, a block of exactly that size), then
// the stream. The library connects only on a greeting answer of exactly 'c' and status 0.
//
// CI runs it through qlink_resposta_replay.cpp over the seeds in sementes/qlink_resposta and
// their mutations; with clang and ZOREV_FUZZ it is also the libFuzzer target
// qlink_resposta_fuzz.
#include "switch/fuzz/qlink_resposta_fuzz.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "switch/fuzz/tcp_local.h"
#include "switch/qlinkw32/cliente.h"
#include "switch/qlinkw32/protocolo.h"
#include "switch/qlinkw32/qlinkw32.h"

namespace {

constexpr size_t kCabecalho = 3;
constexpr uint8_t kSaudacaoDoFluxo = 0x04;
constexpr int kEsperaMs = 5000;  // a harness step that takes this long is a hang

struct Ambiente {
  int escuta = -1;
  Ambiente() {
    uint16_t porta = 0;
    escuta = fuzz::Escuta(&porta);
    if (setenv(qlink::kVariavelPorta, std::to_string(porta).c_str(), 1) != 0) std::abort();
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

bool Aceitavel(const std::vector<uint8_t>& saudacao) {
  return saudacao == qlink::MontaConectado(0);
}

// The router's side of one connection: the greeting answered (doFluxo: with the stream's
// first saudacao bytes, closing unless they are an acceptable answer), the requests read, the
// rest of the stream sent.
void Roteador(int escuta, int pedidos, bool doFluxo, size_t saudacao, bool aceita, const uint8_t* fluxo, size_t n) {
  const int fd = fuzz::Aceita(escuta, kEsperaMs);
  if (fd < 0) __builtin_trap();  // the library did not connect
  fuzz::LimitaEspera(fd, kEsperaMs);
  std::vector<uint8_t> quadro;
  bool ok = qlink::LeQuadro(fd, &quadro, kEsperaMs) == qlink::Leitura::kOk;
  if (ok && doFluxo) {
    fuzz::EnviaTudo(fd, fluxo, saudacao);
    fluxo += saudacao;
    n -= saudacao;
  } else if (ok) {
    ok = qlink::EnviaQuadro(fd, qlink::MontaConectado(0), kEsperaMs);
  }
  if (!ok) __builtin_trap();
  if (!aceita) {
    close(fd);
    return;
  }
  for (int i = 0; ok && i < pedidos; ++i) ok = qlink::LeQuadro(fd, &quadro, kEsperaMs) == qlink::Leitura::kOk;
  if (!ok) __builtin_trap();
  fuzz::EnviaTudo(fd, fluxo, n);  // the library may hang up before the end
  close(fd);
}

// One receive's result for the frame it took.
void ConfereResultado(const std::vector<uint8_t>& q, int32_t tamanho, int32_t r, const char* buffer,
                      uint16_t resultado, uint16_t sequenciaAntes, uint16_t sequencia) {
  if (q[0] == qlink::kQuadroSemResposta && q.size() == 1) {
    if (r != 0 || sequencia != sequenciaAntes) __builtin_trap();
  } else if (q[0] == qlink::kQuadroFalha && q.size() == 1) {
    if (r != qlink::kErroRoteador) __builtin_trap();
  } else if (q[0] == qlink::kQuadroResposta && q.size() >= qlink::kTamRespostaFixa) {
    const size_t n = std::min(q.size() - qlink::kTamRespostaFixa, static_cast<size_t>(tamanho));
    if (r != static_cast<int32_t>(n) || resultado != qlink::TiraU16(&q[1]) || sequencia != qlink::TiraU16(&q[3]) ||
        (n > 0 && std::memcmp(buffer, &q[qlink::kTamRespostaFixa], n) != 0)) {
      __builtin_trap();
    }
  } else if (r != qlink::kErroEnlace) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  if (size < kCabecalho) return 0;
  const int pedidos = 1 + data[0] % 4;
  const int32_t tamanho = data[1] | data[2] << 8;
  const uint8_t* fluxo = data + kCabecalho;
  size_t n = size - kCabecalho;
  const bool doFluxo = (data[0] & kSaudacaoDoFluxo) != 0;
  size_t saudacao = 0;
  bool aceita = true;
  if (doFluxo) {
    const auto primeiro = fuzz::Quadros(fluxo, n, qlink::kMaxQuadro);
    saudacao = primeiro.empty() ? n : 4 + primeiro[0].size();
    aceita = !primeiro.empty() && Aceitavel(primeiro[0]);
  }
  std::thread roteador(Roteador, a.escuta, pedidos, doFluxo, saudacao, aceita, fluxo, n);

  const int32_t conexao = _ConectaZorev("127.0.0.1", "TERM0001", 1, 2);
  if (!aceita) {
    if (conexao != qlink::kErroRecusado) __builtin_trap();
    roteador.join();
    return 0;
  }
  if (conexao != 0) __builtin_trap();
  fluxo += saudacao;
  n -= saudacao;
  uint16_t sequencia = 1;
  for (int i = 0; i < pedidos; ++i) {
    if (_EnviaFimTrnZorevZ(0x86, 1, sequencia, "0305000123208", 12, "EMPR0001") != 12) __builtin_trap();
  }
  auto buffer = std::make_unique<char[]>(static_cast<size_t>(tamanho));
  // Each receive against the frame it should have taken: the first passes over the answers
  // to the earlier requests. The stream is finite and the router closes after it.
  const auto quadros = fuzz::Quadros(fluxo, n, qlink::kMaxQuadro);
  size_t proximo = static_cast<size_t>(pedidos) - 1;
  for (;; ++proximo) {
    uint16_t resultado = 0xFFFF;
    const uint16_t anterior = sequencia;
    const int32_t r = _RecebeTrnZorev(buffer.get(), tamanho, &resultado, &sequencia);
    if (proximo >= quadros.size()) {
      if (r != qlink::kErroEnlace) __builtin_trap();  // the stream ended or broke off
      break;
    }
    ConfereResultado(quadros[proximo], tamanho, r, buffer.get(), resultado, anterior, sequencia);
    if (r == qlink::kErroEnlace) break;
  }
  _DisconectaZorev();
  roteador.join();
  return 0;
}
