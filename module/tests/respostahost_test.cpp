#include "module/respostahost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module/pdvmsg.h"
#include "module/tests/modulo_fixture.h"
#include "txlog/log.h"

namespace {

using moduletest::Bytes;

Bytes Txt(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Bcd(const std::string& digitos) {
  Bytes b;
  for (size_t i = 0; i < digitos.size(); i += 2) {
    auto nib = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
    b.push_back(static_cast<uint8_t>(nib(digitos[i]) << 4 | nib(digitos[i + 1])));
  }
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Quatro(size_t n) {
  char s[8];
  std::snprintf(s, sizeof s, "%04zu", n % 10000);
  return s;
}

// A sub-field {tag, length, data} of bits 48 and 61 to 63.
Bytes Sub(int tag, const Bytes& dados) { return Bcd(Quatro(static_cast<size_t>(tag))) + Bcd(Quatro(dados.size())) + dados; }
// A field with its 2-byte packed length.
Bytes Var(const Bytes& dados) { return Bcd(Quatro(dados.size())) + dados; }

using Campos = std::map<int, Bytes>;  // bit -> wire form (length prefix included)

// A host reply: TPDU, 0x9F, type, bitmap(s) and the fields in bit order.
Bytes MontaResposta(const std::string& tipo, const Campos& campos) {
  bool secundario = false;
  for (const auto& [bit, _] : campos) secundario |= bit > 64;
  Bytes mapa(secundario ? 16 : 8, 0);
  auto liga = [&](int bit) { mapa[(bit - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((bit - 1) % 8)); };
  if (secundario) liga(1);
  for (const auto& [bit, _] : campos) liga(bit);
  Bytes m = {0x60, 0x00, 0x00, 0x00, 0x41, 0x9F};
  m = m + Bcd(tipo) + mapa;
  for (const auto& [_, dados] : campos) m = m + dados;
  return m;
}

const Bytes kDisplay = Bcd("20240307101112") + Txt("PONTOS CREDITADOS   ");

// The fields of a full approved reply for an NSU.
Campos Aprovada(const std::string& nsu = "070001", const std::string& codigo = "00") {
  return {
      {3, Bcd("600000")},
      {11, Bcd(nsu)},
      {12, Bcd("101112")},
      {39, Txt(codigo)},
      {41, Txt("12345678")},
      {48, Var(Sub(7, kDisplay))},
      {61, Var(Sub(26, Bcd("0000000150")) + Sub(27, Bcd("0000002350")) + Sub(28, Bcd("0000000000")))},
      {62, Var(Sub(8, Bcd("F5") + Txt("OBRIGADO")))},
      {63, Var(Sub(40, Bcd("000000123456")) + Sub(8, Txt("VOLTE SEMPRE")))},
      {127, Bcd("000000987654")},
  };
}

struct Bloco {
  char tipo;
  std::string dados;
};

// The blocks of an answer's data area (short and long forms).
std::vector<Bloco> Blocos(const Bytes& r) {
  std::vector<Bloco> blocos;
  size_t i = pdvmsg::kTamanhoCabecalho;
  while (i + 2 <= r.size()) {
    size_t n, inicio;
    char tipo;
    if (r[i] == 0x01 && r[i + 1] == 'X') {
      n = pdvmsg::LeU16(&r[i + 2]) - 1u;
      tipo = static_cast<char>(r[i + 4]);
      inicio = i + 5;
    } else {
      n = r[i] - 1u;
      tipo = static_cast<char>(r[i + 1]);
      inicio = i + 2;
    }
    if (inicio + n > r.size()) {
      ADD_FAILURE() << "block past the answer";
      break;
    }
    blocos.push_back({tipo, std::string(r.begin() + static_cast<long>(inicio), r.begin() + static_cast<long>(inicio + n))});
    i = inicio + n;
  }
  EXPECT_EQ(i, r.size());
  return blocos;
}

std::string Bloco1(const std::vector<Bloco>& b, char tipo) {
  for (const Bloco& x : b) {
    if (x.tipo == tipo) return x.dados;
  }
  return "<none>";
}

bool TemLinha(const std::vector<Bloco>& b, const std::string& texto) {
  for (const Bloco& x : b) {
    if (x.tipo == 'I' && x.dados.find(texto) != std::string::npos) return true;
  }
  return false;
}

// A configured store; a points accumulation waits for the host.
class RespostaHostTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Loja("[EMPR0001]\r\nCodigoEstabelecimento=12345\r\nTerminalLogico=12345678\r\n"));
    Trata(moduletest::MontaPedido(moduletest::Acumulo(), {.byte15 = 0x41}));
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
    ASSERT_EQ(Registro().estado, kEstadoAguardaHost);
  }

  // The reply in the host buffer; the bytes after it are a canary: a well-formed bit-48
  // display that only a read past the reply could find.
  void Recebe(const Bytes& resposta, size_t tamanho) {
    std::memset(ctx_->recebidoHost, 0, sizeof ctx_->recebidoHost);
    std::memcpy(ctx_->recebidoHost, resposta.data(), resposta.size());
    const Bytes canario = Sub(7, Bcd("20240307101112") + Txt("LIDO ALEM DO FIM    "));
    for (size_t i = resposta.size(); i + canario.size() <= sizeof ctx_->recebidoHost; i += canario.size()) {
      std::memcpy(ctx_->recebidoHost + i, canario.data(), canario.size());
    }
    ctx_->textoErro[0] = '\0';
    TrataMsgHost(*ctx_, static_cast<uint16_t>(tamanho));
  }
  void Recebe(const Bytes& resposta) { Recebe(resposta, resposta.size()); }

  RegistroLog Registro(const char* nsu = "070001") {
    RegistroLog r{};
    EXPECT_EQ(LeLog("EMPR0001", &r, nullptr, nsu, "0307"), 0);
    return r;
  }
  void MudaRegistro(void (*muda)(RegistroLog&)) {
    RegistroLog r = Registro();
    muda(r);
    ASSERT_EQ(RegravaLog("EMPR0001", &r, nullptr, "070001", "0307"), 0);
  }
  // Back to a record waiting for the host, with its pending entry; `limpa` clears more.
  void AguardaHostDeNovo(void (*limpa)(RegistroLog&) = nullptr) {
    RegistroLog r = Registro();
    r.estado = kEstadoAguardaHost;
    if (limpa) limpa(r);
    ASSERT_EQ(RegravaLog("EMPR0001", &r, nullptr, "070001", "0307"), 0);
    ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", "070001", 30, "EMPR0001", kTipoAcumuloPontos, "000000000001234",
                             "12345678", "0307", 0x41), 1);
  }
};

