// Answer blocks for the PDV, the print buffer and the loyalty-points receipt printed through
// it, and the transaction answer built from a log record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/pdvmsg.h"

struct ContextoModulo;
struct RegistroLog;

// ---- Block form ---------------------------------------------------------------------------
// A block of type t with n data bytes:
//   short   n < 255, t != 'X':  n+1; t; data                          (n + 2 bytes)
//   long    n >= 255, t != 'X': 0x01; 'X'; u16 LE n+1; t; data         (n + 5 bytes)
//   'X'     any n:              0x01; 'X'; u16 LE n; data              (n + 4 bytes)
namespace blocopdv {
constexpr uint8_t kTipoLongo = 'X';
constexpr uint8_t kMarcaLongo = 0x01;
constexpr size_t kMaxCurto = 254;
constexpr size_t kCabecalhoCurto = 2;
constexpr size_t kCabecalhoLongo = 5;
constexpr size_t kCabecalhoX = 4;
constexpr size_t kMaxDados = 65534;  // n + 1 must fit the u16
}  // namespace blocopdv

// Writes one block at destino (capacidade bytes) and returns its size; 0 and nothing written
// when it does not fit or n is above blocopdv::kMaxDados.
size_t MontaCampoPdv(uint8_t* destino, size_t capacidade, uint8_t tipo, const void* dados, size_t n);

// ---- 'H' block (BlocoServico): 85 data bytes, all '0' before the fields are placed ----------
namespace servico {
constexpr uint8_t kTipo = 'H';
constexpr size_t kDados = 85;
constexpr size_t kTamBloco = kDados + 2;
constexpr size_t kCodigo = 0;       // 2: answer code (host) / code's text (generic)
constexpr size_t kData = 2;         // 4: MMDD
constexpr size_t kTamData = 4;
constexpr size_t kHora = 6;         // 6: HHMMSS
constexpr size_t kTamHora = 6;
constexpr size_t kCampo127 = 12;    // 9: host field 127, right-aligned, '0'-filled
constexpr size_t kTamCampo127 = 9;
constexpr size_t kEstab = 21;       // 15: last 15 characters of the establishment code
constexpr size_t kTamEstab = 15;
constexpr size_t kCampoBloco = 36;  // 6: record offset 74, right-aligned, '0'-filled
constexpr size_t kTamCampoBloco = 6;
// 42..60 stay '0'.
constexpr size_t kTag = 61;         // 16: "KAP" and 13 blanks
constexpr size_t kTamTag = 16;
constexpr size_t kNsu = 77;         // 6
constexpr size_t kTamNsu = 6;
constexpr size_t kRede = 83;        // 2: network code
}  // namespace servico

// ---- 'Z' block (BlocoRede): 12 data bytes -------------------------------------------------
namespace blocorede {
constexpr uint8_t kTipo = 'Z';
constexpr size_t kDados = 12;
constexpr size_t kTamBloco = kDados + 2;
constexpr size_t kData = 0;  // 4: MMDD of the pending entry
constexpr size_t kNsu = 4;   // 6
constexpr size_t kRede = 10; // 2: network code
}  // namespace blocorede

// The generic 'H' block (length byte, type, 85 bytes) at destino: '0's, "KAP" and blanks at
// 61, the network code at 83, then the code's switch-wide text written from 0. nsu (6
// digits, or null) goes to 77 for answers that know their transaction. Returns its size.
size_t MontaBlocoServicoGenerico(uint8_t* destino, const char* codigo2, const char* nsu = nullptr);
// The host-answer 'H' block at destino from the record and the 2-character answer code.
size_t MontaBlocoServicoHost(uint8_t* destino, const RegistroLog& reg, const char* codigo2);
// The 'Z' block at destino: mmdd (up to 4 characters), nsu (up to 6), network code.
size_t MontaBlocoRedeEm(uint8_t* destino, const char* mmdd, const char* nsu);

// The same two blocks written into the answer area at data offset `offset` (counted from
// the start of the data area); each returns the offset after its block, or `offset`
// unchanged when the block would not fit the area.
uint16_t MontaBlocoServico(ContextoModulo& ctx, const RegistroLog& reg, uint16_t offset, const char* codigo2);
uint16_t MontaBlocoRede(ContextoModulo& ctx, const RegistroLog& reg, uint16_t offset, const char* mmdd);

// ---- Print buffer ------------------------------------------------------------------------
constexpr size_t kTamBufferImpressao = 9000;

// Invariant: usados <= kTamBufferImpressao and dados[0, usados) is a run of short 'I' and
// '/' blocks in printing order, ready to be copied into an answer.
struct BufferImpressao {
  uint8_t dados[kTamBufferImpressao];
  uint16_t usados = 0;
};

// The unit's share of the module context.
struct EstadoRecibo {
  BufferImpressao impressao;
};

