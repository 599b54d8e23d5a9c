// Host replies are not handled yet.
#include "module/respostahost.h"

void TrataMsgHost(ContextoModulo&, uint16_t) {}
