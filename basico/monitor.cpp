#include "basico/monitor.h"

#include <cstdio>

void MostraErroConsistencia(const char* texto, int n, const void* dados) {
  std::printf("Erro Consistencia: %s\n", texto ? texto : "");
  const auto* bytes = static_cast<const unsigned char*>(dados);
  for (int i = 0; bytes && i < n; ++i) std::printf("%02x  ", bytes[i]);
  std::printf("\n");
  std::fflush(stdout);
}