// The largest answer: header, a 'D' block of the reply's display text (at most 40
// characters), the whole print buffer, 'H' and 'Z'. The answer area must hold it.
constexpr size_t kMaxTextoDisplay = 40;
constexpr size_t kMaiorRespostaPdv = pdvmsg::kTamanhoCabecalho + (kMaxTextoDisplay + 2) +
                                     kTamBufferImpressao + servico::kTamBloco + blocorede::kTamBloco;

// Empties the buffer (wiped).
void LimpaBufferImpressao(ContextoModulo& ctx);
// Appends {n+1; 'I'; text}. n above 254 is cut to 254 (one length byte). A line that does
// not fit is dropped after the console report "Overflow Buffer de Impressao".
void IncluiLinhaImpressao(ContextoModulo& ctx, const char* texto, size_t n);
// Appends {1; '/'} under the same limit.
void IncluiSeparadorImpressao(ContextoModulo& ctx);
// The host's message for one copy: n bytes of text and the controls 0xF0 (line break; each
// further 0xF0 in a row is an empty line), 0xF3/0xF4/0xF5 (next line right/left/centred);
// other bytes from 0xF0 up are consumed and ignored, bytes below 0x20 dropped. Lines take at
// most 38 characters; the walk never reads past n bytes.
void MontaLinhasMensagem(ContextoModulo& ctx, const uint8_t* texto, size_t n);

// ---- Receipt -----------------------------------------------------------------------------
constexpr int kViaCliente = 2;
constexpr int kViaEstabelecimento = 3;
constexpr int kLarguraComprovante = 38;
// Header lines of the company's parameter record: u16 count at 260, 50-byte lines from 262.
// At most 8 fit the 688-byte record; a larger count is taken as 8.
constexpr size_t kMaxLinhasCabecalho = 8;

// One host text for a receipt copy (not terminated); tamanho 0 for none.
struct TextoHost {
  const uint8_t* dados = nullptr;
  size_t tamanho = 0;
};

// Header: the current company's header lines (each followed by an empty line), the copy's
// name centred, establishment/POS, employee, NSU with date and time, an empty line, the
// programme's transaction number. No current company: no configured lines.
void MontaCabecalhoComprovante(ContextoModulo& ctx, const RegistroLog& reg, int via, int largura);
// One copy: header, the lines of the transaction type, the host's message, the footer.
void MontaComprovantePontos(ContextoModulo& ctx, const RegistroLog& reg, int via, TextoHost mensagem);
// One copy, only when the reply's response code is "00".
void MontaComprovante(ContextoModulo& ctx, const RegistroLog& reg, int via, const char* codResposta,
                      TextoHost mensagem);
// The whole receipt of an approved reply: the customer copy with the bit-62 text, a '/',
// the establishment copy with the bit-63 text. Nothing unless codResposta is "00".
void MontaComprovantes(ContextoModulo& ctx, const RegistroLog& reg, const char* codResposta,
                       TextoHost textoCliente, TextoHost textoEstabelecimento);

// ---- Formatting --------------------------------------------------------------------------
// Digits are read up to a NUL or kMaxDigitosFormato characters; results fit kTamNumeroFormatado.
constexpr size_t kMaxDigitosFormato = 20;
constexpr size_t kTamNumeroFormatado = 32;
// Copies the characters of the first n of digitos (stopping at a NUL) that follow its
// leading '0's, and a NUL; saida holds n + 1 bytes. Returns the count copied.
size_t CopiaSemZerosEsquerda(const char* digitos, char* saida, size_t n);
// Points: leading zeros dropped, '.' between groups of three from the right; all zeros "".
void FormataPontos(const char* digitos, char* saida);
// Cents: leading zeros dropped ("" counts as 0), ',' before the last two digits, the
// integer part grouped by three with '.', "0" when empty (5 -> 0,05; 123456 -> 1.234,56).
void FormataValorMoeda(const char* digitos, char* saida);
// Removes every byte below 0x20 from the first n bytes, keeping the order, and ends the
// text with a NUL (texto holds n + 1 bytes). Returns the length kept.
size_t RemoveCaracteresControle(char* texto, size_t n);

// ---- Transaction answer from a log record -------------------------------------------------
// Header answer code for the host's 2-character response: 0 for "00", the number when both
// characters are decimal digits, else 255.
uint8_t CodigoRespostaPdvHost(const char* codResposta);

// What the reply adds to the record for its answer.
struct DadosRespostaTransacao {
  const char* codResposta = "";  // bit 39, 2 characters: the 'H' block's code
  const char* display = "";      // 'D' text; none when empty; cut to kMaxTextoDisplay
  size_t tamDisplay = 0;
  const char* mmdd = "";         // the pending entry's date: the 'Z' block's date
};

// Builds the answer to the record's PDV in the answer area (cleared first) and returns its
// total length: header (routing word from the current company, else the record's own; code
// from record +41; the record's type, PDV id, reply route, PDV byte and company; +16 zero),
// then 'D' when there is a display text, the print buffer when not empty, 'H' (host form)
// and 'Z'. Sending is the caller's.
uint16_t MontaRespostaTransacao(ContextoModulo& ctx, const RegistroLog& reg, const DadosRespostaTransacao& d);
