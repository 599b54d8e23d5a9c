/*
 * Reads, checks and writes one company's establishment keys in KAP.ini through TZorevIni, and
 * answers questions across a whole company list. Reads go key by key with empty defaults. Writes
 * go through GravaConfere, which trusts only what the file holds afterwards. ExistCodigoEstab
 * reads the code key of the sections in one call and looks companies up by lower-case name.
 * Monta_Msg_Log and FiltraEmpresas are string helpers that never touch the file.
 */
#include "config-package/plugin/estabelecimento.h"

#include <algorithm>
#include <unordered_map>

#include "config-package/util/interno.h"
#include "config-package/util/zorev_ini.h"

namespace kap {

using kskap_util::IgualSemCaixa;
using kskap_util::Minusculas;
using kskap_util::Trim;

namespace {

constexpr char kCodigo[] = "CodigoEstabelecimento";
constexpr char kTerminal[] = "TerminalLogico";
constexpr char kLocal[] = "ColetaLocalAtendimento";
constexpr char kTelefone[] = "ColetaTelefone";

// One key written and read back: the INI layer swallows its own errors, so what the file holds
// afterwards is the only sure answer.
bool GravaConfere(TZorevIni& ini, const std::string& secao, const char* chave, const std::string& valor) {
  ini.GravaVar(secao, chave, valor);
  // The default is the value plus "?", so it can never equal the value: a key that is absent after
  // the write reads as a mismatch, not as success. For example, writing "123" is checked against a
  // default of "123?", and writing "" against "?".
  return ini.LeVar(secao, chave, valor + "?") == valor;
}

}  // namespace

bool SoDigitos(const std::string& Texto) {
  return !Texto.empty() && std::all_of(Texto.begin(), Texto.end(), kskap_util::Digito);
}

bool CodigoEstabValido(const std::string& Codigo) {
  // SoDigitos already rejects the empty string, so the accepted length is 1 to 16:
  // "0123456789012345" passes and a seventeenth digit fails.
  return Codigo.size() <= static_cast<size_t>(kMaxCodigoEstab) && SoDigitos(Codigo);
}

bool TerminalLogicoValido(const std::string& Terminal) {
  return Terminal.size() == static_cast<size_t>(kTamTerminalLogico) && SoDigitos(Terminal);
}

DadosEstabelecimento LeEstabelecimento(TZorevIni& Ini, const std::string& Empresa) {
  DadosEstabelecimento d;
  d.CodigoEstabelecimento = Ini.LeVar(Empresa, kCodigo, "");
  d.TerminalLogico = Ini.LeVar(Empresa, kTerminal, "");
  d.ColetaLocalAtendimento = Ini.LeVar(Empresa, kLocal, "") == "1";
  d.ColetaTelefone = Ini.LeVar(Empresa, kTelefone, "") == "1";
  return d;
}

bool GravaEstabelecimento(TZorevIni& Ini, const std::string& Empresa, const DadosEstabelecimento& Dados) {
  // The && stops at the first failure, but the keys written before it stay in the file; nothing is
  // undone.
  return GravaConfere(Ini, Empresa, kCodigo, Dados.CodigoEstabelecimento) &&
         GravaConfere(Ini, Empresa, kTerminal, Dados.TerminalLogico) &&
         GravaConfere(Ini, Empresa, kLocal, Dados.ColetaLocalAtendimento ? "1" : "0") &&
         GravaConfere(Ini, Empresa, kTelefone, Dados.ColetaTelefone ? "1" : "0");
}

bool ExistCodigoEstab(TZorevIni& Ini, const std::vector<std::string>& Empresas, const std::string& Empresa,
                      const std::string& Codigo) {
  const std::string codigo = Trim(Codigo);
  // A blank or all-space code never clashes with anyone, so an empty code is never reported as a
  // duplicate.
  if (codigo.empty()) return false;
  const std::string propria = Trim(Empresa);
  // One read of the file for the whole list: a read per company would make every save of a
  // large installation re-read KAP.ini thousands of times.
  std::unordered_map<std::string, std::string> codigos;
  Ini.LeVarSecoes(kCodigo, codigos);
  for (const std::string& outra : Empresas) {
    // Every list entry equal to the company, trimmed and case-blind, is skipped, repeated entries
    // of it included.
    if (IgualSemCaixa(Trim(outra), propria)) continue;
    // A company with no section in KAP.ini is not in the map and so can never match.
    const auto it = codigos.find(Minusculas(Trim(outra)));
    // The stored value is trimmed too, so " 12 " in the file equals a typed "12".
    if (it != codigos.end() && IgualSemCaixa(Trim(it->second), codigo)) return true;
  }
  return false;
}

std::string Monta_Msg_Log(const std::string& Tipo, const std::string& Empresa, const std::string& CodigoEstab) {
  if (IgualSemCaixa(Tipo, "INCLUSAO")) {
    return "KAP/Estabelecimento/" + Empresa + "\r\n" + "Estab: " + CodigoEstab;
  }
  return "KAP/Estabelecimento/" + Empresa + " - Opção Exclusão";
}

std::vector<std::string> FiltraEmpresas(const std::vector<std::string>& Lista, const std::string& Texto) {
  const std::string inicio = Minusculas(Texto);
  std::vector<std::string> filtrada;
  for (const std::string& e : Lista) {
    // An empty Texto keeps every entry, and an entry shorter than Texto never matches; Lista's
    // order is kept.
    if (Minusculas(e).compare(0, inicio.size(), inicio) == 0) filtrada.push_back(e);
  }
  return filtrada;
}

}  // namespace kap
