// Answer blocks, the print buffer, the points receipt and the transaction answer.
#include "module/recibo.h"

#include <cstdarg>
#include <cstring>
#include <string.h>  // explicit_bzero
#include <string_view>

#include "basico/memtext.h"
#include "basico/monitor.h"
#include "module/codresposta.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/hostfields.h"
#include "txlog/registro.h"

static_assert(kMaiorRespostaPdv <= kTamanhoRespostaPdv, "the answer area must hold the largest answer");
static_assert(kLarguraComprovante == kLarguraLinha);

namespace {

// Header lines of the company's parameter record.
constexpr size_t kCnfQuantidadeLinhas = 260;  // u16
constexpr size_t kCnfLinhas = 262;
constexpr size_t kCnfTamLinha = 50;
static_assert(kCnfLinhas + kMaxLinhasCabecalho * kCnfTamLinha <= cnf::kTamanho);

constexpr char kTextoOverflow[] = "Overflow Buffer de Impressao";

// A text field of the record: its characters up to the NUL, never past its width.
template <size_t N>
std::string_view Campo(const char (&campo)[N]) {
  // Because the length is bounded by N, a field filled to its full width with no NUL gives N
  // characters and nothing past the array is read.
  return {campo, KS_StrNLen(campo, N)};
}

// The field's text with a terminator, also when the field has none.
template <size_t N>
void CopiaCampo(const char (&campo)[N], char (&saida)[N + 1]) {
  // saida has N + 1 bytes, so even a full N-character field gets its terminator at saida[N].
  const std::string_view v = Campo(campo);
  if (!v.empty()) std::memcpy(saida, v.data(), v.size());
  saida[v.size()] = '\0';
}

// One character of a record field for a %c conversion: a NUL or control byte prints blank.
char Car(char c) { return static_cast<unsigned char>(c) < 0x20 ? ' ' : c; }

// Text up to a NUL within n bytes (null text: empty).
std::string_view TextoAte(const char* texto, size_t n) {
  // A null text gives an empty view, which makes ColocaEsquerda and ColocaDireita leave the field
  // untouched.
  return texto == nullptr ? std::string_view{} : std::string_view{texto, KS_StrNLen(texto, n)};
}

// Copies the text left-aligned into a field of `largura` bytes, cut at the field's end.
void ColocaEsquerda(uint8_t* campo, size_t largura, std::string_view texto) {
  // No padding is written: the bytes past the text keep the fill set earlier, e.g. "AB" into a
  // 4-byte field of "0000" gives "AB00".
  if (texto.empty()) return;
  std::memcpy(campo, texto.data(), texto.size() < largura ? texto.size() : largura);
}

// Right-aligns the text in a field of `largura` bytes; a longer text keeps its last characters.
void ColocaDireita(uint8_t* campo, size_t largura, std::string_view texto) {
  if (texto.empty()) return;
  // Example: width 6 and text "12345678" keeps "345678"; text "42" is copied at offset 4, so over
  // a '0' fill the field reads "000042".
  if (texto.size() > largura) texto.remove_prefix(texto.size() - largura);
  std::memcpy(campo + (largura - texto.size()), texto.data(), texto.size());
}

// The network's 2-character code.
void ColocaCodigoRede(uint8_t* campo) {
  // MontaCodigoAlfa writes into a zeroed 4-byte buffer, and only its first 2 bytes reach the
  // block.
  char rede[4] = {};
  MontaCodigoAlfa(static_cast<int>(kNumeroRede), rede);
  std::memcpy(campo, rede, 2);
}

// The part common to both 'H' forms; returns the 85 data bytes.
uint8_t* IniciaBlocoServico(uint8_t* destino) {
  // The length byte counts the data plus the type byte. All data bytes start as '0'; the tag area
  // is then blanked and the tag copied without its terminator. The returned pointer lets callers
  // fill fields by their data offsets.
  destino[0] = static_cast<uint8_t>(servico::kDados + 1);
  destino[1] = servico::kTipo;
  uint8_t* dados = destino + 2;
  std::memset(dados, '0', servico::kDados);
  std::memset(dados + servico::kTag, ' ', servico::kTamTag);
  std::memcpy(dados + servico::kTag, kTagModulo, sizeof kTagModulo - 1);
  ColocaCodigoRede(dados + servico::kRede);
  return dados;
}

BufferImpressao& Buffer(ContextoModulo& ctx) { return ctx.recibo.impressao; }

// Room for `bytes` more bytes in the print buffer; reports the overflow when there is none.
bool CabeNoBuffer(const BufferImpressao& b, size_t bytes) {
  // The check counts header bytes too. When they do not fit, the consistency error is shown and
  // the caller appends nothing, so no partial field is left.
  if (b.usados + bytes <= kTamBufferImpressao) return true;
  MostraErroConsistencia(kTextoOverflow, 0, nullptr);
  return false;
}

void IncluiLinha(ContextoModulo& ctx, std::string_view texto) {
  IncluiLinhaImpressao(ctx, texto.data(), texto.size());
}

void LinhaVazia(ContextoModulo& ctx) { IncluiLinhaImpressao(ctx, "", 0); }

void LinhaCentrada(ContextoModulo& ctx, std::string_view texto) {
  // The text is cut to the line width before centring. The centred line is always appended as
  // kLarguraLinha bytes, trailing blanks included.
  char entrada[kLarguraLinha + 1];
  const size_t n = texto.size() < kLarguraLinha ? texto.size() : kLarguraLinha;
  std::memcpy(entrada, texto.data(), n);
  entrada[n] = '\0';
  char saida[kLarguraLinha + 1];
  CentralizaLinha(saida, entrada);
  IncluiLinhaImpressao(ctx, saida, kLarguraLinha);
}

// Appends a formatted line with its formatted length.
void LinhaFormatada(ContextoModulo& ctx, const char* formato, ...) __attribute__((format(printf, 2, 3)));
void LinhaFormatada(ContextoModulo& ctx, const char* formato, ...) {
  char linha[128];
  va_list args;
  va_start(args, formato);
  // A negative result appends nothing. A length of 128 or more is cut to 127, the bytes the buffer
  // holds before its terminator.
  const int n = KS_VSNPrintf(linha, sizeof linha, formato, args);
  va_end(args);
  if (n < 0) return;
  const size_t tamanho = static_cast<size_t>(n) < sizeof linha ? static_cast<size_t>(n) : sizeof linha - 1;
  IncluiLinhaImpressao(ctx, linha, tamanho);
}

// Label followed by the formatted points of a 10-digit host value.
template <size_t N>
void LinhaPontos(ContextoModulo& ctx, const char* rotulo, const char (&valor)[N]) {
  char digitos[N + 1];
  // The host value may fill its field with no NUL, so it is copied to a terminated buffer.
  // FormataPontos then strips leading zeros and groups the rest, e.g. "0000012345" gives "12.345".
  CopiaCampo(valor, digitos);
  char pontos[kTamNumeroFormatado];
  FormataPontos(digitos, pontos);
  LinhaFormatada(ctx, "%s%s", rotulo, pontos);
}

// ---- Host message lines -------------------------------------------------------------------
constexpr uint8_t kMsgQuebra = 0xF0;
constexpr uint8_t kMsgDireita = 0xF3;
constexpr uint8_t kMsgEsquerda = 0xF4;
constexpr uint8_t kMsgCentro = 0xF5;
// Every byte from here up is a control, so text bytes are those below it.
constexpr uint8_t kMsgPrimeiroControle = 0xF0;  // 0xF0..0xFF are controls

enum class Alinhamento { kNenhum, kEsquerda, kDireita, kCentro };

// One line taken from the host text: up to kLarguraLinha characters plus terminator, and the
// alignment set by the last control before them.
struct LinhaMensagem {
  char texto[kLarguraLinha + 1];
  size_t n = 0;
  Alinhamento alinhamento = Alinhamento::kNenhum;
  bool vazia = false;  // an explicit empty line (a 0xF0 after a 0xF0)
};

// Takes one line from texto[*pos, n). Consumes at least one byte whenever *pos < n, so the
// caller's loop always ends.
LinhaMensagem ExtraiLinhaMensagem(const uint8_t* texto, size_t n, size_t* pos) {
  LinhaMensagem linha;
  size_t p = *pos;
  // In a run of controls, the last alignment control wins. Example: F5 "ABC" F0 F0 "D" gives "ABC"
  // centred. The next call consumes the first F0 (the byte before it is 'C'), then returns an
  // empty line at the second. The third call gives "D" with no alignment.
  while (p < n && texto[p] >= kMsgPrimeiroControle) {
    const uint8_t c = texto[p];
    // The byte before is checked even when it was consumed by an earlier call, so a pair of 0xF0
    // split across calls still makes the empty line.
    if (c == kMsgQuebra && p > 0 && texto[p - 1] == kMsgQuebra) {
      linha.vazia = true;
      *pos = p + 1;
      return linha;
    }
    ++p;
    switch (c) {
      case kMsgQuebra: linha.alinhamento = Alinhamento::kNenhum; break;
      case kMsgDireita: linha.alinhamento = Alinhamento::kDireita; break;
      case kMsgEsquerda: linha.alinhamento = Alinhamento::kEsquerda; break;
      case kMsgCentro: linha.alinhamento = Alinhamento::kCentro; break;
      default: break;  // 0xF1, 0xF2 and 0xF6..0xFF: ignored
    }
  }
  // Text stops at the next control or at the line width; a longer text goes on in the next call
  // with no alignment. Bytes below 0x20 are consumed but not kept.
  while (p < n && texto[p] < kMsgPrimeiroControle && linha.n < kLarguraLinha) {
    if (texto[p] >= 0x20) linha.texto[linha.n++] = static_cast<char>(texto[p]);
    ++p;
  }
  linha.texto[linha.n] = '\0';
  *pos = p;
  return linha;
}

void IncluiLinhaMensagem(ContextoModulo& ctx, const LinhaMensagem& linha) {
  if (linha.vazia) {
    LinhaVazia(ctx);
    return;
  }
  // A line of bytes below 0x20 only, or of controls only, adds nothing, unlike an explicit empty
  // line.
  if (linha.n == 0) return;  // controls only: nothing to print
  switch (linha.alinhamento) {
    case Alinhamento::kDireita: {
      // Last character in column 37; a full 38-character line keeps column 1.
      constexpr size_t kColunaFinal = kLarguraLinha - 1;
      // A text of 37 or more characters is printed unaligned. Example: 10 characters get 27
      // leading blanks, and 37 bytes are appended.
      if (linha.n >= kColunaFinal) break;
      char saida[kLarguraLinha];
      const size_t brancos = kColunaFinal - linha.n;
      std::memset(saida, ' ', brancos);
      std::memcpy(saida + brancos, linha.texto, linha.n);
      IncluiLinhaImpressao(ctx, saida, kColunaFinal);
      return;
    }
    case Alinhamento::kCentro: {
      char saida[kLarguraLinha + 1];
      CentralizaLinha(saida, linha.texto);
      IncluiLinhaImpressao(ctx, saida, kLarguraLinha);
      return;
    }
    // Left alignment and no alignment both print the text as taken, without padding.
    default: break;
  }
  IncluiLinhaImpressao(ctx, linha.texto, linha.n);
}

// ---- Receipt ------------------------------------------------------------------------------
constexpr const char* kRodape[] = {
    "ONDARA DISTRIBUIDORA S.A.",
    "AV. DOS ARMAZENS GERAIS, 1450",
    "DISTRITO INDUSTRIAL - CAMPINAS - SP",
    "CNPJ 12.345.678/0001-90",
};
// The signature is padded on the left to exactly one line width; the static_assert below checks
// that length.
constexpr char kAssinatura[] = "                               (Zorev)";
static_assert(sizeof kAssinatura - 1 == kLarguraLinha);

void MontaRodapeComprovante(ContextoModulo& ctx) {
  // Footer order: blank line, each fixed text centred, blank line, then the full-width signature
  // line.
  LinhaVazia(ctx);
  for (const char* texto : kRodape) LinhaCentrada(ctx, texto);
  LinhaVazia(ctx);
  IncluiLinha(ctx, kAssinatura);
}

void MensagemHost(ContextoModulo& ctx, TextoHost mensagem) {
  // A message is printed only when it has both data and a nonzero size.
  if (mensagem.tamanho > 0 && mensagem.dados != nullptr) MontaLinhasMensagem(ctx, mensagem.dados, mensagem.tamanho);
}

void MontaCorpoCliente(ContextoModulo& ctx, const RegistroLog& reg, TextoHost mensagem) {
  const char* c = reg.cpf;
  // The 11 record characters are printed as a CPF mask. Car turns NUL and control bytes into
  // blanks, so a short or unset field cannot cut or garble the line.
  LinhaFormatada(ctx, "CPF: %c%c%c.%c%c%c.%c%c%c-%c%c", Car(c[0]), Car(c[1]), Car(c[2]), Car(c[3]), Car(c[4]),
                 Car(c[5]), Car(c[6]), Car(c[7]), Car(c[8]), Car(c[9]), Car(c[10]));
  // The points field depends on the transaction type: a redemption shows valorHost3; a reversal
  // and every other type show valorHost1. The balance always comes from valorHost2.
  switch (reg.tipo) {
    case kTipoEstornoPontos: LinhaPontos(ctx, "PONTOS ESTORNADOS: ", reg.valorHost1); break;
    case kTipoResgatePontos: LinhaPontos(ctx, "PONTOS RESGATADOS: ", reg.valorHost3); break;
    default: LinhaPontos(ctx, "PONTOS ACUMULADOS: ", reg.valorHost1); break;
  }
  LinhaPontos(ctx, "SALDO ATUAL: ", reg.valorHost2);
  LinhaVazia(ctx);
  MensagemHost(ctx, mensagem);
}

void MontaCorpoEstabelecimento(ContextoModulo& ctx, const RegistroLog& reg, TextoHost mensagem) {
  switch (reg.tipo) {
    case kTipoEstornoPontos: LinhaPontos(ctx, "PONTOS ESTORNADOS: ", reg.valorHost1); break;
    case kTipoAcumuloPontos: {
      // Only an accumulation prints the transaction value, formatted as currency and right-aligned
      // in 15 columns.
      char digitos[sizeof reg.valor + 1];
      CopiaCampo(reg.valor, digitos);
      char valor[kTamNumeroFormatado];
      FormataValorMoeda(digitos, valor);
      LinhaFormatada(ctx, "VLR DA TRANSACAO:  %15s", valor);
      LinhaPontos(ctx, "PONTOS LIBERADOS: ", reg.valorHost1);
      break;
    }
    case kTipoCadastroConsumidor: LinhaPontos(ctx, "PONTOS LIBERADOS: ", reg.valorHost1); break;
    default: break;  // a redemption has no points line here
  }
  LinhaVazia(ctx);
  MensagemHost(ctx, mensagem);
}

// Inserts '.' between groups of three of the n characters of s; returns the length written.
size_t AgrupaMilhares(const char* s, size_t n, char* saida) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    // A dot goes before each position whose remaining count is a multiple of three. Example:
    // "1234567" gives "1.234.567". saida needs n + (n - 1) / 3 + 1 bytes.
    if (i > 0 && (n - i) % 3 == 0) saida[k++] = '.';
    saida[k++] = s[i];
  }
  saida[k] = '\0';
  return k;
}

}  // namespace

