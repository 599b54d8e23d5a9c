// Runs the decoder fuzz target without libFuzzer: over the seed replies of its folder, then
// over deterministic mutations of them that also rewrite bitmap bytes. Usage: analisa_replay
// SEED_FOLDER [mutations] (default 200000). A fault aborts the process.
#include <algorithm>
#include <cstdint>

#include "module/fuzz/analisa_fuzz.h"
#include "module/fuzz/mutacao.h"
#include "module/fuzz/replay.h"
#include "module/hostfields.h"

int main(int argc, char** argv) {
  return fuzz::ExecutaReplay(argc, argv, 200000, 4 * kTamMsgHost, LLVMFuzzerTestOneInput,
                             [](fuzz::Bytes& b, fuzz::Aleatorio& a) {
                               if (fuzz::MutaGenerica(b, a, 2 * kTamMsgHost)) return;
                               // A bitmap byte.
                               if (b.size() > kOffBitmap) {
                                 const size_t mapa = std::min<size_t>(2 * kTamBitmap, b.size() - kOffBitmap);
                                 b[kOffBitmap + a.Ate(mapa)] = static_cast<uint8_t>(a.Proximo());
                               }
                             });
}
