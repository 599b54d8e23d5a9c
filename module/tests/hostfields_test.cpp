/*
 * Tests the host message field layer. FormataCampoIso writes one field at a MontagemHost's cursor,
 * following the kDefCamposHost entry that ProcuraDefCampo finds for its bit. AnalisaCampoIso and
 * AnalisaCamposHost read fields back from a reply into the pointer and size arrays of a
 * RespostaHost. A refused field leaves the cursor, the size and the buffer as they were, and
 * prints a consistency error on stdout. Round-trip tests build whole replies with the builder,
 * parse them back, and then cut them at every byte, each copy in its own allocation, so a read
 * past the end leaves the buffer. The remaining tests cover bitmap numbering, BCD and ASCII
 * conversions, date helpers under a fake clock read in UTC, and line padding.
 */
#include "module/hostfields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "basico/monitor.h"
#include "basico/queues.h"
#include "platform/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Narrows each int to a byte, so a value above 255 would wrap; used for packed BCD and binary
// expectations.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

Bytes Txt(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the first vector by value, so appending never touches the caller's copy.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A builder positioned after the 16-byte header, as the request builder leaves it.
struct Montagem : MontagemHost {
  // Value-initialising the base zeroes the message and the bitmap; starting cursor and tamanho at
  // kOffCampos makes Escrito(kOffCampos) exactly the bytes one field wrote.
  Montagem() : MontagemHost{} { cursor = tamanho = kOffCampos; }
  // Returns FormataCampoIso's code: 0 when the field was written, 5 or 6 when it was refused, as
  // the refusal test shows. The bit is set in bitmap before formatting runs.
  int Campo(int bit, const std::string& valor) {
    int indice = -1;
    EXPECT_TRUE(ProcuraDefCampo(bit, &indice)) << bit;
    LigaBitHost(bitmap, sizeof bitmap, bit);  // bits above 64 stay out of the map
    return FormataCampoIso(*this, valor.data(), static_cast<int>(valor.size()), indice);
  }
  // Bytes from offset de up to the cursor, i.e. everything written since that point.
  Bytes Escrito(size_t de) const { return Bytes(mensagem + de, mensagem + cursor); }
};

// 17 bytes of bit 48: tag 0003 len 0007 + 7 bytes, tag 0005 len 0002 + 2 bytes.
const std::string kBit48("\x00\x03\x00\x07\x20\x24\x02\x29\x13\x05\x09\x00\x05\x00\x02\x00\x07", 17);

// One bit, the value handed to the builder, and the exact bytes expected after the header.
struct CasoEscrita {
  int bit;
  std::string valor;
  Bytes esperado;
};

// Examples traced from the table: bit 3 packs "600000" two digits per byte into 3 bytes, and bit
// 41 pads "1234" with blanks to 8. Bit 48 gets the BCD length 17 as 0x00 0x17, and bit 32 an ASCII
// two-digit length "05". Bits 36 and 126 take a three-digit ASCII length, bits 45 and 34 a single
// binary length byte, and bit 52 its 8 raw bytes.
TEST(FormataCampoIso, WritesEachFieldInItsWireForm) {
  const std::string pin("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
  const CasoEscrita casos[] = {
      {3, "600000", B({0x60, 0x00, 0x00})},
      {49, "0986", B({0x09, 0x86})},
      {13, "1231", B({0x12, 0x31})},
      {4, "000000001500", B({0x00, 0x00, 0x00, 0x00, 0x15, 0x00})},
      {42, "1234567890123456", B({0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56})},
      {41, "1234", Txt("1234    ")},
      {39, "00", Txt("00")},
      {48, kBit48, Cat(B({0x00, 0x17}), Txt(kBit48))},
      {62, "", B({0x00, 0x00})},
      {32, "12345", Txt("0512345")},
      {32, "", Txt("00")},
      {36, "abc de", Txt("006abc de")},
      {126, "123456789", Txt("009123456789")},
      {52, pin, Txt(pin)},
      {45, "xyz", Cat(B({0x03}), Txt("xyz"))},
      {34, "AB12", Cat(B({0x04}), Txt("AB12"))},
  };
  // A fresh builder per case keeps the cursor at kOffCampos. On success tamanho follows the
  // cursor, and both advance by exactly the expected size.
  for (const CasoEscrita& c : casos) {
    SCOPED_TRACE("bit " + std::to_string(c.bit));
    Montagem m;
    ASSERT_EQ(m.Campo(c.bit, c.valor), 0);
    EXPECT_EQ(m.Escrito(kOffCampos), c.esperado);
    EXPECT_EQ(m.tamanho, m.cursor);
    EXPECT_EQ(m.cursor, kOffCampos + c.esperado.size());
  }
}

// The code FormataCampoIso should return and the error text that must open stdout.
struct CasoRecusa {
  int bit;
  std::string valor;
  int resultado;
  const char* texto;
};

// Code 5 marks content the format refuses, such as a letter in packed bit 3 or '*' in bit 42. Code
// 6 marks a length over the maximum: 13 digits for bit 4's 12, 9 characters for bit 41's 8, 1000
// bytes for bit 48's 999.
TEST(FormataCampoIso, RefusesBadValuesAndWritesNothing) {
  const CasoRecusa casos[] = {
      {3, "12a4", 5, "DADOS INCONSISTENTES"},
      {42, "12345678*0123456", 5, "DADOS INCONSISTENTES"},
      {4, "1234567890123", 6, "TAMANHO ERRADO"},
      {41, "123456789", 6, "TAMANHO ERRADO"},
      {32, "123456789012", 6, "TAMANHO ERRADO"},
      {48, std::string(1000, 'x'), 6, "TAMANHO ERRADO"},
      {52, "123456789", 6, "TAMANHO ERRADO"},  // binary wider than its 8 bytes
      {45, std::string(100, 'x'), 6, "TAMANHO ERRADO"},  // 1-byte length holds 99 at most
  };
  for (const CasoRecusa& c : casos) {
    // Only the first 20 characters go into the trace, so the 1000-byte value does not flood it.
    SCOPED_TRACE("bit " + std::to_string(c.bit) + " " + c.valor.substr(0, 20));
    Montagem m;
    // Refusals print through the consistency-error routine; rfind(..., 0) == 0 checks that the
    // output starts with that line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.Campo(c.bit, c.valor), c.resultado);
    const std::string saida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(saida.rfind(std::string("Erro Consistencia: ") + c.texto + "\n", 0), 0u) << saida;
    // Nothing was written: the cursor and tamanho are unchanged and the first field byte is still
    // zero.
    EXPECT_EQ(m.cursor, kOffCampos);
    EXPECT_EQ(m.tamanho, kOffCampos);
    EXPECT_EQ(m.mensagem[kOffCampos], 0);
  }
}

// The dump prints each byte as two lower-case hex digits and two blanks: '1', '2', 'a', '4' give
// "31  32  61  34  ".
TEST(FormataCampoIso, DumpsTheOffendingValue) {
  Montagem m;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.Campo(3, "12a4"), 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Erro Consistencia: DADOS INCONSISTENTES\n31  32  61  34  \n");
}

// An 8-byte fixed field placed at kTamMsgHost - 8 fits exactly and leaves the cursor on the
// buffer's end.
TEST(FormataCampoIso, NeverPassesTheEndOfTheBuffer) {
  Montagem m;
  m.cursor = m.tamanho = kTamMsgHost - 8;
  ASSERT_EQ(m.Campo(41, "TERM0001"), 0);  // exactly fills the buffer
  EXPECT_EQ(m.cursor, kTamMsgHost);

  // Each case falls short of room: nothing left, 5 bytes for an 8-byte field, 2 for a 3-byte
  // packed field, 20 for a 2 + 19-byte field. The last is also longer than bit 62's maximum of
  // 999.
  struct {
    size_t cursor;
    int bit;
    std::string valor;
  } const casos[] = {
      {kTamMsgHost, 3, "600000"},
      {kTamMsgHost - 5, 41, "TERM"},
      {kTamMsgHost - 2, 3, "600000"},
      {kTamMsgHost - 20, 62, std::string(19, 'x')},  // 2 + 19 bytes
      {100, 62, std::string(1947, 'x')},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cursor);
    Montagem n;
    n.cursor = n.tamanho = static_cast<uint16_t>(c.cursor);
    testing::internal::CaptureStdout();
    EXPECT_EQ(n.Campo(c.bit, c.valor), 6);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("TAMANHO ERRADO"), std::string::npos);
    EXPECT_EQ(n.cursor, c.cursor);
    EXPECT_EQ(n.tamanho, c.cursor);
    // The tail stays zero, so a refused field is never partly written.
    for (size_t i = c.cursor; i < kTamMsgHost; ++i) ASSERT_EQ(n.mensagem[i], 0) << i;
  }
}

