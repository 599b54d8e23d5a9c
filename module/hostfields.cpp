/*
 * Lays out, per bit of a host message's bitmap, how that bit's field is written, and uses this one
 * table both to write fields into a message being built and to find the fields of a received
 * message. A short list of bit runs is expanded at compile time into a table indexed by bit - 1.
 * Static checks prove that the runs cover every bit exactly once. FormataCampoIso validates a
 * value, plans its prefix and data layout, and appends it at the MontagemHost cursor.
 * AnalisaCamposHost checks the layout, walks the set bits in order, and lets AnalisaCampoIso
 * record each field's pointer and length in RespostaHost, copying ASCII-prefixed fields to the
 * side buffer. The rest are packed-digit and hex conversions, date and local-time helpers that
 * share one mutex, and trimming and centring of printed lines.
 */
#include "module/hostfields.h"

#include <cstdio>
#include <cstring>

#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "basico/threads.h"
#include "platform/clock.h"

// ---- Field-definition table -----------------------------------------------------------------
namespace {

// A run of bits [primeiro, ultimo] sharing one definition.
struct FaixaCampos {
  // First and last bit of the run, both inclusive; FaixasContiguas requires primeiro to be one
  // past the previous run's ultimo.
  uint8_t primeiro;
  uint8_t ultimo;
  // Size kind, format and maximum, copied unchanged into the DefCampoHost of every bit in the run.
  uint8_t tipoTamanho;
  uint16_t formato;
  uint16_t maximo;
};

// Bits 5 and 6, for instance, share {1, 2, 12}; the runs must stay in bit order, since the checks
// below walk them in sequence.
constexpr FaixaCampos kFaixas[] = {
    {1, 1, 1, 1, 8},       {2, 2, 14, 2, 34},     {3, 3, 13, 2, 6},      {4, 4, 13, 2, 12},
    {5, 6, 1, 2, 12},      {7, 7, 13, 2, 10},     {8, 10, 1, 2, 8},      {11, 12, 13, 2, 6},
    {13, 14, 13, 2, 4},    {15, 17, 4, 2, 4},     {18, 18, 13, 2, 4},    {19, 21, 1, 2, 3},
    {22, 22, 13, 5, 12},   {23, 23, 13, 2, 2},    {24, 24, 13, 2, 4},    {25, 26, 1, 2, 2},
    {27, 27, 1, 2, 1},     {28, 31, 1, 4, 9},     {32, 33, 2, 2, 11},    {34, 34, 11, 4, 6},
    {35, 35, 9, 6, 40},    {36, 36, 3, 6, 104},   {37, 37, 1, 2, 12},    {38, 38, 1, 5, 6},
    {39, 39, 1, 5, 2},     {40, 40, 1, 4, 3},     {41, 41, 1, 5, 8},     {42, 42, 13, 4, 16},
    {43, 43, 9, 4, 16},    {44, 44, 2, 5, 25},    {45, 45, 9, 7, 76},    {46, 46, 3, 5, 999},
    {47, 48, 10, 5, 999},  {49, 49, 13, 4, 4},    {50, 50, 1, 4, 3},     {51, 51, 1, 2, 3},
    {52, 52, 1, 1, 8},     {53, 53, 9, 8, 99},    {54, 55, 10, 8, 999},  {56, 56, 3, 5, 999},
    {57, 57, 10, 5, 999},  {58, 59, 3, 5, 999},   {60, 63, 10, 8, 999},  {64, 64, 1, 1, 8},
    {65, 65, 1, 1, 1},     {66, 66, 1, 2, 1},     {67, 67, 1, 2, 2},     {68, 70, 1, 2, 3},
    {71, 72, 1, 2, 4},     {73, 73, 1, 2, 6},     {74, 81, 1, 2, 10},    {82, 85, 1, 2, 12},
    {86, 89, 1, 2, 16},    {90, 90, 1, 2, 42},    {91, 91, 1, 4, 1},     {92, 92, 1, 4, 2},
    {93, 93, 1, 4, 5},     {94, 94, 1, 4, 7},     {95, 95, 1, 4, 42},    {96, 96, 1, 1, 64},
    {97, 97, 1, 4, 17},    {98, 98, 1, 5, 25},    {99, 100, 2, 2, 11},   {101, 101, 2, 5, 17},
    {102, 103, 2, 5, 28},  {104, 104, 3, 5, 100}, {105, 123, 3, 5, 999}, {124, 124, 3, 5, 16},
    {125, 125, 3, 5, 9},   {126, 126, 3, 2, 9},   {127, 127, 13, 2, 12}, {128, 128, 1, 1, 64},
};

// The runs must follow each other from bit 1 to bit 128 without gap or overlap.
constexpr bool FaixasContiguas() {
  // Each run must start where the last one ended: {5, 6} followed by {7, 7} passes, while a run
  // starting at 9 after one ending at 7 leaves bit 8 undefined and fails.
  int proximo = 1;
  for (const FaixaCampos& f : kFaixas) {
    if (f.primeiro != proximo || f.ultimo < f.primeiro) return false;
    proximo = f.ultimo + 1;
  }
  // The last run must end exactly at kNumBitsHost, so the table holds neither fewer nor more bits.
  return proximo == kNumBitsHost + 1;
}
static_assert(FaixasContiguas());

// Gives each bit of a run its own entry carrying its bit number; bits 74 to 81 become eight
// entries at indexes 73 to 80 with the same kind, format and maximum.
constexpr std::array<DefCampoHost, kNumBitsHost> ExpandeFaixas() {
  std::array<DefCampoHost, kNumBitsHost> t{};
  for (const FaixaCampos& f : kFaixas) {
    for (int bit = f.primeiro; bit <= f.ultimo; ++bit) {
      t[bit - 1] = DefCampoHost{static_cast<uint8_t>(bit), f.tipoTamanho, f.formato, f.maximo};
    }
  }
  return t;
}

constexpr std::array<DefCampoHost, kNumBitsHost> kTabela = ExpandeFaixas();

// An entry no run filled keeps bit 0, so this also catches gaps; it is what lets AnalisaCampoIso
// index by bit - 1 without searching.
constexpr bool BitsIgualIndice() {
  for (size_t i = 0; i < kTabela.size(); ++i) {
    if (kTabela[i].bit != i + 1) return false;
  }
  return true;
}
static_assert(BitsIgualIndice());

}  // namespace

