// Settling pending transactions from RKAP's request logic with the real programs on a
// temporary drive root: zorkap, the driver with an approving host, the PDV router serving the
// client library on loopback, and libqlinkw32 in this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "forms/mensagens.h"
#include "report-tool/core/decodificacao.h"
#include "report-tool/pendencia/enlace_qlink.h"
#include "report-tool/pendencia/pendencia.h"
#include "report-tool/pendencia/tests/roteiro.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"
#include "txlog/registro.h"

namespace {

using zorev::testing::BuiltProgram;
using zorev::testing::ChildProcess;

const char kKapIni[] =
    "[empr0001]\r\ncodigoestabelecimento=12345\r\nterminallogico=00000001\r\n"
    "coletalocalatendimento=1\r\ncoletatelefone=1\r\n";

std::string Abre(const std::string& pdv) { return "type=01 func=01 route=007 company=EMPR0001 pdv=" + pdv; }
std::string Acumulo(const std::string& pdv) {
  return "type=01 func=F0 route=007 company=EMPR0001 pdv=" + pdv +
         " sep=| data=|Adm:12345678;654321;CAIXA 3;x;OPER;|2|42|12345678901|1187654321|1500|2";
}

size_t Conta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

class PendenciaProcessosTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ChildProcess config({BuiltProgram("switch/demo-config/demo-config")});
    ASSERT_EQ(config.Wait(10000), 0) << config.output();
    drive_.WriteFile("/zorev/config/kap.ini", kKapIni);
    driver_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("switch/driver/driver"), "--mode",
                                                                      "approve"});
    ASSERT_TRUE(driver_->WaitForOutput("driver: ready", zorev::testing::kPrazoMs)) << driver_->output();
    zorkap_ = std::make_unique<ChildProcess>(std::vector<std::string>{BuiltProgram("module/zorkap")});
    ASSERT_TRUE(zorkap_->started());

    // Two pending accumulations of PDV00001 and one of a terminal whose id begins with a
    // digit; none is confirmed by its terminal. The router then serves the client library
    // on a port of its choosing.
    setenv("ZOREV_QLINK_PORT", "0", 1);
    router_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        BuiltProgram("switch/pdv-router/pdv-router"), "--trace", "--qlink", "--open-wait-ms", "10000", Abre("PDV00001"),
        Acumulo("PDV00001"), Acumulo("PDV00001"), Abre("1PDV0001"), Acumulo("1PDV0001")});
    ASSERT_TRUE(router_->WaitForOutput("serving the client library", 30000)) << router_->output() << zorkap_->output();
    ASSERT_NE(router_->output().find("all answers received"), std::string::npos) << router_->output();
    std::smatch m;
    const std::string saida = router_->output();
    ASSERT_TRUE(std::regex_search(saida, m, std::regex("qlink: serving 127\\.0\\.0\\.1:([0-9]+)"))) << saida;
    porta_ = m[1];
    setenv("ZOREV_QLINK_PORT", porta_.c_str(), 1);

    // The NSUs of the three answers, from their 'Z' blocks, and the day's file.
    const std::regex z("type='Z' \"([0-9]{4})([0-9]{6})D0\"");
    for (auto i = std::sregex_iterator(saida.begin(), saida.end(), z); i != std::sregex_iterator(); ++i) {
      mmdd_ = (*i)[1];
      nsus_.push_back((*i)[2]);
    }
    ASSERT_EQ(nsus_.size(), 3u) << saida;
    arquivo_ = "/zorev/log/LOG_" + mmdd_ + ".kap";
    dataListagem_ = mmdd_.substr(2, 2) + "/" + mmdd_.substr(0, 2);
    for (const auto& nsu : nsus_) ASSERT_EQ(Estado(nsu), kEstadoAguardaConfirmacao) << nsu;
    parametros_.tipoComunicacao = "TCP";
    parametros_.endereco = "127.0.0.1";
    parametros_.carregados = true;
  }

  // A plain TCP connection to the router's client service.
  int Conecta() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(porta_)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  void TearDown() override {
    unsetenv("ZOREV_QLINK_PORT");
    router_.reset();
    zorkap_.reset();
    driver_.reset();
    DriveTest::TearDown();
  }

  // The index of the record with the NSU in the day's file, as the listing would give it.
  long Indice(const std::string& nsu) const {
    const std::string dados = drive_.ReadFile(arquivo_);
    for (size_t i = 1; (i + 1) * kTamRegistroLog <= dados.size(); ++i) {
      RegistroLog r;
      std::memcpy(&r, dados.data() + i * kTamRegistroLog, sizeof r);
      rkap::DesembaralhaRegistroLido(r);
      if (nsu == r.nsu) return static_cast<long>(i);
    }
    return -1;
  }

  int Estado(const std::string& nsu) const {
    const long i = Indice(nsu);
    if (i < 0) return -1;
    return static_cast<uint8_t>(drive_.ReadFile(arquivo_)[static_cast<size_t>(i) * kTamRegistroLog +
                                                          offsetof(RegistroLog, estado)]);
  }

  // RKAP's request for the listed record; whether the day is to be listed again.
  bool Settle(const std::string& nsu, bool cancela) {
    RegistroLog r;
    if (!rkap::LeRegistroPendente(arquivo_, Indice(nsu), r)) return false;
    return sessao_.monta_envia_arquivo_pendente(r, cancela, dataListagem_, parametros_);
  }

  std::unique_ptr<ChildProcess> driver_, zorkap_, router_;
  std::string porta_, mmdd_, arquivo_, dataListagem_;
  std::vector<std::string> nsus_;
  rkap::EnlaceQlink enlace_;
  rkap::testing::AmbienteRoteiro ambiente_;
  rkap::SessaoPendencia sessao_{enlace_, ambiente_};
  rkap::ParametrosComunicacao parametros_;
  forms::MensagensRoteiro mensagens_;
};