// The table holds 128 entries and entry i describes bit i + 1. Each row of faixas is a run of
// consecutive bits that share length kind, format and maximum.
TEST(DefCamposHost, TableHoldsTheRunsOfTheLayout) {
  ASSERT_EQ(kDefCamposHost.size(), 128u);
  for (size_t i = 0; i < kDefCamposHost.size(); ++i) EXPECT_EQ(kDefCamposHost[i].bit, i + 1);

  struct {
    int primeiro, ultimo, tipo, formato, maximo;
  } const faixas[] = {
      {1, 1, 1, 1, 8},       {2, 2, 14, 2, 34},     {5, 6, 1, 2, 12},    {15, 17, 4, 2, 4},
      {34, 34, 11, 4, 6},    {36, 36, 3, 6, 104},   {42, 42, 13, 4, 16}, {47, 48, 10, 5, 999},
      {60, 63, 10, 8, 999},  {74, 81, 1, 2, 10},    {104, 104, 3, 5, 100},
      {105, 123, 3, 5, 999}, {126, 126, 3, 2, 9},   {127, 127, 13, 2, 12},
      {128, 128, 1, 1, 64},
  };
  for (const auto& f : faixas) {
    // The neighbours outside the run carry another definition.
    for (int bit = f.primeiro; bit <= f.ultimo; ++bit) {
      SCOPED_TRACE(bit);
      int indice = -1;
      ASSERT_TRUE(ProcuraDefCampo(bit, &indice));
      ASSERT_EQ(indice, bit - 1);
      const DefCampoHost& d = kDefCamposHost[static_cast<size_t>(indice)];
      EXPECT_EQ(d.tipoTamanho, f.tipo);
      EXPECT_EQ(d.formato, f.formato);
      EXPECT_EQ(d.maximo, f.maximo);
    }
  }
  EXPECT_EQ(kDefCamposHost[58].tipoTamanho, 3);  // bit 59, just before the 60-63 run
  EXPECT_EQ(kDefCamposHost[63].maximo, 8);      // bit 64, just after it
  int indice = -1;
  // Bits outside 1..128 have no definition.
  EXPECT_FALSE(ProcuraDefCampo(0, &indice));
  EXPECT_FALSE(ProcuraDefCampo(129, &indice));
}

