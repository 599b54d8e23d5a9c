/*
 * Tests of MontaMsgHost, which builds host request messages. SetUp installs a fake clock and a
 * module context. Each test fills company 0 and the request data, or a stored log record. It then
 * calls the builder by definition number (mode 0) or by message-type string (mode 1). The built
 * bytes are compared as hex text with a message written out by hand. The date and time fields and
 * the PIN field are worked out from the same clock and key the builder uses, so they are never
 * fixed in the text. Further tests check the refusal codes and the log record fields the builder
 * copies. They also check the offsets it records, and that sending clears the output buffer.
 */
#include "module/montagem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "basico/crypto.h"
#include "basico/memtext.h"
#include "module/chaves.h"
#include "module/contexto.h"
#include "module/tests/modulo_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Expected messages are written out by hand: "60 00 41" is hex, T("...") raw text.
Bytes H(const char* hex) {
  // Two hex digits are folded into a byte and pushed, and spaces are skipped. So "60 0A" gives
  // 0x60 then 0x0A. A trailing odd digit never reaches the push and is dropped.
  Bytes b;
  unsigned v = 0;
  int n = 0;
  for (const char* p = hex; *p; ++p) {
    if (*p == ' ') continue;
    // OR with 0x20 lowercases a letter, so 'A' and 'a' both give 10. Only digits and a–f are
    // expected.
    v = v * 16 + static_cast<unsigned>(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    if (++n == 2) {
      b.push_back(static_cast<uint8_t>(v));
      v = 0;
      n = 0;
    }
  }
  return b;
}
Bytes T(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The left operand is taken by value, so a chain like H(...) + T(...) + H(...) appends to one
// temporary without touching the named pieces.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Messages are compared as hex strings so that a mismatch prints both messages byte by byte. The
// buffer of 4 holds "XX " plus its NUL.
std::string Hex(const Bytes& b) {
  std::string s;
  char x[4];
  for (uint8_t c : b) {
    std::snprintf(x, sizeof x, "%02X ", c);
    s += x;
  }
  return s;
}

class MontagemTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    // 2024-03-07 at noon UTC plus 1 h 02 min 03 s: the local time the builder sees.
    Hoje(2024, 3, 7, 3723);
    ASSERT_NO_FATAL_FAILURE(CriaContexto());
  }

  // The company of the request: establishment 12345, logical terminal TERM0001.
  void Empresa(const char* estabelecimento = "0000000000012345", const char* terminal = "TERM0001") {
    // Table entry 0 is filled in directly rather than read from a .cnf file. snprintf cuts each
    // code to the size of its field.
    EstadoEmpresas& e = ctx_->empresas;
    RegEmpresa& r = e.tabela[0];
    std::memcpy(r.codigo, "EMPR0001", 9);
    std::snprintf(r.estabelecimento, sizeof r.estabelecimento, "%s", estabelecimento);
    std::snprintf(r.terminalLogico, sizeof r.terminalLogico, "%s", terminal);
    r.aberta = 1;
    r.cnf = static_cast<uint8_t*>(KS_Malloc(cnf::kTamanho));
    e.quantidade = 1;
    // Without this call no company is current. The undo test relies on that to show that bits 41
    // and 42 then come from the stored record.
    TornaEmpresaAtual(*ctx_, 0);
  }

  // The request values as the validators leave them.
  DadosTransacao& Dados(uint8_t tipo) {
    // The type goes both into the request data and into the log record, because the builder copies
    // request values into the record.
    DadosTransacao& d = ctx_->transacao.dados;
    d.tipo = tipo;
    ctx_->registro.tipo = tipo;
    // These fixed values reappear packed in every bit 61. "0042" becomes 00 42, and the 11-digit
    // CPF is padded on the left to 12 digits, giving 01 23 45 67 89 01.
    std::strcpy(d.codFuncionario, "0042");
    std::strcpy(d.cpf, "12345678901");
    return d;
  }

  // Mode 0 passes a pointer to the definition number and mode 1 passes the message type as text.
  // Both write into the context's own message buffer.
  int Monta(uint8_t tipo) { return MontaMsgHost(*ctx_, 0, &tipo, ctx_->montagem.mensagem); }
  int Monta(const char* tipoMsg) { return MontaMsgHost(*ctx_, 1, tipoMsg, ctx_->montagem.mensagem); }
  Bytes Mensagem() const {
    return Bytes(ctx_->montagem.mensagem, ctx_->montagem.mensagem + ctx_->montagem.tamanho);
  }

  // Local time now, packed: MMDDhhmmss (bit 7) and YYYYMMDDhhmmss (bit 48).
  static std::string Agora(const char* formato) {
    // The time comes from the platform clock, which SetUp faked, and is converted to local time
    // with localtime_r. The expected digits therefore follow the test machine's time zone.
    const std::time_t t = plat::TimeNow();
    std::tm tm{};
    localtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, formato, &tm);
    return s;
  }
  static Bytes Bit7() { return H(Agora("%m%d%H%M%S").c_str()); }
  static Bytes Agora14() { return H(Agora("%Y%m%d%H%M%S").c_str()); }

  // The PIN field of an 18-character password while the keys are off: its first 8
  // characters enciphered under the host transport key.
  static Bytes Pin(const char* senha) {
    uint8_t chave[8], campo[8];
    // Only 8 bytes of the password are read as the DES block, so callers pass just its first 8
    // characters.
    ChavePinHost(chave);
    ExecutaDes(0, reinterpret_cast<const uint8_t*>(senha), chave, campo);
    return Bytes(campo, campo + 8);
  }
};

