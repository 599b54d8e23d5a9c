/*
 * Tests for the building of point-transaction receipts and the answer to the terminal. They cover
 * block framing, the fixed service and network blocks, number formatting, the layout of host
 * message text into 38-column lines, the print-buffer bound, the receipt copies for each
 * transaction type, and the assembled answer. `Registro` supplies an approved record, and
 * `LinhasDoBuffer` decodes the print buffer back into lines to compare. The fixture gives each
 * test a fresh context, and `CarregaEmpresa` makes a configured company current before the receipt
 * tests run.
 */
#include "module/recibo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/codresposta.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/pdvmsg.h"
#include "module/tests/modulo_fixture.h"
#include "txlog/registro.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Linhas = std::vector<std::string>;

// Used to build expected lines padded with spaces, as in centred or right-aligned text.
std::string B(size_t n) { return std::string(n, ' '); }

// The byte-list form carries the control codes (0xF0 and up) that the string form cannot spell;
// the two are joined with the `+` below.
Bytes Texto(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }
Bytes Texto(const std::string& s) { return Bytes(s.begin(), s.end()); }
// `a` arrives by value, so a chain such as `Texto({0xF5}) + Texto("...")` appends into a fresh
// vector each step.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <size_t N>
void Poe(char (&campo)[N], const char* texto) {
  // Zero-filling the whole array first means text shorter than `N` reads as a terminated string,
  // and unused bytes stay zero.
  std::memset(campo, 0, N);
  std::memcpy(campo, texto, std::strlen(texto));
}

// A record as the host reply leaves it: an approved accumulation.
RegistroLog Registro(uint8_t tipo) {
  RegistroLog r;
  // Every field not set below reads as empty, which the service-block test relies on: an empty
  // `campoBloco` yields "000000".
  std::memset(&r, 0, sizeof r);
  Poe(r.identPdv, "PDV00001");
  std::memcpy(r.rotaResposta, "007", 3);
  Poe(r.nsu, "000123");
  Poe(r.campo127, "000012345678");
  r.estado = kEstadoAguardaHost;
  r.tipo = tipo;
  Poe(r.codResposta, "00");
  Poe(r.mmdd, "1225");
  Poe(r.ano, "2024");
  Poe(r.hora, "143059");
  Poe(r.valor, "000000123456");
  r.rede = 208;
  r.sequenciaPdv = 5;
  Poe(r.campo63, "987654321012");
  Poe(r.estabelecimento, "0000000000012345");
  Poe(r.empresa, "EMPR0001");
  Poe(r.terminalLogico, "00000001");
  Poe(r.valorHost1, "0000001500");
  Poe(r.valorHost2, "0001234567");
  Poe(r.valorHost3, "0000000250");
  // Stored low byte first, so the word reads 0x1234, which is the routing value the answer carries
  // when no company is current.
  r.palavraCabecalho[0] = 0x34;
  r.palavraCabecalho[1] = 0x12;
  Poe(r.cpf, "12345678901");
  Poe(r.codFuncionario, "4321");
  return r;
}

// The print buffer as lines; a separator reads "/". Every block must be a short 'I' or '/'
// and the walk must end exactly at the count.
Linhas LinhasDoBuffer(const BufferImpressao& b) {
  // Each block is a length byte, a type byte and length−1 text bytes; the length counts the type
  // byte. "AB" is {3,'I','A','B'} and moves `p` by 4, while a separator is {1,'/'} and moves it by
  // 2.
  Linhas linhas;
  size_t p = 0;
  while (p < b.usados) {
    const uint8_t tamanho = b.dados[p];
    const uint8_t tipo = b.dados[p + 1];
    EXPECT_GE(tamanho, 1);
    if (tipo == '/') {
      EXPECT_EQ(tamanho, 1);
      linhas.push_back("/");
    } else {
      EXPECT_EQ(tipo, 'I');
      linhas.emplace_back(reinterpret_cast<const char*>(&b.dados[p + 2]), tamanho - 1u);
    }
    p += tamanho + 1u;
  }
  // Ending anywhere but exactly at `usados` means a block's length overran the buffer's count.
  EXPECT_EQ(p, b.usados);
  return linhas;
}