TEST_F(PendenciaProcessosTest, ConfirmsAndCancelsLocallyAndRefusesARepeat) {
  // A local confirmation: the record becomes EFET.LOC and the operator sees zorkap's text.
  ASSERT_TRUE(Settle(nsus_[0], false)) << mensagens_.Textos().size();
  EXPECT_EQ(Estado(nsus_[0]), kEstadoConfirmadoLocal);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Transacao confirmada local"});
  EXPECT_EQ(mensagens_.mostradas[0].titulo, "Mensagem");
  EXPECT_EQ(sessao_.resultado(), 0);
  EXPECT_FALSE(sessao_.conectado());

  // A local cancellation: CANC.LOC, and the host is sent the undo advice.
  mensagens_.mostradas.clear();
  ASSERT_TRUE(Settle(nsus_[1], true));
  EXPECT_EQ(Estado(nsus_[1]), kEstadoCanceladoLocal);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Transacao cancelada local"});
  EXPECT_TRUE(driver_->WaitForOutput("message 0420", zorev::testing::kPrazoMs)) << driver_->output();

  // A repeat on a settled record is refused with zorkap's own text and changes nothing.
  mensagens_.mostradas.clear();
  ASSERT_TRUE(Settle(nsus_[0], true));
  EXPECT_EQ(mensagens_.Textos(),
            (std::vector<std::string>{"Transação Rejeitada", "Status trn invalido para manutencao"}));
  EXPECT_EQ(sessao_.resultado(), 255);
  EXPECT_EQ(Estado(nsus_[0]), kEstadoConfirmadoLocal);
  driver_->WaitForOutput("no such line", 300);
  EXPECT_EQ(Conta(driver_->output(), "message 0420"), 1u) << driver_->output();

  // Each request came on a connection of its own, and the sequence word went round.
  router_->WaitForCount(" gone", 3, zorev::testing::kPrazoMs);
  EXPECT_EQ(Conta(router_->output(), "connected: terminal \"PDV00001\" (768, 1)"), 3u) << router_->output();
  EXPECT_EQ(Conta(router_->output(), " gone"), 3u) << router_->output();
  EXPECT_EQ(sessao_.sequencia(), 3);
  EXPECT_EQ(zorkap_->Wait(0), -1) << zorkap_->output();
}

// The id is stored scrambled on disk; the request carries it and the NSU plain.
TEST_F(PendenciaProcessosTest, ATerminalIdBeginningWithADigitIsSettledTheSameWay) {
  const std::string bruto = drive_.ReadFile(arquivo_);
  EXPECT_EQ(bruto.find("1PDV0001"), std::string::npos);  // scrambled where it is stored
  ASSERT_TRUE(Settle(nsus_[2], false));
  EXPECT_EQ(Estado(nsus_[2]), kEstadoConfirmadoLocal);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Transacao confirmada local"});
  EXPECT_TRUE(router_->WaitForOutput("connected: terminal \"1PDV0001\"", zorev::testing::kPrazoMs)) << router_->output();
  EXPECT_TRUE(router_->WaitForOutput("data \"" + mmdd_ + nsus_[2] + "D0\"", zorev::testing::kPrazoMs)) << router_->output();
}

