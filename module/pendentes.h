// Pending table, time-outs, confirmation, undo and local maintenance.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoPendentes {};

// ProcuraPendente: 1 and the index of the first match, else 0.
void LimpaPendentes(ContextoModulo& ctx);
int ProcuraPendente(ContextoModulo& ctx, int modo, const char* chave1, const char* chave2, int* indice);
uint8_t TipoRequisicaoPendente(const ContextoModulo& ctx, int indice);
void TrataPendentes(ContextoModulo& ctx);
void TrataConfirmacao(ContextoModulo& ctx);
void TrataNaoConfirmacao(ContextoModulo& ctx);
void TrataTrnDesfazimento(ContextoModulo& ctx);
void ConfirmaPendenteLocal(ContextoModulo& ctx);
void CancelaPendenteLocal(ContextoModulo& ctx);
