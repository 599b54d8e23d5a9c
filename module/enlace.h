// Host link framing.
#pragma once
#include <cstdint>

struct ContextoModulo;

// The unit's share of the module context.
struct EstadoEnlace {};

// Wraps the message in a frame (type, 8-byte id) and hands it to the driver channel;
// failures are reported, not returned.
void EnviaQuadroHost(ContextoModulo& ctx, uint8_t tipo, const char* id, const uint8_t* msg, uint16_t tamanho);
// Host audit mask list.
void LimpaMascaraHost(ContextoModulo& ctx);
void IncluiMascaraHost(ContextoModulo& ctx, const uint8_t* inicio, const uint8_t* posicao, uint16_t tamanho);

// Waits for the next host message into ctx.recebidoHost; its length, 0 when it fails.
uint16_t RecebeMsgHost(ContextoModulo& ctx);
