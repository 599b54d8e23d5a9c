// The bulk interface of the package: export, import and erase of every company's
// establishment code in KAP.ini, as the host asks through DadosEmpresa.
#pragma once
#include <string>

#include "config-package/plugin/registros.h"

namespace Info {

// Operations of TDadosCfg::Opcao.
enum OpcaoDados : uint16_t { kExporta = 0, kImporta = 1, kApaga = 2, kExportaVazios = 3 };

// Runs the operation the record asks for; ExeName is the host program's path (the
// configuration root is read beside it). Every walk of the caller's buffer stays inside its
// TamBuffer bytes; a null buffer counts as an empty one.
void DadosEmpresa(TDadosCfg& Dados, const std::string& ExeName);

// The path of the running program (the host that loaded the package).
std::string NomeExecutavel();

}  // namespace Info
