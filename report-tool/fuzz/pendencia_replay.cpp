// Runs RKAP's pending-settlement fuzz target without libFuzzer. Usage:
// pendencia_replay <seed folder> [mutations] (default 3000).
#include "module/fuzz/sementes.h"
#include "report-tool/fuzz/pendencia_fuzz.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 3000, 4096, LLVMFuzzerTestOneInput); }
