/*
 * Loads response-code tables from CodigosResposta.ini and turns an answer's code into a text.
 * CarregaCodigosResposta reads the enable switch, empties both tables, then fills the switch-wide
 * table and the network's table through CarregaSecao. CarregaSecao walks every key of a section
 * and splits the key's value into codes, and each of those codes gets the key name as its text.
 * ObtemTextoCodigoResposta picks a table by tipo, and ProcuraCodigoResposta writes the matching
 * text, the first "Default" text, or the code itself, always without a terminator.
 */
#include "module/codresposta.h"

#include <cstdio>
#include <cstring>

#include "basico/ini.h"
#include "basico/memtext.h"

namespace {

constexpr char kZorevCfg[] = "/zorev/config/zorevcfg.ini";
constexpr char kArquivoCodigos[] = "/zorev/config/CodigosResposta.ini";
constexpr uint32_t kTamListaChaves = 512;
constexpr uint32_t kTamValor = 5120;

// Written at start-up only, read under the module mutex afterwards.
struct TabelaCodigos {
  EntradaCodigoResposta entradas[kEntradasCodigoResposta];
  // Filled entries. SeparaCodigosResposta is only given the room that is left, so this never
  // passes kEntradasCodigoResposta.
  int quantidade;
};
bool gHabilitado = false;
TabelaCodigos gTabelaZor;
TabelaCodigos gTabelaRede;

// Copies at most max characters of texto without a terminator; returns the count.
size_t CopiaSemTerminador(char* destino, const char* texto, size_t max) {
  const size_t n = KS_StrNLen(texto, max);
  std::memcpy(destino, texto, n);
  return n;
}

// Appends to t, so the caller must reset t.quantidade first. valor is the caller's kTamValor-byte
// scratch buffer.
void CarregaSecao(const char* secao, char* valor, TabelaCodigos& t) {
  char chaves[kTamListaChaves];
  std::memset(chaves, 0, sizeof chaves);
  LeIniString(secao, nullptr, "", chaves, sizeof chaves, kArquivoCodigos);
  // The list is a run of NUL-ended names ended by an empty one; the last byte is always
  // NUL, so the walk stays inside the buffer.
  chaves[sizeof chaves - 1] = '\0';
  for (const char* chave = chaves; chave < chaves + sizeof chaves && *chave != '\0';
       chave += std::strlen(chave) + 1) {
    valor[0] = '\0';
    LeIniString(secao, chave, "", valor, kTamValor, kArquivoCodigos);
    // A key with an empty value adds no entries.
    if (valor[0] == '\0') continue;
    // For example, key "Aprovada" with value "00;01;" adds ("00","Aprovada") and
    // ("01","Aprovada"). Once the table is full, livres is 0 and later keys add nothing.
    t.quantidade += SeparaCodigosResposta(valor, t.entradas + t.quantidade,
                                          kEntradasCodigoResposta - t.quantidade, chave);
  }
}

}  // namespace

int SeparaCodigosResposta(char* valor, EntradaCodigoResposta* livre, int livres, const char* chave) {
  char* p = valor;
  // Only one leading ';' is skipped, so ";00;01;" splits like "00;01;".
  if (*p == ';') ++p;
  int feitas = 0;
  // An empty code between two ';', as in "00;;01;", still becomes an entry whose code is "".
  while (*p != '\0' && feitas < livres) {
    char* fim = std::strchr(p, ';');
    if (fim == nullptr) break;  // a last code without its ';' is not taken
    *fim = '\0';
    EntradaCodigoResposta& e = livre[feitas++];
    KS_StrLCopy(e.codigo, sizeof e.codigo, p);
    KS_StrLCopy(e.texto, sizeof e.texto, chave);
    p = fim + 1;
  }
  return feitas;
}

void CarregaCodigosResposta(uint32_t rede) {
  // The counts are reset on every call, so a reload with the switch off leaves both tables empty.
  gHabilitado = LeIniInt("Geral", "HabilitaTratamentoCodigoResposta", 0, kZorevCfg) != 0;
  gTabelaZor.quantidade = 0;
  gTabelaRede.quantidade = 0;
  if (!gHabilitado) return;

  auto* valor = static_cast<char*>(KS_Malloc(kTamValor));
  // With no buffer, the feature is turned off and lookups return the codes unchanged.
  if (valor == nullptr) {
    gHabilitado = false;
    return;
  }
  CarregaSecao("TabRetorno.Zor", valor, gTabelaZor);
  char secao[32];
  // For example, rede 7 gives "TabRetorno.007".
  std::snprintf(secao, sizeof secao, "TabRetorno.%03u", static_cast<unsigned>(rede));
  CarregaSecao(secao, valor, gTabelaRede);
  KS_Free(valor);
}

void ProcuraCodigoResposta(const EntradaCodigoResposta* tabela, int quantidade, const char* codigo,
                           char* destino) {
  // An exact match wins even when it comes after a "Default" entry. Only the first "Default" is
  // kept.
  const EntradaCodigoResposta* padrao = nullptr;
  for (int i = 0; i < quantidade; ++i) {
    if (std::strcmp(tabela[i].codigo, codigo) == 0) {
      CopiaSemTerminador(destino, tabela[i].texto, kTamTextoResposta);
      return;
    }
    if (padrao == nullptr && std::strcmp(tabela[i].codigo, "Default") == 0) padrao = &tabela[i];
  }
  if (padrao != nullptr) {
    CopiaSemTerminador(destino, padrao->texto, kTamTextoResposta);
  } else {
    CopiaSemTerminador(destino, codigo, kTamCodigoResposta);
  }
}

void ObtemTextoCodigoResposta(char tipo, const char* codigo, char* destino) {
  // Only '1' selects the switch-wide table.
  const TabelaCodigos& t = tipo == '1' ? gTabelaZor : gTabelaRede;
  if (!gHabilitado || t.quantidade == 0) {
    CopiaSemTerminador(destino, codigo, kTamCodigoResposta);
    return;
  }
  ProcuraCodigoResposta(t.entradas, t.quantidade, codigo, destino);
}
