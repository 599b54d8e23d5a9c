// Host message layout, the field-definition table of the 128 bits, the field encoder used by
// the request builder, the field decoder used by the reply parser, and the module's small
// conversion and date utilities.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

// ---- Host message layout (both directions) ----------------------------------------------
//   0  5  TPDU (requests: 60 00 41 00 00; skipped unread on replies)
//   5  1  0x9F
//   6  2  message type, 4 digits packed BCD ("0200" -> 02 00)
//   8  8  primary bitmap
//  16  8  secondary bitmap, only when bit 1 is set (replies only; requests never set bit 1)
//  16 or 24: the fields of the set bits, ascending
constexpr size_t kTamMsgHost = 2048;  // request buffer and reply buffer
constexpr size_t kTamTpdu = 5;
constexpr uint8_t kTpduHost[kTamTpdu] = {0x60, 0x00, 0x41, 0x00, 0x00};
constexpr uint8_t kByteFixoHost = 0x9F;
constexpr size_t kOffTpdu = 0;
constexpr size_t kOffByteFixo = 5;
constexpr size_t kOffTipoMsg = 6;
constexpr size_t kTamTipoMsg = 2;  // 4 BCD digits
constexpr size_t kOffBitmap = 8;
constexpr size_t kTamBitmap = 8;
constexpr size_t kOffBitmapSecundario = kOffBitmap + kTamBitmap;
constexpr size_t kOffCampos = kOffBitmap + kTamBitmap;                   // primary map only
constexpr size_t kOffCamposSecundario = kOffBitmapSecundario + kTamBitmap;  // with bit 1
constexpr int kNumBitsHost = 128;

// Bit n of a bitmap of `bytes` bytes (8 or 16): byte (n-1)/8, mask 0x80 >> (n-1)%8. Bits
// outside 1..8*bytes are ignored (reads give false).
void LigaBitHost(uint8_t* mapa, size_t bytes, int bit);
void DesligaBitHost(uint8_t* mapa, size_t bytes, int bit);
bool BitHostLigado(const uint8_t* mapa, size_t bytes, int bit);

// ---- Field definitions ------------------------------------------------------------------
// Length kinds (1 and 4 to 7 are all fixed).
enum : uint8_t {
  kTamFixo = 1,      // exactly `maximo` bytes
  kTamLlvar = 2,     // 2 ASCII digits of length, then the data
  kTamLllvar = 3,    // 3 ASCII digits of length, then the data
  kTamBcd1 = 9,      // 1 byte packed length (data bytes), then the data
  kTamBcd2 = 10,     // 2 bytes packed length (data bytes), then the data
  kTamBruto11 = 11,  // written only: 1 byte packed length, raw data
  kTamBcdFixo = 13,  // `maximo` digits packed in `maximo`/2 bytes
  kTamBruto14 = 14,  // written only: 1 byte packed length, raw data
};

// Formats (value check on writing).
enum : uint16_t {
  kFmtBinario = 1,
  kFmtNumerico = 2,      // '0'..'9', '+', '-'
  kFmtAlfabetico = 3,    // letters, space
  kFmtAlfanumerico = 4,  // letters, digits, '+', '-', space
  kFmtLivre = 5,         // no character check
  kFmtLivre6 = 6,        // no character check, no length check
  kFmtLivre7 = 7,
  kFmtLivre8 = 8,
};

struct DefCampoHost {
  uint8_t bit;           // 1..128, equals index + 1
  uint8_t tipoTamanho;   // length kind
  uint16_t formato;
  uint16_t maximo;       // fixed: width (digits for kind 13, bytes otherwise); variable: largest length
};
static_assert(sizeof(DefCampoHost) == 6);
static_assert(offsetof(DefCampoHost, tipoTamanho) == 1);
static_assert(offsetof(DefCampoHost, formato) == 2);
static_assert(offsetof(DefCampoHost, maximo) == 4);

// The 128 definitions, indexed by bit - 1.
extern const std::array<DefCampoHost, kNumBitsHost> kDefCamposHost;

// Sub-field form inside bits 48, 61, 62 and 63: {tag, 4 digits packed; length in bytes,
// 4 digits packed; data}. The field's length covers the heads.
struct SubCampoHost {
  static constexpr size_t kTamTag = 2;
  static constexpr size_t kTamTamanho = 2;
  static constexpr size_t kTamCabecalho = kTamTag + kTamTamanho;
};

// ---- Builder and reply state ------------------------------------------------------------
// The request under construction. The encoders advance `cursor` and `tamanho` together by
// exactly the bytes they write; cursor + a field's bytes never passes kTamMsgHost.
struct MontagemHost {
  uint8_t mensagem[kTamMsgHost];
  uint16_t cursor;   // offset of the next free byte
  uint16_t tamanho;  // bytes written so far: the length finally sent
  uint8_t bitmap[kTamBitmap];
};