// Head (TPDU, 0x9F, type) and the fields common to every request up to bit 13.
Bytes Cabecalho(const char* tipo, const char* bitmap) { return H("60 00 41 00 00 9F") + H(tipo) + H(bitmap); }

TEST_F(MontagemTest, RegistrationAccumulationAndRedemptionAreByteExact) {
  Empresa();
  // After the bits 3 and 7 come 8 bytes, 11 11 11 22 22 22 33 33, at the NSU, time and date
  // positions. These are the placeholders whose offsets are checked below. Bits 41 and 42 follow:
  // the terminal as text and the 16-digit establishment packed into 8 bytes.
  const Bytes comum = H("60 00 00") + Bit7() + H("11 11 11 22 22 22 33 33") + T("TERM0001") +
                      H("00 00 00 00 00 01 23 45");
  // Lengths are packed decimal: 00 17 is 17 bytes, that is 4 bytes, then the 7-byte date and time,
  // then 6 bytes.
  const Bytes bit48 = H("00 17 00 03 00 07") + Agora14() + H("00 05 00 02 00 42");

  {
    SCOPED_TRACE("registration");
    DadosTransacao& d = Dados(1);
    std::strcpy(d.telefone, "11987654321");
    ASSERT_EQ(Monta(1), 0);
    // Bitmap 22 38 … C1 80 08 sets bits 3, 7, 11–13, 41, 42, 48, 49 and 61. Bit 61's length 24
    // counts the 4-byte tag pair, C, 8 packed bytes and the 11-digit phone.
    const Bytes esperado = Cabecalho("02 00", "22 38 00 00 00 C1 80 08") + H("60 00 00") + Bit7() +
                           H("11 11 11 22 22 22 33 33") + T("TERM0001") + H("00 00 00 00 00 01 23 45") + bit48 +
                           H("09 86") + H("00 24 00 20 00 20") + T("C") + H("00 42 01 23 45 67 89 01") +
                           T("11987654321");
    EXPECT_EQ(Hex(Mensagem()), Hex(esperado));
  }
  {
    SCOPED_TRACE("accumulation of 1500 cents at place 2");
    DadosTransacao& d = Dados(2);
    std::strcpy(d.telefone, "11987654321");
    std::strcpy(d.valor, "000000001500");
    d.local = '2';
    ASSERT_EQ(Monta(2), 0);
    // The first bitmap byte becomes 32 because bit 4 is added, the 6-byte value 00 00 00 00 15 00.
    // Bit 61 grows to 27, with 3 more packed bytes after the employee code.
    const Bytes esperado = Cabecalho("02 00", "32 38 00 00 00 C1 80 08") + H("60 00 00") +
                           H("00 00 00 00 15 00") + Bit7() + H("11 11 11 22 22 22 33 33") + T("TERM0001") +
                           H("00 00 00 00 00 01 23 45") + bit48 + H("09 86") + H("00 27 00 21 00 23") + T("A") +
                           H("00 42 00 00 02 01 23 45 67 89 01") + T("11987654321");
    EXPECT_EQ(Hex(Mensagem()), Hex(esperado));
    // What the request sends is also in the record.
    const RegistroLog& r = ctx_->registro;
    EXPECT_STREQ(r.codProcessamento, "600000");
    EXPECT_STREQ(r.valor, "000000001500");
    EXPECT_STREQ(r.codFuncionario, "0042");
    EXPECT_STREQ(r.cpf, "12345678901");
    EXPECT_STREQ(r.telefone, "11987654321");
    EXPECT_EQ(r.local, '2');
    EXPECT_STREQ(r.codigoFixo, "0986");
    EXPECT_STREQ(r.estabelecimento, "0000000000012345");
    EXPECT_STREQ(r.terminalLogico, "TERM0001");
    EXPECT_STREQ(r.codPrograma, "");
    // The placeholders' offsets for the log append.
    EXPECT_EQ(ctx_->transacao.posicoes.nsu, 16 + 3 + 6 + 5);
    EXPECT_EQ(ctx_->transacao.posicoes.hora, 16 + 3 + 6 + 5 + 3);
    EXPECT_EQ(ctx_->transacao.posicoes.data, 16 + 3 + 6 + 5 + 6);
  }
  {
    SCOPED_TRACE("redemption of two items with a password");
    DadosTransacao& d = Dados(4);
    std::strcpy(d.senha, "ABCDEF0123456789ZZ");
    std::strcpy(d.qtdItens, "02");
    std::strcpy(d.listaItensResgate, "031234100005");
    ASSERT_EQ(Monta(4), 0);
    // Bit 52 (the 90 in the seventh bitmap byte) carries the 8-byte PIN. The item count 02 and the
    // list 031234100005 are packed after the CPF, so bit 61 has 20 bytes.
    const Bytes esperado = Cabecalho("02 00", "22 38 00 00 00 C1 90 08") + comum + bit48 + H("09 86") +
                           Pin("ABCDEF01") + H("00 20 00 23 00 16") + T("R") +
                           H("00 42 01 23 45 67 89 01 02 03 12 34 10 00 05");
    EXPECT_EQ(Hex(Mensagem()), Hex(esperado));
  }
}

