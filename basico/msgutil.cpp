// Conversions used to build and parse host and PDV messages, and the unit's trace helpers.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "basico/memtext.h"
#include "basico/texto_interno.h"

namespace {

// Written by LigaDebug and read by ImprimeDebug; atomic, so any thread may switch tracing while
// others print.
std::atomic<bool> g_debug{false};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Digit value of a CodigoAlfa character: '0'-'9' 0-9, 'A'-'Z' 10-35.
int Base36(char c) { return IsDigit(c) ? c - '0' : c - 'A' + 10; }

// Host hex: 'A'-'F' count 10-15, any other character its low four bits.
uint8_t NibbleHost(char c) {
  // Worked values: '9' (0x39) gives 9 from its low bits, 'C' gives 12 from the letter branch.
  return static_cast<uint8_t>((c >= 'A' && c <= 'F') ? c - 'A' + 10 : c & 0x0F);
}

// Local date and time of now; false only when KS_LocalTime fails, which every caller turns into
// KS_ERROR_GENERIC.
bool Hoje(std::tm* out) {
  std::time_t agora = plat::TimeNow();
  return KS_LocalTime(&agora, out) != nullptr;
}

}  // namespace

// Frees with std::free after clearing the block, so freed memory keeps no message data.
void LiberaMemoria(void* block) { LiberaMemoriaCom(block, std::free); }

void LiberaMemoriaCom(void* block, void (*libera)(void*)) {
  if (block == nullptr || libera == nullptr) return;
  // malloc_usable_size clears the whole usable block, which may be larger than what was asked for,
  // so the block must come from the malloc family even when another libera is passed;
  // explicit_bzero keeps the clearing from being dropped.
  explicit_bzero(block, malloc_usable_size(block));
  libera(block);
}

// Reads len hex characters into (len + 1) / 2 bytes; an odd last digit gets 0xF as low nibble,
// e.g. "1A3" gives 0x1A 0x3F.
void ConverteHexBin(const char* hex, uint16_t len, uint8_t* out) {
  for (uint16_t i = 0; i < len / 2; ++i)
    out[i] = static_cast<uint8_t>(NibbleHost(hex[2 * i]) << 4 | NibbleHost(hex[2 * i + 1]));
  if (len % 2 != 0) out[len / 2] = static_cast<uint8_t>(NibbleHost(hex[len - 1]) << 4 | 0x0F);
}

void ConverteBinHex(const uint8_t* data, uint16_t count, char* out) { basico::WriteHexUpper(out, data, count); }

// out is emptied first, so any failure leaves an empty string; today as DDMMYY (5 March 2024 is
// "050324") is handed to SomaDiasData.
KS_ErrorCode SomaDiasHoje(int32_t days, char* out) {
  if (out == nullptr) return KS_EINVAL;
  out[0] = '\0';
  std::tm hoje{};
  if (!Hoje(&hoje)) return KS_ERROR_GENERIC;
  char ddmmyy[16];
  std::snprintf(ddmmyy, sizeof ddmmyy, "%02u%02u%02u", static_cast<unsigned>(hoje.tm_mday),
                static_cast<unsigned>(hoje.tm_mon + 1), static_cast<unsigned>((hoje.tm_year + 1900) % 100));
  return SomaDiasData(ddmmyy, days, out);
}

// Only checks that mmdd starts with four digits, not that they form a real month and day; out
// receives AAAAMMDD and needs 9 bytes.
KS_ErrorCode AnoData(const char* mmdd, char* out) {
  if (out == nullptr) return KS_EINVAL;
  out[0] = '\0';
  if (mmdd == nullptr || !IsDigit(mmdd[0]) || !IsDigit(mmdd[1]) || !IsDigit(mmdd[2]) || !IsDigit(mmdd[3]))
    return KS_EINVAL;
  std::tm hoje{};
  if (!Hoje(&hoje)) return KS_ERROR_GENERIC;
  char agora[16];
  std::snprintf(agora, sizeof agora, "%02u%02u", static_cast<unsigned>(hoje.tm_mon + 1),
                static_cast<unsigned>(hoje.tm_mday));
  // A month-day earlier than today lies in the next year; today itself is this year.
  unsigned ano = static_cast<unsigned>(hoje.tm_year + 1900) + (std::strncmp(agora, mmdd, 4) > 0 ? 1 : 0);
  // Example: today 1231 in 2024 and mmdd "0102" make strncmp positive, so out is "20250102"; %
  // 10000 keeps the year at four digits.
  std::snprintf(out, 9, "%04u%.4s", ano % 10000, mmdd);
  return KS_OK;
}

