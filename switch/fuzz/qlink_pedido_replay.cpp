// Runs the router's request-reader fuzz target without libFuzzer. Usage:
// qlink_pedido_replay <seed folder> [mutations] (default 3000).
#include "module/fuzz/sementes.h"
#include "switch/fuzz/qlink_pedido_fuzz.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 3000, 4096, LLVMFuzzerTestOneInput); }
