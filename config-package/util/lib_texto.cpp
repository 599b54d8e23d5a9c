// Text, numbers, key filters, document check digits and the unit's scramblers.
#include <cstdio>
#include <cstring>
#include <limits>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"

namespace Lib {

using kskap_util::Digito;
using kskap_util::LetraAscii;
using kskap_util::Maiusculas;
using kskap_util::Trim;

namespace {

// Value of a hex digit; any other character counts by its low 4 bits.
uint8_t NibbleZonado(char c) {
  // Only upper-case A to F get their hex value here; '9' (0x39) gives 9 and 'G' (0x47) gives 7 by
  // the low-nibble rule.
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return static_cast<uint8_t>(c & 0x0F);
}

// Value of a hex digit of either case; any other character is 0.
int ValorHex(char c) {
  if (Digito(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// A zero or negative count gives an empty string, so callers may pass a width minus a longer
// length.
std::string Repete(char c, int n) { return n > 0 ? std::string(static_cast<size_t>(n), c) : std::string(); }

}  // namespace

void ConvZonado2Binario(const std::string& Texto, int Tamanho, uint8_t* Saida, size_t TamSaida) {
  // Fewer than two digits fill no byte, and Saida is left untouched.
  if (!Saida || Tamanho < 2) return;
  // An odd last digit is ignored: five digits make two bytes.
  const size_t bytes = static_cast<size_t>(Tamanho) / 2;
  // Digits past the end of the text read as 0, so a short text is zero-filled.
  auto digito = [&](size_t i) { return i < Texto.size() ? NibbleZonado(Texto[i]) : uint8_t{0}; };
  for (size_t i = 0; i < bytes; ++i) {
    // Bytes are written in reverse, the first digit pair landing in the last byte: "1234" with
    // Tamanho 4 gives Saida[1] = 0x12 and Saida[0] = 0x34.
    const size_t destino = bytes - 1 - i;
    // Positions past TamSaida are skipped, not written; because of the reversal these hold the
    // first pairs of the text.
    if (destino >= TamSaida) continue;
    Saida[destino] = static_cast<uint8_t>((digito(2 * i) << 4) | digito(2 * i + 1));
  }
}

std::string Dollar(const std::string& Valor) {
  std::string s = Valor;
  // Pads to at least three digits so a units digit precedes the two cents: "5" becomes "005".
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  s.insert(s.size() - 2, ",");
  // Leading zeros of the integer part turn into blanks for Trim to drop: "00100" becomes "  1,00"
  // and then "1,00".
  for (size_t i = 0; i + 3 < s.size() && s[i] == '0'; ++i) s[i] = ' ';
  s = Trim(s);
  // When every integer digit was blanked, as with ",05", the 0 comes back: "0005" ends as "0,05".
  if (s.size() <= 3) s.insert(0, "0");
  return s;
}

std::string EditaValor(const std::string& Valor) {
  // Separators go first, so "1.234,56" and "123456" edit alike.
  std::string s = RemoveFormato(Valor);
  const size_t zeros = s.find_first_not_of('0');
  // Drops leading zeros; an all-zero or empty value ends empty and is returned as it is.
  s.erase(0, zeros == std::string::npos ? s.size() : zeros);
  if (s.empty()) return s;
  // The last two digits are cents: "5" gives "0,05" and "42" gives "0,42".
  if (s.size() == 1) return "0,0" + s;
  if (s.size() == 2) return "0," + s;
  const std::string inteira = s.substr(0, s.size() - 2);
  std::string agrupada;
  for (size_t i = 0; i < inteira.size(); ++i) {
    // A dot goes before each digit with a multiple of three digits to its right: "123456789" has
    // integer part "1234567" and ends as "1.234.567,89".
    if (i > 0 && (inteira.size() - i) % 3 == 0) agrupada += '.';
    agrupada += inteira[i];
  }
  return agrupada + "," + s.substr(s.size() - 2);
}

std::string LPad(const std::string& Texto, int N) {
  // Text already N long or longer comes back whole, never cut.
  return Repete(' ', N - static_cast<int>(Texto.size())) + Texto;
}

std::string RPad(const std::string& Texto, int N) {
  return Repete(' ', N - static_cast<int>(Texto.size())) + Texto;
}

std::string Replicate(char C, int N) { return Repete(C, N); }

std::string Space(int N) { return Repete(' ', N); }

std::string StrZero(int Valor, int N) {
  // Pads with blanks through LPad, then turns every blank into '0': StrZero(42, 5) is "00042"; a
  // number wider than N is not cut.
  std::string s = LPad(std::to_string(Valor), N);
  for (char& c : s) {
    if (c == ' ') c = '0';
  }
  return s;
}

// Left-pads with zeros to 15 characters; longer text is returned whole.
std::string CompletaZero(const std::string& Texto) { return Repete('0', 15 - static_cast<int>(Texto.size())) + Texto; }

int StrToIntZero(const std::string& Texto) {
  // Accepts leading blanks, one sign and then digits only; any other character (a trailing blank
  // too), no digits at all, or a value outside int gives 0.
  size_t i = 0;
  while (i < Texto.size() && Texto[i] == ' ') ++i;
  bool negativo = false;
  if (i < Texto.size() && (Texto[i] == '-' || Texto[i] == '+')) negativo = Texto[i++] == '-';
  if (i == Texto.size()) return 0;
  long long v = 0;
  for (; i < Texto.size(); ++i) {
    if (!Digito(Texto[i])) return 0;
    v = v * 10 + (Texto[i] - '0');
    // The bound is INT_MAX + 1 so "-2147483648" survives until the sign is applied; longer runs
    // stop here before long long could overflow.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return 0;
  }
  if (negativo) v = -v;
  // After the sign, only a negative value may reach INT_MAX + 1 in size; "+2147483648" returns 0
  // here.
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return 0;
  return static_cast<int>(v);
}

// An empty string counts as numeric, as no character fails.
bool IsNumeric(const std::string& Texto) {
  for (char c : Texto) {
    if (!Digito(c)) return false;
  }
  return true;
}

int HexToInt(const std::string& Texto) {
  uint32_t v = 0;
  // Each character shifts the total one hex place and the total wraps modulo 2^32; a non-hex
  // character still takes a place as 0, so "1G" gives 16.
  for (char c : Texto) v = v * 16 + static_cast<uint32_t>(ValorHex(c));
  return static_cast<int>(v);
}

std::string ConvBin2Hex(uint8_t B) {
  char hex[3];
  // Always two upper-case digits: 10 gives "0A"; the buffer holds them and the NUL.
  std::snprintf(hex, sizeof hex, "%02X", B);
  return hex;
}

std::string LeftString(const std::string& Texto, int N) {
  // A non-positive N gives empty; an N past the end gives the whole text.
  return N > 0 ? Texto.substr(0, static_cast<size_t>(N)) : std::string();
}

std::string RightString(const std::string& Texto, int N) {
  if (N <= 0) return {};
  const size_t n = static_cast<size_t>(N);
  return n >= Texto.size() ? Texto : Texto.substr(Texto.size() - n);
}

std::string MidString(const std::string& Texto, int P, int N) {
  if (N <= 0) return {};
  // P is 1-based and anything below 1 counts as 1: MidString("abcdef", 2, 3) is "bcd"; a length
  // past the end is cut by substr.
  const size_t inicio = P < 1 ? 0 : static_cast<size_t>(P - 1);
  if (inicio >= Texto.size()) return {};
  return Texto.substr(inicio, static_cast<size_t>(N));
}

std::string CopyStrFixo(const char* Buf, int N) {
  // Copies exactly N bytes, NULs included, so Buf must hold at least N bytes.
  if (!Buf || N <= 0) return {};
  return std::string(Buf, static_cast<size_t>(N));
}

std::string CopyStrChar(const char* Buf, char C, int Max) {
  std::string r;
  if (!Buf) return r;
  // Stops at the delimiter C, at a NUL or after Max characters, whichever comes first; the
  // delimiter is not copied.
  for (int i = 0; i < Max && Buf[i] != C && Buf[i] != '\0'; ++i) r += Buf[i];
  return r;
}

std::string CopyPrefixo(const std::string& Texto, const std::string& Prefixo, int Max) {
  // Prefixo is searched anywhere in the text, not only at a field start: ("a=1;b=22;c=3", "b=",
  // 10) gives "22", and with Max 1 it gives "2".
  const size_t p = Texto.find(Prefixo);
  if (p == std::string::npos || Max <= 0) return {};
  const size_t inicio = p + Prefixo.size();
  const size_t fim = Texto.find(';', inicio);
  const size_t n = (fim == std::string::npos ? Texto.size() : fim) - inicio;
  return Texto.substr(inicio, std::min(n, static_cast<size_t>(Max)));
}

std::string ParsePV(char* Buf) {
  if (!Buf) return {};
  // Takes the first ';'-separated field off the front of Buf and returns it trimmed, shifting the
  // rest down in place so repeated calls walk the fields: "a ;b;c" returns "a" and leaves "b;c".
  char* pv = std::strchr(Buf, ';');
  if (!pv) {
    std::string tudo = Trim(Buf);
    // The last field, with no ';', empties the buffer, so the next call returns an empty string.
    Buf[0] = '\0';
    return tudo;
  }
  std::string antes = Trim(std::string_view(Buf, static_cast<size_t>(pv - Buf)));
  // The +1 moves the terminating NUL too, so Buf stays a C string.
  std::memmove(Buf, pv + 1, std::strlen(pv + 1) + 1);
  return antes;
}

// Cuts at the first NUL; with none, find gives npos and substr keeps the whole text.
std::string VerificaStr(const std::string& Texto) { return Texto.substr(0, Texto.find('\0')); }

char* StringAsPChar(std::string& S, int Max) {
  // Truncates to Max - 1 so the text plus its NUL fits in Max bytes; the pointer holds only while
  // S is not changed.
  if (Max > 0 && S.size() >= static_cast<size_t>(Max)) S.resize(static_cast<size_t>(Max) - 1);
  return S.data();
}

bool IsTextPChar(const char* Buf, int N) {
  // With no buffer only a non-positive length passes; with a buffer, N <= 0 also passes because no
  // character is checked.
  if (!Buf) return N <= 0;
  for (int i = 0; i < N; ++i) {
    if (!LetraAscii(Buf[i]) && !Digito(Buf[i])) return false;
  }
  return true;
}

std::string RemoveFormato(const std::string& Texto) {
  std::string r;
  for (char c : Trim(Texto)) {
    // strchr finds its own terminator when c is NUL, so the second test is what keeps embedded
    // NULs in the result.
    if (std::strchr(",-./:\\", c) == nullptr || c == '\0') r += c;
  }
  return r;
}

std::string RemoveAcento(const std::string& Texto) {
  // The accented letters as Latin-1 code points, and their plain letters position by position.
  static constexpr unsigned char kCom[] = {0xE0, 0xE2, 0xEA, 0xF4, 0xFB, 0xE3, 0xF5, 0xE1, 0xE9, 0xED,
                                           0xF3, 0xFA, 0xE7, 0xFC, 0xC0, 0xC2, 0xCA, 0xD4, 0xDB, 0xC3,
                                           0xD5, 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xC7, 0xDC};
  static constexpr char kSem[] = "aaeouaoaeioucuAAEOUAOAEIOUCU";
  // Keeps both tables the same length; kSem's size counts its terminator.
  static_assert(sizeof kCom == sizeof kSem - 1);
  // NUL means the code point is not in the table, and callers then keep the original.
  auto troca = [](unsigned cp) -> char {
    for (size_t i = 0; i < sizeof kCom; ++i) {
      if (kCom[i] == cp) return kSem[i];
    }
    return '\0';
  };
  std::string r;
  for (size_t i = 0; i < Texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(Texto[i]);
    const auto seguinte = i + 1 < Texto.size() ? static_cast<unsigned char>(Texto[i + 1]) : 0u;
    // The letter as UTF-8 (two bytes, lead 0xC3), or as one byte of a Latin-1 file.
    if (b == 0xC3 && (seguinte & 0xC0) == 0x80) {
      // Rebuilds the Latin-1 code point from the continuation byte: "ã" is C3 A3, giving 0xC0 |
      // 0x23 = 0xE3, which maps to 'a'.
      const char plana = troca(0xC0u | (seguinte & 0x3Fu));
      if (plana) {
        r += plana;
      } else {
        // Other letters with the same lead byte are copied unchanged as a pair.
        r += Texto.substr(i, 2);
      }
      // Skips the continuation byte just consumed.
      ++i;
      continue;
    }
    const char plana = troca(b);
    r += plana ? plana : Texto[i];
  }
  return r;
}

bool Like(const std::string& Texto, const std::string& Mascara) {
  // Upper-cased copies make the match ignore case; '?' takes any one character and '*' accepts the
  // rest from its position: Like("abcd", "AB*") and Like("abc", "a?c") are true.
  const std::string t = Maiusculas(Texto);
  const std::string m = Maiusculas(Mascara);
  const size_t comum = std::min(t.size(), m.size());
  for (size_t i = 0; i < comum; ++i) {
    if (m[i] == '*') return true;
    if (m[i] != '?' && m[i] != t[i]) return false;
  }
  // A mask shorter than the text with no '*' fails: Like("abcd", "ab?") is false.
  if (m.size() < t.size()) return false;
  // A longer mask passes only when its surplus holds nothing but '*' and '?'.
  return m.find_first_not_of("*?", comum) == std::string::npos;
}

Variante IIF(bool Cond, const Variante& A, const Variante& B) { return Cond ? A : B; }

int Min(int A, int B) { return A < B ? A : B; }

int Max(int A, int B) { return A > B ? A : B; }

bool IPvalido(const std::string& Texto) {
  // Splits at every dot, so a trailing or doubled dot makes an empty part.
  std::vector<std::string> partes(1);
  for (char c : Texto) {
    if (c == '.') {
      partes.emplace_back();
    } else {
      partes.back() += c;
    }
  }
  if (partes.size() != 4) return false;
  for (size_t i = 0; i < partes.size(); ++i) {
    const std::string& p = partes[i];
    // Empty parts are rejected before IsNumeric, which would accept them; three digits at most
    // keep stoi in range.
    if (p.empty() || p.size() > 3 || !IsNumeric(p) || std::stoi(p) > 255) return false;
    if (p[0] == '0' && (i == 0 || p.size() > 1)) return false;
  }
  return true;
}

std::string FormataCNPJ(const std::string& Texto) {
  std::string s = Texto;
  // Short numbers are zero-padded to 14 digits, and only the first 14 fill the 2.3.3/4-2 mask:
  // "11222333000181" gives "11.222.333/0001-81".
  if (s.size() < 14) s.insert(0, 14 - s.size(), '0');
  return MidString(s, 1, 2) + "." + MidString(s, 3, 3) + "." + MidString(s, 6, 3) + "/" + MidString(s, 9, 4) +
         "-" + MidString(s, 13, 2);
}

int CalculaDigitoCNPJ(const std::string& Texto, int N) {
  const int n = std::min(N, static_cast<int>(Texto.size()));
  int soma = 0;
  int peso = 2;
  // Weights 2 to 9 run leftward from the last of the first N characters and restart at 2. For
  // "112223330001" the sum is 102, 102 % 11 = 3, digit 8; weighing those 13 digits gives 120,
  // remainder 10, digit 1: the pair "81".
  for (int i = n - 1; i >= 0; --i) {
    // A non-digit adds nothing but still uses up a weight.
    if (Digito(Texto[static_cast<size_t>(i)])) soma += (Texto[static_cast<size_t>(i)] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  // Remainders 0 and 1 both give digit 0.
  return resto < 2 ? 0 : 11 - resto;
}

bool VerificaCNPJ(const std::string& Texto) {
  const int n = static_cast<int>(Texto.size());
  // Any all-digit text of three or more characters is checked; the length is not tied to 14.
  if (n < 3 || !IsNumeric(Texto)) return false;
  // The second-to-last digit is checked against what precedes it, and the last digit against
  // everything before it.
  return CalculaDigitoCNPJ(Texto, n - 2) == Texto[static_cast<size_t>(n - 2)] - '0' &&
         CalculaDigitoCNPJ(Texto, n - 1) == Texto[static_cast<size_t>(n - 1)] - '0';
}

bool VerificaRangeBins(const std::string& Texto) {
  const size_t hifen = Texto.find('-');
  // The range is "low-high"; without a hyphen the high end is empty and becomes all nines.
  std::string baixo = Texto.substr(0, hifen);
  std::string alto = hifen == std::string::npos ? std::string() : Texto.substr(hifen + 1);
  // The low end needs at least six characters; the high end may be shorter.
  if (baixo.size() < 6) return false;
  for (char& c : baixo) {
    if (c == '?') c = '0';
  }
  for (char& c : alto) {
    if (c == '?') c = '9';
  }
  if (baixo.size() < 9) baixo.append(9 - baixo.size(), '0');
  if (alto.size() < 9) alto.append(9 - alto.size(), '9');
  const int vBaixo = StrToIntZero(baixo);
  const int vAlto = StrToIntZero(alto);
  // StrToIntZero gives 0 for anything it cannot read, so an unreadable high end fails; equal ends
  // pass.
  return vAlto != 0 && vAlto >= vBaixo;
}

// ---- Key filters -----------------------------------------------------------------------------

namespace {

constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr char kLf = 10;
constexpr char kEnter = 13;
constexpr char kEscape = 27;

// Lets the key through when it is a control key every filter passes or when aceita says so;
// bytes above 127 never pass.
template <class Aceita>
void Filtra(char& Key, Aceita aceita) {
  // Control keys return before aceita is asked, so even SomenteNumeros leaves backspace and enter
  // alone.
  if (Key == kBackspace || Key == kTab || Key == kLf || Key == kEnter || Key == kEscape) return;
  // A refused key is overwritten with NUL in place.
  if (static_cast<unsigned char>(Key) > 127 || !aceita(Key)) Key = '\0';
}

// A NUL key never counts as listed, whatever the extra list holds.
bool Extra(const std::string& extra, char c) { return c != '\0' && extra.find(c) != std::string::npos; }

}  // namespace

void SomenteNumeros(char& Key) { Filtra(Key, Digito); }

void SomenteNumerosEx(char& Key, const std::string& Extra_) {
  Filtra(Key, [&](char c) { return Digito(c) || Extra(Extra_, c); });
}

void SomenteLetras(char& Key) {
  Filtra(Key, [](char c) { return LetraAscii(c) || c == ' '; });
}

void SomenteAZ09(char& Key) {
  Filtra(Key, [](char c) { return LetraAscii(c) || Digito(c) || c == ' '; });
}

void SomenteLetrasNumeros(char& Key) {
  Filtra(Key, [](char c) { return LetraAscii(c) || Digito(c); });
}

// Same set as SomenteAZ09: letters, digits and space.
void SomenteLetrasNumerosEspaco(char& Key) { SomenteAZ09(Key); }

void SomenteHexadecimalEx(char& Key, const std::string& Extra_) {
  Filtra(Key, [&](char c) {
    return Digito(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || Extra(Extra_, c);
  });
}

// ---- Scramblers ------------------------------------------------------------------------------

void CodificaZorev(uint8_t* Buf, int N) {
  if (!Buf) return;
  uint8_t a = 0;
  // Works on Buf[1] through Buf[N] and leaves Buf[0] as it is, so the buffer must hold N + 1
  // bytes; N <= 0 changes nothing.
  for (int i = 1; i <= N; ++i) {
    // Each output byte is chained to the previous output, so a change in one input byte alters
    // every later byte.
    a = static_cast<uint8_t>(((Buf[i] ^ 0x35) + 0x29) ^ a);
    Buf[i] = a;
  }
}

void Encripta(const std::string& Entrada, std::string& Saida) {
  Saida.clear();
  uint8_t c = 0;
  for (char ch : Entrada) {
    // Each byte becomes two upper-case hex digits, doubling the length: "A" (0x41) gives 0x41 ^
    // 0x2C = 0x6D, plus 0x53 = 0xC0, so "C0".
    c = static_cast<uint8_t>(((static_cast<uint8_t>(ch) ^ 0x2C) + 0x53) ^ c);
    Saida += ConvBin2Hex(c);
  }
}

void Desencripta(const std::string& Entrada, std::string& Saida) {
  Saida.clear();
  uint8_t anterior = 0;
  // Reads hex pairs; an odd trailing digit is ignored and non-hex digits count as 0.
  for (size_t i = 0; i + 1 < Entrada.size(); i += 2) {
    const auto c = static_cast<uint8_t>(ValorHex(Entrada[i]) * 16 + ValorHex(Entrada[i + 1]));
    // Undoes Encripta step by step in reverse order (XOR with the previous cipher byte, subtract,
    // XOR), so "C0" gives back "A".
    Saida += static_cast<char>(static_cast<uint8_t>(((c ^ anterior) - 0x53) ^ 0x2C));
    // The chain carries the cipher byte, not the decoded one, as Encripta built it.
    anterior = c;
  }
}

}  // namespace Lib