// ---- Blocks -------------------------------------------------------------------------------
size_t MontaCampoPdv(uint8_t* destino, size_t capacidade, uint8_t tipo, const void* dados, size_t n) {
  // Returns 0 when the data is over the maximum or the field does not fit, so a caller that adds
  // the result advances nothing.
  if (n > blocopdv::kMaxDados) return 0;
  size_t cabecalho;
  if (tipo == blocopdv::kTipoLongo) cabecalho = blocopdv::kCabecalhoX;
  else if (n > blocopdv::kMaxCurto) cabecalho = blocopdv::kCabecalhoLongo;
  else cabecalho = blocopdv::kCabecalhoCurto;
  if (cabecalho + n > capacidade) return 0;

  // Short form: a length byte (data + 1) and then the type. Long form: a marker, kTipoLongo, and a
  // 16-bit length. kCabecalhoLongo adds the type byte and counts it in that length; a kTipoLongo
  // field carries no type byte and its length is the data alone.
  if (cabecalho == blocopdv::kCabecalhoCurto) {
    destino[0] = static_cast<uint8_t>(n + 1);
    destino[1] = tipo;
  } else {
    destino[0] = blocopdv::kMarcaLongo;
    destino[1] = blocopdv::kTipoLongo;
    const size_t comprimento = tipo == blocopdv::kTipoLongo ? n : n + 1;
    pdvmsg::GravaU16(destino + 2, static_cast<uint16_t>(comprimento));
    if (cabecalho == blocopdv::kCabecalhoLongo) destino[4] = tipo;
  }
  if (n > 0) std::memcpy(destino + cabecalho, dados, n);
  return cabecalho + n;
}