// The fields of one reply. `dados[i]` (bit i + 1) points into the received message, or into
// `auxiliar` for LLVAR/LLLVAR data; null when the bit was not parsed.
struct RespostaHost {
  const uint8_t* dados[kNumBitsHost];
  uint16_t tamanhos[kNumBitsHost];  // data bytes of each present bit
  uint8_t auxiliar[kTamMsgHost];    // copies of LLVAR/LLLVAR data
  uint16_t usoAuxiliar;             // bytes of `auxiliar` in use
  const uint8_t* cursor;            // parse cursor: first byte of the next field
};

// Clears the per-reply state and places the parse cursor.
void LimpaRespostaHost(RespostaHost& r, const uint8_t* cursor);

// Results of FormataCampoIso.
constexpr int kCampoDadosInconsistentes = 5;  // "DADOS INCONSISTENTES"
constexpr int kCampoTamanhoErrado = 6;        // "TAMANHO ERRADO"

// Linear search of the table for a bit number; true and the index when found.
bool ProcuraDefCampo(int bit, int* indice);

// Writes one field at the builder cursor by the definition at `indice`: 0, 5 or 6 (reported
// on the console; nothing is written then). A field that would not fit the buffer is 6.
int FormataCampoIso(MontagemHost& m, const char* valor, int tamanho, int indice);

// Measures and locates the field of `bit` at the parse cursor: 1 parsed (bit 1 at once),
// 0 refused (no definition, length above the maximum or not decimal, or bytes beyond
// `restante`). `restante` is the length left in the reply from the cursor, moved on.
// Kinds 11 and 14 are read as they are written (1-byte packed length, then the data).
int AnalisaCampoIso(RespostaHost& r, int bit, int32_t& restante);

// The frame of a reply of `tamanho` bytes: 0 when it is shorter than its bitmaps (16 bytes,
// 24 with bit 1 set) or longer than the reply buffer; else 1 and *inicioCampos = the offset
// of its first field (16 or 24). The first step of every reply parse.
int VerificaLayoutMsgHost(const uint8_t* msg, size_t tamanho, size_t* inicioCampos);

// Checks the frame, then measures every set bit in ascending order into r (bits 65..128
// only with the secondary map). 1 when all parsed; 0 when refused, with *bitRecusado the
// bit that failed (0: the frame). r points into msg, which must outlive it.
int AnalisaCamposHost(RespostaHost& r, const uint8_t* msg, size_t tamanho, int* bitRecusado);

// ---- Conversions ------------------------------------------------------------------------
// Packs `digitos` hex/decimal characters, high nibble first, into (digitos + 1) / 2 bytes.
// An odd count leaves the last low nibble 0 (the character after the count is not read).
// Characters other than 0-9, A-F, a-f count by their low nibble (callers refuse non-digits
// before packing where it matters).
void AsciiParaBcd(uint8_t* destino, const char* origem, int digitos);
// Unpacks (digitos + 1) / 2 bytes into two characters each ('0'..'9', 'A'..'F'); an odd
// count therefore writes digitos + 1 characters. No terminator.
void BcdParaAscii(char* destino, const uint8_t* origem, int digitos);
// "%02d" (digitos 2) or "%04d" (otherwise) of valor, packed; only the low-order digits of a
// larger value are kept.
void IntParaBcd(uint8_t* destino, int valor, int digitos);
// Packed decimal length of `digitos` digits in (digitos + 1) / 2 bytes (3 digits read 2
// bytes, all 4 nibbles count). -1 when a nibble is not decimal.
int LeTamanhoBcd(int digitos, const uint8_t* origem, int* consumidos);
// Decimal value of `digitos` ASCII digits; -1 when one is not '0'..'9'.
int LeTamanhoAscii(int digitos, const char* origem);
// Converts `caracteres` hex characters ('A'..'F', digits by low nibble) into caracteres / 2
// bytes stored from destino[caracteres/2 - 1] backwards.
void HexParaBinInvertido(const char* origem, uint8_t* destino, int caracteres);

// ---- Dates, time, text ------------------------------------------------------------------
// One day back on a two-digit-year date (year 00 goes to 99; February has 29 days when the
// two-digit year is a multiple of 4).
void DiaAnterior(int& dia, int& mes, int& ano);
// Creates the time mutex at start-up; ObtemDataHora creates it itself when needed.
void CriaMutexHora();
// Local time now + deslocamento seconds, converted under the time mutex.
void ObtemDataHora(std::tm* saida, long deslocamento);
// Local time now: MMDDhhmmss (10 characters) for seletor 7, else YYYYMMDDhhmmss (14).
// No terminator.
void FormataDataHoraHost(char* saida, int seletor);
// YYYYMMDD of today + dias, with a terminator (9 bytes).
void FormataDataDias(char* saida, int dias);
// Removes trailing spaces in place.
void RetiraBrancos(char* texto);
constexpr int kLarguraLinha = 38;
// Centres `texto` (trailing blanks ignored) in kLarguraLinha columns: (38 - n) / 2 blanks,
// the text, blanks to column 38, then a terminator; `saida` holds kLarguraLinha + 1 bytes.
// A text longer than 38 keeps its first 38 characters.
void CentralizaLinha(char* saida, const char* texto);