// The exported table, read by both the writer and the reader below.
const std::array<DefCampoHost, kNumBitsHost> kDefCamposHost = kTabela;

// ---- Bitmap ---------------------------------------------------------------------------------
namespace {
// Bits count from 1, so 16 bytes hold bits 1 to 128; a bit outside the map is ignored by the
// setters and reads as clear.
bool BitNoMapa(size_t bytes, int bit) { return bit >= 1 && static_cast<size_t>(bit) <= 8 * bytes; }
// Bit 1 is the most significant bit of byte 0; bit 12 is in byte 1 with mask 0x80 >> 3 = 0x10.
uint8_t MascaraBit(int bit) { return static_cast<uint8_t>(0x80u >> ((bit - 1) % 8)); }
}  // namespace

void LigaBitHost(uint8_t* mapa, size_t bytes, int bit) {
  if (BitNoMapa(bytes, bit)) mapa[(bit - 1) / 8] |= MascaraBit(bit);
}

void DesligaBitHost(uint8_t* mapa, size_t bytes, int bit) {
  if (BitNoMapa(bytes, bit)) mapa[(bit - 1) / 8] &= static_cast<uint8_t>(~MascaraBit(bit));
}

bool BitHostLigado(const uint8_t* mapa, size_t bytes, int bit) {
  return BitNoMapa(bytes, bit) && (mapa[(bit - 1) / 8] & MascaraBit(bit)) != 0;
}