// Bit n lives in byte (n - 1) / 8 under mask 0x80 >> ((n - 1) % 8). Bit 11 gives byte 1 and 0x20,
// bit 64 byte 7 and 0x01, bit 65 byte 8 and 0x80. Bits 0 and 129 are ignored, and the size
// argument of 16 keeps mapa[16] at zero.
TEST(BitmapHost, BitOneIsTheTopBitOfTheFirstByte) {
  uint8_t mapa[17] = {};
  for (int bit : {1, 11, 64, 65, 128, 129, 0}) LigaBitHost(mapa, 16, bit);
  EXPECT_EQ(Bytes(mapa, mapa + 17),
            B({0x80, 0x20, 0, 0, 0, 0, 0, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0}));
  EXPECT_TRUE(BitHostLigado(mapa, 16, 11));
  EXPECT_FALSE(BitHostLigado(mapa, 16, 12));
  EXPECT_FALSE(BitHostLigado(mapa, 8, 65));  // a primary-only map has no bit 65
  DesligaBitHost(mapa, 16, 11);
  EXPECT_FALSE(BitHostLigado(mapa, 16, 11));
  LigaBitHost(mapa, 8, 65);  // ignored
  EXPECT_EQ(mapa[8], 0x80);
  DesligaBitHost(mapa, 8, 65);  // ignored
  EXPECT_EQ(mapa[8], 0x80);
}

// Parses every set bit of a message the builder made, as the reply parser walks it.
TEST(AnalisaCampoIso, ReadsBackWhatTheBuilderWrote) {
  // A bit 62 value with embedded zero bytes, so the length is given explicitly.
  const std::string bit62("\x00\x08\x00\x03" "ABC", 7);
  Montagem m;
  // The header is the TPDU, the fixed byte and the message type packed as BCD, with "0210" taking
  // 2 bytes.
  std::memcpy(m.mensagem, kTpduHost, kTamTpdu);
  m.mensagem[kOffByteFixo] = kByteFixoHost;
  AsciiParaBcd(m.mensagem + kOffTipoMsg, "0210", 4);
  ASSERT_EQ(m.Campo(3, "600000"), 0);
  ASSERT_EQ(m.Campo(11, "123456"), 0);
  ASSERT_EQ(m.Campo(12, "130509"), 0);
  ASSERT_EQ(m.Campo(32, "98765"), 0);
  ASSERT_EQ(m.Campo(39, "05"), 0);
  ASSERT_EQ(m.Campo(41, "T1"), 0);
  ASSERT_EQ(m.Campo(48, kBit48), 0);
  ASSERT_EQ(m.Campo(62, bit62), 0);
  // Campo sets bits only in m.bitmap, so the map is copied into the message once every field is
  // in.
  std::memcpy(m.mensagem + kOffBitmap, m.bitmap, kTamBitmap);

  RespostaHost r;
  // The reply starts empty, with its cursor on the first field byte.
  LimpaRespostaHost(r, m.mensagem + kOffCampos);
  // Each accepted field advances the cursor and lowers restante. Walking bits in ascending order
  // matches the order in which the fields were written.
  int32_t restante = m.tamanho - static_cast<int32_t>(kOffCampos);
  for (int bit = 1; bit <= 64; ++bit) {
    if (BitHostLigado(m.mensagem + kOffBitmap, kTamBitmap, bit)) {
      ASSERT_EQ(AnalisaCampoIso(r, bit, restante), 1) << bit;
    }
  }
  EXPECT_EQ(restante, 0);
  EXPECT_EQ(r.cursor, m.mensagem + m.tamanho);

  // Yields an empty vector for a bit the parser left unset.
  auto campo = [&r](int bit) {
    const uint8_t* p = r.dados[bit - 1];
    return p ? Bytes(p, p + r.tamanhos[bit - 1]) : Bytes{};
  };
  EXPECT_EQ(campo(3), B({0x60, 0x00, 0x00}));
  EXPECT_EQ(campo(11), B({0x12, 0x34, 0x56}));
  EXPECT_EQ(campo(12), B({0x13, 0x05, 0x09}));
  EXPECT_EQ(campo(32), Txt("98765"));
  EXPECT_EQ(r.dados[31], r.auxiliar);  // LLVAR data is copied aside
  EXPECT_EQ(campo(39), Txt("05"));
  EXPECT_EQ(campo(41), Txt("T1      "));
  EXPECT_EQ(campo(48), Txt(kBit48));
  EXPECT_EQ(campo(62), Txt(bit62));
  // Bit 2 was never written, so its pointer stays null.
  EXPECT_EQ(r.dados[1], nullptr);
}

