// No request waits yet: the table is always empty.
#include "module/pendentes.h"

void LimpaPendentes(ContextoModulo&) {}
int IncluiPendente(ContextoModulo&, const char*, const char*, uint16_t, const char*, uint8_t, const char*,
                   const char*, const char*, uint8_t) {
  return 0;
}
int ProcuraPendente(ContextoModulo&, int, const char*, const char*, int*) { return 0; }
uint8_t TipoRequisicaoPendente(const ContextoModulo&, int) { return 0; }
void TrataPendentes(ContextoModulo&) {}
void TrataConfirmacao(ContextoModulo&) {}
void TrataNaoConfirmacao(ContextoModulo&) {}
void TrataTrnDesfazimento(ContextoModulo&) {}
void ConfirmaPendenteLocal(ContextoModulo&) {}
void CancelaPendenteLocal(ContextoModulo&) {}
