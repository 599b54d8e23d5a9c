// The host's bulk operations over every company's establishment code (DadosEmpresa), as its
// command line offers them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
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

// What the package's Retorno says, as the command line prints it after "Retorno: N": for an
// export, the records it wrote (-1: they did not fit the largest buffer); for an import, the
// records handed over (lidos) plus those it counted as taken; for an erase, the companies
// whose settings it erased; -100 from any, an operation it did not run.
enum class TipoDados { Exportacao, Importacao, Apagamento };
std::string SignificadoRetorno(TipoDados tipo, int16_t retorno, size_t lidos = 0);

// The records of an import file: one per line, blank lines skipped, CR LF or LF; with linhas,
// each record's line number in the file. False (with the reason) when the file is not a
// regular file or cannot be read.
bool LeArquivoRegistros(const std::string& arquivo, std::vector<std::string>& registros, std::string* erro,
                        std::vector<size_t>* linhas = nullptr);

// What the package makes of an import record that is not "EMPRESA;CODIGO" with an
// 8-character company code, which it does without a word ("left out: ..." when it passes
// the record over); empty for any other record (the package names those it refuses itself).
std::string ForaDoFormato(std::string_view registro);

}  // namespace host