class ReciboTest : public moduletest::ModuloTest {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<ContextoModulo>();
    // Loaded for each test, because `CodigoRespostaPdvHost` and the receipts depend on the
    // response-code table.
    CarregaCodigosResposta(kNumeroRede);  // no zorevcfg.ini: codes stand for themselves
  }

  // Loads company EMPR0001 with a .cnf claiming `quantidade` header lines and makes it current.
  void CarregaEmpresa(uint16_t quantidade, const std::vector<std::string>& linhas) {
    std::string c = moduletest::Cnf();
    // Bytes 260–261 hold the header line count low byte first; for example, 200 is written as
    // 0xC8, 0x00.
    c[260] = static_cast<char>(quantidade & 0xFF), c[261] = static_cast<char>(quantidade >> 8);
    for (size_t i = 0; i < linhas.size(); ++i) {
      // Header lines sit in 50-byte slots from offset 262. With the cut below, a ninth line
      // starting at 662 keeps only 26 bytes.
      const size_t inicio = 262 + i * 50;
      const std::string linha = linhas[i].substr(0, cnf::kTamanho - inicio);  // the record ends at 688
      c.replace(inicio, linha.size(), linha);
    }
    ASSERT_EQ(c.size(), cnf::kTamanho);
    Empresa("EMPR0001", c);
    Kap("[empr0001]\r\ncodigoestabelecimento=12345\r\nterminallogico=00000001\r\n", "KAP.ini");
    // Order matters: the table is built first, then the company code is placed in the request at
    // `kEmpresa`, where `::CarregaEmpresa` looks for it and returns its index.
    ASSERT_EQ(CriaTabEmpresasAbertas(*ctx_), 1);
    std::memcpy(ctx_->requisicao + pdvmsg::kEmpresa, "EMPR0001", 8);
    int indice = -1;
    ASSERT_EQ(::CarregaEmpresa(*ctx_, &indice), 1);
    TornaEmpresaAtual(*ctx_, indice);
    // Set to a value distinct from the record's 0x1234, so the answer test can tell which source
    // the routing word came from.
    ctx_->empresas.tabela[indice].rota = 0x0BCD;
  }

  Linhas Impresso() const { return LinhasDoBuffer(ctx_->recibo.impressao); }
};

// ---- Blocks -------------------------------------------------------------------------------

TEST(Blocos, ShortLongAndXForms) {
  // The length byte is n+1. For 'D' with 12 bytes, the header is {13,'D'} and the block is 14
  // bytes; 254 bytes still fit as {255,'I'}. From 255 bytes the long form {1,'X',lo,hi,type} is
  // used: 256 is 0x0100, so the bytes are 0x00,0x01, and 300 gives 301 = 0x012D. A block of type
  // 'X' itself carries n directly, with no inner type byte.
  struct Caso {
    uint8_t tipo;
    size_t n;
    Bytes cabecalho;
    size_t tamanho;
  } const casos[] = {
      {'I', 0, {0x01, 'I'}, 2},
      {'D', 12, {13, 'D'}, 14},
      {'I', 254, {255, 'I'}, 256},
      {'I', 255, {0x01, 'X', 0x00, 0x01, 'I'}, 260},
      {'I', 300, {0x01, 'X', 0x2D, 0x01, 'I'}, 305},
      {'X', 10, {0x01, 'X', 10, 0x00}, 14},
      {'X', 0, {0x01, 'X', 0, 0}, 4},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.tipo)) + std::to_string(c.n));
    Bytes dados(c.n);
    for (size_t i = 0; i < c.n; ++i) dados[i] = static_cast<uint8_t>('a' + i % 26);
    // Four 0xEE bytes after the expected size catch any write past the block.
    Bytes saida(c.tamanho + 4, 0xEE);
    ASSERT_EQ(MontaCampoPdv(saida.data(), saida.size(), c.tipo, dados.data(), c.n), c.tamanho);
    EXPECT_EQ(Bytes(saida.begin(), saida.begin() + c.cabecalho.size()), c.cabecalho);
    EXPECT_EQ(Bytes(saida.begin() + c.cabecalho.size(), saida.begin() + c.tamanho), dados);
    EXPECT_EQ(saida[c.tamanho], 0xEE);  // nothing past the block

    // One byte short of room: refused, nothing written.
    Bytes curta(c.tamanho - 1, 0xEE);
    EXPECT_EQ(MontaCampoPdv(curta.data(), curta.size(), c.tipo, dados.data(), c.n), 0u);
    EXPECT_EQ(curta, Bytes(c.tamanho - 1, 0xEE));
  }
  // The destination has ample room, so only the 16-bit length limit can make this call fail.
  Bytes grande(70000);
  EXPECT_EQ(MontaCampoPdv(grande.data(), grande.size(), 'I', grande.data(), 65535), 0u);  // n+1 beyond u16
}

