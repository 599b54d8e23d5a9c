// Runs the day-file reader's fuzz target without libFuzzer. Usage:
// rkap_log_replay <seed folder> [mutations] (default 2000).
#include "module/fuzz/sementes.h"
#include "report-tool/fuzz/rkap_log_fuzz.h"

int main(int argc, char** argv) { return fuzz::MainReplay(argc, argv, 2000, 8 * 406 * 4, LLVMFuzzerTestOneInput); }