constexpr int32_t kCampoInteiro = INT32_MAX;  // the remainder is the field's own size

// A field's bytes and the remainder handed to the parser; restante defaults to the field's own
// size.
struct CasoHostil {
  const char* nome;
  int bit;
  Bytes campo;
  int32_t restante = kCampoInteiro;
};

// Every case must return 0 and leave restante and the cursor untouched. Bit 2 allows 34, so a
// length byte 0x35 reading 35 is too long, and 0x1F has a nibble that is not a decimal digit. A
// BCD length 0x10 0x00 reads 1000, above 999.
TEST(AnalisaCampoIso, RefusesFieldsThatPassTheReplyOrTheirMaximum) {
  const CasoHostil casos[] = {
      {"kind 10 length above 999", 62, Cat(B({0x10, 0x00}), Bytes(1000, 'x'))},
      {"kind 10 length 9999", 48, Cat(B({0x99, 0x99}), Bytes(1000, 'x'))},
      {"kind 10 length not decimal", 62, B({0x0A, 0x00, 'x'})},
      {"kind 10 data cut by the end", 62, Cat(B({0x00, 0x10}), Bytes(5, 'x'))},
      {"kind 10 length cut by the end", 62, B({0x00})},
      {"kind 9 above maximum", 35, Cat(B({0x41}), Bytes(41, 'x'))},
      {"LLVAR above maximum", 32, Cat(Txt("12"), Bytes(12, '1'))},
      {"LLVAR length not decimal", 32, Txt("1:12345678901")},
      {"LLLVAR cut by the end", 46, Cat(Txt("010"), Txt("abc"))},
      {"LLLVAR length cut by the end", 46, Txt("01")},
      {"fixed cut by the end", 41, Txt("TERM001")},
      {"packed cut by the end", 3, B({0x60, 0x00})},
      {"nothing left", 39, Txt("00"), 0},
      {"negative remainder", 39, Txt("00"), -4},
      {"kind 11 above maximum", 34, Cat(B({0x07}), Txt("ABC1234"))},
      {"kind 11 data cut by the end", 34, Cat(B({0x04}), Txt("AB1"))},
      {"kind 11 length cut by the end", 34, B({0x04}), 0},
      {"kind 14 above maximum", 2, Cat(B({0x35}), Bytes(35, '1'))},
      {"kind 14 length not decimal", 2, Cat(B({0x1F}), Bytes(31, '1'))},
      {"no such bit", 129, Txt("00")},
      {"bit 0", 0, Txt("00")},
  };
  for (const CasoHostil& c : casos) {
    SCOPED_TRACE(c.nome);
    // The field sits at the end of a full reply buffer, so a read past it is a read past
    // the buffer.
    std::vector<uint8_t> buffer(kTamMsgHost, 0xEE);
    // The field ends exactly at the end of the buffer, with 0xEE filler before it.
    uint8_t* inicio = buffer.data() + buffer.size() - c.campo.size();
    std::memcpy(inicio, c.campo.data(), c.campo.size());
    RespostaHost r;
    LimpaRespostaHost(r, inicio);
    int32_t restante = c.restante == kCampoInteiro ? static_cast<int32_t>(c.campo.size()) : c.restante;
    const int32_t antes = restante;
    EXPECT_EQ(AnalisaCampoIso(r, c.bit, restante), 0);
    EXPECT_EQ(restante, antes);
    EXPECT_EQ(r.cursor, inicio);
  }
}