TEST_F(ReciboTest, ServiceAndNetworkBlockBytes) {
  const RegistroLog reg = Registro(kTipoAcumuloPontos);
  const std::string zeros19(19, '0');
  const std::string tag = "KAP" + B(13);

  uint8_t bloco[servico::kTamBloco + 1] = {};
  // The 85 data bytes are: code 2, date 4, time 6, field 127 9, establishment 15, `campoBloco` 6,
  // zeros 19, tag 16, NSU 6 and "D0" 2. The length byte 86 also counts the 'H'.
  ASSERT_EQ(MontaBlocoServicoHost(bloco, reg, "00"), 87u);
  EXPECT_EQ(bloco[0], 86);
  EXPECT_EQ(bloco[1], 'H');
  // Field 127 keeps its last 9 digits; the establishment its last 15; +74 empty gives 000000.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bloco + 2), 85),
            "00" "1225" "143059" "012345678" "000000000012345" "000000" + zeros19 + tag + "000123" "D0");

  RegistroLog curto = reg;
  // A shorter field 127 is padded on the left with zeros: "4567" becomes "000004567".
  Poe(curto.campo127, "4567");
  Poe(curto.campoBloco, "12");
  std::memset(curto.campoBloco, '9', sizeof curto.campoBloco);  // unterminated: last 6 taken
  MontaBlocoServicoHost(bloco, curto, "51");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bloco + 2), 85),
            "51" "1225" "143059" "000004567" "000000000012345" "999999" + zeros19 + tag + "000123" "D0");
  // `bloco` is one byte longer than a block, and that byte must still be zero.
  EXPECT_EQ(bloco[87], 0);

  // 0x56 is 86, the same length as the host form; the 59 zeros stand where the date, time, field
  // 127, establishment and `campoBloco` would be, and the NSU defaults to "000000".
  ASSERT_EQ(MontaBlocoServicoGenerico(bloco, "S4"), 87u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bloco), 87),
            std::string("\x56H") + "S4" + std::string(59, '0') + tag + "000000" "D0");
  MontaBlocoServicoGenerico(bloco, "TM", "000123");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bloco + 2), 85),
            "TM" + std::string(59, '0') + tag + "000123" "D0");

  uint8_t z[blocorede::kTamBloco + 1] = {};
  // 14 bytes: a length of 13, then 'Z', the date, the NSU and "D0".
  ASSERT_EQ(MontaBlocoRedeEm(z, "1225", "000123"), 14u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 14), "\x0dZ" "1225" "000123" "D0");
  EXPECT_EQ(z[14], 0);
}

// ---- Formatting -----------------------------------------------------------------------------