TEST_F(RespostaHostTest, ApprovalAnswersWithReceiptAndAwaitsConfirmation) {
  Recebe(MontaResposta("0210", Aprovada()));
  const Bytes r = Resposta();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[pdvmsg::kTipo], 0);
  EXPECT_EQ(r[pdvmsg::kFuncao], kTipoAcumuloPontos);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[pdvmsg::kPdv]), 8), "PDV00001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[pdvmsg::kEmpresa]), 8), "EMPR0001");
  EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kRota]), 0x1234);
  EXPECT_EQ(r[pdvmsg::kByte15], 0x41);

  const auto blocos = Blocos(r);
  ASSERT_GE(blocos.size(), 4u);
  EXPECT_EQ(blocos.front().tipo, 'D');
  EXPECT_EQ(blocos.front().dados, "PONTOS CREDITADOS   ");
  EXPECT_TRUE(TemLinha(blocos, "1a VIA-CLIENTE"));
  EXPECT_TRUE(TemLinha(blocos, "PONTOS ACUMULADOS: 150"));
  EXPECT_TRUE(TemLinha(blocos, "SALDO ATUAL: 2.350"));
  EXPECT_TRUE(TemLinha(blocos, "OBRIGADO"));       // bit 62: customer copy
  EXPECT_TRUE(TemLinha(blocos, "2a VIA-ESTABELECIMENTO"));
  EXPECT_TRUE(TemLinha(blocos, "VOLTE SEMPRE"));   // bit 63: establishment copy
  EXPECT_TRUE(TemLinha(blocos, "NRO TRANS GALVORA: 000000123456"));
  EXPECT_EQ(Bloco1(blocos, '/'), "");
  // Bit-62 text before the separator, bit-63 text after it.
  size_t separador = 0, obrigado = 0, volte = 0;
  for (size_t i = 0; i < blocos.size(); ++i) {
    if (blocos[i].tipo == '/') separador = i;
    if (blocos[i].dados.find("OBRIGADO") != std::string::npos) obrigado = i;
    if (blocos[i].dados.find("VOLTE SEMPRE") != std::string::npos) volte = i;
  }
  EXPECT_LT(obrigado, separador);
  EXPECT_GT(volte, separador);

  const std::string h = Bloco1(blocos, 'H');
  ASSERT_EQ(h.size(), 85u);
  EXPECT_EQ(h.substr(0, 2), "00");
  EXPECT_EQ(h.substr(2, 4), "0307");
  EXPECT_EQ(h.substr(6, 6), "101112");      // bit 12
  EXPECT_EQ(h.substr(12, 9), "000987654");   // bit 127
  EXPECT_EQ(h.substr(77, 6), "070001");
  EXPECT_EQ(Bloco1(blocos, 'Z'), "0307070001D0");
  EXPECT_EQ(blocos.back().tipo, 'Z');

  const RegistroLog g = Registro();
  EXPECT_EQ(g.estado, kEstadoAguardaConfirmacao);
  EXPECT_STREQ(g.codResposta, "00");
  EXPECT_STREQ(g.hora, "101112");
  EXPECT_EQ(std::string(g.valorHost1, 10), "0000000150");
  EXPECT_EQ(std::string(g.valorHost2, 10), "0000002350");
  EXPECT_EQ(std::string(g.valorHost3, 10), "0000000000");
  EXPECT_EQ(std::string(g.campo63, 12), "000000123456");
  EXPECT_STREQ(g.campo127, "000000987654");
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  for (uint8_t b : std::string(reinterpret_cast<const char*>(&ctx_->registro), sizeof ctx_->registro)) {
    ASSERT_EQ(b, 0);  // the record copy is wiped
  }
}

