// Runs kvmem's fuzz target without libFuzzer. Usage: kvmem_replay <seed folder> [mutations]
// (default 3000).
#include "config-package/fuzz/kvmem_fuzz.h"
#include "module/fuzz/sementes.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 3000, 8192, LLVMFuzzerTestOneInput); }
