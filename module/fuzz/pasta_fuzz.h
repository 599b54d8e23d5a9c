// The drive root of a fuzz harness: a fresh folder under TMPDIR, else in memory (/dev/shm),
// else under /tmp. The module syncs its log and INI writes: on a disk every input would wait
// for it, and a run would do a tenth of the inputs.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace fuzz {

inline std::string CriaPastaTemporaria() {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* pasta : {tmp && *tmp ? tmp : "/dev/shm", "/tmp"}) {
    std::string modelo = std::string(pasta) + "/zorev-fuzz-XXXXXX";
    if (mkdtemp(modelo.data())) return modelo;
  }
  std::abort();
}

}  // namespace fuzz
