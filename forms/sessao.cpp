/*
 * Sets XDG_RUNTIME_DIR to the platform's per-user run-time folder when it is unset or empty, and
 * only reports to stderr when none is available.
 */
#include "forms/sessao.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace forms {

void PreparaSessaoDesktop() {
  const char* atual = std::getenv("XDG_RUNTIME_DIR");
  if (atual && *atual) return;
  std::string pasta, erro;
  if (plat::UserRuntimeDir(&pasta, &erro)) {
    setenv("XDG_RUNTIME_DIR", pasta.c_str(), 1);
  } else {
    std::fprintf(stderr, "No private run-time folder: %s\n", erro.c_str());
  }
}

}  // namespace forms
