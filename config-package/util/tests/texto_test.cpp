// Text, numbers, key filters, check digits, user rights and the scramblers of unit Lib.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"

namespace {

// One input with its expected text, for the table tests below.
struct Par {
  const char* entrada;
  const char* esperado;
};

TEST(Dinheiro, DollarAndEditaValor) {
  // Dollar reads the digits as cents: the last two go after the comma and leading zeros drop, so
  // "0012345" gives "123,45" and "" gives "0,00".
  const Par dollar[] = {{"12345", "123,45"}, {"5", "0,05"},  {"05", "0,05"},     {"", "0,00"},
                        {"000", "0,00"},     {"100", "1,00"}, {"0012345", "123,45"}, {"1234", "12,34"}};
  for (const auto& c : dollar) EXPECT_EQ(Lib::Dollar(c.entrada), c.esperado) << c.entrada;
  // EditaValor also puts a dot every three digits, so "12345678901" gives "123.456.789,01"; text
  // that is already formatted comes back as it is, and "" stays "".
  const Par edita[] = {{"1234567", "12.345,67"}, {"5", "0,05"},       {"12", "0,12"},
                       {"123", "1,23"},          {"0001234", "12,34"}, {"1.234,56", "1.234,56"},
                       {"", ""},                 {"123456", "1.234,56"}, {"12345678901", "123.456.789,01"}};
  for (const auto& c : edita) EXPECT_EQ(Lib::EditaValor(c.entrada), c.esperado) << c.entrada;
}

TEST(Texto, PaddingAndNumbers) {
  EXPECT_EQ(Lib::LPad("ab", 5), "   ab");
  EXPECT_EQ(Lib::RPad("ab", 5), "   ab");
  EXPECT_EQ(Lib::LPad("abcdef", 3), "abcdef");
  EXPECT_EQ(Lib::Replicate('x', 3), "xxx");
  EXPECT_EQ(Lib::Space(-2), "");
  EXPECT_EQ(Lib::StrZero(42, 5), "00042");
  // CompletaZero pads on the left with zeros to 15 digits and leaves longer text as it is.
  EXPECT_EQ(Lib::CompletaZero("123"), "000000000000123");
  EXPECT_EQ(Lib::CompletaZero("1234567890123456"), "1234567890123456");

  const struct {
    const char* texto;
    int valor;
  } inteiros[] = {{"123", 123}, {"-45", -45}, {" 7", 7}, {"12a", 0}, {"", 0}, {"-", 0},
                  {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999999999999", 0}};
  for (const auto& c : inteiros) EXPECT_EQ(Lib::StrToIntZero(c.texto), c.valor) << c.texto;

  EXPECT_TRUE(Lib::IsNumeric(""));
  EXPECT_TRUE(Lib::IsNumeric("0123"));
  EXPECT_FALSE(Lib::IsNumeric("12 3"));
  EXPECT_EQ(Lib::HexToInt("1aF"), 0x1AF);
  // Each character still shifts the value by one hex place, so "1G" gives 0x10.
  EXPECT_EQ(Lib::HexToInt("1G"), 0x10);  // an unknown character adds 0
  EXPECT_EQ(Lib::ConvBin2Hex(0x0A), "0A");
  EXPECT_EQ(Lib::ConvBin2Hex(0xFF), "FF");
}

TEST(Texto, PiecesOfTextAndBuffers) {
  EXPECT_EQ(Lib::LeftString("abcdef", 2), "ab");
  EXPECT_EQ(Lib::RightString("abcdef", 2), "ef");
  EXPECT_EQ(Lib::RightString("ab", 5), "ab");
  // Positions count from 1: start 3 of "abcdef" is 'c'; start 0 acts like 1, and a start past the
  // end gives "".
  EXPECT_EQ(Lib::MidString("abcdef", 3, 2), "cd");
  EXPECT_EQ(Lib::MidString("abcdef", 9, 2), "");
  EXPECT_EQ(Lib::MidString("abcdef", 0, 2), "ab");

  const char buf[] = {'a', 'b', ';', 'c', '\0', 'd'};
  // CopyStrFixo copies exactly n bytes; CopyStrChar stops at the separator, at a NUL, or after max
  // bytes, whichever comes first.
  EXPECT_EQ(Lib::CopyStrFixo(buf, 3), "ab;");
  EXPECT_EQ(Lib::CopyStrChar(buf, ';', 10), "ab");
  EXPECT_EQ(Lib::CopyStrChar(buf, 'x', 10), "ab;c");  // stops at the NUL
  EXPECT_EQ(Lib::CopyStrChar(buf, 'x', 1), "a");
  EXPECT_EQ(Lib::VerificaStr(std::string("ab\0cd", 5)), "ab");

  std::string s(10, 'x');
  // The length argument is a buffer size with room for the terminator, so 10 yields at most 9
  // characters.
  EXPECT_STREQ(Lib::StringAsPChar(s, 10), "xxxxxxxxx");
  std::string curto = "abc";
  EXPECT_STREQ(Lib::StringAsPChar(curto, 10), "abc");

  EXPECT_TRUE(Lib::IsTextPChar("ab12", 4));
  EXPECT_FALSE(Lib::IsTextPChar("ab-2", 4));
  // Only the first n characters are checked, so the '-' at position 3 is outside n = 2.
  EXPECT_TRUE(Lib::IsTextPChar("ab-2", 2));

  // Spaces, '.', '/', '-', '\', ':' and ',' are dropped, as both examples show.
  EXPECT_EQ(Lib::RemoveFormato(" 12.345.678/0001-90 "), "12345678000190");
  EXPECT_EQ(Lib::RemoveFormato("C:\\x:y,z"), "Cxyz");
}

TEST(Texto, CopyPrefixo) {
  const struct {
    const char* texto;
    const char* prefixo;
    int max;
    const char* esperado;
  } casos[] = {
      {"NSU:123;VAL:456;", "VAL:", 10, "456"},
      {"NSU:123;VAL:456", "VAL:", 2, "45"},
      {"NSU:123;VAL:456", "VAL:", 10, "456"},  // the last one has no ';'
      {"NSU:123", "VAL:", 5, ""},
      {"VAL:;NSU:1", "VAL:", 5, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::CopyPrefixo(c.texto, c.prefixo, c.max), c.esperado) << c.texto;
}

TEST(Texto, ParsePVTakesOneFieldAtATime) {
  char buf[64];
  std::strcpy(buf, "  abc ;def;ghi");
  // Returns the first field trimmed and moves the text after its ';' to the front of buf, so
  // repeated calls walk the fields.
  EXPECT_EQ(Lib::ParsePV(buf), "abc");
  EXPECT_STREQ(buf, "def;ghi");
  EXPECT_EQ(Lib::ParsePV(buf), "def");
  EXPECT_EQ(Lib::ParsePV(buf), "ghi");
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Lib::ParsePV(buf), "");
  // A leading ';' gives an empty field and still consumes the separator.
  std::strcpy(buf, ";x");
  EXPECT_EQ(Lib::ParsePV(buf), "");
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(Lib::ParsePV(nullptr), "");
}

TEST(Texto, RemoveAcento) {
  // Both encodings of the same accented letters must give the same plain letters.
  const Par casos[] = {
      {"A\xC3\xA7\xC3\xA3o", "Acao"},  // UTF-8
      {"A\xE7\xE3o", "Acao"},          // one byte each, as in a file written on Windows
      {"\xC3\x80\xC3\x82\xC3\x8A\xC3\x94\xC3\x9B\xC3\x83\xC3\x95\xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x9A\xC3\x87\xC3\x9C",
       "AAEOUAOAEIOUCU"},
      {"\xC3\xA0\xC3\xA2\xC3\xAA\xC3\xB4\xC3\xBB\xC3\xA3\xC3\xB5\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xBA\xC3\xA7\xC3\xBC",
       "aaeouaoaeioucu"},
      {"Espa\xC3\xB1" "a", "Espa\xC3\xB1" "a"},  // a letter outside the list stays as it is
      {"S\xC3\xA3o Paulo", "Sao Paulo"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::RemoveAcento(c.entrada), c.esperado) << c.entrada;
}

TEST(Texto, Like) {
  const struct {
    const char* texto;
    const char* mascara;
    bool casa;
  } casos[] = {
      {"ABC", "a*", true},  {"ABC", "AB", false},  {"AB", "AB??", true},  {"AB", "AB?x", false},
      {"abc", "A?C", true}, {"abc", "A?D", false}, {"", "*", true},       {"", "", true},
      {"ABC", "*", true},   {"AB", "AB*", true},   {"x", "", false},      {"ABC", "ABD", false},
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::Like(c.texto, c.mascara), c.casa) << c.texto << " / " << c.mascara;
}

TEST(Texto, IIFMinMax) {
  // The second Variante is chosen when the condition is true, the third otherwise.
  EXPECT_EQ(Lib::IIF(true, Lib::Variante{std::string("a")}, Lib::Variante{2LL}), Lib::Variante{std::string("a")});
  EXPECT_EQ(Lib::IIF(false, Lib::Variante{std::string("a")}, Lib::Variante{2LL}), Lib::Variante{2LL});
  EXPECT_EQ(Lib::Min(3, -1), -1);
  EXPECT_EQ(Lib::Max(3, -1), 3);
}

TEST(Texto, IPvalido) {
  const struct {
    const char* ip;
    bool valido;
  } casos[] = {
      {"192.168.0.1", true}, {"255.255.255.255", true}, {"1.0.0.0", true},   {"10.0.0.255", true},
      {"256.1.1.1", false},  {"0.1.2.3", false},        {"1.02.3.4", false}, {"1.2.3.00", false},
      {"1.2.3", false},      {"1.2.3.4.5", false},      {"1..3.4", false},   {"1.2.3.1234", false},
      {"a.b.c.d", false},    {"1.2.3.-4", false},       {"", false},         {"1.2.3.4 ", false},
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::IPvalido(c.ip), c.valido) << c.ip;
}

TEST(CNPJ, CheckDigitsAndFormat) {
  const struct {
    const char* digitos;
    int n;
    int digito;
  } digitos[] = {
      {"112223330001", 12, 8}, {"1122233300018", 13, 1}, {"000000000031", 12, 0},  // sum 11
      {"000000000006", 12, 0},                                                    // remainder 1
      {"000000000060", 12, 4},
  };
  for (const auto& c : digitos) EXPECT_EQ(Lib::CalculaDigitoCNPJ(c.digitos, c.n), c.digito) << c.digitos;

  const struct {
    const char* cnpj;
    bool valido;
  } cnpjs[] = {{"11222333000181", true}, {"00000000000191", true}, {"11444777000161", true},
               {"11222333000182", false}, {"11222333000171", false}, {"1122233300018a", false},
               {"", false},               {"12", false}};
  for (const auto& c : cnpjs) EXPECT_EQ(Lib::VerificaCNPJ(c.cnpj), c.valido) << c.cnpj;

  EXPECT_EQ(Lib::FormataCNPJ("11222333000181"), "11.222.333/0001-81");
  // Short text is zero-filled on the left to 14 digits before formatting: "191" becomes
  // "00000000000191".
  EXPECT_EQ(Lib::FormataCNPJ("191"), "00.000.000/0001-91");
}

TEST(Bins, VerificaRangeBins) {
  const struct {
    const char* faixa;
    bool valida;
  } casos[] = {
      {"123456", true},                  // low 123456000, high nine 9s
      {"12345", false},                  // low too short
      {"200000-100000", false},          // high below low
      {"123456-123456", true},           // high 123456999
      {"12345?", true},                  // '?' in the low part is 0
      {"123456-1234??", true},           // '?' in the high part is 9
      {"123456789-123456788", false},
      {"000000-0000000000", false},      // high 0
      {"123456-", true},                 // empty high part: nine 9s
      {"abcdef", true},                  // bad digits count as 0, never an error
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::VerificaRangeBins(c.faixa), c.valida) << c.faixa;
}

TEST(Zonado, ConvZonado2BinarioReversesTheBytes) {
  const struct {
    const char* texto;
    int tamanho;
    std::array<uint8_t, 4> esperado;  // Saida starts as 0xEE everywhere
  } casos[] = {
      {"1234", 4, {0x34, 0x12, 0xEE, 0xEE}},
      {"ABCD", 4, {0xCD, 0xAB, 0xEE, 0xEE}},
      {"abcd", 4, {0x34, 0x12, 0xEE, 0xEE}},  // other characters by their low 4 bits
      {"12", 4, {0x00, 0x12, 0xEE, 0xEE}},    // missing digits are 0
      {"123", 3, {0x12, 0xEE, 0xEE, 0xEE}},   // an odd last digit makes no byte
      {"1122334455", 10, {0x55, 0x44, 0x33, 0x22}},  // the first pair's byte has no room
  };
  for (const auto& c : casos) {
    std::array<uint8_t, 4> saida;
    saida.fill(0xEE);
    Lib::ConvZonado2Binario(c.texto, c.tamanho, saida.data(), saida.size());
    EXPECT_EQ(saida, c.esperado) << c.texto;
  }
}

// ---- Key filters ---------------------------------------------------------------------------

TEST(Teclas, EachFilterOverTheSameKeys) {
  // Letters, a digit, a space, the control keys 8, 9, 10, 13 and 27, Ctrl+A (1), '-' and the byte
  // 0xE7.
  const char teclas[] = {'a', 'Z', 'f', 'G', '5', ' ', 8, 9, 10, 13, 27, 1, '-', static_cast<char>(0xE7)};
  using Filtro = void (*)(char&);
  const struct {
    const char* nome;
    Filtro filtro;
    const char* passam;  // the keys of `teclas` that pass, control keys written as \b \t \n \r \x1b
  } filtros[] = {
      {"SomenteNumeros", Lib::SomenteNumeros, "5\b\t\n\r\x1b"},
      {"SomenteNumerosEx", [](char& k) { Lib::SomenteNumerosEx(k, "-\xE7"); }, "5\b\t\n\r\x1b-"},
      {"SomenteLetras", Lib::SomenteLetras, "aZfG \b\t\n\r\x1b"},
      {"SomenteAZ09", Lib::SomenteAZ09, "aZfG5 \b\t\n\r\x1b"},
      {"SomenteLetrasNumeros", Lib::SomenteLetrasNumeros, "aZfG5\b\t\n\r\x1b"},
      {"SomenteLetrasNumerosEspaco", Lib::SomenteLetrasNumerosEspaco, "aZfG5 \b\t\n\r\x1b"},
      {"SomenteHexadecimalEx", [](char& k) { Lib::SomenteHexadecimalEx(k, "-"); }, "af5\b\t\n\r\x1b-"},
  };
  for (const auto& f : filtros) {
    for (char t : teclas) {
      char k = t;
      // A filter blanks a refused key to '\0' and leaves a key that passes untouched.
      f.filtro(k);
      const bool passa = std::strchr(f.passam, t) != nullptr;
      // Control keys 8, 9, 10, 13 and 27 pass every filter, and key 1 passes none; no key here is
      // '\0', so strchr never matches the string's terminator.
      EXPECT_EQ(k, passa ? t : '\0') << f.nome << " key " << static_cast<int>(static_cast<unsigned char>(t));
    }
  }
}

TEST(Privilegios, VerPrivilegio) {
  const struct {
    int opcao;
    int nivel;
    bool permite;
  } casos[] = {
      {0, 2, true},  {1, 2, false}, {4, 2, false}, {1, 4, false}, {4, 4, true},
      {0, 4, true},  {1, 1, true},  {4, 1, true},  {4, 3, true},  {2, 4, true},
  };
  for (const auto& c : casos) EXPECT_EQ(Lib::VerPrivilegio(c.opcao, c.nivel), c.permite) << c.opcao << "/" << c.nivel;
}

// ---- Scramblers ----------------------------------------------------------------------------

TEST(Embaralhadores, EncriptaDesencripta) {
  // Each byte becomes two upper-case hex digits, so 3 bytes give 6 characters and "" gives "".
  const Par casos[] = {{"abc", "A001A3"}, {"", ""}};
  for (const auto& c : casos) {
    std::string saida;
    Lib::Encripta(c.entrada, saida);
    EXPECT_EQ(saida, c.esperado);
    std::string volta;
    Lib::Desencripta(saida, volta);
    EXPECT_EQ(volta, c.entrada);
  }
  std::string volta;
  Lib::Desencripta("a001a3", volta);  // lower-case hex reads the same
  EXPECT_EQ(volta, "abc");

  std::string todos;
  for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
  std::string cifrado;
  Lib::Encripta(todos, cifrado);
  // Every byte value round-trips, at two characters per byte.
  ASSERT_EQ(cifrado.size(), 512u);
  Lib::Desencripta(cifrado, volta);
  EXPECT_EQ(volta, todos);
}

TEST(Embaralhadores, CodificaZorevLeavesTheFirstByte) {
  const struct {
    std::vector<uint8_t> entrada;
    int n;
    std::vector<uint8_t> esperado;
  } casos[] = {
      {{0x99, 'A', 'B', 'C'}, 3, {0x99, 0x9D, 0x3D, 0xA2}},
      {{0x99, 'A', 'B', 'C'}, 1, {0x99, 0x9D, 'B', 'C'}},
      {{0x00, 0xE2}, 1, {0x00, 0x00}},  // the sum wraps at 256
      {{0x7F}, 0, {0x7F}},
  };
  for (const auto& c : casos) {
    std::vector<uint8_t> buf = c.entrada;
    Lib::CodificaZorev(buf.data(), c.n);
    EXPECT_EQ(buf, c.esperado);
  }
}

}  // namespace

namespace {

// The captions of one window's buttons: every one gets a key no other holds.
TEST(Botoes, MnemonicsUniqueInTheWindowAndTheCancelarButton) {
  const struct {
    std::vector<std::string> legendas;
    std::vector<std::string> esperadas;
    int cancelar;
  } casos[] = {
      {{"Atual", "Todas", "Cancelar"}, {"&Atual", "&Todas", "&Cancelar"}, 3},
      {{"Continuar", "Cancelar"}, {"&Continuar", "C&ancelar"}, 2},
      {{"Sim", "&Cancelar", "Salvar"}, {"&Sim", "&Cancelar", "S&alvar"}, 2},  // an own key is kept
      {{"a&&b", "A b"}, {"&a&&b", "A &b"}, 0},                              // "&&" is a literal '&'
      {{"1", "2", "3"}, {"&1", "&2", "&3"}, 0},
      {{"Ok", "ok", "..."}, {"&Ok", "o&k", "..."}, 0},  // no free letter: left as it is
      {{"CANCELAR"}, {"&CANCELAR"}, 1},
      {{}, {}, 0},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(kskap_util::ComMnemonicos(c.legendas), c.esperadas) << ::testing::PrintToString(c.legendas);
    EXPECT_EQ(kskap_util::NumeroCancelar(c.legendas), c.cancelar) << ::testing::PrintToString(c.legendas);
  }
}

}  // namespace
