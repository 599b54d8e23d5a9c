// What the driver channel must hand the module, whichever road a frame took (a spool file, a
// mailslot message): shared by the channel's fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "basico/channel.h"
#include "basico/crypto.h"
#include "module/contexto.h"
#include "module/enlace.h"
#include "module/respostahost.h"

namespace fuzz {

// A frame of 9 to 2057 bytes: its head and a host message the 2048-byte buffer holds.
inline bool QuadroEntregavel(uint32_t tamanho) {
  return tamanho >= quadro::kPayload && tamanho <= kTamanhoMsgHost + quadro::kPayload;
}

// Every deliverable frame of q (anything with dados and tamanho), in order, is taken by the
// module's host receiver whole, unscrambled and with the scramble state it sets, and handed to
// TrataMsgHost; then nothing else a host message could come from is left in the ring. Traps
// otherwise.
template <class Quadro>
void ConfereEntregues(ContextoModulo& ctx, const std::vector<Quadro>& q) {
  std::vector<uint8_t> esperado;
  for (const Quadro& x : q) {
    if (!QuadroEntregavel(x.tamanho)) continue;
    const int32_t n = RecebeQuadroHostAte(ctx, ctx.recebidoHost, static_cast<uint16_t>(kTamanhoMsgHost), 1);
    const uint8_t tipo = x.dados[quadro::kTipo];
    esperado.assign(x.dados + quadro::kPayload, x.dados + x.tamanho);
    if (tipo & quadro::kBitEmbaralhado) KS_Unscramble(esperado.data(), esperado.size());
    if (n != static_cast<int32_t>(esperado.size()) ||
        (n > 0 && std::memcmp(ctx.recebidoHost, esperado.data(), esperado.size()) != 0)) {
      __builtin_trap();
    }
    const bool embaralha = (tipo & quadro::kBitEmbaralhado) || tipo == quadro::kTipoEmbaralhado;
    if (ctx.enlace.embaralha.load() != (embaralha ? 1 : 0)) __builtin_trap();
    TrataMsgHost(ctx, static_cast<uint16_t>(n));
  }
  // Frames no host message can come from are left: too short or too long.
  static uint8_t resto[KS_DRIVER_DATA_SIZE];
  while (KS_DriverPending(kNumeroRede) > 0) {
    const int32_t n = KS_DriverReceive(kNumeroRede, resto, sizeof resto);
    if (n < 0 || QuadroEntregavel(static_cast<uint32_t>(n))) __builtin_trap();
  }
}

}  // namespace fuzz