TEST(Formatacao, PointsAndAmounts) {
  // Leading zeros are dropped. Points group by thousands with '.', and all zeros or empty give "".
  // Money takes the last two digits as cents after ',', so "5" becomes "0,05" and zeros become
  // "0,00".
  struct Caso {
    const char* digitos;
    const char* pontos;
    const char* moeda;
  } const casos[] = {
      {"5", "5", "0,05"},
      {"50", "50", "0,50"},
      {"123456", "123.456", "1.234,56"},
      {"0000000000", "", "0,00"},
      {"", "", "0,00"},
      {"0000001500", "1.500", "15,00"},
      {"0001234567", "1.234.567", "12.345,67"},
      {"100", "100", "1,00"},
      {"1000", "1.000", "10,00"},
      {"123456789012", "123.456.789.012", "1.234.567.890,12"},
      {"99999999999999999999", "99.999.999.999.999.999.999", "999.999.999.999.999.999,99"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.digitos);
    char saida[kTamNumeroFormatado];
    FormataPontos(c.digitos, saida);
    EXPECT_STREQ(saida, c.pontos);
    FormataValorMoeda(c.digitos, saida);
    EXPECT_STREQ(saida, c.moeda);
  }
  // Digits beyond the bound are not read.
  const std::string longo(100, '7');
  char saida[kTamNumeroFormatado];
  FormataPontos(longo.c_str(), saida);
  // 26 characters is the same as the 20-digit case: 20 digits plus 6 dots.
  EXPECT_EQ(std::strlen(saida), 26u);

  char copia[8];
  EXPECT_EQ(CopiaSemZerosEsquerda("000123", copia, 4), 1u);  // only the first 4 are read
  EXPECT_STREQ(copia, "1");

  // The literal is split so that "\x01" and "\x1f" do not swallow the following letter as a hex
  // digit. Only the first 6 bytes are examined, so 'D' at index 6 is not kept.
  char texto[] = "A\x01" "B\nC\x1f" "D";
  EXPECT_EQ(RemoveCaracteresControle(texto, 6), 3u);
  EXPECT_STREQ(texto, "ABC");
}

// ---- Host message lines -----------------------------------------------------------------------

TEST_F(ReciboTest, MessageLinesAndControls) {
  // 45 characters against the 38-column width: 38 on the first line and 7 on the continuation.
  const std::string x45 = std::string(38, 'x') + "1234567";
  // Per these cases, 0xF0 breaks the line, 0xF3 right-aligns to column 37, 0xF4 left-aligns and
  // 0xF5 centres in 38 columns, putting the odd space on the right (6 + 25 + 7). Other bytes from
  // 0xF1 up are ignored, and bytes below 0x20 are dropped.
  struct Caso {
    const char* nome;
    Bytes texto;
    Linhas linhas;
  } const casos[] = {
      {"right, empty, left", Texto({0xF3, 'A', 'B', 0xF0, 0xF0, 'C'}), {B(35) + "AB", "", "C"}},
      {"centred", Texto({0xF5}) + Texto("OBRIGADO PELA PREFERENCIA"), {B(6) + "OBRIGADO PELA PREFERENCIA" + B(7)}},
      {"explicit left, break", Texto({0xF4, 'X', 0xF0, 'Y'}), {"X", "Y"}},
      {"alignment changes mid-line", Texto({'A', 0xF3, 'B'}), {"A", B(36) + "B"}},
      {"break resets alignment", Texto({0xF3, 0xF0, 'C'}), {"C"}},
      {"each further break is an empty line", Texto({0xF0, 0xF0, 0xF0, 'C'}), {"", "", "C"}},
      {"long text continues left-aligned", Texto({0xF3}) + Texto(x45), {std::string(38, 'x'), "1234567"}},
      {"right-aligned 37 ends in column 37", Texto({0xF3}) + Texto(std::string(37, 'r')), {std::string(37, 'r')}},
      {"ignored controls", Texto({0xF1, 0xF2, 0xF6, 0xFF, 'Z'}), {"Z"}},
      {"bytes below 0x20 dropped", Texto({'A', 0x00, 'B', '\n', 'C'}), {"ABC"}},
      {"controls at the end", Texto({'A', 'B', 0xF0, 0xF3}), {"AB"}},
      {"break pair at the end", Texto({'A', 'B', 0xF0, 0xF0}), {"AB", ""}},
      {"controls only", Texto({0xF3, 0xF5, 0xF1}), {}},
      {"empty", Bytes{}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Lines accumulate in the buffer, so each case starts from an empty one.
    LimpaBufferImpressao(*ctx_);
    // The text sits at the very end of its own allocation: any read past n is caught.
    auto texto = std::make_unique<uint8_t[]>(c.texto.size() + 1);
    // Allocating size+1 and starting at offset 1 puts the text's last byte on the allocation's
    // last byte, and still gives the empty case a valid pointer.
    uint8_t* inicio = texto.get() + 1;
    if (!c.texto.empty()) std::memcpy(inicio, c.texto.data(), c.texto.size());
    MontaLinhasMensagem(*ctx_, inicio, c.texto.size());
    EXPECT_EQ(Impresso(), c.linhas);
  }
}

TEST_F(ReciboTest, HostileMessageTextStaysInsideItsBytesAndTheBuffer) {
  // 2000 characters with no control: 52 full lines and the rest.
  LimpaBufferImpressao(*ctx_);
  std::vector<uint8_t> longo(2000, 'k');
  MontaLinhasMensagem(*ctx_, longo.data(), longo.size());
  Linhas l = Impresso();
  // 52 × 38 = 1976 characters, which leaves 24 for the 53rd line.
  ASSERT_EQ(l.size(), 53u);
  EXPECT_EQ(l[0], std::string(38, 'k'));
  EXPECT_EQ(l[52], std::string(24, 'k'));

  // 9000 breaks ask for 8999 empty lines (17998 bytes): the buffer fills to its end, the
  // rest is reported and dropped.
  LimpaBufferImpressao(*ctx_);
  // Each empty line is the 2-byte block {1,'I'}, so the 9000-byte buffer holds 4500 of them.
  std::vector<uint8_t> quebras(9000, 0xF0);
  testing::internal::CaptureStdout();
  MontaLinhasMensagem(*ctx_, quebras.data(), quebras.size());
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ctx_->recibo.impressao.usados, kTamBufferImpressao);
  EXPECT_EQ(Impresso().size(), kTamBufferImpressao / 2);
  EXPECT_NE(console.find("Overflow Buffer de Impressao"), std::string::npos);
}

