// No request waits yet: the table is always empty.
#include "module/pendentes.h"

void LimpaPendentes(ContextoModulo&) {}
int ProcuraPendente(ContextoModulo&, int, const char*, const char*, int*) { return 0; }
uint8_t TipoRequisicaoPendente(const ContextoModulo&, int) { return 0; }
void TrataPendentes(ContextoModulo&) {}
void TrataConfirmacao(ContextoModulo&) {}
void TrataNaoConfirmacao(ContextoModulo&) {}
void TrataTrnDesfazimento(ContextoModulo&) {}
void ConfirmaPendenteLocal(ContextoModulo&) {}
void CancelaPendenteLocal(ContextoModulo&) {}
