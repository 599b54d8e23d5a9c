// Host request building: the request-definition table and the builders of 0200, 0400 and
// 0420, and the hand-over of a finished message to the host link.
#pragma once
#include <cstdint>

struct FalhaPedidoHost;

struct ContextoModulo;

// Builder results besides 0 and FormataCampoIso's 5 and 6.
constexpr int kMontaTrnIndefinida = 2;    // "TRN INDEFINIDA"
constexpr int kMontaCampoIndefinido = 3;  // "CAMPO INDEFINIDO"

// Builds a host request into saida (2048 bytes). modo 0: chave points at the TipoTransacao
// byte of the transaction; modo != 0: chave is a 4-character message type ("0420"), built
// from the stored record in ctx.registro. 0 when built (length in ctx.montagem.tamanho), else
// the error code. The positions of the bit 11, 12 and 13 placeholders are left in
// ctx.transacao.posicoes (offsets into saida). Used only under the module mutex.
int MontaMsgHost(ContextoModulo& ctx, int modo, const void* chave, uint8_t* saida);

// Sends the message through the host link (frame type, 8-character frame id) and wipes it.
void envia_host(ContextoModulo& ctx, uint8_t tipoQuadro, const char* idQuadro, uint8_t* msg, uint16_t tamanho,
                const FalhaPedidoHost* falha = nullptr);