// ---- Print buffer limit ---------------------------------------------------------------------------

TEST_F(ReciboTest, PrintBufferNeverOverflows) {
  LimpaBufferImpressao(*ctx_);
  const std::string cheia(254, 'c');
  for (int i = 0; i < 35; ++i) IncluiLinhaImpressao(*ctx_, cheia.data(), cheia.size());  // 35 * 256
  IncluiLinhaImpressao(*ctx_, std::string(36, 'd').data(), 36);                          // + 38
  // 35 lines of 254 characters take 256 bytes each, totalling 8960, and 36 characters take 38,
  // which puts the buffer 2 bytes short of full.
  ASSERT_EQ(ctx_->recibo.impressao.usados, 8998);

  testing::internal::CaptureStdout();
  IncluiLinhaImpressao(*ctx_, "e", 1);  // 8998 + 1 + 2 > 9000: refused
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Overflow Buffer de Impressao"), std::string::npos);
  EXPECT_EQ(ctx_->recibo.impressao.usados, 8998);

  IncluiSeparadorImpressao(*ctx_);  // 8998 + 2: accepted
  EXPECT_EQ(ctx_->recibo.impressao.usados, 9000);

  testing::internal::CaptureStdout();
  IncluiSeparadorImpressao(*ctx_);
  IncluiLinhaImpressao(*ctx_, "", 0);
  console = testing::internal::GetCapturedStdout();
  // Once the buffer is full, neither a separator nor an empty line is added.
  EXPECT_EQ(ctx_->recibo.impressao.usados, 9000);
  Linhas l = Impresso();
  // 35 full lines, the 36-character line and the separator.
  ASSERT_EQ(l.size(), 37u);
  EXPECT_EQ(l.back(), "/");

  // The fullest buffer still fits the answer, with the longest display text.
  const RegistroLog reg = Registro(kTipoAcumuloPontos);
  const std::string display(60, 'D');  // cut to 40
  DadosRespostaTransacao d;
  d.codResposta = "00";
  d.display = display.c_str();
  d.tamDisplay = display.size();
  d.mmdd = "1225";
  const uint16_t total = MontaRespostaTransacao(*ctx_, reg, d);
  EXPECT_EQ(total, kMaiorRespostaPdv);
  EXPECT_LE(total, kTamanhoRespostaPdv);
  // Data layout: the 'D' block with 40 characters takes 42 bytes, then the print buffer's blocks
  // are copied as they are, then the 87-byte 'H' block and the 'Z' block. The offsets +1 below
  // skip each block's length byte.
  const uint8_t* dados = ctx_->resposta + pdvmsg::kTamanhoCabecalho;
  EXPECT_EQ(dados[0], 41);
  EXPECT_EQ(std::memcmp(dados + 42, ctx_->recibo.impressao.dados, kTamBufferImpressao), 0);
  EXPECT_EQ(dados[42 + 9000 + 1], 'H');
  EXPECT_EQ(dados[42 + 9000 + 87 + 1], 'Z');

  // A line longer than one length byte allows is cut, never written in another form.
  LimpaBufferImpressao(*ctx_);
  const std::string enorme(400, 'f');
  IncluiLinhaImpressao(*ctx_, enorme.data(), enorme.size());
  // 254 characters is the most a length byte of 255 can frame.
  EXPECT_EQ(Impresso(), Linhas{std::string(254, 'f')});
}

