// Runs the decoder fuzz target without libFuzzer: over built-in seed replies, then over a
// fixed number of deterministic mutations of them. Usage: analisa_replay [mutations]
// (default 200000). Exits 0 when every input was handled; a fault aborts the process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "module/fuzz/analisa_fuzz.h"
#include "module/fuzz/mutacao.h"
#include "module/hostfields.h"

namespace {

using fuzz::Bytes;

struct Campo {
  int bit;
  std::string valor;
};

// A reply laid out by the field encoders: TPDU, 0x9F, type, one or two maps, the fields.
Bytes Monta(const char* tipo, std::initializer_list<Campo> campos, bool secundario) {
  static MontagemHost m;
  std::memset(&m, 0, sizeof m);
  std::memcpy(m.mensagem, kTpduHost, kTamTpdu);
  m.mensagem[kOffByteFixo] = kByteFixoHost;
  AsciiParaBcd(m.mensagem + kOffTipoMsg, tipo, 4);
  uint8_t mapas[2 * kTamBitmap] = {};
  if (secundario) LigaBitHost(mapas, sizeof mapas, 1);
  m.cursor = m.tamanho = static_cast<uint16_t>(secundario ? kOffCamposSecundario : kOffCampos);
  for (const Campo& c : campos) {
    int indice = -1;
    if (!ProcuraDefCampo(c.bit, &indice)) continue;
    if (FormataCampoIso(m, c.valor.data(), static_cast<int>(c.valor.size()), indice) == 0) {
      LigaBitHost(mapas, sizeof mapas, c.bit);
    }
  }
  std::memcpy(m.mensagem + kOffBitmap, mapas, secundario ? 2 * kTamBitmap : kTamBitmap);
  return Bytes(m.mensagem, m.mensagem + m.tamanho);
}

std::vector<Bytes> Sementes() {
  const std::string bit48("\x00\x03\x00\x07" "2024022" "\x00\x05\x00\x02" "ok", 15);
  std::vector<Bytes> s;
  s.push_back(Monta("0210",
                    {{3, "600000"}, {4, "000000001500"}, {7, "0229130509"}, {11, "123456"},
                     {12, "130509"}, {13, "0229"}, {39, "00"}, {41, "TERM0001"},
                     {42, "1234567890123456"}, {48, bit48}, {49, "0986"}, {62, bit48}},
                    false));
  s.push_back(Monta("0210",
                    {{2, "4111111111111111"}, {3, "600000"}, {32, "12345"}, {34, "AB12"},
                     {35, "track"}, {36, "abc"}, {45, "xyz"}, {46, std::string(999, 'q')},
                     {53, "sec"}, {61, bit48}, {100, "123"}, {104, "abc"},
                     {127, "123456789012"}, {128, std::string(64, '\x5A')}},
                    true));
  s.push_back(Monta("0430", {{11, "000001"}, {39, "05"}, {41, "T"}}, false));
  s.push_back(Monta("0210", {}, true));
  s.push_back(Bytes(15, 0));
  s.push_back(Bytes{});
  return s;
}

void Muta(Bytes& b, fuzz::Aleatorio& a) {
  if (fuzz::MutaGenerica(b, a, 2 * kTamMsgHost)) return;
  // A bitmap byte.
  if (b.size() > kOffBitmap) {
    const size_t mapa = std::min<size_t>(2 * kTamBitmap, b.size() - kOffBitmap);
    b[kOffBitmap + a.Ate(mapa)] = static_cast<uint8_t>(a.Proximo());
  }
}

}  // namespace

int main(int argc, char** argv) {
  long mutacoes = 200000;
  if (argc > 1) mutacoes = std::strtol(argv[1], nullptr, 10);
  const std::vector<Bytes> sementes = Sementes();
  fuzz::Repete(sementes, mutacoes, 4 * kTamMsgHost, LLVMFuzzerTestOneInput, Muta);
  std::printf("analisa_replay: %zu seeds, %ld mutations\n", sementes.size(), mutacoes);
  return 0;
}