// Reorders AAAAMMDD into DD/MM/AAAA (out needs 11 bytes), e.g. "20250102" becomes "02/01/2025".
KS_ErrorCode DataDeMesDia(const char* mmdd, char* out) {
  if (out == nullptr) return KS_EINVAL;
  char aaaammdd[9];
  KS_ErrorCode rc = AnoData(mmdd, aaaammdd);
  if (rc != KS_OK) {
    out[0] = '\0';
    return rc;
  }
  std::snprintf(out, 11, "%.2s/%.2s/%.4s", aaaammdd + 6, aaaammdd + 4, aaaammdd);
  return KS_OK;
}

// Values from 100 up are a letter for each block of 36 and a base-36 digit: 137 gives "B1", 1035
// gives "ZZ", the largest; out is not checked for null.
KS_ErrorCode MontaCodigoAlfa(int n, char* out) {
  if (n < 0 || n > 1035) return KS_EINVAL;
  if (n < 100) {
    // Decimal form: exactly two characters, the third byte is left alone.
    out[0] = static_cast<char>('0' + n / 10);
    out[1] = static_cast<char>('0' + n % 10);
    return KS_OK;
  }
  const int resto = (n - 100) % 36;
  out[0] = static_cast<char>('A' + (n - 100) / 36);
  out[1] = static_cast<char>(resto < 10 ? '0' + resto : 'A' + resto - 10);
  out[2] = '\0';
  return KS_OK;
}

// Lowercase letters are rejected, matching what MontaCodigoAlfa produces.
int EhLetraOuDigito(char c) { return IsDigit(c) || IsUpper(c) ? 1 : 0; }

// Inverse of MontaCodigoAlfa: "07" gives 7, "B1" gives 100 + 36 + 1 = 137, "7A" gives -1.
int LeCodigoAlfa(const char* code) {
  if (code == nullptr || !EhLetraOuDigito(code[0]) || !EhLetraOuDigito(code[1])) return -1;
  if (IsDigit(code[0]) && IsDigit(code[1])) return (code[0] - '0') * 10 + (code[1] - '0');
  if (!IsUpper(code[0])) return -1;  // a digit followed by a letter is no code
  return 100 + 36 * (code[0] - 'A') + Base36(code[1]);
}

// Out-of-range values become 99 instead of failing; out needs 3 bytes and is always terminated.
void CodigoDoisDigitos(int n, char* out) {
  if (n < 0 || n > 99) n = 99;
  out[0] = static_cast<char>('0' + n / 10);
  out[1] = static_cast<char>('0' + n % 10);
  out[2] = '\0';
}

// The banner is printed only when tracing is switched on; switching off is silent.
void LigaDebug(int on) {
  g_debug = on != 0;
  if (on) {
    std::printf("DEBUG %s\n", "ON");
    std::fflush(stdout);
  }
}

