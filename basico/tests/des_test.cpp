/*
 * Checks ExecutaDes, a DES block cipher on 8-byte blocks, against published known answers in both
 * directions, against itself on seeded random keys and blocks (with input and output sharing one
 * area), and for its disregard of key parity bits. Keys and blocks are written as 16-digit hex
 * texts and turned into byte arrays by Hex. ConfereDigitoChave is then checked: from a
 * 16-character text it computes two characters, writes them over the caller's two, and returns 1
 * only when they were already equal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "basico/crypto.h"

namespace {

using Bloco = std::array<uint8_t, 8>;

// Reads exactly 16 hex digits, two per byte, most significant byte first; a shorter text is not
// handled.
Bloco Hex(const char* hex) {
  Bloco b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  return b;
}

struct VetorDes {
  const char* chave;
  const char* claro;
  const char* cifrado;
};

// Published known answers: the classic worked example and entries of the validation sets
// (variable plaintext, variable key, permutation and S-box tests).
constexpr VetorDes kVetores[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
};

TEST(ExecutaDes, KnownAnswersBothWays) {
  for (const VetorDes& v : kVetores) {
    SCOPED_TRACE(v.chave);
    // Mode 0 enciphers and mode 1 deciphers; each vector is checked both ways with the same key.
    Bloco chave = Hex(v.chave), claro = Hex(v.claro), cifrado = Hex(v.cifrado), saida{};
    ExecutaDes(0, claro.data(), chave.data(), saida.data());
    EXPECT_EQ(saida, cifrado);
    ExecutaDes(1, cifrado.data(), chave.data(), saida.data());
    EXPECT_EQ(saida, claro);
    // Any mode other than 0 deciphers.
    ExecutaDes(-7, cifrado.data(), chave.data(), saida.data());
    EXPECT_EQ(saida, claro);
  }
}

TEST(ExecutaDes, InPlaceRoundTripOverRandomBlocks) {
  // A fixed seed makes the 200 random keys and blocks the same on every run.
  std::mt19937 gerador(12345);
  for (int n = 0; n < 200; ++n) {
    Bloco chave{}, claro{};
    for (auto& b : chave) b = static_cast<uint8_t>(gerador());
    for (auto& b : claro) b = static_cast<uint8_t>(gerador());
    Bloco fora{}, area = claro;
    ExecutaDes(0, claro.data(), chave.data(), fora.data());
    ExecutaDes(0, area.data(), chave.data(), area.data());  // block and out the same area
    ASSERT_EQ(area, fora);
    ExecutaDes(1, area.data(), chave.data(), area.data());
    ASSERT_EQ(area, claro);
  }
}

TEST(ExecutaDes, ParityBitsOfTheKeyAreIgnored) {
  Bloco chave = Hex("133457799BBCDFF1"), claro = Hex("0123456789ABCDEF"), saida{};
  // The low bit of each key byte is a DES parity bit, so flipping all eight must leave the classic
  // example's answer unchanged.
  for (auto& b : chave) b ^= 0x01;
  ExecutaDes(0, claro.data(), chave.data(), saida.data());
  EXPECT_EQ(saida, Hex("85E813540F0AB405"));
  // A non-parity bit does change the result.
  chave[0] ^= 0x02;
  ExecutaDes(0, claro.data(), chave.data(), saida.data());
  EXPECT_NE(saida, Hex("85E813540F0AB405"));
}

TEST(ConfereDigitoChave, ComputesStoresAndCompares) {
  struct Caso {
    const char* texto;
    const char* digito;
  };
  const Caso casos[] = {
      {"0000000000000000", "aa"},
      {"FFFFFFFFFFFFFFFF", "ia"},
      {"6666666666666666", "ia"},  // 'A'..'F' and '1'..'6' share their low four bits
      {"1111111111111111", "ea"},
      {"AAAAAAAAAAAAAAAA", "ea"},
      {"0000000000000001", "ab"},
      {"1000000000000000", "dh"},  // 7^15 mod 256 = 0x37
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    // The '#' after the two characters shows that nothing past them is written.
    char guardado[3] = {c.digito[0], c.digito[1], '#'};
    EXPECT_EQ(ConfereDigitoChave(c.texto, guardado), 1);
    EXPECT_EQ(std::string(guardado, 2), c.digito);
    EXPECT_EQ(guardado[2], '#');  // no NUL written

    // 'z' matches no first character in the table, so the call returns 0 yet still overwrites both
    // characters.
    char errado[2] = {'z', c.digito[1]};
    EXPECT_EQ(ConfereDigitoChave(c.texto, errado), 0);
    EXPECT_EQ(std::string(errado, 2), c.digito);  // the computed value all the same
  }
}

}  // namespace
