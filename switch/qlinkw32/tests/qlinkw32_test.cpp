// The client library stand-in against a scripted router on loopback: what each call returns
// for every answer the router may give, and what a hostile or silent router does to it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "switch/qlinkw32/cliente.h"
#include "switch/qlinkw32/protocolo.h"
#include "tests/support/child_process.h"

namespace {

using qlink::Cliente;
using qlink::OpcoesCliente;

// A router that accepts one connection after another on 127.0.0.1 and runs the script on
// each; ZOREV_QLINK_PORT names its port while it lives.
class RoteadorRoteiro {
 public:
  using Roteiro = std::function<void(int fd)>;

  explicit RoteadorRoteiro(Roteiro roteiro) : roteiro_(std::move(roteiro)) {
    escuta_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With sin_port left at zero, bind lets the kernel choose a free loopback port, and
    // getsockname reads that choice back afterwards.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof local;
    EXPECT_EQ(bind(escuta_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(listen(escuta_, 4), 0);
    EXPECT_EQ(getsockname(escuta_, reinterpret_cast<sockaddr*>(&local), &n), 0);
    porta_ = ntohs(local.sin_port);
    // Overwrites any port a previous test left, so the client's next Conecta reaches this router.
    setenv(qlink::kVariavelPorta, std::to_string(porta_).c_str(), 1);
    // Connections are served strictly one after another: a second client waits in the backlog of 4
    // until the first script returns and its socket is closed.
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = accept(escuta_, nullptr, nullptr);
        // accept fails once the destructor shuts down the listening socket, which ends the loop so
        // that join can return.
        if (fd < 0) return;
        ++conexoes;
        roteiro_(fd);
        close(fd);
      }
    });
  }
  ~RoteadorRoteiro() {
    // shutdown comes before close to wake the accept blocked in the thread; unsetenv comes last so
    // later code falls back to the default port.
    shutdown(escuta_, SHUT_RDWR);
    close(escuta_);
    thread_.join();
    unsetenv(qlink::kVariavelPorta);
  }
  uint16_t porta() const { return porta_; }
  // Atomic because the serving thread increments it while the test thread reads it.
  std::atomic<int> conexoes{0};

 private:
  Roteiro roteiro_;
  int escuta_ = -1;
  uint16_t porta_ = 0;
  std::thread thread_;
};

// Reads the greeting and accepts it; the greeting's fields go to the out parameters.
bool Aceita(int fd, std::string* terminal = nullptr, uint16_t* a = nullptr, uint16_t* b = nullptr) {
  std::vector<uint8_t> q;
  uint16_t x = 0, y = 0;
  std::string t;
  // The greeting must arrive within 2 seconds and parse as a 'C' frame; otherwise nothing is
  // answered and the script is told to give up.
  if (qlink::LeQuadro(fd, &q, 2000) != qlink::Leitura::kOk || !qlink::LeConecta(q, &x, &y, &t)) return false;
  if (terminal) *terminal = t;
  if (a) *a = x;
  if (b) *b = y;
  // Status 0 is acceptance, and only this reply lets the client's Conecta return 0.
  return qlink::EnviaQuadro(fd, qlink::MontaConectado(0), 2000);
}

// A timeout, a close and a malformed frame all give false, so a script can stop at the first thing
// it did not expect.
bool LePedido(int fd, qlink::Pedido* p) {
  std::vector<uint8_t> q;
  return qlink::LeQuadro(fd, &q, 2000) == qlink::Leitura::kOk && qlink::LePedido(q, p);
}

