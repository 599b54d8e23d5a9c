// Host link framing: every host message travels to and from the communication driver in a
// QuadroHost frame over the driver channel; the payload is scrambled in the form in which the
// driver last spoke to the module.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "basico/audit.h"

struct ContextoModulo;

// ---- QuadroHost: as passed to and from the channel ----------------------------------------
//   0  1  frame type; bit 7 set: the payload is scrambled (KS_Scramble)
//   1  8  frame id (the transaction request uses "00" + the 6-digit NSU)
//   9  n  payload: the host message
// The frame length is n + 9.
namespace quadro {
constexpr size_t kTipo = 0;
constexpr size_t kId = 1;
constexpr size_t kTamId = 8;
constexpr size_t kPayload = 9;
constexpr uint8_t kBitEmbaralhado = 0x80;
constexpr uint8_t kTipoEmbaralhado = 0x7F;  // also means "answer scrambled"
}  // namespace quadro

constexpr uint16_t kMaxMascarasHost = 16;
constexpr uint32_t kEsperaRecepcaoHostMs = 500;

// The unit's share of the module context.
struct EstadoEnlace {
  // Scramble mode: set by every received frame (on for a type with bit 7 or 127, else
  // off), read by every send. Off at start. Written by the host thread outside the module
  // mutex, hence atomic.
  std::atomic<int> embaralha{0};
  // Host audit mask list: regions of the request being built (offsets from its start),
  // used only under the module mutex. 0 <= quantidadeMascaras <= kMaxMascarasHost.
  MascaraAudit mascaras[kMaxMascarasHost]{};
  uint16_t quantidadeMascaras = 0;
};

// A transaction request's frame that cannot go because the records ahead of it were not
// flushed leaves this behind: its pending entry (NSU and logical terminal, NUL-terminated) is
// taken away and the terminal gets the answer (resposta, tamanhoResposta bytes, copied).
struct FalhaPedidoHost {
  const char* nsu;
  const char* terminal;
  const uint8_t* resposta;
  uint16_t tamanhoResposta;
};

// Wraps the message in a frame (type, 8-byte id), writes its audit copy and hands it to the
// exit, which gives it to the driver channel once the records ahead of it are on disk;
// failures are reported (monitor "Erro %d envio Host"), not returned. An id shorter than 8
// characters is padded with zeros. When the flush fails the frame is dropped, reported, and
// for a transaction request (falha given) the request is undone as said above.
void EnviaQuadroHost(ContextoModulo& ctx, uint8_t tipo, const char* id, const uint8_t* msg, uint16_t tamanho,
                     const FalhaPedidoHost* falha = nullptr);

// Host audit mask list.
void LimpaMascaraHost(ContextoModulo& ctx);
// Adds {posicao - inicio, tamanho} while fewer than 16 regions are held and posicao is not
// before inicio (nor more than 65535 bytes after it).
void IncluiMascaraHost(ContextoModulo& ctx, const uint8_t* inicio, const uint8_t* posicao, uint16_t tamanho);

// Takes the next frame within `passes` waits of up to 500 ms each (a channel error counts as
// one, reported "Erro Recepcao Host"); frames shorter than their 9-byte head are dropped.
// Sets the scramble mode, unscrambles, writes the audit copy (code 52) and copies the payload
// into buffer (capacidade bytes; a longer frame is dropped by the channel). The payload
// length, or -1 when nothing came, or 0 when no frame buffer could be had.
int32_t RecebeQuadroHostAte(ContextoModulo& ctx, uint8_t* buffer, uint16_t capacidade, uint32_t passes);
// The same without a bound: blocks until a frame arrives; 0 only when no frame buffer can be
// obtained.
uint16_t RecebeQuadroHost(ContextoModulo& ctx, uint8_t* buffer, uint16_t capacidade);

// Waits for the next host message into ctx.recebidoHost; its length, 0 when it fails.
uint16_t RecebeMsgHost(ContextoModulo& ctx);
