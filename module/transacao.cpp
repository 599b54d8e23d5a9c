// Transaction requests are not handled yet and get no answer.
#include "module/transacao.h"

void TrataTransacao(ContextoModulo&) {}
void LimpaDadosTransacao(ContextoModulo&) {}
