// Library heap, text, numbers, dates and message utilities.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "basico/errors.h"
#include "platform/clock.h"

// ---- Heap -----------------------------------------------------------------------------
// Every block starts with an 8-byte prefix: the u32 total size of the allocation (prefix
// included), then 4 zero bytes. A request of n > 0 bytes costs n - n % 8 + 16 bytes, so the
// usable area is always at least n + 1. Blocks are zero-filled and wiped when freed.

// The total allocation for a request of n bytes (0 when it does not fit 32 bits).
uint32_t KS_AllocSize(uint32_t n);
// Zero-filled block, KS_BlocoVazio for size 0, null when the heap refuses.
void* KS_Malloc(uint32_t size);
// Wipes and releases; null and KS_BlocoVazio are ignored.
void KS_Free(void* block);
void* KS_Realloc(void* block, uint32_t size);
// The shared result of a zero-size request: constant zero bytes, never freed.
extern const unsigned char* const KS_BlocoVazio;

// ---- DataHora --------------------------------------------------------------------------
struct DataHora {
  uint16_t ano;
  uint8_t mes;
  uint8_t dia;
  uint8_t diaSemana;  // 1 = Sunday
  uint8_t hora;
  uint8_t minuto;
  uint8_t segundo;
  uint32_t nanossegundos;
};
static_assert(sizeof(DataHora) == 12);
static_assert(offsetof(DataHora, mes) == 2 && offsetof(DataHora, segundo) == 7);
static_assert(offsetof(DataHora, nanossegundos) == 8);

void TmParaDataHora(DataHora* out, const std::tm* tm);
void SystemTimeParaDataHora(DataHora* out, const plat::SystemTime* st);

// ---- Time wrappers ----------------------------------------------------------------------
// Time values are seconds since 1970; "now" always comes from the platform clock.

// Local / UTC broken-down time of *t into out; returns out, or null when it cannot convert.
std::tm* KS_LocalTime(const std::time_t* t, std::tm* out);
std::tm* KS_GmTime(const std::time_t* t, std::tm* out);
// strftime into buf (size bytes with the NUL); a null tm means the current local time.
// Returns buf, or null when size is 0. Text that does not fit leaves the empty string.
char* KS_StrFTime(char* buf, size_t size, const char* format, const std::tm* tm);

// ---- Numbers as text ----------------------------------------------------------------------
// Digits 0-9 then a-z, bases 2..36, NUL-terminated. KS_EINVAL for a bad base or a negative
// value with size < 2; KS_ERANGE when the digits and the NUL do not fit (the buffer then
// holds the empty string when size >= 1).
KS_ErrorCode KS_LToA(char* buf, size_t size, int32_t value, int base);
KS_ErrorCode KS_ULToA(char* buf, size_t size, uint32_t value, int base);
KS_ErrorCode KS_LToA64(char* buf, size_t size, int64_t value, int base);
KS_ErrorCode KS_ULToA64(char* buf, size_t size, uint64_t value, int base);
// Decimal text of len characters (optional leading '-') up to the first non-digit.
int64_t KS_AToI64(const char* text, size_t len);
// atoi of at most len characters (blanks, sign, digits up to the first other character).
int32_t KS_AToIN(const char* text, size_t len);