// Bit 1 consumes nothing, because the secondary map is taken with the primary. A BCD length 0x09
// 0x99 means 999, so 2 + 999 bytes use up the remainder exactly.
TEST(AnalisaCampoIso, BitOneAndExactFitsAreAccepted) {
  RespostaHost r;
  const Bytes campo = Cat(B({0x09, 0x99}), Bytes(999, 'x'));
  LimpaRespostaHost(r, campo.data());
  int32_t restante = static_cast<int32_t>(campo.size());
  EXPECT_EQ(AnalisaCampoIso(r, 1, restante), 1);  // taken with the primary map
  EXPECT_EQ(r.cursor, campo.data());
  EXPECT_EQ(AnalisaCampoIso(r, 62, restante), 1);
  EXPECT_EQ(restante, 0);
  EXPECT_EQ(r.tamanhos[61], 999);
  EXPECT_EQ(r.dados[61], campo.data() + 2);
}

// Hex letters in either case pack as nibbles: "09aF" gives 0x09 0xAF. IntParaBcd writes 17 in 4
// digits as "0017", i.e. 0x00 0x17. LeTamanhoBcd reads 2 bytes for 3 digits and 1 byte for 2
// digits, and gives -1 for a non-decimal nibble such as B; LeTamanhoAscii does the same for a
// blank.
TEST(Conversoes, PackUnpackAndLengths) {
  uint8_t bcd[8] = {};
  AsciiParaBcd(bcd, "09aF", 4);
  EXPECT_EQ(Bytes(bcd, bcd + 2), B({0x09, 0xAF}));
  AsciiParaBcd(bcd, "123", 3);  // odd count: the last low nibble is 0
  EXPECT_EQ(Bytes(bcd, bcd + 2), B({0x12, 0x30}));

  char texto[8];
  std::memset(texto, '#', sizeof texto);
  const uint8_t origem[] = {0x0A, 0xF9, 0x12};
  BcdParaAscii(texto, origem, 3);  // 2 bytes, 4 characters, no terminator
  EXPECT_EQ(std::string(texto, 5), "0AF9#");

  IntParaBcd(bcd, 7, 2);
  EXPECT_EQ(bcd[0], 0x07);
  IntParaBcd(bcd, 17, 4);
  EXPECT_EQ(Bytes(bcd, bcd + 2), B({0x00, 0x17}));

  int consumidos = 0;
  const uint8_t tam2[] = {0x09, 0x99};
  EXPECT_EQ(LeTamanhoBcd(3, tam2, &consumidos), 999);
  EXPECT_EQ(consumidos, 2);
  const uint8_t tam1[] = {0x40};
  EXPECT_EQ(LeTamanhoBcd(2, tam1, &consumidos), 40);
  EXPECT_EQ(consumidos, 1);
  const uint8_t ruim[] = {0x4B};
  EXPECT_EQ(LeTamanhoBcd(2, ruim, &consumidos), -1);
  EXPECT_EQ(LeTamanhoAscii(3, "104"), 104);
  EXPECT_EQ(LeTamanhoAscii(2, "1 "), -1);

  // Characters that are not hex digits pack by their low nibble.
  AsciiParaBcd(bcd, "1+=? ", 5);
  // '1' gives 1, '+' (0x2B) gives B, '=' (0x3D) gives D, '?' (0x3F) gives F, and the blank gives
  // 0, padded with 0.
  EXPECT_EQ(Bytes(bcd, bcd + 3), B({0x1B, 0xDF, 0x00}));

  uint8_t bin[4] = {};
  // The pairs pack to 12 AB 3C 4D, and the byte order is then reversed.
  HexParaBinInvertido("12AB3C4D", bin, 8);
  EXPECT_EQ(Bytes(bin, bin + 4), B({0x4D, 0x3C, 0xAB, 0x12}));
}

// Zero-padded to the width, with no terminator written.
TEST(PreencheNumeroZeros, WritesExactlyTheWidth) {
  struct {
    uint16_t valor;
    uint8_t largura;
    const char* esperado;
  } const casos[] = {
      {7, 3, "007"}, {17, 2, "17"}, {0, 2, "00"}, {999, 3, "999"}, {65535, 5, "65535"},
      {123, 2, "23"},  // more digits than the width: the low-order ones stay
  };
  for (const auto& c : casos) {
    char campo[8];
    std::memset(campo, '#', sizeof campo);
    PreencheNumeroZeros(c.valor, campo, c.largura);
    EXPECT_EQ(std::string(campo, c.largura), c.esperado);
    EXPECT_EQ(campo[c.largura], '#');  // no terminator
  }
}

