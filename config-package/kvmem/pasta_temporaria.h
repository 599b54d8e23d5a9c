// The machine's temporary folder, where ksKAP writes the kvmem image it loads.
#pragma once
#include <string>

#include "platform/process.h"

namespace kvmem {

// A path on the machine, not under the drive root (the drive root need not have a tmp/
// folder): $TMPDIR when it is an absolute path, else "/tmp".
inline std::string PastaTemporaria() {
  const char* tmp = plat::GetEnv("TMPDIR");
  if (tmp && tmp[0] == '/') return tmp;
  return "/tmp";
}

}  // namespace kvmem
