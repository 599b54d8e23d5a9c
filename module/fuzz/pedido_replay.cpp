// Runs the request-handler fuzz target without libFuzzer: over the requests of its seed
// folder (one of every kind, for the configured store), then over deterministic mutations
// of them. Usage: pedido_replay SEED_FOLDER [mutations] (default 20000).
#include <cstdint>

#include "module/fuzz/mutacao.h"
#include "module/fuzz/pedido_fuzz.h"
#include "module/fuzz/replay.h"

int main(int argc, char** argv) {
  long n = 0;
  return fuzz::ExecutaReplay(
      argc, argv, 20000, 4000,
      [&](const uint8_t* d, size_t s) {
        LLVMFuzzerTestOneInput(d, s);
        if (++n % 64 == 0) EsvaziaDriverFuzz();
      },
      [](fuzz::Bytes& b, fuzz::Aleatorio& a) {
        if (!fuzz::MutaGenerica(b, a, 2000) && !b.empty()) b[a.Ate(b.size())] = 0;  // a NUL
      });
}