TEST_F(MontagemTest, ReversalIsA0400WithProgrammeCode) {
  Empresa();
  DadosTransacao& d = Dados(3);
  std::strcpy(d.valor, "000000000150");
  std::strcpy(d.codPrograma, "000000987654");
  std::strcpy(d.senha, "12345678ABCDEF0123");
  ASSERT_EQ(Monta(3), 0);
  // Message type 0400, with bits 61 and 63 set (last bitmap byte 0A). Bit 63 carries the programme
  // code packed as 00 00 00 98 76 54.
  const Bytes esperado = Cabecalho("04 00", "32 38 00 00 00 C1 90 0A") + H("60 00 00") + H("00 00 00 00 01 50") +
                         Bit7() + H("11 11 11 22 22 22 33 33") + T("TERM0001") + H("00 00 00 00 00 01 23 45") +
                         H("00 17 00 03 00 07") + Agora14() + H("00 05 00 02 00 42") + H("09 86") +
                         Pin("12345678") + H("00 19 00 22 00 15") + T("E") +
                         H("00 42 00 00 00 98 76 54 01 23 45 67 89 01") +
                         H("00 10 00 40 00 06 00 00 00 98 76 54");
  EXPECT_EQ(Hex(Mensagem()), Hex(esperado));
  EXPECT_STREQ(ctx_->registro.codPrograma, "000000987654");
  EXPECT_STREQ(ctx_->registro.valor, "000000000150");
}

TEST_F(MontagemTest, RedemptionWithoutPasswordHasNoPinField) {
  Empresa();
  DadosTransacao& d = Dados(4);
  std::strcpy(d.qtdItens, "01");
  std::strcpy(d.listaItensResgate, "011234");
  ASSERT_EQ(Monta(4), 0);
  const Bytes m = Mensagem();
  // Byte 14 is the seventh bitmap byte, which covers bits 49–56.
  EXPECT_EQ(m[8 + 6], 0x80);  // bit 49 set, bit 52 clear
  // Bit 61 follows bit 49 at once: 00 17, then the sub-field of 13 data bytes.
  const Bytes cauda(m.end() - 19, m.end());
  EXPECT_EQ(Hex(cauda), Hex(H("00 17 00 23 00 13") + T("R") + H("00 42 01 23 45 67 89 01 01 01 12 34")));
}