size_t MontaBlocoServicoGenerico(uint8_t* destino, const char* codigo2, const char* nsu) {
  uint8_t* dados = IniciaBlocoServico(destino);
  // The NSU is right-aligned over the '0' fill. The answer-code text is then written from the
  // first data byte onward.
  if (nsu != nullptr) ColocaDireita(dados + servico::kNsu, servico::kTamNsu, TextoAte(nsu, servico::kTamNsu));
  ObtemTextoCodigoResposta('1', codigo2, reinterpret_cast<char*>(dados));
  return servico::kTamBloco;
}

size_t MontaBlocoServicoHost(uint8_t* destino, const RegistroLog& reg, const char* codigo2) {
  uint8_t* dados = IniciaBlocoServico(destino);
  // Each field is taken with Campo, so record fields without a NUL stay bounded. Right-aligned
  // fields keep the zero fill on their left.
  ColocaEsquerda(dados + servico::kCodigo, 2, TextoAte(codigo2, 2));
  ColocaEsquerda(dados + servico::kData, servico::kTamData, Campo(reg.mmdd));
  ColocaEsquerda(dados + servico::kHora, servico::kTamHora, Campo(reg.hora));
  ColocaDireita(dados + servico::kCampo127, servico::kTamCampo127, Campo(reg.campo127));
  ColocaDireita(dados + servico::kEstab, servico::kTamEstab, Campo(reg.estabelecimento));
  ColocaDireita(dados + servico::kCampoBloco, servico::kTamCampoBloco, Campo(reg.campoBloco));
  ColocaDireita(dados + servico::kNsu, servico::kTamNsu, Campo(reg.nsu));
  return servico::kTamBloco;
}

