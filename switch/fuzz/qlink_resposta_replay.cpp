// Runs the client library's answer-reader fuzz target without libFuzzer. Usage:
// qlink_resposta_replay <seed folder> [mutations] (default 3000).
#include "module/fuzz/sementes.h"
#include "switch/fuzz/qlink_resposta_fuzz.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 3000, 4096, LLVMFuzzerTestOneInput); }
