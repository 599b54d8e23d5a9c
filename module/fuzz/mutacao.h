// Deterministic mutations shared by the replay drivers of the fuzz targets: the same inputs
// on every run, so a failure found in CI is found again at a developer's desk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// xorshift64*.
struct Aleatorio {
  uint64_t estado = 0x9E3779B97F4A7C15ull;
  uint64_t Proximo() {
    estado ^= estado >> 12;
    estado ^= estado << 25;
    estado ^= estado >> 27;
    return estado * 0x2545F4914F6CDD1Dull;
  }
  size_t Ate(size_t n) { return n ? static_cast<size_t>(Proximo() % n) : 0; }
};

// Hostile values for lengths, separators and bitmaps.
constexpr uint8_t kInteressantes[] = {0x00, 0x01, 0x09, 0x0A, 0x10, 0x39, 0x80, 0x99, 0x9A, 0xFF, '9', '0', ';', ':'};

// One mutation: cut, grow (now and then by up to grandeCrescimento bytes), flip a bit, set a
// byte, put a hostile value, or write an ASCII length "999". Returns false when it chose
// none of these (the caller may then apply a mutation of its own).
inline bool MutaGenerica(Bytes& b, Aleatorio& a, size_t grandeCrescimento) {
  switch (a.Ate(7)) {
    case 0:
      b.resize(a.Ate(b.size() + 1));
      return true;
    case 1:
      b.resize(b.size() + 1 + a.Ate(a.Ate(8) == 0 ? grandeCrescimento : 64), static_cast<uint8_t>(a.Proximo()));
      return true;
    case 2:
      if (!b.empty()) b[a.Ate(b.size())] ^= static_cast<uint8_t>(1u << a.Ate(8));
      return true;
    case 3:
      if (!b.empty()) b[a.Ate(b.size())] = static_cast<uint8_t>(a.Proximo());
      return true;
    case 4:
      if (!b.empty()) b[a.Ate(b.size())] = kInteressantes[a.Ate(sizeof kInteressantes)];
      return true;
    case 5:
      if (b.size() >= 3) std::memcpy(&b[a.Ate(b.size() - 2)], "999", 3);
      return true;
    default:
      return false;
  }
}

// Runs the target over the seeds, then over `mutacoes` inputs, each 1 to 4 mutations away
// from the last one (back to a seed every 16 inputs or when it grew past limite bytes).
template <typename Alvo, typename Muta>
void Repete(const std::vector<Bytes>& sementes, long mutacoes, size_t limite, Alvo alvo, Muta muta) {
  for (const Bytes& s : sementes) alvo(s.data(), s.size());
  Aleatorio a;
  Bytes b;
  for (long i = 0; i < mutacoes; ++i) {
    if (i % 16 == 0 || b.size() > limite) b = sementes[a.Ate(sementes.size())];
    const size_t passos = 1 + a.Ate(4);
    for (size_t p = 0; p < passos; ++p) muta(b, a);
    alvo(b.data(), b.size());
  }
}

}  // namespace fuzz