size_t MontaBlocoRedeEm(uint8_t* destino, const char* mmdd, const char* nsu) {
  // Same layout as the service block: a length byte counting the type byte, then data prefilled
  // with '0'.
  destino[0] = static_cast<uint8_t>(blocorede::kDados + 1);
  destino[1] = blocorede::kTipo;
  uint8_t* dados = destino + 2;
  std::memset(dados, '0', blocorede::kDados);
  ColocaEsquerda(dados + blocorede::kData, 4, TextoAte(mmdd, 4));
  ColocaDireita(dados + blocorede::kNsu, 6, TextoAte(nsu, 6));
  ColocaCodigoRede(dados + blocorede::kRede);
  return blocorede::kTamBloco;
}

namespace {
// The room in the answer after its fixed header. Block offsets count from the data start, not from
// ctx.resposta.
constexpr size_t kDadosResposta = kTamanhoRespostaPdv - pdvmsg::kTamanhoCabecalho;
uint8_t* DadosResposta(ContextoModulo& ctx) { return ctx.resposta + pdvmsg::kTamanhoCabecalho; }
}  // namespace

uint16_t MontaBlocoServico(ContextoModulo& ctx, const RegistroLog& reg, uint16_t offset, const char* codigo2) {
  // A block that does not fit is skipped, and the offset comes back unchanged.
  if (offset + servico::kTamBloco > kDadosResposta) return offset;
  return static_cast<uint16_t>(offset + MontaBlocoServicoHost(DadosResposta(ctx) + offset, reg, codigo2));
}

