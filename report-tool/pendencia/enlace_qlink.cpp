/*
 * Binds the EnlaceZorev interface to the switch's client library. Each override passes its
 * arguments unchanged to the library function of the same name with a leading underscore, and
 * returns that function's result.
 */
#include "report-tool/pendencia/enlace_qlink.h"

#include "switch/qlinkw32/qlinkw32.h"

namespace rkap {

int32_t EnlaceQlink::ConectaZorev(const char* endereco, const char* terminal, uint16_t servico, uint16_t instancia) {
  return _ConectaZorev(endereco, terminal, servico, instancia);
}

int32_t EnlaceQlink::EnviaFimTrnZorevZ(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo,
                                       uint16_t tamanho, const char* empresa) {
  return _EnviaFimTrnZorevZ(codigo, tipo, sequencia, corpo, tamanho, empresa);
}

int32_t EnlaceQlink::RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) {
  return _RecebeTrnZorev(buffer, tamanho, resultado, sequencia);
}

void EnlaceQlink::DisconectaZorev() { _DisconectaZorev(); }

}  // namespace rkap