// Writes the bytes as they are, with no length prefix added, so cases can send frames the protocol
// functions would refuse to build. An ASSERT failing here ends only this helper, not the script
// that called it.
void EnviaBruto(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

const char kCorpo[] = "1231000042D0";  // MMDD, NSU, network code

// An answer wait of 300 ms keeps the silent-router cases quick. The scripts' own waits of 1000 to
// 2000 ms outlast it, so the router is still connected when the client gives up.
OpcoesCliente Curtas() {
  OpcoesCliente o;
  o.esperaConexaoMs = 1000;
  o.esperaEnvioMs = 1000;
  o.esperaRespostaMs = 300;
  return o;
}

TEST(ClienteQlink, PassesTheRequestAndCopiesTheAnswerWithItsWords) {
  std::string terminal;
  uint16_t a = 0, b = 0;
  qlink::Pedido pedido;
  // A 'D' block whose length byte 27 counts the 'D' and the 26 text characters after it, so the
  // client should copy all 28 bytes.
  const std::vector<uint8_t> blocos = {27, 'D', 'T', 'r', 'a', 'n', 's', 'a', 'c', 'a', 'o', ' ', 'c', 'o', 'n',
                                       'f', 'i', 'r', 'm', 'a', 'd', 'a', ' ', 'l', 'o', 'c', 'a', 'l'};
  RoteadorRoteiro roteador([&](int fd) {
    if (!Aceita(fd, &terminal, &a, &b) || !LePedido(fd, &pedido)) return;
    // The request carried sequence 7, and the answer's 8 is what the sequence word must show
    // afterwards.
    qlink::EnviaQuadro(fd, qlink::MontaResposta(0, 8, blocos.data(), blocos.size()), 2000);
  });
  Cliente c(Curtas());
  // 768 and 1 are the two words a and b; the checks at the end confirm that the router received
  // them, and the terminal id, unchanged.
  ASSERT_EQ(c.Conecta("127.0.0.1", "1PDV0001", 768, 1), 0);
  EXPECT_TRUE(c.Conectado());
  EXPECT_EQ(c.Envia(134, 2, 7, kCorpo, 12, "EMPR0001"), 12);
  char buffer[11000];
  uint16_t resultado = 99, sequencia = 7;
  // 11000 bytes is more than the answer, so the count is the whole block list. resultado and
  // sequencia start at values the answer has to overwrite.
  ASSERT_EQ(c.Recebe(buffer, sizeof buffer, &resultado, &sequencia), static_cast<int32_t>(blocos.size()));
  EXPECT_EQ(std::memcmp(buffer, blocos.data(), blocos.size()), 0);
  EXPECT_EQ(resultado, 0);
  EXPECT_EQ(sequencia, 8);
  c.Desconecta();
  EXPECT_FALSE(c.Conectado());

  EXPECT_EQ(terminal, "1PDV0001");
  EXPECT_EQ(a, 768);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(pedido.codigo, 134);
  EXPECT_EQ(pedido.tipo, 2);
  EXPECT_EQ(pedido.sequencia, 7);
  EXPECT_EQ(pedido.empresa, "EMPR0001");
  EXPECT_EQ(std::string(pedido.corpo.begin(), pedido.corpo.end()), kCorpo);
}

// What the receive gives for each answer frame the router may send (or not send).
struct CasoResposta {
  const char* nome;
  std::vector<uint8_t> bytes;  // written raw after the request; empty: nothing is written
  int32_t tamanhoBuffer;
  int32_t esperado;     // > 0 a count, 0 nothing came, -1 any negative
  bool continuaLigado;  // the link survives
  uint16_t resultado;   // the result word, when a count came
};

void PrintTo(const CasoResposta& c, std::ostream* os) { *os << c.nome; }

// Frames a payload as the wire does, but fills only the two low bytes of the length. The two high
// bytes stay zero from the vector's initialisation, which is correct for payloads under 65536
// bytes.
std::vector<uint8_t> Quadro(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> q(4 + payload.size());
  q[0] = static_cast<uint8_t>(payload.size());
  q[1] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), q.begin() + 4);
  return q;
}

class RespostaRoteador : public ::testing::TestWithParam<CasoResposta> {};

