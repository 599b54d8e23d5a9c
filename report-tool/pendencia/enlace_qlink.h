// The link of the program: the switch's client library, libqlinkw32.
#pragma once
#include "report-tool/pendencia/pendencia.h"

namespace rkap {

class EnlaceQlink : public EnlaceZorev {
 public:
  int32_t ConectaZorev(const char* endereco, const char* terminal, uint16_t servico, uint16_t instancia) override;
  int32_t EnviaFimTrnZorevZ(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo, uint16_t tamanho,
                            const char* empresa) override;
  int32_t RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) override;
  void DisconectaZorev() override;
};

}  // namespace rkap