// ---- Receipts -------------------------------------------------------------------------------------

Linhas Cabecalho(const char* via) {
  // Expected header for the company's two lines. Each configured line is followed by an empty
  // line. The DOC line takes NSU 000123, date 1225 shown as 25/12, and time 143059 cut to 14:30.
  // The last line carries `campo63`.
  return {"LOJA MODELO CENTRO",
          "",
          "RUA DAS FLORES, 100 - SALA 2 - BAIRRO ",  // cut to 38
          "",
          via,
          "0000000000012345/POS=00000001",
          "FUNCIONARIO= 4321",
          "DOC: 000123     25/12    14:30",
          "",
          "NRO TRANS GALVORA: 987654321012"};
}

Linhas Rodape() {
  // Each footer line pads to 38 columns with the odd space on the right, for example 6 + 25 + 7.
  return {"",
          B(6) + "ONDARA DISTRIBUIDORA S.A." + B(7),
          B(4) + "AV. DOS ARMAZENS GERAIS, 1450" + B(5),
          B(1) + "DISTRITO INDUSTRIAL - CAMPINAS - SP" + B(2),
          B(7) + "CNPJ 12.345.678/0001-90" + B(8),
          "",
          "                               (Zorev)"};
}

Linhas Junta(std::initializer_list<Linhas> partes) {
  Linhas r;
  for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
  return r;
}

