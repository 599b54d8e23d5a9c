// Neither the start-up sweep nor the daily transition runs yet.
#include "module/varredura.h"

void IniciaTrataTodoLog(ContextoModulo&) {}
void VerificaHoraTransicao(ContextoModulo&) {}