TEST_F(RespostaHostTest, OtherResponseCodesAreFinalWithoutReceipt) {
  struct Caso {
    const char* tipo;
    const char* codigo;
    bool bit48;  // with bit 48 but no display sub-field
    uint8_t resposta;
    const char* display;  // nullptr: no 'D' block
    uint8_t estado;
  } casos[] = {
      {"0210", "05", true, 5, "Trn Negada", kEstadoFinal},
      {"0210", "A1", true, 255, "Trn Negada", kEstadoFinal},
      {"0410", "51", false, 51, nullptr, kEstadoFinal},
      {"0210", "00", true, 0, "Trn Aprovada", kEstadoAguardaConfirmacao},
  };
  bool primeiro = true;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.codigo);
    if (!primeiro) {
      ASSERT_NO_FATAL_FAILURE(AguardaHostDeNovo());
    }
    primeiro = false;
    Campos campos = Aprovada("070001", c.codigo);
    campos.erase(61);
    campos.erase(62);
    campos.erase(63);
    if (c.bit48) campos[48] = Var(Sub(3, Bcd("20240307101112")));
    else campos.erase(48);
    Recebe(MontaResposta(c.tipo, campos));
    const Bytes r = Resposta();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[pdvmsg::kTipo], c.resposta);
    const auto blocos = Blocos(r);
    EXPECT_EQ(Bloco1(blocos, 'D'), c.display ? c.display : "<none>");
    EXPECT_EQ(Bloco1(blocos, 'H').substr(0, 2), c.codigo);
    const bool recibo = std::string(c.codigo) == "00";
    EXPECT_EQ(TemLinha(blocos, "1a VIA-CLIENTE"), recibo);
    const RegistroLog g = Registro();
    EXPECT_EQ(g.estado, c.estado);
    EXPECT_EQ(std::string(g.codResposta), c.codigo);
    EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  }
}

TEST_F(RespostaHostTest, RecordNoLongerWaitingChangesNothing) {
  // Cancelled by its time-out: the stored response code stays too.
  MudaRegistro([](RegistroLog& r) {
    r.estado = kEstadoDesfeitoTempo;
    std::memcpy(r.codResposta, "TM", 3);
  });
  Recebe(MontaResposta("0210", Aprovada()));
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Registro().estado, kEstadoDesfeitoTempo);
  EXPECT_STREQ(Registro().codResposta, "TM");
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
}