TEST_F(ReciboTest, ReceiptOfEachTransactionType) {
  CarregaEmpresa(2, {"LOJA MODELO CENTRO", "RUA DAS FLORES, 100 - SALA 2 - BAIRRO JARDIM"});
  // Both titles centre in 38 columns: 12 + 14 + 12 and 8 + 22 + 8.
  const std::string via2 = B(12) + "1a VIA-CLIENTE" + B(12);
  const std::string via3 = B(8) + "2a VIA-ESTABELECIMENTO" + B(8);
  // bit 62 goes to the customer, bit 63 to the establishment.
  const Bytes bit62 = Texto({0xF5}) + Texto("VOLTE SEMPRE") + Texto({0xF0, 0xF3}) + Texto("CLIENTE");
  const Bytes bit63 = Texto({0xF4}) + Texto("LOJA");
  const Linhas msgCliente = {B(13) + "VOLTE SEMPRE" + B(13), B(30) + "CLIENTE"};
  const Linhas msgLoja = {"LOJA"};

  // Points come from `valorHost1` ("0000001500", shown as 1.500), the balance from `valorHost2`,
  // and redeemed points from `valorHost3` (250). Only the accumulation's establishment copy shows
  // `valor` as money.
  struct Caso {
    uint8_t tipo;
    Linhas cliente;
    Linhas loja;
  } const casos[] = {
      {kTipoCadastroConsumidor,
       {"CPF: 123.456.789-01", "PONTOS ACUMULADOS: 1.500", "SALDO ATUAL: 1.234.567", ""},
       {"PONTOS LIBERADOS: 1.500", ""}},
      {kTipoAcumuloPontos,
       {"CPF: 123.456.789-01", "PONTOS ACUMULADOS: 1.500", "SALDO ATUAL: 1.234.567", ""},
       {"VLR DA TRANSACAO:         1.234,56", "PONTOS LIBERADOS: 1.500", ""}},
      {kTipoEstornoPontos,
       {"CPF: 123.456.789-01", "PONTOS ESTORNADOS: 1.500", "SALDO ATUAL: 1.234.567", ""},
       {"PONTOS ESTORNADOS: 1.500", ""}},
      {kTipoResgatePontos,
       {"CPF: 123.456.789-01", "PONTOS RESGATADOS: 250", "SALDO ATUAL: 1.234.567", ""},
       {""}},  // no points line on the establishment copy
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.tipo));
    LimpaBufferImpressao(*ctx_);
    // The customer copy and the establishment copy are separated by one "/" block.
    MontaComprovantes(*ctx_, Registro(c.tipo), "00", {bit62.data(), bit62.size()}, {bit63.data(), bit63.size()});
    const Linhas esperado = Junta({Cabecalho(via2.c_str()), c.cliente, msgCliente, Rodape(), {"/"},
                                   Cabecalho(via3.c_str()), c.loja, msgLoja, Rodape()});
    EXPECT_EQ(Impresso(), esperado);
  }

  // Zero points print an empty text after the label; no host texts, no message lines.
  RegistroLog zero = Registro(kTipoAcumuloPontos);
  Poe(zero.valorHost1, "0000000000");
  LimpaBufferImpressao(*ctx_);
  MontaComprovante(*ctx_, zero, kViaCliente, "00", {});
  const Linhas l = Impresso();
  // 10 header lines, 4 customer lines and 7 footer lines; with no host text there are no message
  // lines, and `l[11]` is the points line.
  ASSERT_EQ(l.size(), 10u + 4u + 7u);
  EXPECT_EQ(l[11], "PONTOS ACUMULADOS: ");

  // Only an approval prints a receipt.
  LimpaBufferImpressao(*ctx_);
  // Response code "05" writes nothing to the buffer.
  MontaComprovantes(*ctx_, Registro(kTipoAcumuloPontos), "05", {bit62.data(), bit62.size()}, {});
  EXPECT_EQ(ctx_->recibo.impressao.usados, 0);
}

TEST_F(ReciboTest, HeaderLinesAreBoundedByTheRecord) {
  // The record claims 200 lines; every byte from 262 to its end is text, unterminated.
  std::vector<std::string> linhas;
  // Nine lines of 50 characters fill every slot up to the record's end, with no terminator.
  for (int i = 0; i < 9; ++i) linhas.push_back(std::string(50, static_cast<char>('A' + i)));
  CarregaEmpresa(200, linhas);
  LimpaBufferImpressao(*ctx_);
  MontaCabecalhoComprovante(*ctx_, Registro(kTipoAcumuloPontos), kViaCliente, kLarguraComprovante);
  const Linhas l = Impresso();
  // The via title at `l[16]` shows 8 configured lines are printed, each cut to 38 characters and
  // followed by an empty line, then 6 fixed lines.
  ASSERT_EQ(l.size(), 2 * kMaxLinhasCabecalho + 6);
  for (size_t i = 0; i < kMaxLinhasCabecalho; ++i) {
    EXPECT_EQ(l[2 * i], std::string(38, static_cast<char>('A' + i)));
    EXPECT_EQ(l[2 * i + 1], "");
  }
  EXPECT_EQ(l[16], B(12) + "1a VIA-CLIENTE" + B(12));

  // No current company: no configured lines.
  LimpaEmpresaAtual(*ctx_);
  LimpaBufferImpressao(*ctx_);
  MontaCabecalhoComprovante(*ctx_, Registro(kTipoAcumuloPontos), kViaEstabelecimento, kLarguraComprovante);
  // With no current company, the via title is the first line.
  EXPECT_EQ(Impresso().front(), B(8) + "2a VIA-ESTABELECIMENTO" + B(8));
}