// Years have two digits. Year 0 and year 4 count as leap and year 3 does not, and 1 January of
// year 0 steps back to 31 December of 99.
TEST(DiaAnterior, StepsBackAcrossMonthsAndYears) {
  struct {
    int dia, mes, ano, diaEsperado, mesEsperado, anoEsperado;
  } const casos[] = {
      {1, 3, 4, 29, 2, 4},   {1, 3, 3, 28, 2, 3},     {1, 3, 0, 29, 2, 0},
      {1, 1, 0, 31, 12, 99}, {1, 1, 24, 31, 12, 23},  {1, 5, 24, 30, 4, 24},
      {15, 6, 24, 14, 6, 24}, {1, 8, 24, 31, 7, 24},  {1, 10, 24, 30, 9, 24},
  };
  for (const auto& c : casos) {
    int dia = c.dia, mes = c.mes, ano = c.ano;
    DiaAnterior(dia, mes, ano);
    EXPECT_EQ(dia, c.diaEsperado) << c.dia << "/" << c.mes << "/" << c.ano;
    EXPECT_EQ(mes, c.mesEsperado) << c.dia << "/" << c.mes << "/" << c.ano;
    EXPECT_EQ(ano, c.anoEsperado) << c.dia << "/" << c.mes << "/" << c.ano;
  }
}

// RetiraBrancos trims only trailing blanks. CentralizaLinha trims the same way, then centres in 38
// characters with the smaller half on the left: "ABC" leaves 35 blanks, 17 left and 18 right.
// Longer text is cut to 38.
TEST(Texto, RetiraBrancosAndCentralizaLinha) {
  struct {
    const char* entrada;
    const char* esperado;
  } const brancos[] = {{"A   ", "A"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}, {"ab", "ab"}};
  for (const auto& c : brancos) {
    char texto[16];
    std::strcpy(texto, c.entrada);
    RetiraBrancos(texto);
    EXPECT_STREQ(texto, c.esperado);
  }

  const std::string longo = "0123456789012345678901234567890123456789";  // 40
  struct {
    std::string entrada;
    std::string esperado;
  } const linhas[] = {
      {"ABC", std::string(17, ' ') + "ABC" + std::string(18, ' ')},
      {"ABC    ", std::string(17, ' ') + "ABC" + std::string(18, ' ')},
      {"AB", std::string(18, ' ') + "AB" + std::string(18, ' ')},
      {"", std::string(38, ' ')},
      {longo.substr(0, 37), longo.substr(0, 37) + " "},
      {longo, longo.substr(0, 38)},
  };
  for (const auto& c : linhas) {
    char saida[kLarguraLinha + 2];
    std::memset(saida, '#', sizeof saida);
    CentralizaLinha(saida, c.entrada.c_str());
    EXPECT_EQ(std::string(saida), c.esperado) << "[" << c.entrada << "]";
    EXPECT_EQ(saida[kLarguraLinha + 1], '#');
  }
}

