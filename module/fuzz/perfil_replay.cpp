// Runs the profile functions' fuzz target without libFuzzer. Usage: perfil_replay <seed folder>
// [mutations] (default 2000).
#include <cstddef>
#include <cstdint>

#include "module/fuzz/sementes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 2000, 8192, LLVMFuzzerTestOneInput); }
