// The router's service for the client library, with the test in the module's place: it reads
// the requests from the module's queue and hands answers to the service as the router's
// answer reader does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basico/queues.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "switch/pdv-router/qlink_servidor.h"
#include "switch/qlinkw32/cliente.h"
#include "switch/qlinkw32/protocolo.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

constexpr char kCorpo[] = "1231000042D0";

// A port free on loopback right now.
uint16_t PortaLivre() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof local;
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n);
  close(fd);
  return ntohs(local.sin_port);
}

// The next request the service wrote into the module's queue, waiting up to 3 s.
std::vector<uint8_t> LePedidoDoModulo(KS_Queue* fila) {
  const int64_t fim = plat::MonotonicMs() + 3000;
  uint32_t quantos = 0;
  while ((plat::MailslotInfo(fila->slot, nullptr, &quantos), quantos == 0) && plat::MonotonicMs() < fim) KS_Sleep(10);
  if (quantos == 0) return {};
  std::vector<uint8_t> m(KS_QUEUE_PIECE_DATA);
  uint32_t len = 0;
  if (KS_MsgQueueRead(fila, m.data(), static_cast<uint32_t>(m.size()), &len) != KS_OK) return {};
  m.resize(len);
  return m;
}

// The module's answer to a request as the answer queue carries it: the routing prefix (the
// three digits at 12), then the request's header with the answer code, no data.
std::vector<uint8_t> RespostaDoModulo(const std::vector<uint8_t>& pedido, uint8_t codigo) {
  std::vector<uint8_t> r(2 + 30);
  const uint16_t prefixo = static_cast<uint16_t>(std::stoi(std::string(pedido.begin() + 12, pedido.begin() + 15)));
  qlink::PoeU16(r.data(), prefixo);
  std::memcpy(&r[2], pedido.data(), 30);
  r[2 + 2] = codigo;
  r[2 + 28] = r[2 + 29] = 0;
  return r;
}