// A stored accumulation of 1500 cents, approved by the host.
RegistroLog Armazenado(uint8_t tipo) {
  // The values are chosen so that every field shows up as distinct bytes in the undo message. For
  // example, NSU 070001, time 101112 and date 0307 become 07 00 01 10 11 12 03 07.
  RegistroLog r{};
  std::strcpy(r.identPdv, "PDV00001");
  std::strcpy(r.nsu, "070001");
  r.estado = kEstadoAguardaConfirmacao;
  r.tipo = tipo;
  std::strcpy(r.codProcessamento, "600000");
  std::strcpy(r.mmdd, "0307");
  std::strcpy(r.hora, "101112");
  std::strcpy(r.valor, "000000001500");
  std::strcpy(r.estabelecimento, "0000000000099999");
  std::strcpy(r.terminalLogico, "TERMREG1");
  std::strcpy(r.empresa, "EMPR0001");
  std::strcpy(r.cpf, "12345678901");
  std::strcpy(r.telefone, "11987654321");
  r.local = '2';
  std::strcpy(r.codFuncionario, "0042");
  return r;
}

TEST_F(MontagemTest, UndoOfAnAccumulationCarriesTheCpfRightAligned) {
  ctx_->registro = Armazenado(2);
  ctx_->transacao.dados.tipo = 0;
  // No current company (the sweep): bits 41 and 42 are the ones the record was sent with.
  ASSERT_EQ(Monta("0420"), 0);
  // Bits 11–13 carry the stored NSU, time and date instead of placeholders. For that reason no NSU
  // offset is recorded (-1).
  const Bytes esperado = Cabecalho("04 20", "32 38 00 00 00 C1 80 08") + H("60 00 00") + H("00 00 00 00 15 00") +
                         Bit7() + H("07 00 01 10 11 12 03 07") + T("TERMREG1") + H("00 00 00 00 00 09 99 99") +
                         H("00 15 03 00 07") + Agora14() + H("05 00 02 00 42") + H("09 86") +
                         H("00 27 00 21 00 23") + T("A") + H("00 42 00 00 02 01 23 45 67 89 01") +
                         T("11987654321");
  EXPECT_EQ(Hex(Mensagem()), Hex(esperado));
  // The stored record is read, never written.
  const RegistroLog antes = Armazenado(2);
  EXPECT_EQ(std::memcmp(&ctx_->registro, &antes, sizeof antes), 0);
  EXPECT_EQ(ctx_->transacao.posicoes.nsu, -1);

  // With a current company, bits 41 and 42 are the company's.
  Empresa();
  ASSERT_EQ(Monta("0420"), 0);
  const Bytes m = Mensagem();
  // Bit 41 starts at byte 38: head and bitmap 16, then bits 3, 4, 7, 11, 12 and 13.
  const size_t bit41 = 16 + 3 + 6 + 5 + 3 + 3 + 2;
  EXPECT_EQ(Hex(Bytes(m.begin() + bit41, m.begin() + bit41 + 16)),
            Hex(T("TERM0001") + H("00 00 00 00 00 01 23 45")));
}

TEST_F(MontagemTest, UndoShortFormsOfReversalAndRedemption) {
  Empresa();
  // This adds up to byte 67: the bits before 41 without bit 4, then bits 41 and 42 at 8 bytes
  // each, bit 48 at 2+15 bytes, and bit 49's 2 bytes.
  const size_t ate49 = 16 + 3 + 5 + 3 + 3 + 2 + 8 + 8 + 17 + 2;  // bit 4 absent: value empty
  {
    SCOPED_TRACE("reversal with a host programme number");
    RegistroLog r = Armazenado(3);
    r.valor[0] = '\0';
    r.local = 0;
    std::strcpy(r.codPrograma, "123456789012");
    std::strcpy(r.campo63, "000000000777");
    ctx_->registro = r;
    ASSERT_EQ(Monta("0420"), 0);
    const Bytes m = Mensagem();
    EXPECT_EQ(Hex(Bytes(m.begin() + 8, m.begin() + 16)), Hex(H("22 38 00 00 00 C1 80 0A")));
    EXPECT_EQ(Hex(Bytes(m.begin() + ate49, m.end())),
              Hex(H("00 16 00 22 00 12") + T("E") + H("00 42 12 34 56 01 23 45 67 89 01") +
                  H("00 10 00 40 00 06 12 34 56 78 90 12")));
  }
  {
    SCOPED_TRACE("reversal without a host programme number: no bit 63");
    RegistroLog r = Armazenado(3);
    r.valor[0] = '\0';
    std::strcpy(r.codPrograma, "123456789012");
    ctx_->registro = r;
    ASSERT_EQ(Monta("0420"), 0);
    // Byte 15 is the last bitmap byte. 08 leaves only bit 61, so bit 63 is absent when the record
    // has no campo63.
    EXPECT_EQ(Mensagem()[15], 0x08);
  }
  {
    SCOPED_TRACE("redemption");
    RegistroLog r = Armazenado(4);
    r.valor[0] = '\0';
    ctx_->registro = r;
    ASSERT_EQ(Monta("0420"), 0);
    const Bytes m = Mensagem();
    EXPECT_EQ(Hex(Bytes(m.begin() + ate49, m.end())),
              Hex(H("00 13 00 23 00 09") + T("R") + H("00 42 01 23 45 67 89 01")));
  }
}