// Each script accepts, reads one request, writes the raw bytes, then waits up to 1000 ms for
// another frame. The connection is therefore still open while the client's 300 ms receive decides.
TEST_P(RespostaRoteador, GivesItsCountOrItsFailure) {
  const CasoResposta& caso = GetParam();
  RoteadorRoteiro roteador([&](int fd) {
    qlink::Pedido p;
    if (!Aceita(fd) || !LePedido(fd, &p)) return;
    if (!caso.bytes.empty()) EnviaBruto(fd, caso.bytes);
    std::vector<uint8_t> q;
    qlink::LeQuadro(fd, &q, 1000);  // holds the connection until the client is done
  });
  Cliente c(Curtas());
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  ASSERT_EQ(c.Envia(135, 3, 0, kCorpo, 12, "EMPR0001"), 12);
  // One byte past the size given to Recebe holds '#'; any write beyond tamanho would change it.
  std::vector<char> buffer(static_cast<size_t>(caso.tamanhoBuffer) + 1, '#');
  uint16_t resultado = 77, sequencia = 0;
  const int32_t r = c.Recebe(buffer.data(), caso.tamanhoBuffer, &resultado, &sequencia);
  if (caso.esperado < 0) {
    EXPECT_LT(r, 0);
  } else {
    EXPECT_EQ(r, caso.esperado);
  }
  // The result word is checked only when bytes came; for 0 and for failures the case makes no
  // claim about it.
  if (caso.esperado > 0) {
    EXPECT_EQ(resultado, caso.resultado);
  }
  EXPECT_EQ(buffer[static_cast<size_t>(caso.tamanhoBuffer)], '#');  // nothing past the buffer
  EXPECT_EQ(c.Conectado(), caso.continuaLigado);
}

// A worked trace. In Aceita the payload is 'R', answer code 0 (bytes 0,0), sequence 1, then the
// block 3,'D','o','k', so 4 bytes are copied. CortadaPeloBuffer carries a 10-byte block into a
// 5-byte buffer, so 5 come back and the link stays. 'N' gives 0 and 'F' gives a negative result,
// and both keep the link. CortadaNoMeio announces 20 bytes but sends 3; the 300 ms run out after
// bytes came, which is kInvalido, and the client closes the connection.
INSTANTIATE_TEST_SUITE_P(
    Casos, RespostaRoteador,
    ::testing::Values(
        CasoResposta{"Aceita", Quadro({'R', 0, 0, 1, 0, 3, 'D', 'o', 'k'}), 100, 4, true, 0},
        CasoResposta{"Recusada", Quadro({'R', 255, 0, 1, 0, 3, 'D', 'n', 'o'}), 100, 4, true, 255},
        CasoResposta{"SemBlocos", Quadro({'R', 0, 0, 1, 0}), 100, 0, true, 0},
        CasoResposta{"CortadaPeloBuffer", Quadro({'R', 0, 0, 1, 0, 9, 'D', '1', '2', '3', '4', '5', '6', '7', '8'}),
                     5, 5, true, 0},
        CasoResposta{"NadaVeioAoRoteador", Quadro({'N'}), 100, 0, true, 0},
        CasoResposta{"RoteadorFalhou", Quadro({'F'}), 100, -1, true, 0},
        CasoResposta{"RoteadorCalado", {}, 100, 0, true, 0},
        CasoResposta{"TipoDesconhecido", Quadro({'?', 1, 2}), 100, -1, false, 0},
        CasoResposta{"RespostaCurta", Quadro({'R', 0}), 100, -1, false, 0},
        CasoResposta{"TamanhoZero", {0, 0, 0, 0}, 100, -1, false, 0},
        CasoResposta{"TamanhoExagerado", {0xFF, 0xFF, 0xFF, 0x7F, 'R'}, 100, -1, false, 0},
        CasoResposta{"CortadaNoMeio", {20, 0, 0, 0, 'R', 0, 0}, 100, -1, false, 0}),
    [](const ::testing::TestParamInfo<CasoResposta>& i) { return std::string(i.param.nome); });

