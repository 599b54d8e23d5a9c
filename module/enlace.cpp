// No host message arrives yet.
#include "basico/threads.h"
#include "module/enlace.h"

uint16_t RecebeMsgHost(ContextoModulo&) {
  KS_Sleep(500);
  return 0;
}

void EnviaQuadroHost(ContextoModulo&, uint8_t, const char*, const uint8_t*, uint16_t) {}
void LimpaMascaraHost(ContextoModulo&) {}
void IncluiMascaraHost(ContextoModulo&, const uint8_t*, const uint8_t*, uint16_t) {}
