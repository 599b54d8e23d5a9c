// The establishment settings of one company in KAP.ini, as the establishment screen reads,
// checks and writes them (Qt-free, so the rules are tested without a window).
#pragma once
#include <string>
#include <vector>

class TZorevIni;

namespace kap {

struct DadosEstabelecimento {
  std::string CodigoEstabelecimento;
  std::string TerminalLogico;
  bool ColetaLocalAtendimento = false;
  bool ColetaTelefone = false;
};

inline constexpr int kMaxCodigoEstab = 16;
inline constexpr int kTamTerminalLogico = 8;

// zorkap sends both values to the host as decimal digits. An establishment code is 1 to
// kMaxCodigoEstab of them, a logical terminal exactly kTamTerminalLogico.
bool SoDigitos(const std::string& Texto);  // not empty, decimal digits only
bool CodigoEstabValido(const std::string& Codigo);
bool TerminalLogicoValido(const std::string& Terminal);

// The company's section; a check box is ticked only when the stored value is exactly "1".
DadosEstabelecimento LeEstabelecimento(TZorevIni& Ini, const std::string& Empresa);

// Writes the four keys in the order CodigoEstabelecimento, TerminalLogico,
// ColetaLocalAtendimento, ColetaTelefone, each read back; false at the first one the file does
// not hold afterwards (the later ones are not written).
bool GravaEstabelecimento(TZorevIni& Ini, const std::string& Empresa, const DadosEstabelecimento& Dados);

// True when Codigo, trimmed, is not empty and another company of the list (the company's own
// entry skipped) holds the same code in KAP.ini; codes and companies compared trimmed and
// without regard to case.
bool ExistCodigoEstab(TZorevIni& Ini, const std::vector<std::string>& Empresas, const std::string& Empresa,
                      const std::string& Codigo);

// The event-log message of an inclusion ("INCLUSAO", any case) or of a deletion (any other Tipo).
std::string Monta_Msg_Log(const std::string& Tipo, const std::string& Empresa, const std::string& CodigoEstab);

// The entries of Lista that begin with Texto (compared in lower case).
std::vector<std::string> FiltraEmpresas(const std::vector<std::string>& Lista, const std::string& Texto);

}  // namespace kap