uint16_t MontaBlocoRede(ContextoModulo& ctx, const RegistroLog& reg, uint16_t offset, const char* mmdd) {
  if (offset + blocorede::kTamBloco > kDadosResposta) return offset;
  char textoNsu[sizeof reg.nsu + 1];
  // MontaBlocoRedeEm takes terminated text, while the record's NSU may fill its field with no NUL.
  CopiaCampo(reg.nsu, textoNsu);
  return static_cast<uint16_t>(offset + MontaBlocoRedeEm(DadosResposta(ctx) + offset, mmdd, textoNsu));
}

// ---- Print buffer ---------------------------------------------------------------------------
void LimpaBufferImpressao(ContextoModulo& ctx) {
  BufferImpressao& b = Buffer(ctx);
  // Only the bytes in use are wiped, with explicit_bzero so the wipe is kept; then the count
  // restarts at zero.
  explicit_bzero(b.dados, b.usados);
  b.usados = 0;
}

void IncluiLinhaImpressao(ContextoModulo& ctx, const char* texto, size_t n) {
  // A null text becomes an empty line. The length is capped at kMaxCurto, and the room check
  // counts that text plus a two-byte header.
  if (texto == nullptr) n = 0;
  if (n > blocopdv::kMaxCurto) n = blocopdv::kMaxCurto;
  BufferImpressao& b = Buffer(ctx);
  if (!CabeNoBuffer(b, n + 2)) return;
  b.usados = static_cast<uint16_t>(b.usados + MontaCampoPdv(b.dados + b.usados, kTamBufferImpressao - b.usados,
                                                            'I', texto, n));
}