// Fake clock at 2024-02-29 13:05:09 UTC, read as local time in UTC.
class DataHoraHost : public ::testing::Test {
 protected:
  // Keeps the previous TZ and forces UTC, so local-time conversion equals UTC; the fake clock
  // takes nanoseconds.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    tzAnterior_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    plat::InstallFakeClock(kInstante * 1000000000LL);
  }
  // Restores the previous TZ, or removes it when there was none.
  void TearDown() override {
    plat::RemoveFakeClock();
    if (tzAnterior_) setenv("TZ", tzAnterior_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static constexpr int64_t kInstante = 1709211909;  // 2024-02-29 13:05:09 UTC
  std::optional<std::string> tzAnterior_;
};

// The time mutex is created before any formatter runs. Form 7 writes MMDDhhmmss (10 characters)
// and form 48 writes YYYYMMDDhhmmss (14); neither writes a terminator.
TEST_F(DataHoraHost, FormatsTheFakeClockForTheHost) {
  CriaMutexHora();
  char saida[20];
  std::memset(saida, '#', sizeof saida);
  FormataDataHoraHost(saida, 7);
  EXPECT_EQ(std::string(saida, 11), "0229130509#");
  std::memset(saida, '#', sizeof saida);
  FormataDataHoraHost(saida, 48);
  EXPECT_EQ(std::string(saida, 15), "20240229130509#");

  std::tm tm{};
  // The second argument is an offset in seconds: 13:05:09 plus 11 h is 00:05:09 on 1 March. tm_mon
  // 2 is March, tm_year 124 is 2024 and tm_wday 5 is Friday.
  ObtemDataHora(&tm, 11 * 3600);  // 00:05:09 next day
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_EQ(tm.tm_wday, 5);

  // 365 days after 29 February 2024 is 28 February 2025, since 2025 has no 29 February.
  plat::AdvanceFakeClock(365LL * 86400 * 1000000000LL);
  FormataDataHoraHost(saida, 7);
  EXPECT_EQ(std::string(saida, 10), "0228130509");

  // Two days ahead of 28 February 2025 is 2 March, written with a terminator.
  FormataDataDias(saida, 2);
  EXPECT_STREQ(saida, "20250302");
}

// Each byte is printed as lower-case hex and two blanks; no data still prints an empty line.
TEST(MostraErroConsistencia, PrintsTheTextAndAHexDump) {
  const uint8_t dados[] = {0x01, 0xA0, 0xFF};
  testing::internal::CaptureStdout();
  MostraErroConsistencia("TRN INDEFINIDA", 3, dados);
  MostraErroConsistencia("Overflow Buffer de Impressao", 0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Erro Consistencia: TRN INDEFINIDA\n01  a0  ff  \n"
            "Erro Consistencia: Overflow Buffer de Impressao\n\n");
}

// ---- Whole replies ---------------------------------------------------------------------------

// One field of a reply under construction and where the builder put it.
struct CampoEscrito {
  int bit;
  std::string valor;
  size_t inicio = 0;  // first byte of the field (its length prefix, if any)
  size_t fim = 0;     // one past its last byte
};

// Bytes of the length prefix of each kind as written.
size_t BytesPrefixo(int bit) {
  // Prefix size by length kind: 2 ASCII digits for LLVAR, 3 for LLLVAR, one byte for the
  // single-byte BCD and raw kinds, 2 bytes for two-byte BCD, and none for fixed fields.
  switch (kDefCamposHost[static_cast<size_t>(bit - 1)].tipoTamanho) {
    case kTamLlvar: return 2;
    case kTamLllvar: return 3;
    case kTamBcd1: case kTamBruto11: case kTamBruto14: return 1;
    case kTamBcd2: return 2;
    default: return 0;
  }
}

// A reply with both bitmaps and a field of every length kind and format of the table,
// bits 2 and 34 among them.
struct Resposta0210 {
  Montagem m;
  std::vector<CampoEscrito> campos;
  Bytes bytes;

  // Bit 1 announces the secondary map, so fields start after both maps. Each field's span is
  // recorded for the parse check, and the 16-byte map is built aside and copied in at the end.
  Resposta0210() {
    const std::string bit61("\x00\x01\x00\x02" "ok" "\x00\x09\x00\x00", 10);
    std::string binario64(64, '\0');
    // i * 7 wraps modulo 256, giving 64 distinct-looking bytes for bit 128, whose maximum is 64.
    for (size_t i = 0; i < binario64.size(); ++i) binario64[i] = static_cast<char>(i * 7);
    campos = {
        {2, "4111111111111111"},  {3, "600000"},       {4, "000000001500"},
        {11, "123456"},           {15, "12"},          {28, "C12"},
        {32, "98765"},            {34, "AB12"},        {35, "track=xyz"},
        {36, "abc"},              {39, "00"},          {41, "T1"},
        {42, "1234567890123456"}, {43, "12345678"},    {44, "free text"},
        {45, "xyz"},              {46, std::string(300, 'q')},
        {48, kBit48},             {52, std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8)},
        {53, "sec"},              {61, bit61},         {67, "7"},
        {100, "12345"},           {104, "abc"},        {127, "123456789012"},
        {128, binario64},
    };
    std::memcpy(m.mensagem, kTpduHost, kTamTpdu);
    m.mensagem[kOffByteFixo] = kByteFixoHost;
    AsciiParaBcd(m.mensagem + kOffTipoMsg, "0210", 4);
    uint8_t mapas[2 * kTamBitmap] = {};
    LigaBitHost(mapas, sizeof mapas, 1);
    m.cursor = m.tamanho = kOffCamposSecundario;
    for (CampoEscrito& c : campos) {
      int indice = -1;
      EXPECT_TRUE(ProcuraDefCampo(c.bit, &indice));
      c.inicio = m.cursor;
      EXPECT_EQ(FormataCampoIso(m, c.valor.data(), static_cast<int>(c.valor.size()), indice), 0) << c.bit;
      c.fim = m.cursor;
      EXPECT_GT(c.fim, c.inicio) << c.bit;
      LigaBitHost(mapas, sizeof mapas, c.bit);
    }
    std::memcpy(m.mensagem + kOffBitmap, mapas, sizeof mapas);
    bytes.assign(m.mensagem, m.mensagem + m.tamanho);
  }
};

