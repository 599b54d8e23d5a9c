// No host message arrives yet.
#include "basico/threads.h"
#include "module/enlace.h"

uint16_t RecebeMsgHost(ContextoModulo&) {
  KS_Sleep(500);
  return 0;
}