// The terminal asked to undo the transaction while the host's answer was due and was told 0
// then: the reply settles it without a further answer. An approval is undone with a 0420 that
// waits for its 0430; a decline is final and the host is told nothing.
TEST_F(RespostaHostTest, UndoAskedWhileTheAnswerWasDueIsSettledWithoutAnswer) {
  AbreCanal();
  const struct Caso {
    const char* codigo;
    uint8_t estado;
    bool desfaz;
  } casos[] = {{"00", kEstadoDesfeitoPdv, true}, {"05", kEstadoFinal, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    if (ctx_->pendentes.quantidade == 0) {
      ASSERT_NO_FATAL_FAILURE(AguardaHostDeNovo());
    }
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
    Pendente(*ctx_, 0)->desfazer = 1;
    Recebe(MontaResposta("0210", Aprovada("070001", c.codigo)));
    EXPECT_STREQ(ctx_->textoErro, "");
    EXPECT_TRUE(SemResposta());
    const RegistroLog g = Registro();
    EXPECT_EQ(g.estado, c.estado);
    EXPECT_EQ(std::string(g.codResposta), c.codigo);

    const auto quadros = Quadros();
    if (!c.desfaz) {
      EXPECT_TRUE(quadros.empty());
      EXPECT_EQ(ctx_->pendentes.quantidade, 0);
      continue;
    }
    ASSERT_EQ(quadros.size(), 1u);
    const Bytes& q = quadros[0];
    ASSERT_GT(q.size(), 9u + 8u);
    EXPECT_EQ(std::string(q.begin() + 1, q.begin() + 9), "PDV00001");  // frame id: the record's PDV
    EXPECT_EQ(q[9 + 6], 0x04);                                           // message type 0420
    EXPECT_EQ(q[9 + 7], 0x20);
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
    const RegPendente& u = *Pendente(*ctx_, 0);
    EXPECT_EQ(u.tipo, kPendenteDesfazimento);
    EXPECT_STREQ(u.nsu, "070001");
    EXPECT_STREQ(u.terminalLogico, "12345678");
    EXPECT_EQ(u.timeout, 30);  // the company's
    // Its 0430 closes the undo entry and leaves the record as it is.
    Campos campos = Aprovada();
    for (int bit : {48, 61, 62, 63, 127}) campos.erase(bit);
    Recebe(MontaResposta("0430", campos));
    EXPECT_EQ(ctx_->pendentes.quantidade, 0);
    EXPECT_EQ(Registro().estado, kEstadoDesfeitoPdv);
    EXPECT_TRUE(SemResposta());
  }
}

// A record whose company is not in the table: the company is loaded by the record's code
// (not opened); when it cannot be, the reply is still settled and answered from the record.
TEST_F(RespostaHostTest, ReplyForACompanyNotInTheTableIsStillAnswered) {
  for (const bool cnfPresente : {true, false}) {
    SCOPED_TRACE(cnfPresente ? "loaded by its code" : "cannot be loaded");
    if (ctx_->pendentes.quantidade == 0) {
      ASSERT_NO_FATAL_FAILURE(AguardaHostDeNovo());
    }
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);  // a fresh table, as after a compaction
    if (!cnfPresente) drive_.WriteFile("/zorev/config/EMPR0001.cnf", "");
    // The request copy names no company: only the record's code can find it.
    std::memset(ctx_->requisicao, 0, sizeof ctx_->requisicao);

    Recebe(MontaResposta("0210", Aprovada()));
    EXPECT_STREQ(ctx_->textoErro, cnfPresente ? "" : "Empresa inexistente TrataResp0200 = EMPR0001");
    const Bytes r = Resposta();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[pdvmsg::kTipo], 0);
    EXPECT_EQ(pdvmsg::LeU16(&r[pdvmsg::kRota]), 0x1234);  // the record's header word
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[pdvmsg::kEmpresa]), 8), "EMPR0001");
    const auto blocos = Blocos(r);
    EXPECT_EQ(Bloco1(blocos, 'D'), "PONTOS CREDITADOS   ");
    EXPECT_TRUE(TemLinha(blocos, "1a VIA-CLIENTE"));
    EXPECT_EQ(Bloco1(blocos, 'Z'), "0307070001D0");
    EXPECT_EQ(Registro().estado, kEstadoAguardaConfirmacao);
    EXPECT_EQ(ctx_->pendentes.quantidade, 0);
    int indice = -1;
    EXPECT_EQ(ProcuraEmpresa(*ctx_, "EMPR0001", &indice), cnfPresente ? 2 : 0);
  }
}

TEST_F(RespostaHostTest, RepliesMatchingNoPendingEntryAreDroppedSilently) {
  Campos outroTerminal = Aprovada();
  outroTerminal[41] = Txt("12345679");
  const Bytes casos[] = {
      MontaResposta("0210", Aprovada("070002")),
      MontaResposta("0210", outroTerminal),
      MontaResposta("0430", Aprovada()),  // a 0430 answers only undo entries
  };
  for (const Bytes& m : casos) {
    Recebe(m);
    EXPECT_STREQ(ctx_->textoErro, "");
    EXPECT_TRUE(SemResposta());
    EXPECT_EQ(ctx_->pendentes.quantidade, 1);
  }
  EXPECT_EQ(Registro().estado, kEstadoAguardaHost);
  // The entry still answers its own reply.
  Recebe(MontaResposta("0210", Aprovada()));
  EXPECT_FALSE(Resposta().empty());
}

// A reply whose record cannot be read is said in the audit, and its entry stays for the
// time-out to settle.
TEST_F(RespostaHostTest, ReplyWhoseRecordCannotBeReadIsAudited) {
  // A transaction of the 8th: no log file for that day.
  ASSERT_EQ(IncluiPendente(*ctx_, "PDV00002", "080001", 30, "EMPR0001", kTipoAcumuloPontos, "000000000001234",
                           "12345678", "0308", 0x41),
            1);
  Recebe(MontaResposta("0210", Aprovada("080001")));
  EXPECT_STREQ(ctx_->textoErro, "Resposta 0210 nao encontrada no log - nsu = 080001, Data = 0308, Erro = 1");
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(ctx_->pendentes.quantidade, 2);
}

int RegravaFalha(const char*, void*, void*, const char*, const char*) { return 5; }