// Connections that send garbage, or nothing, or an unknown request, are dropped or refused
// and the router goes on serving.
TEST_F(PendenciaProcessosTest, TheRouterOutlivesHostileClients) {
  const std::vector<std::vector<uint8_t>> lixo = {
      {0xFF, 0xFF, 0xFF, 0xFF, 'C'},                 // absurd length
      {3, 0, 0, 0, 'E', 1, 2},                       // a request before the greeting
      {0, 0, 0, 0},                                  // empty frame
      {9, 0, 0, 0, 'C', 0, 3, 1, 0, 'a', 0, 'b', 'c'},  // NUL inside the terminal id
  };
  for (const auto& bytes : lixo) {
    const int fd = Conecta();
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  const int calado = Conecta();  // says nothing and stays

  // An unknown request code is refused by the router: the library reports a link error.
  ASSERT_EQ(enlace_.ConectaZorev("127.0.0.1", "PDV00001", 768, 1), 0);
  EXPECT_EQ(enlace_.EnviaFimTrnZorevZ(136, 2, 0, "123400000107", 12, "EMPR0001"), 12);
  char buffer[100];
  uint16_t resultado = 0, sequencia = 0;
  EXPECT_LT(enlace_.RecebeTrnZorev(buffer, sizeof buffer, &resultado, &sequencia), 0);
  enlace_.DisconectaZorev();

  ASSERT_TRUE(Settle(nsus_[0], false));
  EXPECT_EQ(Estado(nsus_[0]), kEstadoConfirmadoLocal);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Transacao confirmada local"});
  close(calado);
  EXPECT_TRUE(router_->WaitForOutput("request 136 with 12 bytes refused", zorev::testing::kPrazoMs)) << router_->output();
  EXPECT_EQ(router_->Wait(0), -1) << router_->output();
}

// Clients that hold every slot without asking anything, and a crowd of connections that never
// greet, do not keep a real settlement out: it goes through at once, not after a minute.
TEST_F(PendenciaProcessosTest, IdleAndSilentConnectionsDoNotLockTheService) {
  std::vector<int> abertas;
  // Sixteen greeted clients, each answered "connected", then silent.
  const std::vector<uint8_t> saudacao = {13, 0, 0, 0, 'C', 0, 3, 1, 0, 'P', 'D', 'V', '0', '0', '0', '0', '9'};
  for (int i = 0; i < 16; ++i) {
    const int fd = Conecta();
    EXPECT_EQ(send(fd, saudacao.data(), saudacao.size(), MSG_NOSIGNAL), static_cast<ssize_t>(saudacao.size()));
    uint8_t conectado[7];
    EXPECT_EQ(recv(fd, conectado, sizeof conectado, MSG_WAITALL), 7);
    EXPECT_EQ(conectado[4], 'c');
    EXPECT_EQ(conectado[5] | conectado[6], 0) << i;
    abertas.push_back(fd);
  }
  for (int i = 0; i < 32; ++i) abertas.push_back(Conecta());

  const auto inicio = std::chrono::steady_clock::now();
  ASSERT_TRUE(Settle(nsus_[0], false)) << router_->output();
  // Not behind the silent ones' greetings, one after another (over a minute).
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  EXPECT_EQ(Estado(nsus_[0]), kEstadoConfirmadoLocal);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Transacao confirmada local"});
  EXPECT_TRUE(router_->WaitForOutput("idle: its slot goes to a new client", zorev::testing::kPrazoMs)) << router_->output();
  // An idle client's slot was taken at once, not freed by its idle time running out first.
  EXPECT_GT(router_->output().find(" idle for "), router_->output().find("idle: its slot goes to a new client"))
      << router_->output();

  // The silent ones are cut off after their greeting time.
  EXPECT_TRUE(router_->WaitForOutput("connection without a valid greeting dropped", zorev::testing::kPrazoMs)) << router_->output();
  for (int fd : abertas) close(fd);
  EXPECT_EQ(router_->Wait(0), -1) << router_->output();
}

}  // namespace