// The router answers a request after the client's receive has given up; that late answer
// must not be taken for the answer to the next request on the same connection.
TEST(ClienteQlink, ALateAnswerIsNotTakenForTheNextRequestsAnswer) {
  // The late refusal and the later acceptance differ in answer code (255 against 0), in block
  // bytes and in sequence (1 against 2), so any mix-up shows in the checks below.
  const std::vector<uint8_t> recusa = {4, 'D', 'n', 'a', 'o'};
  const std::vector<uint8_t> aceite = {3, 'D', 'o', 'k'};
  // Each side waits for the other (bounded): the answer goes once the client has given up,
  // and the next request once the answer is on its way.
  std::atomic<bool> desistiu{false}, atrasada{false};
  // Checks a flag every millisecond for up to 10 seconds and returns its final value, so a side
  // whose partner never arrives fails instead of hanging.
  const auto espera = [](const std::atomic<bool>& f) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return f.load();
  };
  RoteadorRoteiro roteador([&](int fd) {
    qlink::Pedido p;
    if (!Aceita(fd) || !LePedido(fd, &p)) return;
    espera(desistiu);  // past the client's wait
    qlink::EnviaQuadro(fd, qlink::MontaResposta(255, 1, recusa.data(), recusa.size()), 2000);
    atrasada = true;
    // The second request is read only after the refusal was written, so on the client's side the
    // refusal sits ahead of the second answer in the stream.
    if (!LePedido(fd, &p)) return;
    qlink::EnviaQuadro(fd, qlink::MontaResposta(0, 2, aceite.data(), aceite.size()), 2000);
    std::vector<uint8_t> q;
    qlink::LeQuadro(fd, &q, 1000);
  });
  Cliente c(Curtas());
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  char buffer[100];
  uint16_t resultado = 77, sequencia = 0;
  ASSERT_EQ(c.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  // No answer within 300 ms gives 0; the link stays up, and the request remains counted in
  // semResposta_ as unanswered.
  EXPECT_EQ(c.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  desistiu = true;
  ASSERT_TRUE(espera(atrasada));  // the late answer is now waiting
  ASSERT_EQ(c.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  // The receive must pass over the refusal still queued ahead and return the acceptance's 4 bytes.
  ASSERT_EQ(c.Recebe(buffer, sizeof buffer, &resultado, &sequencia), static_cast<int32_t>(aceite.size()));
  EXPECT_EQ(std::memcmp(buffer, aceite.data(), aceite.size()), 0);
  EXPECT_EQ(resultado, 0);
  EXPECT_EQ(sequencia, 2);
  EXPECT_TRUE(c.Conectado());
}

// The script returns right after accepting, so the thread closes the socket. The receive then sees
// the close, returns a negative result and drops the connection, and the send after it finds no
// connection.
TEST(ClienteQlink, ALinkThatGoesAwayIsALinkError) {
  RoteadorRoteiro roteador([](int fd) { Aceita(fd); });  // accepts, then closes
  Cliente c(Curtas());
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  c.Envia(134, 2, 0, kCorpo, 12, "EMPR0001");  // may or may not reach the closed socket
  char buffer[100];
  uint16_t resultado = 0, sequencia = 0;
  EXPECT_LT(c.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  EXPECT_FALSE(c.Conectado());
  EXPECT_LT(c.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 0);
}

TEST(ClienteQlink, ConnectFailsWithoutARouterOrWithABadAddressOrPort) {
  Cliente c(Curtas());
  {
    // Reads the greeting and answers status 1, which the client reports as kErroRecusado.
    RoteadorRoteiro recusa([](int fd) {
      std::vector<uint8_t> q;
      qlink::LeQuadro(fd, &q, 2000);
      qlink::EnviaQuadro(fd, qlink::MontaConectado(1), 2000);
    });
    EXPECT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), qlink::kErroRecusado);
    // This router takes over ZOREV_QLINK_PORT while the first one still lives. It reads the
    // greeting and never answers, so the client's 1000 ms connect wait runs out, which is also
    // reported as kErroRecusado.
    RoteadorRoteiro mudo([](int fd) {
      std::vector<uint8_t> q;
      qlink::LeQuadro(fd, &q, 2000);
      qlink::LeQuadro(fd, &q, 2000);
    });
    EXPECT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), qlink::kErroRecusado);
    // Empty text, letters, an octet above 255, five parts, text after the address and an IPv6
    // address all count as not IPv4.
    for (const char* endereco : {"", "abc", "999.1.1.1", "127.0.0.1.5", "127.0.0.1      xyz", "::1"}) {
      EXPECT_EQ(c.Conecta(endereco, "PDV00001", 768, 1), qlink::kErroEndereco) << endereco;
    }
    EXPECT_EQ(c.Conecta(nullptr, "PDV00001", 768, 1), qlink::kErroArgumento);
    EXPECT_EQ(c.Conecta("127.0.0.1", nullptr, 768, 1), qlink::kErroArgumento);
    // "x" and "12ab" are not whole numbers, "70000" and "-5" are out of range, and the client
    // refuses "0" as well.
    for (const char* porta : {"x", "0", "70000", "12ab", "-5"}) {
      setenv(qlink::kVariavelPorta, porta, 1);
      EXPECT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), qlink::kErroPorta) << porta;
    }
  }
  // A port nobody listens on: the routers above are gone; port 1 is never ours.
  setenv(qlink::kVariavelPorta, "1", 1);
  EXPECT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), qlink::kErroConexao);
  unsetenv(qlink::kVariavelPorta);
  EXPECT_FALSE(c.Conectado());
}

