// The drive root of a fuzz harness: a fresh folder under TMPDIR (default /tmp). The module
// flushes its log and INI writes to disk; TMPDIR=/dev/shm keeps long fuzz runs off the disk.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string CriaPastaTemporaria() {
  const char* tmp = std::getenv("TMPDIR");
  std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-fuzz-XXXXXX";
  if (!mkdtemp(modelo.data())) std::abort();
  return modelo;
}

}  // namespace fuzz
