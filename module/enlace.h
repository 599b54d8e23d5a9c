// Host link framing.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoEnlace {};

// Waits for the next host message into ctx.recebidoHost; its length, 0 when it fails.
uint16_t RecebeMsgHost(ContextoModulo& ctx);