// ---- Formatted print ----------------------------------------------------------------------
// vsnprintf rules; the result is vsnprintf's.
int KS_SNPrintf(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int KS_VSNPrintf(char* buf, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// A new KS_Malloc block holding the formatted text (null on failure).
char* KS_ASPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Strings --------------------------------------------------------------------------------
// Copies at most size - 1 characters and always ends dst with a NUL; size 0 does nothing.
void KS_StrLCopy(char* dst, size_t size, const char* src);
// Copies n bytes of src and a NUL (dst holds n + 1 bytes).
void KS_StrNCopyZ(char* dst, const char* src, size_t n);
// Copies min(dstLen, srcLen) bytes and returns that count.
size_t KS_MemCopyMin(void* dst, size_t dstLen, const void* src, size_t srcLen);
// Copies min(dstSize - 1, srcLen) characters plus a NUL and returns the count (0 for size 0).
size_t KS_StrCopyMin(char* dst, size_t dstSize, const char* src, size_t srcLen);
size_t KS_StrNLen(const char* s, size_t n);
// A new KS_Malloc copy with its NUL, or null.
char* KS_StrDup(const char* text);
int KS_StrICmp(const char* a, const char* b);
int KS_StrNICmp(const char* a, const char* b, size_t n);
// Difference of the first unequal pair after folding ASCII 'A'-'Z' to lower case, or 0.
int KS_MemICmp(const void* a, const void* b, size_t n);
// 1 when name matches pattern ('*' any run, '?' one character); exact 0 ignores ASCII case.
int KS_WildMatch(const char* pattern, const char* name, int exact);
// KS_EINVAL when the name holds any of < > " : | ? *, else KS_OK.
KS_ErrorCode KS_CheckName(const char* name);
// Every '/' and '\\' becomes c, in place.
void KS_ReplaceSeparators(char* text, char c);
// In place: drops leading characters of lead and trailing characters of trail (lead when
// trail is null). Returns text.
char* KS_StrStrip(char* text, const char* lead, const char* trail);
// Drops leading and trailing blanks (space, tab, CR, LF) in place; returns text.
char* KS_StrTrim(char* text);
char* KS_StrUpper(char* text);
char* KS_StrLower(char* text);
int KS_StartsWith(const char* text, const char* prefix);
int KS_EndsWith(const char* text, const char* suffix);
// New KS_Malloc blocks: prefix + text + suffix, and text without a leading prefix and a
// trailing suffix (each removed only when present). Null prefix/suffix means none.
char* KS_AddAffixes(const char* text, const char* prefix, const char* suffix);
char* KS_StripAffixes(const char* text, const char* prefix, const char* suffix);
// Pads src to width characters with pad (on the right when left is non-zero, else on the
// left) into dst of size bytes; a longer src is cut. Returns dst.
char* KS_StrPad(char* dst, size_t size, const char* src, size_t width, char pad, int left);
// Centres src in width characters of blanks into dst of size bytes. Returns dst.
char* KS_StrCenter(char* dst, size_t size, const char* src, size_t width);
// Drops leading '0's in place, keeping one digit ("000" -> "0"). Returns text.
char* KS_StripLeadingZeros(char* text);
// Copies the printable ASCII characters (32..126) of src into dst of size bytes; returns the count.
size_t KS_CopyPrintable(char* dst, size_t size, const char* src);
// Replaces the Latin-1 accented letters of text by their plain letters, in place.
char* KS_RemoveAccents(char* text);
// Copies src up to (not including) delim or its end into dst of size bytes; returns the count.
size_t KS_CopyUntil(char* dst, size_t size, const char* src, char delim);
// Offset of the first occurrence of seq (seqLen bytes) in data (len bytes), or -1.
ptrdiff_t KS_MemSearch(const void* data, size_t len, const void* seq, size_t seqLen);
// Rounds a decimal digit text to hundreds in place ("12351" -> "12400"); KS_EINVAL for a
// non-digit, KS_ERANGE when the rounding would need one more digit.
KS_ErrorCode KS_RoundLastTwo(char* digits);
// Mod-10 check digit of len digits, weights 2, 1 from the right (products' digits summed);
// -1 when a character is not a digit.
int CalculaDigitoMod10(const char* digits, size_t len);
// Is the 6-character code one of the consecutive 6-character entries of list (ended by NUL)?
int KS_CodeInList(const char* code, const char* list);
// Does nothing (the audit writer's hook).
void KS_Nop();

// ---- Hex and EBCDIC -------------------------------------------------------------------------
// 2 * n upper-case hex characters and a NUL; KS_ERANGE when size < 2 * n + 1.
KS_ErrorCode KS_BinToHex(char* out, size_t size, const void* data, size_t n);
// hexLen characters (either case, even count) into hexLen / 2 bytes; KS_EINVAL on any other
// character or an odd count, KS_ERANGE when out (size bytes) is too small.
KS_ErrorCode KS_HexToBin(void* out, size_t size, const char* hex, size_t hexLen);
void KS_AsciiToEbcdic(void* data, size_t n);
void KS_EbcdicToAscii(void* data, size_t n);

// ---- Decimal helpers of the hex-to-number conversion ----------------------------------------
int64_t KS_IntPow(int64_t base, unsigned exp);
// Digits of len characters (optional '-') as a double, up to the first non-digit.
double KS_DecParse(const char* text, size_t len);
// a + b and a - b of decimal texts, printed "%.0f" into out; KS_ERANGE when it does not fit.
KS_ErrorCode KS_DecAdd(const char* a, const char* b, char* out, size_t size);
KS_ErrorCode KS_DecSub(const char* a, const char* b, char* out, size_t size);

// ---- Byte order -------------------------------------------------------------------------------
// Each returns the byte count it stored or read.
int KS_PutU16LE(void* buf, uint16_t v);
int KS_PutU32LE(void* buf, uint32_t v);
int KS_PutU64LE(void* buf, uint64_t v);
int KS_GetU16LE(uint16_t* out, const void* buf);
int KS_GetU32LE(uint32_t* out, const void* buf);
int KS_GetU64LE(uint64_t* out, const void* buf);
int KS_PutU16BE(void* buf, uint16_t v);
int KS_PutU32BE(void* buf, uint32_t v);
int KS_PutU64BE(void* buf, uint64_t v);
int KS_GetU16BE(uint16_t* out, const void* buf);
int KS_GetU32BE(uint32_t* out, const void* buf);
int KS_GetU64BE(uint64_t* out, const void* buf);

// ---- Dates --------------------------------------------------------------------------------------
// ddmmyy plus days into out (7 bytes: "%02u%02u%02u" day, month, year mod 100, and a NUL).
// February has 29 days when the two-digit year is divisible by 4. Refused with KS_EINVAL and
// out empty: a field that is not two digits, month outside 1..12, day outside the month,
// negative days.
KS_ErrorCode SomaDiasData(const char* ddmmyy, int32_t days, char* out);
// Parses text of format code 1, 7, 8 or 9, adds seconds (calendar arithmetic, no DST) and
// prints it again in the same format into out (size bytes). Code 1 dates lie in the current
// year. KS_EINVAL for another code or text that does not match the format.
KS_ErrorCode SomaSegundosData(const char* text, int code, int32_t seconds, char* out, size_t size);
// The strftime format of a date code 1..15; "" for any other code.
const char* FormatoDataHora(int code);
// The current local (utc 0) or UTC time formatted into buf; empty when it does not fit.
char* FormataAgora(char* buf, size_t size, const char* format, int utc);
constexpr size_t kTamDataHoraTipo = 30;
// The current time in the format of a code into out (kTamDataHoraTipo bytes); the length,
// or 0 (and the empty string) for an unknown code or a text that does not fit.
size_t FormataDataHoraTipo(char* out, int code, int utc);

// ---- Paths --------------------------------------------------------------------------------------
// Copies src with its NUL, '/' and '\\' replaced by sep (0 means '\\').
void NormalizaSeparadores(char* dst, const char* src, char sep);
// Joins dir and name with '\\' (one trailing separator of dir and one leading separator of
// name dropped). Returns the length plus 1, 1 when buf is too small (buf[size-1] = NUL), 0
// for size 0.
size_t JuntaCaminho(char* buf, size_t size, const char* dir, size_t dirLen, const char* name,
                    size_t nameLen);
size_t JuntaCaminhoStr(char* buf, size_t size, const char* dir, const char* name);
// A new KS_Malloc block of strlen(dir) + strlen(name) + 2 bytes with the joined path, or null.
char* AlocaJuntaCaminho(const char* dir, const char* name);
// A new KS_Malloc copy of path with its separators replaced by sep (0 means '\\'), or null.
char* DuplicaNormalizado(const char* path, char sep);

// ---- Message utilities ----------------------------------------------------------------------
// Wipes a C-library malloc block (its whole usable size) and frees it; null is ignored.
void LiberaMemoria(void* block);
// The same with the release given (std::free for LiberaMemoria), which gets the wiped block.
void LiberaMemoriaCom(void* block, void (*libera)(void*));
// len hex characters ('A'-'F' are 10-15, any other character its low four bits) into
// (len + 1) / 2 bytes; an odd length pads the last byte's low nibble with 0xF. No terminator.
void ConverteHexBin(const char* hex, uint16_t len, uint8_t* out);
// 2 * count upper-case hex characters, no terminator.
void ConverteBinHex(const uint8_t* data, uint16_t count, char* out);
// Today (local) plus days as ddmmyy and a NUL into out (7 bytes). KS_EINVAL (out empty) for
// negative days.
KS_ErrorCode SomaDiasHoje(int32_t days, char* out);
// The year of a month-day: out (9 bytes) gets YYYYMMDD, next year when today's MMDD is
// greater. KS_EINVAL (out empty) unless mmdd starts with four digits.
KS_ErrorCode AnoData(const char* mmdd, char* out);
// DD/MM/YYYY (11 bytes with the NUL) of an MMDD through AnoData.
KS_ErrorCode DataDeMesDia(const char* mmdd, char* out);
// CodigoAlfa of n (0..1035): "%02d" for n < 100 (two characters, no terminator), else a
// letter 'A' + (n - 100) / 36 and a base-36 digit (0-9, A-Z) followed by a NUL. KS_EINVAL and
// nothing written for n outside 0..1035.
KS_ErrorCode MontaCodigoAlfa(int n, char* out);
// The number of a two-character CodigoAlfa, or -1 when it is not one.
int LeCodigoAlfa(const char* code);
// 1 for '0'-'9' and 'A'-'Z'.
int EhLetraOuDigito(char c);
// "%02d" of n and a NUL into out (3 bytes), "99" when n is outside 0..99.
void CodigoDoisDigitos(int n, char* out);
// Trace flag; switching it on prints "DEBUG ON".
void LigaDebug(int on);
void ImprimeDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Title line and the data in lines of 16 bytes (hex and a printable column) on stdout.
void DumpHex(const char* title, const void* data, int len);
// Is bit k (1-based, most significant bit of the first byte first) set in n bytes? 0 when
// k is outside the bitmap.
int BitLigado(const uint8_t* bitmap, size_t n, unsigned k);
// Index of a 4-character message type in a table of count entries, or -1.
int IndiceTipoMensagem(const char* tipo, const char* const* tabela, int count);
// For each of nCampos listed field numbers absent from the bitmap (bitmapLen hex characters:
// 16, 32 when the first bit is set), prints "<ALERTA|Alerta>: Campo %.3d inexistente na %.4s.".
// Returns the number of absent fields, or -1 for a bitmap that is short or not hex.
int VerificaCamposObrigatorios(const char* tipo, const char* bitmapHex, size_t bitmapLen,
                               const int* campos, int nCampos, int maiusculas);
// A card number longer than 9 characters becomes its first 6, "*********" and its last 4;
// a shorter one is copied. Into out of size bytes.
void MascaraCartao(const char* cartao, char* out, size_t size);
// Copies the template, every character other than . / - : and blank replaced by the next
// data character (a blank once the data ends), into out of size bytes.
void PreencheModelo(const char* modelo, const char* dados, char* out, size_t size);
// Day number (1-based) of the current year as "%02d/%02d/%04d" into out (11 bytes); KS_EINVAL
// outside the year.
KS_ErrorCode DiaDoAnoParaData(int dia, char* out);
// In a "DPCHIP:" text of ';'-separated entries (2-character tag, 3-digit length, value),
// copies the value of tag into out (size bytes). Returns its length or -1.
int BuscaCampoDpchip(const char* texto, const char* tag, char* out, size_t size);
// Hex text (either case) to packed bytes, an odd length completed with 'F'. Returns the byte
// count, or -1 for a non-hex character or out (size bytes) too small.
int HexParaCompactado(const char* hex, size_t len, uint8_t* out, size_t size);
// Packed bytes to upper-case hex with a NUL, a trailing 'F' nibble dropped; out holds 2n + 1.
void CompactadoParaHex(const uint8_t* data, size_t n, char* out);
// At most 8 hex digits (either case); 0 when any other character occurs.
uint32_t HexParaNumero(const char* hex);
// Accepts (1) a dotted a.b.c.d of at least 8 characters above 1.0.37.3, else 0. The text is
// cut at its dots in place.
int ValidaVersao(char* versao);