// Flushes after every trace so the lines keep their order with other output on stdout.
void ImprimeDebug(const char* format, ...) {
  if (!g_debug) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The heading line is printed even for null or empty data; 16 bytes per line, missing hex cells
// padded with three blanks so the character column lines up, and bytes below 32 or above 125 shown
// as '.'.
void DumpHex(const char* title, const void* data, int len) {
  std::printf("%s - tam:%d\n", title == nullptr ? "" : title, len);
  if (data == nullptr || len <= 0) return;
  const auto* d = static_cast<const unsigned char*>(data);
  constexpr int kLinha = 16;
  for (int base = 0; base < len; base += kLinha) {
    const int n = len - base < kLinha ? len - base : kLinha;
    for (int i = 0; i < kLinha; ++i) {
      if (i < n)
        std::printf("%02x ", d[base + i]);
      else
        std::printf("   ");
    }
    std::printf(" ");
    for (int i = 0; i < n; ++i) {
      unsigned char c = d[base + i];
      std::putchar(c < 32 || c > 125 ? '.' : c);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

// k is 1-based, most significant bit first: k = 1 tests 0x80 of byte 0, k = 12 tests 0x10 of byte
// 1; k = 0 or past n * 8 bits gives 0.
int BitLigado(const uint8_t* bitmap, size_t n, unsigned k) {
  if (bitmap == nullptr || k == 0 || (k - 1) / 8 >= n) return 0;
  return (bitmap[(k - 1) / 8] >> (7 - (k - 1) % 8)) & 1;
}

// Compares exactly four characters; null or shorter table entries are skipped, and with duplicates
// the lowest index wins.
int IndiceTipoMensagem(const char* tipo, const char* const* tabela, int count) {
  if (tipo == nullptr || tabela == nullptr || KS_StrNLen(tipo, 4) != 4) return -1;
  for (int i = 0; i < count; ++i)
    if (tabela[i] != nullptr && KS_StrNLen(tabela[i], 4) == 4 && std::memcmp(tabela[i], tipo, 4) == 0)
      return i;
  return -1;
}

// Returns -1 for a missing or undecodable bitmap, otherwise the number of listed fields that are
// absent, each reported by one alert line.
int VerificaCamposObrigatorios(const char* tipo, const char* bitmapHex, size_t bitmapLen,
                               const int* campos, int nCampos, int maiusculas) {
  // Primary bitmap: 16 hex characters; the first bit announces a secondary one of 16 more.
  uint8_t bitmap[16];
  if (bitmapHex == nullptr || bitmapLen < 16 || KS_HexToBin(bitmap, 8, bitmapHex, 16) != KS_OK) return -1;
  size_t bytes = 8;
  // Without a secondary bitmap only 8 bytes are searched, so fields 65 to 128 then count as
  // absent.
  if (BitLigado(bitmap, 8, 1)) {
    if (bitmapLen < 32 || KS_HexToBin(bitmap + 8, 8, bitmapHex + 16, 16) != KS_OK) return -1;
    bytes = 16;
  }
  int ausentes = 0;
  for (int i = 0; i < nCampos; ++i) {
    // Non-positive field numbers count as absent rather than being converted to huge unsigned bit
    // numbers.
    if (campos[i] > 0 && BitLigado(bitmap, bytes, static_cast<unsigned>(campos[i]))) continue;
    std::printf("%s: Campo %.3d inexistente na %.4s.\n", maiusculas ? "ALERTA" : "Alerta", campos[i],
                tipo == nullptr ? "" : tipo);
    ++ausentes;
  }
  std::fflush(stdout);
  return ausentes;
}

// More than 9 characters: first 6, nine asterisks, last 4, e.g. a 16-digit card becomes 19
// characters; shorter ones are copied unmasked; cartao must not be null.
void MascaraCartao(const char* cartao, char* out, size_t size) {
  size_t len = std::strlen(cartao);
  if (len > 9)
    std::snprintf(out, size, "%.6s*********%s", cartao, cartao + len - 4);
  else
    KS_StrLCopy(out, size, cartao);
}

// Keeps each separator of "./-: " from the model and replaces every other character with the next
// data character, or a blank once data runs out: "99/99/9999" with "0102" gives "01/02/    ".
void PreencheModelo(const char* modelo, const char* dados, char* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  for (; modelo[n] != '\0' && n + 1 < size; ++n) {
    char c = modelo[n];
    if (std::strchr("./-: ", c) == nullptr) {
      c = *dados != '\0' ? *dados++ : ' ';
    }
    out[n] = c;
  }
  out[n] = '\0';
}

KS_ErrorCode DiaDoAnoParaData(int dia, char* out) {
  if (out == nullptr) return KS_EINVAL;
  out[0] = '\0';
  std::tm hoje{};
  if (!Hoje(&hoje)) return KS_ERROR_GENERIC;
  const int ano = hoje.tm_year + 1900;
  const bool bissexto = basico::IsLeapYear(ano);
  // Month lengths for the current year; the range check below keeps the loop inside these twelve
  // entries.
  int dias[12] = {31, bissexto ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (dia < 1 || dia > (bissexto ? 366 : 365)) return KS_EINVAL;
  int mes = 0;
  while (dia > dias[mes]) dia -= dias[mes++];
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", dia, mes + 1, ano % 10000);
  KS_StrLCopy(out, 11, texto);
  return KS_OK;
}

// Returns the value length, or -1 when the tag is absent, an entry is malformed or the value does
// not fit; a malformed entry before the wanted one fails the whole search.
int BuscaCampoDpchip(const char* texto, const char* tag, char* out, size_t size) {
  static constexpr char kPrefixo[] = "DPCHIP:";
  if (texto == nullptr || tag == nullptr || out == nullptr || KS_StrNLen(tag, 3) != 2) return -1;
  if (std::strncmp(texto, kPrefixo, sizeof kPrefixo - 1) == 0) texto += sizeof kPrefixo - 1;
  // Entries: tag (2), length (3 digits), value; separated by ';'.
  const char* p = texto;
  while (*p != '\0') {
    // Example: "9F002AB;5A0041234" with tag "5A" skips "AB", then copies "1234" and returns 4.
    if (KS_StrNLen(p, 5) != 5 || !IsDigit(p[2]) || !IsDigit(p[3]) || !IsDigit(p[4])) return -1;
    size_t len = static_cast<size_t>((p[2] - '0') * 100 + (p[3] - '0') * 10 + (p[4] - '0'));
    const char* valor = p + 5;
    if (KS_StrNLen(valor, len) != len) return -1;  // value shorter than announced
    if (p[0] == tag[0] && p[1] == tag[1]) {
      // The value must be shorter than size to leave room for the NUL, so size 0 always fails.
      if (len >= size) return -1;
      std::memcpy(out, valor, len);
      out[len] = '\0';
      return static_cast<int>(len);
    }
    p = valor + len;
    // After a value only ';' or the end of the text may follow.
    if (*p == ';') ++p;
    else if (*p != '\0') return -1;
  }
  return -1;
}

// Every digit is checked before anything is written, so out is untouched on a bad digit; "123"
// gives 0x12 0x3F and returns 2, and len 0 returns 0.
int HexParaCompactado(const char* hex, size_t len, uint8_t* out, size_t size) {
  const size_t bytes = (len + 1) / 2;
  if (hex == nullptr || bytes > size || bytes > INT32_MAX) return -1;
  for (size_t i = 0; i < len; ++i)
    if (basico::HexDigitValue(hex[i]) < 0) return -1;
  for (size_t i = 0; i < bytes; ++i) {
    int hi = basico::HexDigitValue(hex[2 * i]);
    int lo = 2 * i + 1 < len ? basico::HexDigitValue(hex[2 * i + 1]) : 0x0F;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return static_cast<int>(bytes);
}

void CompactadoParaHex(const uint8_t* data, size_t n, char* out) {
  basico::WriteHexUpper(out, data, n);
  size_t len = 2 * n;
  // Any final 'F' is taken as padding: 0x12 0x3F gives "123".
  if (len > 0 && out[len - 1] == 'F') --len;  // the padding nibble of an odd length
  out[len] = '\0';
}

// Reads at most 8 digits and ignores the rest; 0 is both the value of "0" and the result of any
// invalid digit, e.g. "1A2" gives 0x1A2.
uint32_t HexParaNumero(const char* hex) {
  if (hex == nullptr) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < 8 && hex[i] != '\0'; ++i) {
    int d = basico::HexDigitValue(hex[i]);
    if (d < 0) return 0;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

int ValidaVersao(char* versao) {
  if (versao == nullptr || KS_StrNLen(versao, 8) < 8) return 0;
  // Field by field; each of a, b and c must end at a '.', which is cut in place.
  char* p = versao;
  auto campo = [&p](bool ultimo, int* valor) {
    // The last field runs to the end of the text; the earlier ones fail when no '.' follows.
    char* fim = ultimo ? p + std::strlen(p) : std::strchr(p, '.');
    if (fim == nullptr) return false;
    *valor = KS_AToIN(p, static_cast<size_t>(fim - p));
    if (!ultimo) {
      *fim = '\0';
      p = fim + 1;
    }
    return true;
  };
  int v;
  if (!campo(false, &v) || v < 1) return 0;
  if (v > 1) return 1;
  if (!campo(false, &v)) return 0;
  if (v > 0) return 1;
  if (!campo(false, &v) || v < 37) return 0;
  if (v > 37) return 1;
  if (!campo(true, &v)) return 0;
  return v >= 4 ? 1 : 0;
}