void IncluiSeparadorImpressao(ContextoModulo& ctx) {
  BufferImpressao& b = Buffer(ctx);
  // The separator is an empty '/' field of 2 bytes.
  if (!CabeNoBuffer(b, 2)) return;
  b.usados = static_cast<uint16_t>(b.usados + MontaCampoPdv(b.dados + b.usados, kTamBufferImpressao - b.usados,
                                                            '/', nullptr, 0));
}

void MontaLinhasMensagem(ContextoModulo& ctx, const uint8_t* texto, size_t n) {
  if (texto == nullptr) return;
  size_t pos = 0;
  while (pos < n) IncluiLinhaMensagem(ctx, ExtraiLinhaMensagem(texto, n, &pos));
}

// ---- Receipt --------------------------------------------------------------------------------
void MontaCabecalhoComprovante(ContextoModulo& ctx, const RegistroLog& reg, int via, int largura) {
  // A zero or negative width cuts every company header line to nothing, yet each still adds an
  // empty line and its blank line.
  const size_t colunas = largura > 0 ? static_cast<size_t>(largura) : 0;
  const RegEmpresa* empresa = EmpresaAtual(ctx);
  if (empresa != nullptr && empresa->cnf != nullptr) {
    const uint8_t* c = empresa->cnf;
    // The count is read from the parameter record and clamped, so reads stay within the bounds the
    // static_assert checks.
    size_t linhas = pdvmsg::LeU16(c + kCnfQuantidadeLinhas);
    if (linhas > kMaxLinhasCabecalho) linhas = kMaxLinhasCabecalho;  // the rest lies past the record
    for (size_t i = 0; i < linhas; ++i) {
      const char* linha = reinterpret_cast<const char*>(c + kCnfLinhas + i * kCnfTamLinha);
      std::string_view texto = TextoAte(linha, kCnfTamLinha);
      if (texto.size() > colunas) texto = texto.substr(0, colunas);
      IncluiLinha(ctx, texto);
      LinhaVazia(ctx);
    }
  }
  LinhaCentrada(ctx, via == kViaCliente ? "1a VIA-CLIENTE" : "2a VIA-ESTABELECIMENTO");
  const std::string_view estab = Campo(reg.estabelecimento);
  const std::string_view terminal = Campo(reg.terminalLogico);
  LinhaFormatada(ctx, "%.*s/POS=%.*s", static_cast<int>(estab.size()), estab.data(),
                 static_cast<int>(terminal.size()), terminal.data());
  const std::string_view funcionario = Campo(reg.codFuncionario);
  LinhaFormatada(ctx, "FUNCIONARIO= %.*s", static_cast<int>(funcionario.size()), funcionario.data());
  const std::string_view nsu = Campo(reg.nsu);
  const char* d = reg.mmdd;
  const char* h = reg.hora;
  // The record's MMDD is printed as DD/MM, and the first four characters of the time as HH:MM.
  LinhaFormatada(ctx, "DOC: %.*s     %c%c/%c%c    %c%c:%c%c", static_cast<int>(nsu.size()), nsu.data(), Car(d[2]),
                 Car(d[3]), Car(d[0]), Car(d[1]), Car(h[0]), Car(h[1]), Car(h[2]), Car(h[3]));
  LinhaVazia(ctx);
  const std::string_view programa = Campo(reg.campo63);
  LinhaFormatada(ctx, "NRO TRANS GALVORA: %.*s", static_cast<int>(programa.size()), programa.data());
}