// The request's entry keeps the record as appended, for a time-out that cannot read it.
TEST_F(RespostaHostTest, TheRequestsEntryKeepsItsAppendedRecord) {
  ASSERT_EQ(ctx_->pendentes.tabela[0].temCopia, 1);
  const RegistroLog& c = ctx_->pendentes.copias[0];
  EXPECT_STREQ(c.nsu, "070001");
  EXPECT_EQ(c.estado, kEstadoAguardaHost);
  const RegistroLog lido = Registro();
  EXPECT_EQ(std::memcmp(&c, &lido, sizeof c), 0);
}

// An approval whose record cannot be written back would stay "waiting for the host" while
// the host keeps the credit: it is undone and the terminal told the service failed. The undo
// entry is dated by the log file, not by the host's bit 13 (another day here). A decline
// leaves nothing at the host: answered as usual.
TEST_F(RespostaHostTest, ARewriteThatFailsUndoesAnApprovalOnly) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  Campos campos = Aprovada();
  campos[13] = Bcd("0308");
  ctx_->regravaLog = RegravaFalha;
  Recebe(MontaResposta("0210", campos));
  ctx_->regravaLog = RegravaLog;
  const Bytes r = Resposta();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[pdvmsg::kTipo], kRespServicoIndisp);
  EXPECT_EQ(Bloco1(Blocos(r), 'D'), "Servico indisp.");
  EXPECT_FALSE(TemLinha(Blocos(r), "1a VIA-CLIENTE"));
  EXPECT_EQ(Quadros().size(), 1u);
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(Pendente(*ctx_, 0)->tipo, kPendenteDesfazimento);
  EXPECT_STREQ(Pendente(*ctx_, 0)->dataLog, "0307");
  EXPECT_EQ(Registro().estado, kEstadoAguardaHost);

  RemovePendente(*ctx_, 0);
  ASSERT_NO_FATAL_FAILURE(AguardaHostDeNovo());
  ctx_->regravaLog = RegravaFalha;
  Recebe(MontaResposta("0210", Aprovada("070001", "05")));
  ctx_->regravaLog = RegravaLog;
  const Bytes negada = Resposta();
  ASSERT_FALSE(negada.empty());
  EXPECT_EQ(negada[pdvmsg::kTipo], 5);
  EXPECT_TRUE(Quadros().empty());
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
}

// The terminal asked to undo while the answer was due: the approval is undone, its undo
// entry dated by the log file even when the host's bit 13 names another day.
TEST_F(RespostaHostTest, UndoAfterAnAskedUndoIsDatedByTheLog) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  ctx_->pendentes.tabela[0].desfazer = 1;
  Campos campos = Aprovada();
  campos[13] = Bcd("0308");
  Recebe(MontaResposta("0210", campos));
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Quadros().size(), 1u);
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(Pendente(*ctx_, 0)->tipo, kPendenteDesfazimento);
  EXPECT_STREQ(Pendente(*ctx_, 0)->dataLog, "0307");
  EXPECT_EQ(Registro().estado, kEstadoDesfeitoPdv);
}

TEST_F(RespostaHostTest, MalformedRepliesAreDroppedWithTheirReport) {
  struct Caso {
    const char* nome;
    int tira;        // bit removed, 0 none
    int troca;       // bit replaced
    Bytes valor;
    const char* relato;
  } casos[] = {
      {"no bit 3", 3, 0, {}, "Erro nos bits obrigatorios - Faltou bit = 3"},
      {"no bit 11", 11, 0, {}, "Erro nos bits obrigatorios - Faltou bit = 11"},
      {"no bit 12", 12, 0, {}, "Erro nos bits obrigatorios - Faltou bit = 12"},
      {"no bit 39", 39, 0, {}, "Erro nos bits obrigatorios - Faltou bit = 39"},
      {"no bit 41", 41, 0, {}, "Erro nos bits obrigatorios - Faltou bit = 41"},
      {"bit 11 with a hex nibble", 0, 11, Bcd("07000A"), "Erro nos bits obrigatorios - Faltou bit = 11"},
      {"bit 41 with a letter", 0, 41, Txt("1234567A"), "Erro nos bits obrigatorios - Faltou bit = 41"},
      {"bit 41 with a blank", 0, 41, Txt(" 2345678"), "Erro nos bits obrigatorios - Faltou bit = 41"},
      {"bit 48 longer than the reply", 0, 48, Bcd("0999") + Sub(7, kDisplay),
       "Erro AnalisaMensagemIsoHost - faltou bit = 048"},
      {"bit 61 length not decimal", 0, 61, Bcd("00A5"), "Erro AnalisaMensagemIsoHost - faltou bit = 061"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Campos campos = Aprovada();
    if (c.tira) campos.erase(c.tira);
    if (c.troca) campos[c.troca] = c.valor;
    testing::internal::CaptureStdout();
    Recebe(MontaResposta("0210", campos));
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(ctx_->textoErro, c.relato);
    EXPECT_TRUE(SemResposta());
    EXPECT_EQ(ctx_->pendentes.quantidade, 1);
  }
  EXPECT_EQ(Registro().estado, kEstadoAguardaHost);

  // An unknown type: console report and the message for the monitor.
  testing::internal::CaptureStdout();
  Recebe(MontaResposta("0200", Aprovada()));
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("COD.RESPOSTA INDEFINIDO"), std::string::npos);
  std::string monitor;
  for (int i = 0; i < 100; ++i) {
    char nome[40];
    std::snprintf(nome, sizeof nome, "/zorev/tmp/arq_%04d.msg", i);
    monitor += drive_.ReadFile(nome);
  }
  EXPECT_NE(monitor.find("12345678"), std::string::npos);
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(ctx_->pendentes.quantidade, 1);
}

