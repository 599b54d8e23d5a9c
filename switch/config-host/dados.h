// The host's bulk operations over every company's establishment code (DadosEmpresa), as its
// command line offers them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "switch/config-host/pacote.h"

namespace host {

struct Resultado {
  int16_t retorno = 0;
  std::vector<std::string> registros;  // "EMPRESA;CODIGO" (export)
};

// Export (with or without the companies whose code is empty); the buffer grows until the
// records fit.
Resultado Exporta(const Pacote& pacote, bool comVazios);
// Import of "EMPRESA;CODIGO" records.
Resultado Importa(const Pacote& pacote, const std::vector<std::string>& registros);
// Erase of one company's settings, or of every company's when empresa is empty.
Resultado Apaga(const Pacote& pacote, const std::string& empresa);

// The records of an import file: one per line, blank lines skipped, CR LF or LF. False (with
// the reason) when the file is not a regular file or cannot be read.
bool LeArquivoRegistros(const std::string& arquivo, std::vector<std::string>& registros, std::string* erro);

}  // namespace host
