// Runs the bulk interface's fuzz target without libFuzzer. Usage:
// dados_empresa_replay <seed folder> [mutations] (default 3000).
#include "config-package/fuzz/dados_empresa_fuzz.h"
#include "module/fuzz/sementes.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 3000, 4096, LLVMFuzzerTestOneInput); }