void MontaComprovantePontos(ContextoModulo& ctx, const RegistroLog& reg, int via, TextoHost mensagem) {
  MontaCabecalhoComprovante(ctx, reg, via, kLarguraComprovante);
  if (via == kViaCliente) MontaCorpoCliente(ctx, reg, mensagem);
  else MontaCorpoEstabelecimento(ctx, reg, mensagem);
  MontaRodapeComprovante(ctx);
}

void MontaComprovante(ContextoModulo& ctx, const RegistroLog& reg, int via, const char* codResposta,
                      TextoHost mensagem) {
  // Only an approved answer ("00") gets a receipt; any other code or a null code adds nothing to
  // the buffer.
  if (codResposta == nullptr || std::strcmp(codResposta, "00") != 0) return;
  MontaComprovantePontos(ctx, reg, via, mensagem);
}

void MontaComprovantes(ContextoModulo& ctx, const RegistroLog& reg, const char* codResposta,
                       TextoHost textoCliente, TextoHost textoEstabelecimento) {
  if (codResposta == nullptr || std::strcmp(codResposta, "00") != 0) return;
  // The client copy comes first, then a separator field, then the establishment copy, each with
  // its own host text.
  MontaComprovante(ctx, reg, kViaCliente, codResposta, textoCliente);
  IncluiSeparadorImpressao(ctx);
  MontaComprovante(ctx, reg, kViaEstabelecimento, codResposta, textoEstabelecimento);
}

// ---- Formatting -------------------------------------------------------------------------------
size_t CopiaSemZerosEsquerda(const char* digitos, char* saida, size_t n) {
  // All zeros give an empty result of length 0; FormataPontos then prints nothing for a zero
  // value.
  const size_t total = KS_StrNLen(digitos, n);
  size_t i = 0;
  while (i < total && digitos[i] == '0') ++i;
  const size_t copiados = total - i;
  std::memcpy(saida, digitos + i, copiados);
  saida[copiados] = '\0';
  return copiados;
}

void FormataPontos(const char* digitos, char* saida) {
  char limpo[kMaxDigitosFormato + 1];
  const size_t n = CopiaSemZerosEsquerda(digitos, limpo, kMaxDigitosFormato);
  AgrupaMilhares(limpo, n, saida);
}

void FormataValorMoeda(const char* digitos, char* saida) {
  char limpo[kMaxDigitosFormato + 1];
  size_t n = CopiaSemZerosEsquerda(digitos, limpo, kMaxDigitosFormato);
  // At least three digits: "0" integer part and two cents.
  char valor[kMaxDigitosFormato + 3];
  // Values are padded to at least three digits. Example: "0000000050" becomes "050" and prints
  // "0,50"; "0000123456" prints "1.234,56".
  const size_t zeros = n < 3 ? 3 - n : 0;
  std::memset(valor, '0', zeros);
  std::memcpy(valor + zeros, limpo, n);
  n += zeros;
  const size_t inteiro = AgrupaMilhares(valor, n - 2, saida);
  saida[inteiro] = ',';
  saida[inteiro + 1] = valor[n - 2];
  saida[inteiro + 2] = valor[n - 1];
  saida[inteiro + 3] = '\0';
}

