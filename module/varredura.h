// Start-up log sweep and the daily transition.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoVarredura {};

void IniciaTrataTodoLog(ContextoModulo& ctx);
void VerificaHoraTransicao(ContextoModulo& ctx);