TEST(ClienteQlink, CallsOutOfOrderOrWithBadArgumentsFailWithoutTouchingTheLink) {
  Cliente c(Curtas());
  char buffer[10];
  uint16_t resultado = 0, sequencia = 0;
  // Before any Conecta there is no socket, so both calls report kErroSemConexao.
  EXPECT_EQ(c.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), qlink::kErroSemConexao);
  EXPECT_EQ(c.Recebe(buffer, sizeof buffer, &resultado, &sequencia), qlink::kErroSemConexao);
  c.Desconecta();  // harmless when not connected

  RoteadorRoteiro roteador([](int fd) {
    Aceita(fd);
    std::vector<uint8_t> q;
    qlink::LeQuadro(fd, &q, 1000);
  });
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  // None of these argument errors drops the connection, as the last check of this test shows; the
  // router meanwhile waits up to 1000 ms for a frame.
  EXPECT_EQ(c.Envia(134, 2, 0, nullptr, 12, "EMPR0001"), qlink::kErroArgumento);
  EXPECT_EQ(c.Envia(134, 2, 0, kCorpo, 12, nullptr), qlink::kErroArgumento);
  std::vector<char> grande(qlink::kMaxCorpo + 1, '0');
  // 1025 bytes, one over kMaxCorpo.
  EXPECT_EQ(c.Envia(134, 2, 0, grande.data(), static_cast<uint16_t>(grande.size()), "E"), qlink::kErroArgumento);
  EXPECT_EQ(c.Recebe(nullptr, 10, &resultado, &sequencia), qlink::kErroArgumento);
  EXPECT_EQ(c.Recebe(buffer, -1, &resultado, &sequencia), qlink::kErroArgumento);
  EXPECT_EQ(c.Recebe(buffer, sizeof buffer, nullptr, &sequencia), qlink::kErroArgumento);
  EXPECT_EQ(c.Recebe(buffer, sizeof buffer, &resultado, nullptr), qlink::kErroArgumento);
  EXPECT_TRUE(c.Conectado());
}

