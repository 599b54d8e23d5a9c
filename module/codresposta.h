// Response-code texts: the 2-character code of an answer stands for itself, or, when the
// switch's configuration turns the feature on, for a text of CodigosResposta.ini.
#pragma once
#include <cstddef>
#include <cstdint>

// One entry: the code and its text, each up to 10 characters with a NUL.
constexpr size_t kTamCodigoResposta = 10;
constexpr size_t kTamTextoResposta = 10;
struct EntradaCodigoResposta {
  char codigo[kTamCodigoResposta + 1];
  char texto[kTamTextoResposta + 1];
};
static_assert(sizeof(EntradaCodigoResposta) == 22);
static_assert(offsetof(EntradaCodigoResposta, texto) == 11);

constexpr int kEntradasCodigoResposta = 500;  // per table

// Reads the enable switch ("zorevcfg.ini" [Geral]) and, when on, loads the switch-wide
// table ("TabRetorno.Zor") and the network's ("TabRetorno.%03d") from CodigosResposta.ini.
// Called at start-up before the threads exist; calling it again reloads.
void CarregaCodigosResposta(uint32_t rede);

// Writes the text of codigo at destino, without terminator: tipo '1' looks in the
// switch-wide table, any other in the network's. The code itself when the feature is off,
// the table is empty, or neither the code nor "Default" has an entry. At most 10 characters.
void ObtemTextoCodigoResposta(char tipo, const char* codigo, char* destino);

// Splits a value "[;]c1;c2;...;" into entries (c, chave) at livre, at most `livres` of them;
// a last code without its ';' is not taken; codes and keys longer than 10 characters are
// cut. Returns the number of entries made. `valor` is cut in place.
int SeparaCodigosResposta(char* valor, EntradaCodigoResposta* livre, int livres, const char* chave);

// Looks codigo up in one table of `quantidade` entries (see ObtemTextoCodigoResposta).
void ProcuraCodigoResposta(const EntradaCodigoResposta* tabela, int quantidade, const char* codigo,
                           char* destino);
