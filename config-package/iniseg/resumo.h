// The digest that ties the kvmem image in ksKAP to the library it was made from: computed
// when the image is generated and checked before the image is written out, so a damaged
// image is never handed to the dynamic loader (which may crash on a truncated library).
#pragma once
#include <cstddef>
#include <cstdint>

namespace IniSeg {

// FNV-1a, 64 bits.
inline uint64_t ResumoImagem(const uint8_t* dados, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= dados[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace IniSeg