size_t RemoveCaracteresControle(char* texto, size_t n) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    // Bytes below 0x20 are dropped in place. The terminator is written at the new length, so texto
    // needs room at index n.
    if (static_cast<unsigned char>(texto[i]) >= 0x20) texto[k++] = texto[i];
  }
  texto[k] = '\0';
  return k;
}

// ---- Transaction answer -----------------------------------------------------------------------
uint8_t CodigoRespostaPdvHost(const char* cod) {
  // Example: "05" gives 5 and "00" gives kRespOk; a code under two characters or with a non-digit
  // gives kRespRecusada.
  if (cod == nullptr || KS_StrNLen(cod, 2) < 2) return kRespRecusada;
  if (cod[0] == '0' && cod[1] == '0') return kRespOk;
  if (cod[0] >= '0' && cod[0] <= '9' && cod[1] >= '0' && cod[1] <= '9') {
    return static_cast<uint8_t>((cod[0] - '0') * 10 + (cod[1] - '0'));
  }
  return kRespRecusada;
}

uint16_t MontaRespostaTransacao(ContextoModulo& ctx, const RegistroLog& reg, const DadosRespostaTransacao& d) {
  uint8_t* r = ctx.resposta;
  // The whole answer area is zeroed first, so fields not set below go out as zero.
  std::memset(r, 0, sizeof ctx.resposta);

  const RegEmpresa* empresa = EmpresaAtual(ctx);
  // The current company's route is used when there is one; otherwise the route comes from the
  // record's header word.
  const uint16_t rota = empresa != nullptr ? empresa->rota : pdvmsg::LeU16(reg.palavraCabecalho);
  pdvmsg::GravaU16(r + pdvmsg::kRota, rota);
  r[pdvmsg::kTipo] = CodigoRespostaPdvHost(reg.codResposta);
  r[pdvmsg::kFuncao] = reg.tipo;
  std::memcpy(r + pdvmsg::kPdv, reg.identPdv, pdvmsg::kTamanhoPdv);
  std::memcpy(r + pdvmsg::kDigitosRota, reg.rotaResposta, sizeof reg.rotaResposta);
  r[pdvmsg::kByte15] = reg.sequenciaPdv;
  pdvmsg::GravaU16(r + pdvmsg::kValor16, 0);
  std::memcpy(r + pdvmsg::kEmpresa, reg.empresa, pdvmsg::kTamanhoEmpresa);

  // Sizes are bounded so that the largest answer fits (static_assert above).
  uint8_t* dados = DadosResposta(ctx);
  size_t usados = 0;
  const size_t maxDisplay = d.tamDisplay < kMaxTextoDisplay ? d.tamDisplay : kMaxTextoDisplay;
  const std::string_view display = TextoAte(d.display, maxDisplay);
  // Data order: display field (cut to kMaxTextoDisplay), the print buffer copied as it stands
  // since it already holds PDV fields, then the service and network blocks.
  if (!display.empty()) usados += MontaCampoPdv(dados, kDadosResposta, 'D', display.data(), display.size());
  const BufferImpressao& b = Buffer(ctx);
  std::memcpy(dados + usados, b.dados, b.usados);
  usados += b.usados;
  usados = MontaBlocoServico(ctx, reg, static_cast<uint16_t>(usados), d.codResposta);
  usados = MontaBlocoRede(ctx, reg, static_cast<uint16_t>(usados), d.mmdd);
  // The size field holds the data length only; the value returned adds the header.
  pdvmsg::GravaU16(r + pdvmsg::kTamanhoDados, static_cast<uint16_t>(usados));
  return static_cast<uint16_t>(usados + pdvmsg::kTamanhoCabecalho);
}
