// Test helper: defines the module's log and appends records, printing "NSU <nsu> <n>" after
// each append that reported success.
//   anexa_log <tag> <count> [<pause-ms> [<go-file>]]
// With a go-file it waits after "PRONTO" until that file exists (at most a minute), so
// several helpers start appending together.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basico/files.h"
#include "basico/threads.h"
#include "txlog/log.h"
#include "txlog/registro.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: anexa_log <tag> <count> [<pause-ms>]\n");
    return 2;
  }
  const char* tag = argv[1];
  const int count = std::atoi(argv[2]);
  const int pausa = argc > 3 ? std::atoi(argv[3]) : 0;
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0) != 0) {
    std::printf("definicao falhou\n");
    return 1;
  }
  std::printf("PRONTO\n");
  std::fflush(stdout);
  if (argc > 4) {
    for (int espera = 0; !KS_FileExists(argv[4]) && espera < 6000; ++espera) KS_Sleep(10);
  }
  for (int i = 0; i < count; ++i) {
    RegistroLog r{};
    std::snprintf(r.identPdv, sizeof r.identPdv, "%.8s", tag);
    std::memcpy(r.rotaResposta, "001", 3);
    r.estado = kEstadoAguardaHost;
    std::snprintf(r.valor, sizeof r.valor, "%d", i);
    const int rc = GravaLog("00000001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, 0);
    if (rc != 0) {
      std::printf("ERRO %d\n", rc);
      return 1;
    }
    std::printf("NSU %s %d\n", r.nsu, i);
    std::fflush(stdout);
    if (pausa > 0) KS_Sleep(static_cast<uint32_t>(pausa));
  }
  EncerraLog();
  return 0;
}
