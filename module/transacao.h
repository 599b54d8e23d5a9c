// Transaction requests and validation.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoTransacaoPdv {};

// Function 0xF0 of message type 0x01.
void TrataTransacao(ContextoModulo& ctx);
// Clears the transaction work area (at the start of every PDV message).
void LimpaDadosTransacao(ContextoModulo& ctx);
