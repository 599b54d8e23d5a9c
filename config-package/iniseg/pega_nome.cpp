/*
 * Looks up a network or institution name in the protected table through a TIniSeg opened only for
 * this call. The table's existence is checked first, so a missing table gives empty text without a
 * message.
 */
#include "config-package/iniseg/pega_nome.h"

#include <cstdio>

#include "config-package/iniseg/iniseg.h"
#include "config-package/util/lib.h"
#include "platform/files.h"

namespace Lib {
namespace {

constexpr const char* kTabela = ".\\ComunicCnf.bin";
constexpr const char* kChaveTabela = "47150962";
constexpr const char* kNaoAchou = "#";

bool Existe(const char* arquivo) {
  plat::StatInfo info;
  return plat::Stat(arquivo, &info) == 0 && !info.isDir;
}

}  // namespace

std::string PegaNome_REDES_IFS(int Codigo, bool IFS) {
  if (!Existe(kTabela)) return {};
  TIniSeg tabela(kTabela, kChaveTabela);
  // A maximum that is no number counts as 0 (no entry readable).
  const int maximo =
      StrToIntZero(tabela.LerString("GERAL", IFS ? "MaximoIFS" : "MaximoRedes", "0"));
  if (maximo < Codigo) return {};
  char chave[16];
  // Three digits padded with zeros: Codigo 2 gives the key "002".
  snprintf(chave, sizeof chave, "%.3d", Codigo);
  const std::string valor = tabela.LerString(IFS ? "IFS" : "REDES", chave, kNaoAchou);
  if (valor == kNaoAchou) return {};
  std::string nome;
  // For example, "Rede_São Paulo" becomes "RedeSãoPaulo" and then "RedeSaoPaulo".
  for (char c : valor) {
    if (c != '_' && c != ' ') nome.push_back(c);
  }
  return RemoveAcento(RemoveFormato(nome));
}

}  // namespace Lib
