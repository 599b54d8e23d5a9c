// Pending table, time-outs, confirmation, undo and local maintenance.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoPendentes {};

// ProcuraPendente: 1 and the index of the first match, else 0.
void LimpaPendentes(ContextoModulo& ctx);
// Adds an entry at the end; 1, or 0 when the table is full (1999 in use).
int IncluiPendente(ContextoModulo& ctx, const char* pdv, const char* nsu, uint16_t timeoutSegundos,
                   const char* empresa, uint8_t tipoRequisicao, const char* estabelecimento,
                   const char* terminalLogico, const char* dataLog, uint8_t bytePdv);
int ProcuraPendente(ContextoModulo& ctx, int modo, const char* chave1, const char* chave2, int* indice);
uint8_t TipoRequisicaoPendente(const ContextoModulo& ctx, int indice);
void TrataPendentes(ContextoModulo& ctx);
void TrataConfirmacao(ContextoModulo& ctx);
void TrataNaoConfirmacao(ContextoModulo& ctx);
void TrataTrnDesfazimento(ContextoModulo& ctx);
void ConfirmaPendenteLocal(ContextoModulo& ctx);
void CancelaPendenteLocal(ContextoModulo& ctx);
