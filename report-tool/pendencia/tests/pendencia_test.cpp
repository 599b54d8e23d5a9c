// The pending request without windows: the 12 bytes, the record re-read from its log file,
// and one request through a scripted client library, answer by answer.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/mensagens.h"
#include "report-tool/core/decodificacao.h"
#include "report-tool/pendencia/pendencia.h"
#include "report-tool/pendencia/tests/roteiro.h"
#include "tests/support/drive_fixture.h"

namespace {

using forms::Icone;
using forms::MensagensRoteiro;
using rkap::testing::AmbienteRoteiro;
using rkap::testing::ArquivoLog;
using rkap::testing::Bloco;
using rkap::testing::EnlaceRoteiro;
using rkap::testing::Registro;

// Only type 9 with a status of exactly "PENDENTE" passes, and trailing blanks are allowed. A
// prefix ("PENDENT"), another pending state ("PENDHOST"), an empty status or any other type is
// refused.
TEST(LinhaPendente, OnlyPendingRowsOfThePendingKind) {
  struct Caso {
    int tipo;
    const char* status;
    bool esperado;
  } casos[] = {
      {9, "PENDENTE", true},  {9, "PENDENTE  ", true}, {9, "PENDHOST", false}, {9, "EFET.LOC", false},
      {9, "PENDENT", false},  {9, "", false},          {1, "PENDENTE", false}, {3, "PENDENTE", false},
  };
  for (const auto& c : casos) EXPECT_EQ(rkap::LinhaPendente(c.tipo, c.status), c.esperado) << c.tipo << c.status;
}

// The message is MMDD from the listed "DD/MM" day, the NSU in six characters and two characters
// for the network code. For "31/12", NSU "000042" and code 208 it is "1231", "000042", "D0". A
// short NSU or a missing day is padded with blanks, so the length stays 12.
TEST(MensagemPendencia, IsMonthDayNsuAndNetworkCode) {
  struct Caso {
    const char* data;
    const char* nsu;
    uint8_t rede;
    const char* esperado;
  } casos[] = {
      {"31/12", "000042", 208, "1231000042D0"},
      {"05/03", "123456", 135, "0305123456AZ"},
      {"01/01", "999999", 99, "010199999999"},
      {"28/02", "000001", 7, "022800000107"},
      {"28/02", "000001", 100, "0228000001A0"},
      {"28/02", "42", 7, "022842    07"},  // a short NSU leaves blanks
      {"", "000001", 7, "    00000107"},    // no listed day: blanks
  };
  for (const auto& c : casos) {
    // The PDV id begins with a letter, so the record is built unscrambled; only the NSU and the
    // network code vary.
    const RegistroLog r = Registro("PDV00001", c.nsu, kEstadoAguardaConfirmacao, 2, "EMPR0001", c.rede);
    const auto m = rkap::MontaMensagemPendencia(c.data, r);
    // The network code is printed through int{} so that a failure shows the number and not a raw
    // byte.
    EXPECT_EQ(std::string(m.begin(), m.end()), c.esperado) << c.data << " " << int{c.rede};
  }
}

class LeituraRegistroTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    // The day file is the header record followed by two records. The second id begins with a
    // digit, so that record is stored scrambled and the read must undo it.
    drive_.WriteFile(kArquivo, ArquivoLog({Registro("PDV00001", "000001", kEstadoAguardaConfirmacao, 2, "EMPR0001"),
                                           Registro("1PDV0002", "000002", kEstadoAguardaConfirmacao, 3, "EMPR0002")}));
  }
  static constexpr char kArquivo[] = "/zorev/log/LOG_1231.kap";
  MensagensRoteiro mensagens_;
};