// Because the table's bit equals index + 1, bits 1 to 128 give index bit - 1; any other bit
// returns false and leaves *indice untouched. indice may be null.
bool ProcuraDefCampo(int bit, int* indice) {
  for (size_t i = 0; i < kDefCamposHost.size(); ++i) {
    if (kDefCamposHost[i].bit == bit) {
      if (indice) *indice = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// ---- Conversions ----------------------------------------------------------------------------
namespace {

uint8_t ValorHex(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c & 0x0F);  // not a hex digit: its low nibble, defined
}

// Upper-case letters for 10 to 15, so a byte 0x1F becomes "1F".
char DigitoHex(unsigned nibble) {
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

}  // namespace

// Packs two characters per byte, high nibble first; an odd count pads the last low nibble with 0,
// so "123" gives 0x12 0x30 in (digitos + 1) / 2 bytes.
void AsciiParaBcd(uint8_t* destino, const char* origem, int digitos) {
  for (int i = 0; i < digitos; i += 2) {
    const uint8_t alto = ValorHex(origem[i]);
    const uint8_t baixo = i + 1 < digitos ? ValorHex(origem[i + 1]) : 0;
    destino[i / 2] = static_cast<uint8_t>(alto << 4 | baixo);
  }
}

// Writes two characters per byte and no terminator; for an odd digitos the last byte still gives
// both nibbles, so 3 digits write 4 characters.
void BcdParaAscii(char* destino, const uint8_t* origem, int digitos) {
  for (int i = 0; i < (digitos + 1) / 2; ++i) {
    destino[2 * i] = DigitoHex(origem[i] >> 4);
    destino[2 * i + 1] = DigitoHex(origem[i] & 0x0F);
  }
}

void IntParaBcd(uint8_t* destino, int valor, int digitos) {
  // "%02d" / "%04d" packed, without going through text: one byte per pair of digits.
  const int bytes = digitos == 2 ? 1 : 2;
  // A negative value becomes 0, and the modulo drops the digits that do not fit: 150 with 2 digits
  // gives 0x50. Any digitos other than 2 takes two bytes.
  unsigned v = static_cast<unsigned>(valor < 0 ? 0 : valor) % (bytes == 1 ? 100u : 10000u);
  for (int i = bytes - 1; i >= 0; --i) {
    // Fills from the last byte backwards: 1234 puts 0x34 at index 1, then 0x12 at index 0.
    destino[i] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
    v /= 100;
  }
}

// Reads ceil(digitos / 2) bytes of two decimal digits each and returns -1 on any nibble above 9,
// without setting *consumidos. An odd count still reads the first byte's high nibble, so 3 digits
// over 0x12 0x34 give 1234; callers compare the result with a maximum.
int LeTamanhoBcd(int digitos, const uint8_t* origem, int* consumidos) {
  const int bytes = digitos / 2 + digitos % 2;
  int valor = 0;
  for (int i = 0; i < bytes; ++i) {
    const unsigned alto = origem[i] >> 4;
    const unsigned baixo = origem[i] & 0x0F;
    if (alto > 9 || baixo > 9) return -1;
    valor = valor * 100 + static_cast<int>(alto * 10 + baixo);
  }
  if (consumidos) *consumidos = bytes;
  return valor;
}

// Decimal digits only: "07" gives 7, while a space or sign gives -1 rather than a partial value.
int LeTamanhoAscii(int digitos, const char* origem) {
  int valor = 0;
  for (int i = 0; i < digitos; ++i) {
    if (origem[i] < '0' || origem[i] > '9') return -1;
    valor = valor * 10 + (origem[i] & 0x0F);
  }
  return valor;
}

// Reverses the byte order: "0A1B" puts 0x0A in destino[1] and 0x1B in destino[0]. An odd trailing
// character is ignored, and a lower-case 'a' counts as 1.
void HexParaBinInvertido(const char* origem, uint8_t* destino, int caracteres) {
  // Upper-case letters only; anything else counts by its low nibble.
  auto valor = [](char c) {
    return static_cast<uint8_t>(c >= 'A' && c <= 'F' ? c - 'A' + 10 : c & 0x0F);
  };
  const int bytes = caracteres / 2;
  for (int i = 0; i < bytes; ++i) {
    destino[bytes - 1 - i] = static_cast<uint8_t>(valor(origem[2 * i]) << 4 | valor(origem[2 * i + 1]));
  }
}

// ---- Writing a field ------------------------------------------------------------------------
namespace {

// How one field goes on the wire: an optional length prefix, then the data.
enum class Prefixo { kNenhum, kAscii2, kAscii3, kBcd2, kBcd4 };
// The three fixed layouts always take `maximo` bytes whatever the value's length, as BytesDados
// counts.
enum class Dados {
  kNada,             // the field writes nothing
  kZerosDireita,     // `maximo` bytes of '0', value right-aligned
  kBrancosEsquerda,  // `maximo` bytes of ' ', value left-aligned
  kSoZeros,          // `maximo` bytes of '0', value ignored
  kEmpacotado,       // value packed BCD, (tamanho + 1) / 2 bytes
  kBruto,            // value as it is
};

struct Plano {
  // A default Plano writes nothing. PlanejaCampo returns it for combinations it does not handle,
  // and FormataCampoIso then returns 0 without touching the message.
  Prefixo prefixo = Prefixo::kNenhum;
  int valorPrefixo = 0;
  Dados dados = Dados::kNada;
};

// Kinds 4 to 7 are laid out like kTamFixo, taking `maximo` bytes on both writing and reading.
bool TamanhoFixo(uint8_t tipo) { return tipo == kTamFixo || (tipo >= 4 && tipo <= 7); }

Plano Prefixado(Prefixo prefixo, int valor, Dados dados) { return Plano{prefixo, valor, dados}; }

Plano Fixo(Dados dados) { return Plano{Prefixo::kNenhum, 0, dados}; }

// LLVAR / LLLVAR: ASCII length, raw value.
bool VariavelAscii(uint8_t tipo, int tamanho, Plano& p) {
  // Any other kind leaves p as it was, and the false return lets the caller try the packed kinds;
  // the prefix carries the character count, so "ABC" as LLVAR is "03ABC".
  if (tipo != kTamLlvar && tipo != kTamLllvar) return false;
  p = Prefixado(tipo == kTamLlvar ? Prefixo::kAscii2 : Prefixo::kAscii3, tamanho, Dados::kBruto);
  return true;
}

// Kinds 9 and 10 of the numeric and alphanumeric formats: a packed value behind a packed
// length counted in data bytes, so that the reader finds exactly those bytes.
bool EmpacotadoComTamanho(uint8_t tipo, int tamanho, Plano& p) {
  // 5 digits give a prefix of 3 and 3 data bytes, with the last low nibble padded with 0.
  if (tipo != kTamBcd1 && tipo != kTamBcd2) return false;
  p = Prefixado(tipo == kTamBcd1 ? Prefixo::kBcd2 : Prefixo::kBcd4, (tamanho + 1) / 2,
                Dados::kEmpacotado);
  return true;
}

// The wire form of a value of `tamanho` characters: the format picks the family, the kind
// the layout. Combinations the table never holds write nothing.
Plano PlanejaCampo(const DefCampoHost& d, int tamanho) {
  // In the raw-prefixed cases (numeric kTamBruto14, alphanumeric kTamBruto11, kFmtLivre kTamBcd2,
  // and kFmtLivre6/7/8 with a prefix) the prefix counts characters, not bytes. kFmtLivre7 uses a
  // one-byte packed prefix whatever the kind. kFmtLivre8 without a packed kind writes the value
  // raw with no prefix at all.
  const uint8_t tipo = d.tipoTamanho;
  Plano p;
  switch (d.formato) {
    case kFmtBinario:
      // Binary fields are written only when their kind is kTamFixo; any other kind leaves nothing
      // planned.
      if (tipo == kTamFixo) p = Fixo(Dados::kZerosDireita);
      break;
    case kFmtNumerico:
      if (TamanhoFixo(tipo)) p = Fixo(Dados::kZerosDireita);
      else if (tipo == kTamBcdFixo) p = Fixo(Dados::kEmpacotado);
      else if (tipo == kTamBruto14) p = Prefixado(Prefixo::kBcd2, tamanho, Dados::kBruto);
      else if (!VariavelAscii(tipo, tamanho, p)) EmpacotadoComTamanho(tipo, tamanho, p);
      break;
    case kFmtAlfabetico:
      if (TamanhoFixo(tipo)) p = Fixo(Dados::kBrancosEsquerda);
      else VariavelAscii(tipo, tamanho, p);
      break;
    case kFmtAlfanumerico:
      if (TamanhoFixo(tipo)) p = Fixo(Dados::kBrancosEsquerda);
      else if (tipo == kTamBcdFixo) p = Fixo(Dados::kEmpacotado);
      else if (tipo == kTamBruto11) p = Prefixado(Prefixo::kBcd2, tamanho, Dados::kBruto);
      else if (!VariavelAscii(tipo, tamanho, p)) EmpacotadoComTamanho(tipo, tamanho, p);
      break;
    case kFmtLivre:
      if (TamanhoFixo(tipo)) p = Fixo(Dados::kBrancosEsquerda);
      else if (tipo == kTamBcdFixo) p = Fixo(Dados::kEmpacotado);
      else if (tipo == kTamBcd2) p = Prefixado(Prefixo::kBcd4, tamanho, Dados::kBruto);
      else VariavelAscii(tipo, tamanho, p);
      break;
    case kFmtLivre6:
      // LLLVAR too (bit 36): a set bit with no field behind it would shift every later field.
      if (tipo == kTamFixo) p = Fixo(Dados::kSoZeros);
      else if (tipo == kTamBcd1) p = Prefixado(Prefixo::kBcd2, tamanho, Dados::kBruto);
      else VariavelAscii(tipo, tamanho, p);
      break;
    case kFmtLivre7:
      p = Prefixado(Prefixo::kBcd2, tamanho, Dados::kBruto);
      break;
    case kFmtLivre8:
      if (tipo == kTamBcd1) p = Prefixado(Prefixo::kBcd2, tamanho, Dados::kBruto);
      else if (tipo == kTamBcd2) p = Prefixado(Prefixo::kBcd4, tamanho, Dados::kBruto);
      else p = Fixo(Dados::kBruto);
      break;
    default:
      break;
  }
  return p;
}

// ASCII prefixes take one byte per digit, packed ones two digits per byte.
int BytesPrefixo(Prefixo p) {
  switch (p) {
    case Prefixo::kAscii2: return 2;
    case Prefixo::kAscii3: return 3;
    case Prefixo::kBcd2: return 1;
    case Prefixo::kBcd4: return 2;
    case Prefixo::kNenhum: break;
  }
  return 0;
}

// The largest value each prefix can carry.
int MaximoPrefixo(Prefixo p) {
  // Each limit matches the prefix's digit count, so 120 characters cannot go behind a two-digit
  // prefix.
  switch (p) {
    case Prefixo::kAscii2:
    case Prefixo::kBcd2: return 99;
    case Prefixo::kAscii3: return 999;
    case Prefixo::kBcd4: return 9999;
    case Prefixo::kNenhum: break;
  }
  return 0;
}

// Fixed layouts take `maximo` bytes even for a shorter value; packed data rounds up, so 5 digits
// take 3 bytes.
int BytesDados(Dados d, int maximo, int tamanho) {
  switch (d) {
    case Dados::kZerosDireita:
    case Dados::kBrancosEsquerda:
    case Dados::kSoZeros: return maximo;
    case Dados::kEmpacotado: return (tamanho + 1) / 2;
    case Dados::kBruto: return tamanho;
    case Dados::kNada: break;
  }
  return 0;
}

// Only the three text formats are checked character by character, and any other format accepts
// every byte; numeric values may carry '+' or '-'.
bool CaractereValido(uint16_t formato, char c) {
  const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool digito = c >= '0' && c <= '9';
  switch (formato) {
    case kFmtNumerico: return digito || c == '+' || c == '-';
    case kFmtAlfabetico: return letra || c == ' ';
    case kFmtAlfanumerico: return letra || digito || c == '+' || c == '-' || c == ' ';
    default: return true;
  }
}

// Formats whose value length is checked against the definition's maximum. Binary fixed
// fields are checked too: their value is right-aligned into `maximo` bytes.
bool VerificaMaximo(uint16_t formato) { return formato >= kFmtBinario && formato <= kFmtLivre; }

// Reports through MostraErroConsistencia, showing the value only when there is one, and hands the
// refusal code back for the caller to return.
int RecusaCampo(const char* texto, int resultado, const char* valor, int tamanho) {
  MostraErroConsistencia(texto, valor ? tamanho : 0, valor);
  return resultado;
}

// kBcd4 writes two bytes: a value of 120 becomes 0x01 0x20.
void EscrevePrefixo(uint8_t* p, Prefixo prefixo, int valor) {
  switch (prefixo) {
    case Prefixo::kAscii2: PreencheNumeroZeros(static_cast<uint16_t>(valor), reinterpret_cast<char*>(p), 2); break;
    case Prefixo::kAscii3: PreencheNumeroZeros(static_cast<uint16_t>(valor), reinterpret_cast<char*>(p), 3); break;
    case Prefixo::kBcd2: IntParaBcd(p, valor, 2); break;
    case Prefixo::kBcd4: IntParaBcd(p, valor, 4); break;
    case Prefixo::kNenhum: break;
  }
}

void EscreveDados(uint8_t* p, Dados dados, int maximo, const char* valor, int tamanho) {
  switch (dados) {
    // Relies on tamanho <= maximo: "123" in 6 bytes gives "000123".
    case Dados::kZerosDireita:
      std::memset(p, '0', static_cast<size_t>(maximo));
      if (tamanho > 0) std::memcpy(p + (maximo - tamanho), valor, static_cast<size_t>(tamanho));
      break;
    // "AB" in 4 bytes gives "AB  ".
    case Dados::kBrancosEsquerda:
      std::memset(p, ' ', static_cast<size_t>(maximo));
      if (tamanho > 0) std::memcpy(p, valor, static_cast<size_t>(tamanho));
      break;
    case Dados::kSoZeros:
      std::memset(p, '0', static_cast<size_t>(maximo));
      break;
    case Dados::kEmpacotado:
      AsciiParaBcd(p, valor, tamanho);
      break;
    case Dados::kBruto:
      if (tamanho > 0) std::memcpy(p, valor, static_cast<size_t>(tamanho));
      break;
    case Dados::kNada:
      break;
  }
}

}  // namespace

// Returns 0 both when the field was written and when there is nothing to write. A refusal returns
// kCampoTamanhoErrado or kCampoDadosInconsistentes after reporting. All checks come before any
// write, so a refused field leaves the message as it was.
int FormataCampoIso(MontagemHost& m, const char* valor, int tamanho, int indice) {
  if (indice < 0 || indice >= kNumBitsHost) return 0;  // no definition: nothing to write
  const DefCampoHost& d = kDefCamposHost[static_cast<size_t>(indice)];
  if (tamanho < 0 || (tamanho > 0 && !valor)) {
    return RecusaCampo("TAMANHO ERRADO", kCampoTamanhoErrado, nullptr, 0);
  }
  // One bad byte anywhere refuses the whole field.
  if (d.formato == kFmtNumerico || d.formato == kFmtAlfabetico || d.formato == kFmtAlfanumerico) {
    for (int i = 0; i < tamanho; ++i) {
      if (!CaractereValido(d.formato, valor[i])) {
        return RecusaCampo("DADOS INCONSISTENTES", kCampoDadosInconsistentes, valor, tamanho);
      }
    }
  }
  // For the formats VerificaMaximo covers, this bound keeps the aligned copies inside their
  // `maximo` bytes.
  if (VerificaMaximo(d.formato) && tamanho > d.maximo) {
    return RecusaCampo("TAMANHO ERRADO", kCampoTamanhoErrado, valor, tamanho);
  }

  // A numeric LLVAR value "12345", for example, plans the ASCII prefix "05" and 5 raw bytes, so 7
  // bytes are appended.
  const Plano plano = PlanejaCampo(d, tamanho);
  if (plano.dados == Dados::kNada) return 0;
  // The prefix must be able to express its value: 120 characters behind a 2-digit prefix are
  // refused.
  if (plano.prefixo != Prefixo::kNenhum && plano.valorPrefixo > MaximoPrefixo(plano.prefixo)) {
    return RecusaCampo("TAMANHO ERRADO", kCampoTamanhoErrado, valor, tamanho);
  }
  // Invariant: cursor <= kTamMsgHost; a field that does not fit is refused whole.
  const size_t bytes = static_cast<size_t>(BytesPrefixo(plano.prefixo)) +
                       static_cast<size_t>(BytesDados(plano.dados, d.maximo, tamanho));
  // The first test keeps the subtraction from wrapping when the cursor is already past the end.
  if (m.cursor > kTamMsgHost || bytes > kTamMsgHost - m.cursor) {
    return RecusaCampo("TAMANHO ERRADO", kCampoTamanhoErrado, valor, tamanho);
  }

  uint8_t* p = m.mensagem + m.cursor;
  EscrevePrefixo(p, plano.prefixo, plano.valorPrefixo);
  EscreveDados(p + BytesPrefixo(plano.prefixo), plano.dados, d.maximo, valor, tamanho);
  // Cursor and tamanho advance together by the bytes just written, prefix included.
  m.cursor = static_cast<uint16_t>(m.cursor + bytes);
  m.tamanho = static_cast<uint16_t>(m.tamanho + bytes);
  return 0;
}

// ---- Reading a field ------------------------------------------------------------------------
void LimpaRespostaHost(RespostaHost& r, const uint8_t* cursor) {
  // Clears every field pointer, length and the side buffer, so no field of an earlier message
  // lingers; a null cursor makes AnalisaCampoIso refuse every bit.
  std::memset(r.dados, 0, sizeof r.dados);
  std::memset(r.tamanhos, 0, sizeof r.tamanhos);
  std::memset(r.auxiliar, 0, sizeof r.auxiliar);
  r.usoAuxiliar = 0;
  r.cursor = cursor;
}

namespace {

// Records the field of index i and moves the cursor over its `consumidos` bytes.
int Localiza(RespostaHost& r, int i, const uint8_t* dados, int tamanho, int consumidos,
             int32_t& restante) {
  // `dados` points either into the message or into the side buffer. restante never goes negative,
  // because each caller checked consumidos against it first.
  r.dados[i] = dados;
  r.tamanhos[i] = static_cast<uint16_t>(tamanho);
  r.cursor += consumidos;
  restante -= consumidos;
  return 1;
}

}  // namespace

int AnalisaCampoIso(RespostaHost& r, int bit, int32_t& restante) {
  if (bit == 1) return 1;  // the secondary bitmap was taken with the primary
  // The table is indexed by bit - 1 (checked at compile time): no search per field.
  if (bit < 1 || bit > kNumBitsHost || !r.cursor) return 0;
  const int i = bit - 1;
  const DefCampoHost& d = kDefCamposHost[static_cast<size_t>(i)];
  const uint8_t tipo = d.tipoTamanho;

  if (TamanhoFixo(tipo) || tipo == kTamBcdFixo) {
    // Packed fixed fields take half the digit count, rounded up, so a maximum of 12 digits reads 6
    // bytes.
    const int n = tipo == kTamBcdFixo ? (d.maximo + 1) / 2 : d.maximo;
    if (n > restante) return 0;
    return Localiza(r, i, r.cursor, n, n, restante);
  }
  if (tipo == kTamLlvar || tipo == kTamLllvar) {
    const int prefixo = tipo == kTamLlvar ? 2 : 3;
    if (restante < prefixo) return 0;
    // An LLLVAR starting "005ABCDE" gives n = 5: ABCDE is copied to the side buffer and the cursor
    // moves 8 bytes.
    const int n = LeTamanhoAscii(prefixo, reinterpret_cast<const char*>(r.cursor));
    if (n < 0 || n > d.maximo || n > restante - prefixo) return 0;
    // Copies of all variable fields together are bounded by kTamMsgHost; the field that would
    // exceed it is refused.
    if (n > static_cast<int>(kTamMsgHost) - r.usoAuxiliar) return 0;
    uint8_t* copia = r.auxiliar + r.usoAuxiliar;
    if (n > 0) std::memcpy(copia, r.cursor + prefixo, static_cast<size_t>(n));
    r.usoAuxiliar = static_cast<uint16_t>(r.usoAuxiliar + n);
    return Localiza(r, i, copia, n, prefixo + n, restante);
  }
  // Kinds 11 and 14 are read as they are written: a 1-byte packed length, then the data.
  if (tipo == kTamBcd1 || tipo == kTamBcd2 || tipo == kTamBruto11 || tipo == kTamBruto14) {
    // kTamBcd2 has a 2-byte prefix read as 3 digits, the others a 1-byte prefix of 2 digits. The
    // length counts data bytes, and the field points straight into the message.
    const int prefixo = tipo == kTamBcd2 ? 2 : 1;
    if (restante < prefixo) return 0;
    const int n = LeTamanhoBcd(prefixo == 1 ? 2 : 3, r.cursor, nullptr);
    if (n < 0 || n > d.maximo || n > restante - prefixo) return 0;
    return Localiza(r, i, r.cursor + prefixo, n, prefixo + n, restante);
  }
  return 0;  // a kind the table does not hold
}

int VerificaLayoutMsgHost(const uint8_t* msg, size_t tamanho, size_t* inicioCampos) {
  // A message shorter than the fields' start or longer than the buffer is refused before its
  // bitmap is read.
  if (msg == nullptr || tamanho < kOffCampos || tamanho > kTamMsgHost) return 0;
  // Bit 1 of the primary bitmap announces the secondary one, which moves the fields' start to
  // kOffCamposSecundario, so the message must reach that far.
  const bool secundario = BitHostLigado(msg + kOffBitmap, kTamBitmap, 1);
  const size_t inicio = secundario ? kOffCamposSecundario : kOffCampos;
  if (tamanho < inicio) return 0;
  if (inicioCampos) *inicioCampos = inicio;
  return 1;
}

// Returns 1 only when every set bit found its field inside the message. On a refusal it returns 0
// and puts the bit in *bitRecusado, while the fields found before it stay recorded in r.
int AnalisaCamposHost(RespostaHost& r, const uint8_t* msg, size_t tamanho, int* bitRecusado) {
  if (bitRecusado) *bitRecusado = 0;
  size_t inicio = 0;
  if (!VerificaLayoutMsgHost(msg, tamanho, &inicio)) {
    LimpaRespostaHost(r, nullptr);
    return 0;
  }
  LimpaRespostaHost(r, msg + inicio);
  // The bitmaps are contiguous from offset 8: 16 bytes hold both when bit 1 is set.
  const size_t bytesMapa = inicio - kOffBitmap;
  int32_t restante = static_cast<int32_t>(tamanho - inicio);
  // Bits go in increasing order because each field starts where the previous one ended, so one
  // misread field would shift every later one. Bytes left after the last field are not refused.
  for (int bit = 1; bit <= static_cast<int>(8 * bytesMapa); ++bit) {
    if (!BitHostLigado(msg + kOffBitmap, bytesMapa, bit)) continue;
    if (!AnalisaCampoIso(r, bit, restante)) {
      if (bitRecusado) *bitRecusado = bit;
      return 0;
    }
  }
  return 1;
}

// ---- Dates, time, text ----------------------------------------------------------------------
void DiaAnterior(int& dia, int& mes, int& ano) {
  // Years have two digits: 1 March of year 24 gives 29 February, and 1 January of year 0 gives 31
  // December of year 99. Every year divisible by 4 counts as a leap year.
  if (dia > 1) {
    --dia;
    return;
  }
  if (mes > 1) {
    --mes;
  } else {
    mes = 12;
    ano = ano > 0 ? ano - 1 : 99;
  }
  switch (mes) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: dia = 31; break;
    case 2: dia = ano % 4 == 0 ? 29 : 28; break;
    default: dia = 30; break;
  }
}

namespace {

// The time mutex: a leaf lock around the local-time conversion.
KS_Mutex* gMutexHora = nullptr;
// The flag KS_Once keeps for CriaMutexHoraUmaVez; ObtemDataHora tests gMutexHora for null before
// locking.
int32_t gMutexHoraCriado = 0;

void CriaMutexHoraUmaVez() { KS_MutexCreate(&gMutexHora, nullptr); }

}  // namespace

void CriaMutexHora() { KS_Once(CriaMutexHoraUmaVez, &gMutexHoraCriado); }

// deslocamento is in seconds, added before the conversion. The result is copied out while the lock
// is still held, and the unlock happens only if the lock was taken.
void ObtemDataHora(std::tm* saida, long deslocamento) {
  CriaMutexHora();
  const std::time_t agora = plat::TimeNow() + deslocamento;
  std::tm tm{};
  // Without a mutex (creation refused) the conversion still runs: it writes only into `tm`.
  const bool travado = gMutexHora && KS_MutexLock(&gMutexHora) == KS_OK;
  KS_LocalTime(&agora, &tm);
  *saida = tm;
  if (travado) KS_MutexUnlock(&gMutexHora);
}

// Selector 7 writes 10 characters, month to second; any other value writes 14, starting with the
// 4-digit year. No terminator is copied, so saida must hold that many bytes.
void FormataDataHoraHost(char* saida, int seletor) {
  std::tm tm{};
  ObtemDataHora(&tm, 0);
  char texto[64];
  int n;
  if (seletor == 7) {
    n = std::snprintf(texto, sizeof texto, "%02u%02u%02u%02u%02u", unsigned(tm.tm_mon + 1),
                      unsigned(tm.tm_mday), unsigned(tm.tm_hour), unsigned(tm.tm_min),
                      unsigned(tm.tm_sec));
  } else {
    n = std::snprintf(texto, sizeof texto, "%04d%02u%02u%02u%02u%02u", tm.tm_year + 1900,
                      unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday), unsigned(tm.tm_hour),
                      unsigned(tm.tm_min), unsigned(tm.tm_sec));
  }
  std::memcpy(saida, texto, static_cast<size_t>(n));
}

void FormataDataDias(char* saida, int dias) {
  std::tm tm{};
  // dias counts whole days of 86400 seconds, so -1 gives yesterday's date.
  ObtemDataHora(&tm, static_cast<long>(dias) * 86400L);
  char texto[32];
  // The modulos keep the text at exactly 8 digits, so the 9 bytes copied are the date and its
  // terminator.
  std::snprintf(texto, sizeof texto, "%04u%02u%02u", unsigned(tm.tm_year + 1900) % 10000u,
                unsigned(tm.tm_mon + 1) % 100u, unsigned(tm.tm_mday) % 100u);
  std::memcpy(saida, texto, 9);
}

// Trims trailing spaces in place and keeps leading ones.
void RetiraBrancos(char* texto) {
  size_t n = std::strlen(texto);
  while (n > 0 && texto[n - 1] == ' ') --n;
  texto[n] = '\0';
}

// Trims trailing spaces, cuts the line to kLarguraLinha, then centres it with the odd space on the
// right, so "ABC" gets 17 spaces before and 18 after. saida must hold kLarguraLinha + 1 bytes.
void CentralizaLinha(char* saida, const char* texto) {
  size_t n = std::strlen(texto);
  while (n > 0 && texto[n - 1] == ' ') --n;
  if (n > kLarguraLinha) n = kLarguraLinha;  // keep the first 38 characters
  char copia[kLarguraLinha];
  std::memcpy(copia, texto, n);  // `saida` may be `texto`
  std::memset(saida, ' ', kLarguraLinha);
  std::memcpy(saida + (kLarguraLinha - n) / 2, copia, n);
  saida[kLarguraLinha] = '\0';
}