// A request the module answers too late gets "no answer"; the operator's retry sends the same
// terminal, company and sequence again. The late answer to the first request must not be
// passed on as the answer to the retry.
TEST(ServicoQlink, ALateAnswerDoesNotAnswerTheRetryThatFollowsIt) {
  zorev::testing::TempDrive drive;
  KS_Queue* modulo = nullptr;
  ASSERT_EQ(DosCreateQueue(&modulo, kFilaEntradaPdv, kFlagsEntradaPdv), KS_OK);
  setenv(qlink::kVariavelPorta, std::to_string(PortaLivre()).c_str(), 1);
  ASSERT_TRUE(roteador::IniciaServidorQlink());

  qlink::Cliente cliente;
  ASSERT_EQ(cliente.Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  char buffer[100];
  uint16_t resultado = 0, sequencia = 0;
  ASSERT_EQ(cliente.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  const std::vector<uint8_t> primeiro = LePedidoDoModulo(modulo);
  ASSERT_GE(primeiro.size(), 30u + 12u);
  EXPECT_EQ(cliente.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);  // the service's own wait ran out
  EXPECT_FALSE(roteador::EntregaRespostaQlink(RespostaDoModulo(primeiro, 0).data(), 32));  // nobody waits for it

  ASSERT_EQ(cliente.Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  const std::vector<uint8_t> segundo = LePedidoDoModulo(modulo);
  ASSERT_GE(segundo.size(), 30u + 12u);
  EXPECT_FALSE(roteador::EntregaRespostaQlink(RespostaDoModulo(primeiro, 0).data(), 32));
  EXPECT_TRUE(roteador::EntregaRespostaQlink(RespostaDoModulo(segundo, 255).data(), 32));
  EXPECT_EQ(cliente.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);  // no blocks
  EXPECT_EQ(resultado, 255);
  EXPECT_EQ(cliente.Conectado(), true);
  cliente.Desconecta();
  unsetenv(qlink::kVariavelPorta);
  DosCloseQueue(modulo);
}

// With every slot held, a newcomer takes the slot idle longest; a client whose request is with
// the module keeps its slot and gets its answer.
TEST(ServicoQlink, ANewcomerTakesAnIdleSlotNeverOneWithARequestInFlight) {
  zorev::testing::TempDrive drive;
  KS_Queue* modulo = nullptr;
  ASSERT_EQ(DosCreateQueue(&modulo, kFilaEntradaPdv, kFlagsEntradaPdv), KS_OK);
  setenv(qlink::kVariavelPorta, std::to_string(PortaLivre()).c_str(), 1);
  ASSERT_TRUE(roteador::IniciaServidorQlink());

  // The first client's request waits with the module; fifteen more clients fill the slots.
  std::array<std::unique_ptr<qlink::Cliente>, 16> clientes;
  for (auto& c : clientes) {
    c = std::make_unique<qlink::Cliente>();
    ASSERT_EQ(c->Conecta("127.0.0.1", "PDV00001", 768, 1), 0);
  }
  ASSERT_EQ(clientes[0]->Envia(134, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  const std::vector<uint8_t> doPrimeiro = LePedidoDoModulo(modulo);
  ASSERT_GE(doPrimeiro.size(), 30u + 12u);

  qlink::Cliente novo;
  ASSERT_EQ(novo.Conecta("127.0.0.1", "PDV00002", 768, 1), 0);
  ASSERT_EQ(novo.Envia(135, 2, 0, kCorpo, 12, "EMPR0001"), 12);
  const std::vector<uint8_t> doNovo = LePedidoDoModulo(modulo);
  ASSERT_GE(doNovo.size(), 30u + 12u);
  // The slot of the second client, idle longest; its link is cut.
  EXPECT_EQ(std::string(doNovo.begin() + 12, doNovo.begin() + 15), "901");
  char buffer[100];
  uint16_t resultado = 0, sequencia = 0;
  const int32_t enviou = clientes[1]->Envia(134, 2, 0, kCorpo, 12, "EMPR0001");
  if (enviou >= 0) {
    EXPECT_LT(clientes[1]->Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  }

  EXPECT_TRUE(roteador::EntregaRespostaQlink(RespostaDoModulo(doPrimeiro, 0).data(), 32));
  EXPECT_EQ(clientes[0]->Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  EXPECT_EQ(resultado, 0);
  EXPECT_TRUE(roteador::EntregaRespostaQlink(RespostaDoModulo(doNovo, 255).data(), 32));
  EXPECT_EQ(novo.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  EXPECT_EQ(resultado, 255);
  unsetenv(qlink::kVariavelPorta);
  DosCloseQueue(modulo);
}

// What a client says of itself (its terminal name, its company, its data) is printed with
// its control bytes as '?'.
TEST(ServicoQlink, APeersTextsArePrintedLegible) {
  zorev::testing::TempDrive drive;
  KS_Queue* modulo = nullptr;
  ASSERT_EQ(DosCreateQueue(&modulo, kFilaEntradaPdv, kFlagsEntradaPdv), KS_OK);
  setenv(qlink::kVariavelPorta, std::to_string(PortaLivre()).c_str(), 1);
  ASSERT_TRUE(roteador::IniciaServidorQlink());

  ::testing::internal::CaptureStdout();
  qlink::Cliente cliente;
  ASSERT_EQ(cliente.Conecta("127.0.0.1", "\x1b[2JPDV\a", 768, 1), 0);
  ASSERT_EQ(cliente.Envia(134, 2, 0, "1231\x1b[H0042\x7f", 12, "EM\x1b]0;x\a"), 12);
  const std::vector<uint8_t> pedido = LePedidoDoModulo(modulo);
  ASSERT_GE(pedido.size(), 30u + 12u);
  EXPECT_TRUE(roteador::EntregaRespostaQlink(RespostaDoModulo(pedido, 0).data(), 32));
  char buffer[100];
  uint16_t resultado = 0, sequencia = 0;
  EXPECT_EQ(cliente.Recebe(buffer, sizeof buffer, &resultado, &sequencia), 0);
  cliente.Desconecta();
  const std::string saida = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(saida.find("connected: terminal \"?[2JPDV?\""), std::string::npos) << saida;
  EXPECT_NE(saida.find("company \"EM?]0;x?\" data \"1231?[H0042?\""), std::string::npos) << saida;
  for (const char ch : saida) EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f)) << saida;
  unsetenv(qlink::kVariavelPorta);
  DosCloseQueue(modulo);
}

// Script lines and titles: what pdv-router prints of them shows their control bytes as '?'.
TEST(PdvRouter, ScriptTextsArePrintedLegible) {
  zorev::testing::TempDrive drive;
  const struct {
    std::vector<std::string> args;
    std::string erro;
  } casos[] = {
      {{"pdv=A \x1b]0;x\a=1"}, "pdv-router: unknown field '?]0;x?'\n"},
      {{"type=\x1b[2J"}, "pdv-router: bad value in 'type=?[2J'\n"},
      {{"pdv=A \x9b" "31m"}, "pdv-router: field without '=': ?31m\n"},
      {{"--script", drive.Real("/nada\r\x1b[K")}, "pdv-router: cannot open " + drive.Real("/nada??[K") + "\n"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), zorev::testing::BuiltProgram("switch/pdv-router/pdv-router"));
    zorev::testing::ChildProcess p(argv);
    EXPECT_EQ(p.Wait(10000), 2) << c.erro;
    EXPECT_EQ(p.output().substr(0, p.output().find('\n') + 1), c.erro);
  }

  // A title goes to the terminal before its message goes to the module's queue (the test's).
  KS_Queue* modulo = nullptr;
  ASSERT_EQ(DosCreateQueue(&modulo, kFilaEntradaPdv, kFlagsEntradaPdv), KS_OK);
  drive.WriteFile("/roteiro.txt", "# Fecha \x1b[2J\a o caixa\ntype=01 answers=0\n");
  zorev::testing::ChildProcess p(
      {zorev::testing::BuiltProgram("switch/pdv-router/pdv-router"), "--script", drive.Real("/roteiro.txt")});
  EXPECT_EQ(p.Wait(30000), 0) << p.output();
  EXPECT_EQ(p.output(), "\n== Fecha ?[2J? o caixa\nall answers received\n");
  DosCloseQueue(modulo);
}

}  // namespace