// Indexes count from 1 after the header record, so 2 is the second record written.
TEST_F(LeituraRegistroTest, ReadsTheListedIndexWithItsIdAndNsuPlain) {
  RegistroLog r;
  ASSERT_TRUE(rkap::LeRegistroPendente(kArquivo, 2, r));
  // The id comes back plain, so the read unscrambles it.
  EXPECT_STREQ(r.identPdv, "1PDV0002");  // stored scrambled
  EXPECT_STREQ(r.nsu, "000002");
  EXPECT_EQ(r.tipo, 3);
  EXPECT_STREQ(r.empresa, "EMPR0002");
  // The same r is reused, so reading index 1 must overwrite the id read for index 2.
  ASSERT_TRUE(rkap::LeRegistroPendente(kArquivo, 1, r));
  EXPECT_STREQ(r.identPdv, "PDV00001");
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

// RKAP never writes the log: an operator who may only read it can still settle.
TEST_F(LeituraRegistroTest, AReadOnlyLogFileIsRead) {
  // 0444 removes write permission for everyone, so only an open for reading can succeed.
  ASSERT_EQ(chmod(drive_.Real(kArquivo).c_str(), 0444), 0);
  RegistroLog r;
  EXPECT_TRUE(rkap::LeRegistroPendente(kArquivo, 1, r));
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(LeituraRegistroTest, AnIndexOutsideTheRecordsIsAReadError) {
  // 0 is the header, 3 is one past the last record, and -1 and the largest long exercise the
  // offset arithmetic; each must give false.
  for (long indice : {0L, -1L, 3L, 1000000L, 0x7FFFFFFFFFFFFFFFL}) {
    RegistroLog r;
    EXPECT_FALSE(rkap::LeRegistroPendente(kArquivo, indice, r)) << indice;
  }
  for (const auto& caixa : mensagens_.mostradas) {
    EXPECT_EQ(caixa.texto, "Ocorreu algum erro na leitura do arquivo.");
    EXPECT_EQ(caixa.titulo, "Relatório KAP");
    EXPECT_EQ(caixa.icone, Icone::Erro);
  }
  // One error box for each failed read, five in all.
  EXPECT_EQ(mensagens_.mostradas.size(), 5u);
}

TEST_F(LeituraRegistroTest, AFileThatCannotBeOpenedIsAnUpdateError) {
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/log/LOG_0101.kap").c_str(), 0600), 0);  // would block an open
  // A missing file, the FIFO and a folder each fail to open, and each shows the update-error text,
  // not the read-error one.
  for (const char* arquivo : {"/zorev/log/LOG_0102.kap", "/zorev/log/LOG_0101.kap", "/zorev/log"}) {
    RegistroLog r;
    EXPECT_FALSE(rkap::LeRegistroPendente(arquivo, 1, r)) << arquivo;
  }
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>(3, "Erro na atualização do arquivo."));
}

// ---- One request through the scripted library --------------------------------------------

class RequisicaoTest : public ::testing::Test {
 protected:
  // These settings let Envia reach the connect; tests clear or change them to exercise the earlier
  // exits.
  RequisicaoTest() {
    parametros_.tipoComunicacao = "TCP";
    parametros_.endereco = "127.0.0.1";
    parametros_.carregados = true;
  }
  // Every request uses day "31/12" and registro_, whose network code defaults to 208, so the body
  // is "1231000042D0".
  bool Envia(bool cancela = false) {
    return sessao_.monta_envia_arquivo_pendente(registro_, cancela, "31/12", parametros_);
  }

  EnlaceRoteiro enlace_;
  AmbienteRoteiro ambiente_;
  // sessao_ is built from enlace_ and ambiente_, so both must be declared above it to exist when
  // it is constructed.
  rkap::SessaoPendencia sessao_{enlace_, ambiente_};
  rkap::ParametrosComunicacao parametros_;
  RegistroLog registro_ = Registro("PDV00001", "000042", kEstadoAguardaConfirmacao, 4, "EMPR0001");
  MensagensRoteiro mensagens_;
};

TEST_F(RequisicaoTest, SendsTheRecordsRequestAndWaitsBeforeTheReceive) {
  enlace_.resposta = Bloco('D', "Transacao confirmada local");
  EXPECT_TRUE(Envia());
  EXPECT_EQ(enlace_.endereco, "127.0.0.1");
  EXPECT_EQ(enlace_.terminal, "PDV00001");
  // Connect gets the record's PDV id as terminal, service 768 and instance 1. The send gets code
  // 134, the record's type 4, sequence 0 for a fresh session, and the 12-byte body.
  EXPECT_EQ(enlace_.servico, 768);
  EXPECT_EQ(enlace_.instancia, 1);
  EXPECT_EQ(enlace_.codigo, 134);
  EXPECT_EQ(enlace_.tipo, 4);
  EXPECT_EQ(enlace_.sequencia, 0);
  EXPECT_EQ(enlace_.tamanho, 12);
  EXPECT_EQ(enlace_.corpo, "1231000042D0");
  EXPECT_EQ(enlace_.empresa, "EMPR0001");
  EXPECT_EQ(enlace_.tamanhoBuffer, 11000);
  // Exactly one 3000 ms wait comes between send and receive, made while the busy cursor was on;
  // cursorLigado back at 0 shows every switch-on was matched by a switch-off.
  EXPECT_EQ(ambiente_.esperas, std::vector<uint32_t>{3000});
  EXPECT_TRUE(ambiente_.cursorNaEspera);
  EXPECT_EQ(ambiente_.cursorLigado, 0);

  // Cancelling sends code 135, with the sequence the previous receive returned through its
  // out-parameter, 1 here, so the session carries it from one request to the next.
  EXPECT_TRUE(Envia(true));
  EXPECT_EQ(enlace_.codigo, 135);
  EXPECT_EQ(enlace_.sequenciasEnviadas, (std::vector<uint16_t>{0, 1}));  // the word the receive gave back
}

// One connection per request: each exchange ends with a disconnect, whatever came back.
TEST_F(RequisicaoTest, EveryExchangeEndsDisconnected) {
  // The four requests end with an answer, with nothing, with a failed receive and with a failed
  // send.
  enlace_.resposta = Bloco('D', "ok");
  Envia();
  enlace_.resposta.clear();
  Envia();
  enlace_.falhaRecebe = -3;
  Envia();
  enlace_.resultadoEnvia = -1;
  Envia();
  // Each of the four paths disconnects after its connect, and the session then reports not
  // connected.
  EXPECT_EQ(enlace_.conexoes, 4);
  EXPECT_EQ(enlace_.desconexoes, 4);
  EXPECT_FALSE(sessao_.conectado());
}

TEST_F(RequisicaoTest, AFailedConnectSendsNothingAndDoesNotRelist) {
  // The address is longer than 20 characters, and the message shows only the first 20.
  parametros_.endereco = "10.200.300.400.500.600";
  enlace_.resultadoConecta = -4;
  EXPECT_FALSE(Envia());
  EXPECT_EQ(enlace_.envios, 0);
  ASSERT_EQ(mensagens_.mostradas.size(), 1u);
  EXPECT_EQ(mensagens_.mostradas[0].texto, "Não conseguiu conexão com o Zorev. IP:10.200.300.400.500.6");  // the first 20 characters
  EXPECT_EQ(mensagens_.mostradas[0].icone, Icone::Erro);
  // The busy cursor is balanced on this early failure too.
  EXPECT_EQ(ambiente_.cursorLigado, 0);
}

TEST_F(RequisicaoTest, WithoutTheTcpTypeNothingIsConnected) {
  parametros_.tipoComunicacao.clear();  // settings never loaded
  parametros_.endereco.clear();
  // With an empty communication type no connect is tried, but the message still shows, with an
  // empty address.
  EXPECT_FALSE(Envia());
  EXPECT_EQ(enlace_.conexoes, 0);
  EXPECT_EQ(mensagens_.Textos(), std::vector<std::string>{"Não conseguiu conexão com o Zorev. IP:"});
}

// Each answer the library may give and what the operator is shown; the day is listed again
// in every case.
struct CasoResposta {
  const char* nome;
  std::vector<uint8_t> resposta;
  // The result word the receive hands back.
  uint16_t palavra;
  // When set, the receive returns this value instead of the answer.
  std::optional<int32_t> falhaRecebe;
  // What the send returns; a negative value skips the receive.
  int32_t resultadoEnvia;
  std::vector<std::string> textos;  // boxes in order, "titulo|texto|icone"
};

// Lets gtest print a case by its name.
void PrintTo(const CasoResposta& c, std::ostream* os) { *os << c.nome; }

std::string Caixa(const forms::CaixaMensagem& c) {
  // Only error and warning icons are told apart; any other icon prints as "outro".
  const char* icone = c.icone == Icone::Erro ? "erro" : c.icone == Icone::Aviso ? "aviso" : "outro";
  return c.titulo + "|" + c.texto + "|" + icone;
}

class RespostaTest : public RequisicaoTest, public ::testing::WithParamInterface<CasoResposta> {};

TEST_P(RespostaTest, ShowsWhatTheAnswerSays) {
  const CasoResposta& c = GetParam();
  enlace_.resposta = c.resposta;
  enlace_.palavraResultado = c.palavra;
  enlace_.falhaRecebe = c.falhaRecebe;
  enlace_.resultadoEnvia = c.resultadoEnvia;
  // Envia returns true even when the send or the receive fails; only the connect failures above
  // return false.
  EXPECT_TRUE(Envia());
  std::vector<std::string> textos;
  for (const auto& caixa : mensagens_.mostradas) textos.push_back(Caixa(caixa));
  EXPECT_EQ(textos, c.textos);
  EXPECT_EQ(enlace_.recepcoes, c.resultadoEnvia < 0 ? 0 : 1);
}

// 99 characters is the most that is shown; a longer text is cut there.
const std::string k99(99, 'x');

std::vector<uint8_t> Com(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> mais) {
  std::vector<uint8_t> r(b.size() + mais.size());
  // The inner copy returns the end of b's part in r, which is where the extra bytes go.
  std::copy(mais.begin(), mais.end(), std::copy(b.begin(), b.end(), r.begin()));
  return r;
}

// A result word of 255, with bytes after the first block, shows a rejection box and then the block
// text as an error. 'A' shows like 'D', while an unknown type, a zero length, a single byte or a
// length beyond what arrived shows nothing. Length 1 shows an empty text, a control byte becomes
// '?', and a byte above 127 becomes UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Respostas, RespostaTest,
    ::testing::Values(
        CasoResposta{"NadaVeio", {}, 0, std::nullopt, 12, {}},
        CasoResposta{"Aceita", Bloco('D', "Transacao confirmada local"), 0, std::nullopt, 12,
                     {"Mensagem|Transacao confirmada local|aviso"}},
        CasoResposta{"Recusada",
                     Com(Bloco('D', "Status trn invalido para manutencao"), {86, 'H', '0'}), 255, std::nullopt, 12,
                     {"Relatório KAP|Transação Rejeitada|erro", "Mensagem|Status trn invalido para manutencao|erro"}},
        CasoResposta{"BlocoA", Bloco('A', "Texto alternativo"), 0, std::nullopt, 12,
                     {"Mensagem|Texto alternativo|aviso"}},
        CasoResposta{"BlocoX", Bloco('X', "desconhecido"), 0, std::nullopt, 12, {}},
        CasoResposta{"ComprimentoZero", {0, 'D', 'a', 'b'}, 0, std::nullopt, 12, {}},
        CasoResposta{"UmByte", {5}, 0, std::nullopt, 12, {}},
        CasoResposta{"BlocoAlemDoRecebido", {20, 'D', 'c', 'u', 'r', 't', 'o'}, 0, std::nullopt, 12, {}},
        CasoResposta{"BlocoVazio", {1, 'D'}, 0, std::nullopt, 12, {"Mensagem||aviso"}},
        CasoResposta{"TextoLongoCortadoEm99", Bloco('D', k99 + "yyyy"), 0, std::nullopt, 12,
                     {"Mensagem|" + k99 + "|aviso"}},
        CasoResposta{"TextoComBytesDeControle", Bloco('D', std::string("a\x01" "b\xE7") + "c"), 0, std::nullopt, 12,
                     {"Mensagem|a?b\xC3\xA7" "c|aviso"}},
        CasoResposta{"RecepcaoFalhou", Bloco('D', "nunca"), 0, -7, 12,
                     {"Relatório KAP|Não comunicou com o Zorev|erro"}},
        CasoResposta{"EnvioFalhou", Bloco('D', "nunca"), 0, std::nullopt, -1,
                     {"Relatório KAP|Não comunicou com o Zorev|erro"}}),
    [](const ::testing::TestParamInfo<CasoResposta>& i) { return std::string(i.param.nome); });

// The texts are cleared for every request: an 'A' answer after a 'D' one shows its own text,
// and an unreadable answer after a good one shows nothing.
TEST_F(RequisicaoTest, NoTextOfAnEarlierAnswerIsShownAgain) {
  enlace_.resposta = Bloco('D', "Transacao confirmada local");
  Envia();
  enlace_.resposta = Bloco('A', "Outro texto");
  Envia();
  enlace_.resposta = Bloco('X', "x");
  Envia();
  EXPECT_EQ(mensagens_.Textos(), (std::vector<std::string>{"Transacao confirmada local", "Outro texto"}));
  // After the unreadable answer the session's text is empty, not the text of the previous answer.
  EXPECT_EQ(sessao_.TextoResposta(), "");
}

}  // namespace
