// For window tests: what the program's entry points use in place of the client library, the
// real wait and the settings file under the process's base.
#pragma once
#include <string>

#include "report-tool/pendencia/pendencia.h"

namespace rkap::testing {

// Replaces the link and the window environment (null: the program's own) and starts a fresh
// session: sequence word 0, settings not loaded.
void UsaEnlace(EnlaceZorev* enlace, AmbienteJanela* ambiente);
// The settings file the entry points read and write ("": the one under the process's base).
void UsaArquivoParametros(const std::string& caminho);
const ParametrosComunicacao& ParametrosAtuais();

}  // namespace rkap::testing