TEST_F(MontagemTest, DefinitionLookupAndRefusals) {
  Empresa();
  Dados(1);
  std::strcpy(ctx_->transacao.dados.telefone, "11987654321");
  // Mode 1 with "0200" takes the first 0200 definition (registration).
  ASSERT_EQ(Monta("0200"), 0);
  const Bytes m = Mensagem();
  EXPECT_EQ(Hex(Bytes(m.begin() + 6, m.begin() + 16)), Hex(H("02 00 22 38 00 00 00 C1 80 08")));

  testing::internal::CaptureStdout();
  // Refusal returns 2 and prints TRN INDEFINIDA. This happens for an unknown definition number, an
  // unknown message type and a null type.
  EXPECT_EQ(Monta(uint8_t{5}), 2);
  EXPECT_EQ(Monta("0999"), 2);
  EXPECT_EQ(MontaMsgHost(*ctx_, 1, nullptr, ctx_->montagem.mensagem), 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("TRN INDEFINIDA"), std::string::npos);

  // A stored record that is not what the module wrote is refused, not sent shifted.
  struct Caso {
    const char* nome;
    void (*estraga)(RegistroLog&);
    int resultado;
  } casos[] = {
      {"NSU with a letter", [](RegistroLog& r) { r.nsu[2] = 'x'; }, 5},
      {"short time", [](RegistroLog& r) { r.hora[4] = '\0'; }, 6},
      {"value with a sign", [](RegistroLog& r) { std::strcpy(r.valor, "-1500"); }, 5},
      {"CPF of 13 characters", [](RegistroLog& r) { std::memcpy(r.cpf, "1234567890123", 13); }, 5},
      {"employee code with a letter", [](RegistroLog& r) { std::strcpy(r.codFuncionario, "00a2"); }, 5},
  };
  // Each case breaks one field of an otherwise valid record. The expected code is 5, except for a
  // short time, which gives 6. The captured output is thrown away.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    RegistroLog r = Armazenado(2);
    c.estraga(r);
    ctx_->registro = r;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Monta("0420"), c.resultado);
    testing::internal::GetCapturedStdout();
  }

  // A company whose establishment code is not decimal cannot be packed.
  ctx_->registro = Armazenado(2);
  std::strcpy(ctx_->empresas.tabela[0].estabelecimento, "00000000000012AB");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Monta("0420"), 5);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("DADOS INCONSISTENTES"), std::string::npos);
}

TEST_F(MontagemTest, OtherOutputGetsTheMessageAndSendingWipesIt) {
  Empresa();
  Dados(1);
  std::strcpy(ctx_->transacao.dados.telefone, "11987654321");
  uint8_t saida[kTamMsgHost];
  // The 0xEE fill shows that the builder clears whatever it does not write.
  std::memset(saida, 0xEE, sizeof saida);
  ASSERT_EQ(MontaMsgHost(*ctx_, 1, "0200", saida), 0);
  const uint16_t n = ctx_->montagem.tamanho;
  // The 95 bytes are head and bitmap 16, bits 3, 7, 11–13, 41 and 42 at 32, bit 48 at 19, bit 49
  // at 2 and bit 61 at 26.
  EXPECT_EQ(n, 95);
  EXPECT_EQ(Hex(Bytes(saida, saida + 8)), Hex(H("60 00 41 00 00 9F 02 00")));
  EXPECT_EQ(saida[n], 0);  // the rest of the 2048 bytes is clear
  // With an output buffer given, the context's own buffer stays untouched.
  EXPECT_EQ(ctx_->montagem.mensagem[0], 0);

  envia_host(*ctx_, 0, "00070001", saida, n);
  // After envia_host the test expects the n message bytes of the caller's buffer to be zero.
  EXPECT_EQ(Bytes(saida, saida + n), Bytes(n, 0));
}

}  // namespace
