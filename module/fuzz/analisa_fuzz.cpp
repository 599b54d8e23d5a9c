// Fuzz target of the host-reply decoder: any bytes, as a reply of that length, must be
// parsed or refused without reading outside them, and every field found must lie inside
// the reply or the side buffer.
//
// CI runs it through analisa_replay.cpp (gcc, address + undefined sanitizers). With clang
// and ZOREV_FUZZ it is also the libFuzzer target analisa_fuzz (see the README, "Fuzzing").
#include "module/fuzz/analisa_fuzz.h"

#include <cstring>
#include <memory>

#include "module/hostfields.h"

namespace {

bool Dentro(const uint8_t* p, size_t n, const uint8_t* inicio, size_t tamanho) {
  return p >= inicio && p <= inicio + tamanho && n <= static_cast<size_t>(inicio + tamanho - p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A block of exactly `size` bytes, so a read past the reply is a read past the block.
  std::unique_ptr<uint8_t[]> resposta(size ? new uint8_t[size] : nullptr);
  if (size) std::memcpy(resposta.get(), data, size);

  auto r = std::make_unique<RespostaHost>();
  int bitRecusado = 0;
  const int ok = AnalisaCamposHost(*r, resposta.get(), size, &bitRecusado);
  if (ok && bitRecusado != 0) __builtin_trap();
  if (!ok && (bitRecusado < 0 || bitRecusado > kNumBitsHost)) __builtin_trap();
  if (r->usoAuxiliar > kTamMsgHost) __builtin_trap();
  for (int i = 0; i < kNumBitsHost; ++i) {
    const uint8_t* p = r->dados[i];
    if (p == nullptr) continue;
    const size_t n = r->tamanhos[i];
    if (!Dentro(p, n, resposta.get(), size) && !Dentro(p, n, r->auxiliar, r->usoAuxiliar)) {
      __builtin_trap();
    }
  }
  return 0;
}
