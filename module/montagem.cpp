// No request is built yet.
#include "module/montagem.h"

int MontaMsgHost(ContextoModulo&, int, const void*, uint8_t*) { return 2; }
void envia_host(ContextoModulo&, uint8_t, const char*, uint8_t*, uint16_t) {}