TEST_F(RespostaHostTest, UndoAnswerRemovesOnlyItsUndoEntry) {
  ASSERT_EQ(IncluiPendente(*ctx_, "PDV00001", "070001", 30, "EMPR0001", kPendenteDesfazimento, "000000000001234",
                           "12345678", "0307", 0x41), 1);
  Campos campos = Aprovada();
  for (int bit : {48, 61, 62, 63, 127}) campos.erase(bit);
  Recebe(MontaResposta("0430", campos));
  EXPECT_STREQ(ctx_->textoErro, "");
  EXPECT_TRUE(SemResposta());
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  EXPECT_EQ(Pendente(*ctx_, 0)->tipo, kTipoAcumuloPontos);  // the request entry stays
  EXPECT_EQ(Registro().estado, kEstadoAguardaHost);
  EXPECT_STREQ(Registro().codResposta, "");
}

// Hostile sub-fields: each replaces one field of an approved reply. The walk stops or skips
// and the answer carries the default display text; nothing past the field is read.
TEST_F(RespostaHostTest, HostileSubFieldsFallBackToDefaults) {
  struct Caso {
    const char* nome;
    int bit;
    Bytes campo;  // the sub-fields, without the field's length
  } casos[] = {
      {"48: tag length past the field", 48, Bcd("0007") + Bcd("0027") + Txt("20 bytes only.......")},
      {"48: display shorter than its handler reads", 48, Sub(7, Bcd("20240307") + Txt("CURTO"))},
      {"48: 3-byte tail", 48, Bcd("000701")},
      {"48: head not decimal", 48, Bcd("0A07") + Bcd("0027") + kDisplay},
      {"61: tag 26 of 4 bytes, tail", 61, Sub(26, Bcd("00000001")) + Bcd("002700")},
      {"61: length past the end", 61, Bcd("0026") + Bcd("0099") + Bcd("0000000150")},
      {"62: text length past the end", 62, Bcd("0008") + Bcd("0050") + Txt("OBRIGADO")},
      {"63: tag 40 of 5 bytes", 63, Sub(40, Bcd("0000001234"))},
      {"63: 3-byte tail", 63, Bcd("004000")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (ctx_->pendentes.quantidade == 0) {
      ASSERT_NO_FATAL_FAILURE(AguardaHostDeNovo([](RegistroLog& r) {
        std::memset(r.valorHost1, 0, sizeof r.valorHost1);
        std::memset(r.campo63, 0, sizeof r.campo63);
      }));
    }
    Campos campos = Aprovada();
    campos[c.bit] = Var(c.campo);
    if (c.bit != 48) campos.erase(48);
    if (c.bit == 48) campos.erase(61);
    if (c.bit == 61 || c.bit == 63) campos.erase(62);
    // The hostile field is the reply's last one.
    for (auto it = campos.upper_bound(c.bit); it != campos.end();) it = campos.erase(it);
    Recebe(MontaResposta("0210", campos));
    const Bytes r = Resposta();
    ASSERT_FALSE(r.empty());
    const auto blocos = Blocos(r);
    EXPECT_EQ(Bloco1(blocos, 'D'), c.bit == 48 ? "Trn Aprovada" : "<none>");
    for (const Bloco& b : blocos) EXPECT_EQ(b.dados.find("LIDO ALEM"), std::string::npos);
    const RegistroLog g = Registro();
    EXPECT_EQ(g.estado, kEstadoAguardaConfirmacao);
    if (c.bit == 61) {
      EXPECT_EQ(std::string(g.valorHost1), "");
    }
    if (c.bit == 63) {
      EXPECT_EQ(std::string(g.campo63), "");
    }
    if (c.bit == 62) {
      EXPECT_FALSE(TemLinha(blocos, "OBRIGADO"));
    }
  }
}

// The walk itself over fields that end exactly where their allocation ends.
// A request made at 00:00:20 of the 20th whose reply comes after the clock stepped back to
// 23:59:40 of the 19th: the reply and the terminal's confirmation find the record in the
// 20th's file by the date they carry.
class MeiaNoiteTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    plat::InstallFakeClock(zorev::testing::LocalNs(2024, 12, 20, 0, 0, 20));
    ASSERT_NO_FATAL_FAILURE(AbreRouter());
    ASSERT_NO_FATAL_FAILURE(CriaContexto());
    Empresa();
    Kap("[EMPR0001]\r\nCodigoEstabelecimento=12345\r\nTerminalLogico=12345678\r\n");
    ASSERT_NO_FATAL_FAILURE(DefineLogModulo());
  }
  void Recebe(const Bytes& resposta) {
    std::memcpy(ctx_->recebidoHost, resposta.data(), resposta.size());
    ctx_->textoErro[0] = '\0';
    TrataMsgHost(*ctx_, static_cast<uint16_t>(resposta.size()));
  }
  RegistroLog Registro(const char* nsu) {
    RegistroLog r{};
    EXPECT_EQ(LeLog("EMPR0001", &r, nullptr, nsu, "1220"), 0);
    return r;
  }
};