TEST(ClienteQlink, ASecondConnectClosesTheFirstConnection) {
  std::atomic<int> fechadas{0};
  RoteadorRoteiro roteador([&](int fd) {
    if (!Aceita(fd)) return;
    std::vector<uint8_t> q;
    // kFechado here means the client closed this connection: the first time through the second
    // Conecta, the second time through Desconecta.
    if (qlink::LeQuadro(fd, &q, 5000) == qlink::Leitura::kFechado) ++fechadas;
  });
  Cliente c(Curtas());
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  // The scripted router serves one connection at a time: the second is accepted only once
  // the first has been seen closed.
  ASSERT_EQ(c.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  c.Desconecta();
  // The router thread sees each close on its own schedule, so the test polls for up to 1000 × 10
  // ms.
  for (int t = 0; t < 1000 && fechadas < 2; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fechadas, 2);
  EXPECT_EQ(roteador.conexoes, 2);
}

// The shared library exports the four calls and nothing else of its own.
TEST(Libqlinkw32, ExportsTheFourCallsOnly) {
  // RTLD_NOW binds every symbol at load time, so a library with an unresolved dependency fails
  // here, and dlerror's text appears in the failure message.
  const std::string caminho = zorev::testing::BuiltProgram("switch/qlinkw32/libqlinkw32.so");
  void* lib = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* nome : {"_ConectaZorev", "_EnviaFimTrnZorevZ", "_RecebeTrnZorev", "_DisconectaZorev"}) {
    EXPECT_NE(dlsym(lib, nome), nullptr) << nome;
  }
  // Two internal C++ symbols from the qlink namespace must not be found: only the four extern "C"
  // calls are visible.
  for (const char* nome : {"_ZN5qlink7Cliente7ConectaEPKcS2_tt", "_ZN5qlink11EnviaQuadroEiRKSt6vectorIhSaIhEEi"}) {
    EXPECT_EQ(dlsym(lib, nome), nullptr) << nome;
  }

  // One exchange through the exports, as the desktop program makes it.
  using Conecta = int32_t (*)(const char*, const char*, uint16_t, uint16_t);
  using Envia = int32_t (*)(uint16_t, int32_t, uint16_t, const char*, uint16_t, const char*);
  using Recebe = int32_t (*)(char*, int32_t, uint16_t*, uint16_t*);
  using Desconecta = void (*)();
  // The library holds its own process-wide Cliente with the default OpcoesCliente waits, not the
  // shortened ones, so this exchange runs under the 5-second and 10-second limits.
  auto conecta = reinterpret_cast<Conecta>(dlsym(lib, "_ConectaZorev"));
  auto envia = reinterpret_cast<Envia>(dlsym(lib, "_EnviaFimTrnZorevZ"));
  auto recebe = reinterpret_cast<Recebe>(dlsym(lib, "_RecebeTrnZorev"));
  auto desconecta = reinterpret_cast<Desconecta>(dlsym(lib, "_DisconectaZorev"));
  ASSERT_TRUE(conecta && envia && recebe && desconecta);
  {
    const std::vector<uint8_t> blocos = {3, 'D', 'o', 'k'};
    RoteadorRoteiro roteador([&](int fd) {
      qlink::Pedido p;
      if (!Aceita(fd) || !LePedido(fd, &p)) return;
      // The answer code is 255, and the sequence is the request's plus one: 41 + 1 = 42, which the
      // receive must place in the sequence word.
      qlink::EnviaQuadro(fd, qlink::MontaResposta(255, static_cast<uint16_t>(p.sequencia + 1), blocos.data(), 4), 2000);
    });
    ASSERT_EQ(conecta("127.0.0.1", "PDV00001", 768, 1), 0);
    EXPECT_EQ(envia(135, 4, 41, kCorpo, 12, "EMPR0001"), 12);
    char buffer[11000];
    uint16_t resultado = 0, sequencia = 41;
    EXPECT_EQ(recebe(buffer, sizeof buffer, &resultado, &sequencia), 4);
    EXPECT_EQ(resultado, 255);
    EXPECT_EQ(sequencia, 42);
    desconecta();
    // After the disconnect the library's client has no socket, so a send is negative.
    EXPECT_LT(envia(135, 4, 42, kCorpo, 12, "EMPR0001"), 0);
  }
  dlclose(lib);
}

}  // namespace
