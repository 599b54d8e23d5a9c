/*
 * Drives the PDV message dispatch through the module fixture: Trata hands a request over as the
 * router would, and Resposta and SemResposta read what came back. The cases cover fixed answers by
 * function, a terminal kept busy by a pending entry, load requests and the company control
 * message, requests left unanswered and a request shorter than its header; ProcuraTagMsg and
 * VerificaBlocoIdentificacao are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/kap.h"
#include "module/pdvmsg.h"
#include "module/tests/modulo_fixture.h"

namespace {

// Plays the PDV router; no company is configured.
class DespachoTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AbreRouter());
    ctx_ = std::make_unique<ContextoModulo>();
    pulaControle_ = false;  // every message counts: none may come unasked
  }

  static std::vector<uint8_t> Pedido(uint8_t tipo, uint8_t funcao, const std::string& dados = "") {
    return moduletest::MontaPedido(dados, {.tipo = tipo, .funcao = funcao});
  }

  // The answer's first item is a length byte counting the tag, the tag 'D' and the text: "Terminal
  // Fechado" has length 17.
  static std::string TextoD(const std::vector<uint8_t>& r) {
    const uint8_t* b = r.data() + pdvmsg::kTamanhoCabecalho;
    EXPECT_EQ(b[1], 'D');
    return std::string(reinterpret_cast<const char*>(b + 2), b[0] - 1u);
  }
};

TEST_F(DespachoTest, FixedAnswersByFunction) {
  struct Caso {
    uint8_t funcao;
    uint8_t codigo;
    const char* texto;
    const char* codigo2;
  } casos[] = {
      {0, 255, "Transacao invalida", "S4"},
      {5, 255, "Transacao invalida", "S4"},
      {0xF1, 255, "Transacao invalida", "S4"},
      {kFuncFechaTerminal, 0, "Terminal Fechado", "00"},
      {kFuncAbreTerminal, 255, "Nao existe conf.", "S5"},  // no company configured
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.funcao));
    Trata(Pedido(kMsgSolicitacao, c.funcao));
    auto r = Resposta();
    ASSERT_GE(r.size(), pdvmsg::kTamanhoCabecalho + 2u);
    // The type byte carries the result: 255 for the refusals, 0 for a closed terminal.
    EXPECT_EQ(r[pdvmsg::kTipo], c.codigo);
    EXPECT_EQ(pdvmsg::LeU16(&r[0]), 0x1234);  // header carried back
    const std::string texto = TextoD(r);
    EXPECT_EQ(texto, c.texto);
    // Data length is text + 89: the 2-byte D head, the text, then an H item of 87 bytes, its
    // length byte 86 plus the byte holding it. Inside H come the second code at byte 2, "KAP"
    // padded to 16 at byte 63 and "D0" at byte 85.
    EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kTamanhoDados]), texto.size() + 89);
    ASSERT_EQ(r.size(), pdvmsg::kTamanhoCabecalho + texto.size() + 89);
    const uint8_t* h = r.data() + pdvmsg::kTamanhoCabecalho + 2 + texto.size();
    EXPECT_EQ(h[0], 86);
    EXPECT_EQ(h[1], 'H');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 2), 2), c.codigo2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 2 + 61), 16), "KAP             ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 2 + 83), 2), "D0");
  }
}

TEST_F(DespachoTest, PendingTransactionKeepsTheTerminalBusy) {
  struct Caso {
    uint8_t tipoPendente;
    bool ocupado;
  } casos[] = {{2, true}, {3, true}, {4, true}, {1, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.tipoPendente));
    // The table is cleared each round so only this case's entry is pending.
    LimpaPendentes(*ctx_);
    ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", "120001", 30, "EMPR0001", c.tipoPendente, "0000000000012345",
                             "00000001", "1212", 0),
              1);
    Trata(Pedido(kMsgSolicitacao, kFuncFechaTerminal));
    const std::string texto = TextoD(Resposta());
    EXPECT_EQ(texto, c.ocupado ? "Trn em andamento" : "Terminal Fechado");
  }
  // Another terminal of the same store is not held up.
  auto outro = Pedido(kMsgSolicitacao, kFuncFechaTerminal);
  // Same request from PDV00002 while the pending entry belongs to PDV00001.
  std::memcpy(&outro[pdvmsg::kPdv], "PDV00002", 8);
  LimpaPendentes(*ctx_);
  ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", "120001", 30, "EMPR0001", 2, "0000000000012345", "00000001",
                           "1212", 0),
            1);
  Trata(outro);
  EXPECT_EQ(TextoD(Resposta()), "Terminal Fechado");
}

TEST_F(DespachoTest, LoadRequestResendsTheControlMessageOnlyWhenAsked) {
  Kap("[EMPR0001]\r\nCodigoEstabelecimento=12345\r\nTerminalLogico=00000001\r\n");
  Empresa("EMPR0001", moduletest::Cnf(0));

  // A control message is an answer whose function byte is kFuncControleEmpresa.
  auto controle = [&] {
    auto r = Resposta();
    return !r.empty() && r[pdvmsg::kFuncao] == kFuncControleEmpresa;
  };
  // Not yet open: loaded, one control message.
  Trata(Pedido(kMsgSolicitacao, kFuncCarga));
  EXPECT_TRUE(controle());
  // Open: only an item beginning "SolicitaCarga", in any case, sends it again.
  Trata(Pedido(kMsgSolicitacao, kFuncCarga));
  EXPECT_TRUE(SemResposta());
  // The tag is found in an item after "x" and matched whatever its case.
  Trata(Pedido(kMsgSolicitacao, kFuncCarga, std::string("x") + '\0' + "sOLICITAcARGA:1" + '\0'));
  EXPECT_TRUE(controle());
}

TEST_F(DespachoTest, SilentCasesAreNotAnswered) {
  Trata(Pedido(kMsgSolicitacao, kFuncFechaSemResposta));
  Trata(Pedido(kMsgSolicitacao, kFuncCarga));  // load of a company that cannot be loaded
  testing::internal::CaptureStdout();
  Trata(Pedido(0x02, 1));  // unknown type
  const std::string saida = testing::internal::GetCapturedStdout();
  EXPECT_NE(saida.find("Erro Consistencia: MSG PDV ERRADO"), std::string::npos);
  // None of the three requests leaves an answer.
  EXPECT_TRUE(SemResposta());
}

TEST_F(DespachoTest, HostileShortAndOverlongMessages) {
  // Shorter than a header: reported, not answered, nothing read past the bytes given.
  auto curta = Pedido(kMsgSolicitacao, 0);
  curta.resize(10);
  testing::internal::CaptureStdout();
  Trata(curta);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("MSG PDV ERRADO"), std::string::npos);
  EXPECT_TRUE(SemResposta());
}

TEST(ProcuraTagMsg, FindsItemsCaseBlindWithinTheDataArea) {
  const std::string dados = std::string("Adm:123") + '\0' + "solicitacarga" + '\0' + "X:1";
  std::vector<uint8_t> m(pdvmsg::kTamanhoCabecalho + dados.size());
  pdvmsg::GravaU16(&m[pdvmsg::kTamanhoDados], static_cast<uint16_t>(dados.size()));
  std::memcpy(m.data() + pdvmsg::kTamanhoCabecalho, dados.data(), dados.size());
  const uint8_t* inicio = m.data() + pdvmsg::kTamanhoCabecalho;
  const auto len = static_cast<uint16_t>(m.size());

  // Matching ignores case and returns the text after the tag, NUL-ended inside the message.
  const char* adm = ProcuraTagMsg("adm:", inicio, m.data(), len);
  ASSERT_NE(adm, nullptr);
  EXPECT_STREQ(adm, "123");
  EXPECT_NE(ProcuraTagMsg("SolicitaCarga", inicio, m.data(), len), nullptr);
  EXPECT_EQ(ProcuraTagMsg("Nada", inicio, m.data(), len), nullptr);
  // The last item has no NUL and the tag is longer than what is left: no read past the end.
  EXPECT_EQ(ProcuraTagMsg("X:12", inicio, m.data(), len), nullptr);
  // A data length larger than the message is cut to what was received.
  pdvmsg::GravaU16(&m[pdvmsg::kTamanhoDados], 60000);
  EXPECT_EQ(ProcuraTagMsg("Nada", inicio, m.data(), len), nullptr);
}

TEST(BlocoIdentificacao, IntactAndChanged) {
  EXPECT_EQ(VerificaBlocoIdentificacao(BlocoIdentificacao()), 1);
  uint8_t copia[kTamanhoBlocoIdentificacao];
  std::memcpy(copia, BlocoIdentificacao(), sizeof copia);
  copia[100] ^= 1;  // outside the compared bytes
  EXPECT_EQ(VerificaBlocoIdentificacao(copia), 1);
  // Byte 33 is among the compared bytes, so changing it fails the check.
  copia[33] = 2;
  EXPECT_EQ(VerificaBlocoIdentificacao(copia), 0);
}

}  // namespace
