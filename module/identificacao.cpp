// The identification block: fixed data inside the module whose banner, version word and
// trailer tell an intact build from a changed one.
#include <cstring>

#include "module/kap.h"

namespace {

// The banner and trailer texts of the identification block, 32 bytes each, and their
// reference copies.
constexpr char kBannerId[33] = "zorkap KAP module - Zorev switch";
constexpr char kTrailerId[33] = "KAP/208 identification block end";
static_assert(sizeof kBannerId == 33 && sizeof kTrailerId == 33);

constexpr auto MontaBlocoIdentificacao() {
  struct Bloco {
    uint8_t b[kTamanhoBlocoIdentificacao];
  } bloco{};
  for (size_t i = 0; i < 32; ++i) bloco.b[i] = static_cast<uint8_t>(kBannerId[i]);
  bloco.b[32] = 0x00;  // 0x0100, little-endian
  bloco.b[33] = 0x01;
  const char build[] = "QM00RTV.02";
  for (size_t i = 0; i < 10; ++i) bloco.b[98 + i] = static_cast<uint8_t>(build[i]);
  const char zorev[] = "Zorev";
  for (size_t i = 0; i < 5; ++i) bloco.b[118 + i] = static_cast<uint8_t>(zorev[i]);
  for (size_t i = 0; i < 32; ++i) bloco.b[320 + i] = static_cast<uint8_t>(kTrailerId[i]);
  return bloco;
}
constexpr auto kBloco = MontaBlocoIdentificacao();

}  // namespace

const uint8_t* BlocoIdentificacao() { return kBloco.b; }

int VerificaBlocoIdentificacao(const uint8_t* bloco) {
  return std::memcmp(bloco, kBannerId, 32) == 0 && bloco[32] == 0x00 && bloco[33] == 0x01 &&
         std::memcmp(bloco + 320, kTrailerId, 32) == 0;
}
