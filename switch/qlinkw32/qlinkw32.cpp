// The exported C interface of libqlinkw32.so: one connection per process, as the desktop
// program uses it. Nothing is thrown across these functions.
#include "switch/qlinkw32/qlinkw32.h"

#include "switch/qlinkw32/cliente.h"

namespace {

// The connection of the process; closed when the program ends or the library is unloaded.
qlink::Cliente& ClienteDoProcesso() {
  static qlink::Cliente cliente;
  return cliente;
}

}  // namespace

extern "C" {

int32_t _ConectaZorev(const char* endereco, const char* terminal, uint16_t servico, uint16_t instancia) {
  try {
    return ClienteDoProcesso().Conecta(endereco, terminal, servico, instancia);
  } catch (...) {
    return qlink::kErroEnlace;
  }
}

int32_t _EnviaFimTrnZorevZ(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo,
                           uint16_t tamanho, const char* empresa) {
  try {
    return ClienteDoProcesso().Envia(codigo, tipo, sequencia, corpo, tamanho, empresa);
  } catch (...) {
    return qlink::kErroEnlace;
  }
}

int32_t _RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) {
  try {
    return ClienteDoProcesso().Recebe(buffer, tamanho, resultado, sequencia);
  } catch (...) {
    return qlink::kErroEnlace;
  }
}

void _DisconectaZorev(void) {
  try {
    ClienteDoProcesso().Desconecta();
  } catch (...) {
  }
}

}  // extern "C"