TEST_F(MeiaNoiteTest, ApprovalAndConfirmationAfterTheClockSteppedBack) {
  Trata(moduletest::MontaPedido(moduletest::Acumulo(), {.byte15 = 0x41}));
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  ASSERT_STREQ(ctx_->pendentes.tabela[0].nsu, "200001");
  ASSERT_STREQ(ctx_->pendentes.tabela[0].dataLog, "1220");
  plat::AdvanceFakeClock(-40'000'000'000LL);

  Recebe(MontaResposta("0210", Aprovada("200001")));
  EXPECT_STREQ(ctx_->textoErro, "");
  const Bytes r = Resposta();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[pdvmsg::kTipo], 0);
  EXPECT_EQ(Bloco1(Blocos(r), 'Z'), "1220200001D0");
  EXPECT_EQ(ctx_->pendentes.quantidade, 0);
  EXPECT_EQ(Registro("200001").estado, kEstadoAguardaConfirmacao);

  Trata(moduletest::MontaPedido("1220200001D0", {.tipo = kMsgConfirmacao, .funcao = 0}));
  EXPECT_STREQ(ctx_->textoErro, "");
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Registro("200001").estado, kEstadoFinal);
}

// A terminal's undo carries no date: after the clock stepped back across midnight (within a
// month, across a month's end, across a year's end), the day this run last wrote to is
// searched first, so the undo finds the transaction made just before the step.
TEST_F(MeiaNoiteTest, TerminalUndoAfterTheClockSteppedBack) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  const struct Caso {
    int ano;
    unsigned mes, dia;
  } casos[] = {{2024, 12, 1}, {2024, 12, 20}, {2025, 1, 1}};  // in order: the run's days only go forward
  int n = 0;
  for (const Caso& c : casos) {
    char pdv[9];
    std::snprintf(pdv, sizeof pdv, "PDV%05d", ++n);
    SCOPED_TRACE(pdv);
    plat::InstallFakeClock(zorev::testing::LocalNs(c.ano, c.mes, c.dia, 0, 0, 20));
    Trata(moduletest::MontaPedido(moduletest::Acumulo(), {.pdv = pdv, .byte15 = 0x41}));
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
    const RegPendente e = ctx_->pendentes.tabela[0];
    plat::AdvanceFakeClock(-40'000'000'000LL);  // 23:59:40 of the day before
    Recebe(MontaResposta("0210", Aprovada(e.nsu)));
    const Bytes aprovada = Resposta();
    ASSERT_FALSE(aprovada.empty());
    EXPECT_EQ(aprovada[pdvmsg::kTipo], 0);
    Quadros();  // the 0200

    Trata(moduletest::MontaPedido("", {.tipo = kMsgDesfazimento, .funcao = 0, .pdv = pdv, .byte15 = 0x42}));
    const Bytes r = Resposta();
    ASSERT_EQ(r.size(), pdvmsg::kTamanhoCabecalho) << Bloco1(Blocos(r), 'D');
    EXPECT_EQ(r[pdvmsg::kTipo], kRespOk);
    const auto quadros = Quadros();
    ASSERT_EQ(quadros.size(), 1u);
    EXPECT_EQ(std::string(quadros[0].begin() + 1, quadros[0].begin() + 9), pdv);
    EXPECT_EQ(quadros[0][9 + 6], 0x04);  // message type 0420
    EXPECT_EQ(quadros[0][9 + 7], 0x20);
    RegistroLog g{};
    ASSERT_EQ(LeLog("EMPR0001", &g, nullptr, e.nsu, e.dataLog), 0);
    EXPECT_EQ(g.estado, kEstadoDesfeitoPdv);
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);  // the undo advice, waiting for its 0430
    RemovePendente(*ctx_, 0);
  }
}

