// Host reply parsing and the transaction answer.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoRespostaHost {};

// Handles one host message of tamanho bytes in ctx.recebidoHost.
void TrataMsgHost(ContextoModulo& ctx, uint16_t tamanho);