// On success bitRecusado is 0, the cursor sits at the reply's end, and each data pointer points
// just past its field's prefix.
TEST(AnalisaCamposHost, ReadsEveryFieldKindAsTheBuilderWroteIt) {
  const Resposta0210 msg;
  RespostaHost r;
  int bitRecusado = -1;
  ASSERT_EQ(AnalisaCamposHost(r, msg.bytes.data(), msg.bytes.size(), &bitRecusado), 1) << bitRecusado;
  EXPECT_EQ(bitRecusado, 0);
  EXPECT_EQ(r.cursor, msg.bytes.data() + msg.bytes.size());
  for (const CampoEscrito& c : msg.campos) {
    SCOPED_TRACE("bit " + std::to_string(c.bit));
    const uint8_t* p = r.dados[c.bit - 1];
    ASSERT_NE(p, nullptr);
    const size_t prefixo = BytesPrefixo(c.bit);
    const Bytes esperado(msg.bytes.begin() + static_cast<ptrdiff_t>(c.inicio + prefixo),
                         msg.bytes.begin() + static_cast<ptrdiff_t>(c.fim));
    EXPECT_EQ(Bytes(p, p + r.tamanhos[c.bit - 1]), esperado);
  }
  // Bits 2 and 34 hold their data, not zero bytes.
  EXPECT_EQ(Bytes(r.dados[1], r.dados[1] + r.tamanhos[1]), Txt("4111111111111111"));
  EXPECT_EQ(Bytes(r.dados[33], r.dados[33] + r.tamanhos[33]), Txt("AB12"));
}

// Copies exactly n bytes of a reply into a buffer of its own, so that a read past the
// reply is a read past the allocation.
int Analisa(const Bytes& resposta, size_t n, int* bitRecusado) {
  // An empty copy is passed as nullptr with n 0.
  std::vector<uint8_t> copia(resposta.begin(), resposta.begin() + static_cast<ptrdiff_t>(n));
  RespostaHost r;
  return AnalisaCamposHost(r, copia.empty() ? nullptr : copia.data(), n, bitRecusado);
}

// Cut inside the header or the maps, the reply is refused naming bit 0; cut later, the blamed bit
// is a field bit above 1.
TEST(AnalisaCamposHost, RefusesAReplyCutAtAnyByte) {
  const Resposta0210 msg;
  for (size_t n = 0; n < msg.bytes.size(); ++n) {
    int bitRecusado = -1;
    ASSERT_EQ(Analisa(msg.bytes, n, &bitRecusado), 0) << n;
    if (n < kOffCamposSecundario) ASSERT_EQ(bitRecusado, 0) << n;
    else ASSERT_GT(bitRecusado, 1) << n;
  }
}

// A primary-only reply with the given bits and field bytes.
Bytes Resposta(std::initializer_list<int> bits, const Bytes& campos) {
  // A header of kOffCampos bytes holding the TPDU, the fixed byte and the primary map; the message
  // type is left zero.
  Bytes r(kOffCampos, 0);
  std::memcpy(r.data(), kTpduHost, kTamTpdu);
  r[kOffByteFixo] = kByteFixoHost;
  for (int bit : bits) LigaBitHost(r.data() + kOffBitmap, kTamBitmap, bit);
  return Cat(r, campos);
}

TEST(AnalisaCamposHost, RefusesShortOversizedAndMalformedReplies) {
  Bytes comSecundario = Resposta({1}, Bytes(4, 0));  // 20 bytes, the map needs 24
  // Cases give the return code and the bit blamed; 0 is both the success value and the value for
  // faults in size or maps.
  const struct {
    const char* nome;
    Bytes resposta;
    int resultado;
    int bitRecusado;
  } casos[] = {
      {"empty", Bytes{}, 0, 0},
      {"shorter than the primary map", Bytes(15, 0), 0, 0},
      {"only the primary map", Resposta({}, {}), 1, 0},
      {"secondary map cut", comSecundario, 0, 0},
      {"secondary map and nothing else", Resposta({1}, Bytes(8, 0)), 1, 0},
      {"longer than the reply buffer", Cat(Resposta({}, {}), Bytes(kTamMsgHost, 0)), 0, 0},
      {"999-byte LLLVAR at the end, cut", Resposta({46}, Cat(Txt("999"), Bytes(500, 'x'))), 0, 46},
      {"999-byte LLLVAR at the end, whole", Resposta({46}, Cat(Txt("999"), Bytes(999, 'x'))), 1, 0},
      {"LLLVAR length not decimal", Resposta({46}, Cat(Txt("9:9"), Bytes(999, 'x'))), 0, 46},
      {"bad BCD length", Resposta({39, 62}, Cat(Txt("00"), B({0x0A, 0x00, 'x'}))), 0, 62},
      {"BCD length above 999", Resposta({62}, Cat(B({0x10, 0x00}), Bytes(1000, 'x'))), 0, 62},
      {"field after the end", Resposta({39, 41}, Txt("00")), 0, 41},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    int bitRecusado = -1;
    EXPECT_EQ(Analisa(c.resposta, c.resposta.size(), &bitRecusado), c.resultado);
    EXPECT_EQ(bitRecusado, c.bitRecusado);
  }
}

}  // namespace