// Day files are named by month and day, so "tomorrow's" file after a step back may be last
// year's: a run that has not written to that day does not look there, and one that has takes
// only that day's records from it.
TEST_F(MeiaNoiteTest, TerminalUndoLeavesAYearOldRecordOfTheDayAhead) {
  ASSERT_NO_FATAL_FAILURE(AbreCanal());
  plat::InstallFakeClock(zorev::testing::LocalNs(2023, 12, 20, 10, 0, 0));
  Trata(moduletest::MontaPedido(moduletest::Acumulo(), {.byte15 = 0x41}));
  ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  const RegPendente antigo = ctx_->pendentes.tabela[0];
  Recebe(MontaResposta("0210", Aprovada(antigo.nsu)));
  const Bytes aprovada = Resposta();
  ASSERT_FALSE(aprovada.empty());
  EXPECT_EQ(aprovada[pdvmsg::kTipo], 0);
  ASSERT_NO_FATAL_FAILURE(CriaContexto());  // a later run
  Quadros();

  for (const bool escreveuNoDia : {false, true}) {
    SCOPED_TRACE(escreveuNoDia ? "the run wrote to the 20th" : "the run never wrote to the 20th");
    if (escreveuNoDia) {
      plat::InstallFakeClock(zorev::testing::LocalNs(2024, 12, 20, 0, 0, 20));
      Trata(moduletest::MontaPedido(moduletest::Acumulo(), {.pdv = "PDV00002", .byte15 = 0x41}));
      ASSERT_EQ(ctx_->pendentes.quantidade, 1);
      RemovePendente(*ctx_, 0);
      Quadros();
    }
    plat::InstallFakeClock(zorev::testing::LocalNs(2024, 12, 19, 23, 59, 40));
    Trata(moduletest::MontaPedido("", {.tipo = kMsgDesfazimento, .funcao = 0, .byte15 = 0x42}));
    const Bytes r = Resposta();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[pdvmsg::kTipo], kRespRecusada);
    EXPECT_EQ(Bloco1(Blocos(r), 'D'), "Trn nao existe");
    EXPECT_TRUE(Quadros().empty());
    RegistroLog g{};
    ASSERT_EQ(LeLog("EMPR0001", &g, nullptr, antigo.nsu, "1220"), 0);
    EXPECT_EQ(std::string(g.ano), "2023");
    EXPECT_EQ(g.estado, kEstadoAguardaConfirmacao);
  }
}

TEST(PercorreSubCampos, StaysInsideTheField) {
  struct Caso {
    const char* nome;
    Bytes campo;
    std::vector<std::pair<int, size_t>> visitas;  // tag, data length
  } casos[] = {
      {"two whole sub-fields", Sub(26, Bcd("0000000150")) + Sub(27, Bcd("0000002350")), {{26, 5}, {27, 5}}},
      {"empty data", Sub(8, {}), {{8, 0}}},
      {"length past the end", Sub(26, Bcd("0000000150")) + Bcd("0027") + Bcd("0006") + Bcd("0000"), {{26, 5}}},
      {"3-byte tail", Sub(26, Bcd("0000000150")) + Bcd("002700"), {{26, 5}}},
      {"1-byte field", Bcd("00"), {}},
      {"non-decimal length", Bcd("0026") + Bcd("00F1") + Bcd("00"), {}},
      {"empty field", {}, {}},
  };
  static std::vector<std::pair<int, size_t>> vistas;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Exactly the field's bytes: a read past them is an address-sanitizer report.
    std::unique_ptr<uint8_t[]> campo(new uint8_t[c.campo.size() + (c.campo.empty() ? 1 : 0)]);
    if (!c.campo.empty()) std::memcpy(campo.get(), c.campo.data(), c.campo.size());
    vistas.clear();
    auto ctx = std::make_unique<ContextoModulo>();
    PercorreSubCampos(*ctx, campo.get(), c.campo.size(), [](ContextoModulo&, int tag, const uint8_t* d, size_t n) {
      if (n > 0) {
        EXPECT_NE(d[n - 1], 0x5A);  // touch the last byte
      }
      vistas.emplace_back(tag, n);
    });
    EXPECT_EQ(vistas, c.visitas);
  }
}

TEST_F(RespostaHostTest, ReplyCutAtEveryByteIsDropped) {
  const Bytes m = MontaResposta("0210", Aprovada());
  testing::internal::CaptureStdout();
  for (size_t n = 0; n < m.size(); ++n) {
    SCOPED_TRACE(n);
    Recebe(m, n);  // the rest of the reply still lies in the buffer
    ASSERT_EQ(ctx_->pendentes.quantidade, 1);
  }
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(SemResposta());
  EXPECT_EQ(Registro().estado, kEstadoAguardaHost);
  // A length beyond the buffer is refused as well.
  Recebe(m, 0xFFFF);
  EXPECT_EQ(ctx_->pendentes.quantidade, 1);
  Recebe(m);
  EXPECT_FALSE(Resposta().empty());
}

}  // namespace
