// The replay executable of a fuzz target whose seeds are files (see replay.h): the target's
// harness linked without libFuzzer, run over its seed folder and deterministic mutations.
// Usage: <target>_replay SEED_FOLDER [mutations] (default 2000).
#include <cstddef>
#include <cstdint>

#include "module/fuzz/mutacao.h"
#include "module/fuzz/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  return fuzz::ExecutaReplay(argc, argv, 2000, 16384, LLVMFuzzerTestOneInput, [](fuzz::Bytes& b, fuzz::Aleatorio& a) {
    // Otherwise a NUL: it ends texts and names early.
    if (!fuzz::MutaGenerica(b, a, 2048) && !b.empty()) b[a.Ate(b.size())] = 0;
  });
}
