// The system temporary folder, as kvmem and its loader in ksKAP both see it.
#pragma once
#include <string>

#include "platform/process.h"

namespace kvmem {

// In the system's path form, so it goes through the drive root like every other path:
// $TMPDIR when it is an absolute path, else "/tmp".
inline std::string PastaTemporaria() {
  const char* tmp = plat::GetEnv("TMPDIR");
  if (tmp && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace kvmem