// ---- Transaction answer ---------------------------------------------------------------------------

TEST_F(ReciboTest, TransactionAnswerFromTheRecord) {
  struct {
    const char* codigo;
    uint8_t resposta;
  } const codigos[] = {{"00", 0}, {"05", 5}, {"51", 51}, {"N7", 255}, {"5", 255}, {"", 255}, {"0A", 255}};
  for (const auto& c : codigos) EXPECT_EQ(CodigoRespostaPdvHost(c.codigo), c.resposta) << c.codigo;

  CarregaEmpresa(0, {});
  RegistroLog reg = Registro(kTipoAcumuloPontos);
  LimpaBufferImpressao(*ctx_);
  MontaComprovantes(*ctx_, reg, "00", {}, {});
  // Taken after the receipts are built, to locate the blocks that follow them in the answer.
  const uint16_t impressos = ctx_->recibo.impressao.usados;
  ASSERT_GT(impressos, 0);

  DadosRespostaTransacao d;
  d.codResposta = "00";
  d.display = "Trn Aprovada";
  d.tamDisplay = 12;
  d.mmdd = "1224";  // the pending entry's date goes to 'Z'
  const uint16_t total = MontaRespostaTransacao(*ctx_, reg, d);
  const uint8_t* r = ctx_->resposta;
  // A 30-byte header, a 14-byte 'D' block (length 13: 'D' plus 12 characters), the copied print
  // buffer, the 87-byte 'H' block and the 14-byte 'Z' block.
  EXPECT_EQ(total, 30 + 14 + impressos + 87 + 14);
  // The data-length field excludes the 30-byte header.
  EXPECT_EQ(pdvmsg::LeU16(r + pdvmsg::kTamanhoDados), total - 30);
  EXPECT_EQ(pdvmsg::LeU16(r + pdvmsg::kRota), 0x0BCD);  // from the company entry
  EXPECT_EQ(r[pdvmsg::kTipo], 0);
  EXPECT_EQ(r[pdvmsg::kFuncao], kTipoAcumuloPontos);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + pdvmsg::kPdv), 8), "PDV00001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + pdvmsg::kDigitosRota), 3), "007");
  // Matches the record's `sequenciaPdv`, which `Registro` sets to 5.
  EXPECT_EQ(r[pdvmsg::kByte15], 5);
  EXPECT_EQ(pdvmsg::LeU16(r + pdvmsg::kValor16), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + pdvmsg::kEmpresa), 8), "EMPR0001");

  const uint8_t* dados = r + 30;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dados), 14), "\x0d" "DTrn Aprovada");
  EXPECT_EQ(std::memcmp(dados + 14, ctx_->recibo.impressao.dados, impressos), 0);
  uint8_t h[servico::kTamBloco];
  // Rebuilt independently, so the copy in the answer can be compared byte for byte.
  MontaBlocoServicoHost(h, reg, "00");
  EXPECT_EQ(std::memcmp(dados + 14 + impressos, h, sizeof h), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dados + 14 + impressos + 87), 14),
            "\x0dZ" "1224" "000123" "D0");

  // A decline: code from record +41, no receipt, no display; the company's gone: the
  // record's own routing word.
  LimpaEmpresaAtual(*ctx_);
  LimpaBufferImpressao(*ctx_);
  Poe(reg.codResposta, "51");
  d.codResposta = "51";
  d.display = "";
  d.tamDisplay = 0;
  // Only the header, the 'H' block and the 'Z' block: 30 + 87 + 14.
  EXPECT_EQ(MontaRespostaTransacao(*ctx_, reg, d), 30 + 87 + 14);
  EXPECT_EQ(r[pdvmsg::kTipo], 51);
  EXPECT_EQ(pdvmsg::LeU16(r + pdvmsg::kRota), 0x1234);
  // `r[30]` is the 'H' block's length byte, so its type is at 31 and the response code at 32.
  EXPECT_EQ(r[31], 'H');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 32), 2), "51");
}

}  // namespace
