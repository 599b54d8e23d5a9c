// Rules of the BIN-table form, free of Qt: how an entry is typed, when an entry or a group may
// join a table, and how entries are ordered. The form only shows what these rules decide.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "forms/mensagens.h"

namespace CfgBins {

// Caption of every box of the form.
inline constexpr const char* kTitulo = "Configurador KAP";

// Widest entry part: a BIN has 6 to 9 digits.
inline constexpr std::size_t kMinDigitos = 6;
inline constexpr std::size_t kMaxDigitos = 9;
// Longest group name the name field takes.
inline constexpr int kMaxNome = 21;

// Key typed at the end of the entry field. A refused key becomes '\0'. When the key turns a
// full 9-digit BIN into the start of a range, `texto` receives the new text and the key becomes
// '\0' (it was placed already). Control keys (Backspace, Tab, line feed, Enter, Escape) pass.
void EditBinsKeyPress(std::string& texto, char& Key);

// What the entry field may hold at any moment, however the text got there (typing, pasting):
// digits and at most one '-', a lower part of at most 9 digits and an upper part no longer
// than the lower one.
bool BinParcialValido(const std::string& texto);

// `texto` padded on the right with `c` to 9 characters.
std::string CompletaBin(const std::string& texto, char c);

// The 9-digit interval an entry covers: the lower part padded with '0', the upper part (the BIN
// itself when there is no '-') padded with '9'.
struct IntervaloBin {
  std::int64_t inferior = 0;
  std::int64_t superior = 0;
};
IntervaloBin Intervalo(const std::string& entrada);

// True when the two entries share at least one 9-digit BIN.
bool ComparaBin(const std::string& a, const std::string& b);

enum class ErroBin {
  Nenhum,
  Tamanho,          // a part outside 6..9 digits
  SuperiorMenor,    // range whose upper bound is below its lower bound
  Existente,        // overlaps an entry of the list
  Selecao,          // no valid entry or row selected
};

// Adds `entrada` to the entry list, or puts it back into row `linhaEditada` (-1: none) when an
// entry is being edited; the edited row does not count as an overlap with itself. On success
// the list is sorted by character codes when it holds more than one entry.
ErroBin IncluiBin(std::vector<std::string>& lista, const std::string& entrada, int linhaEditada = -1);

// Entries sorted ascending by their text, compared by character codes (4000000 < 450000).
void OrdenaBins(std::vector<std::string>& lista);

// One row of a group table.
struct Grupo {
  std::string nome;
  std::string bins;  // each entry followed by ';'
  bool senha = false;
};
using Tabela = std::vector<Grupo>;

// The entries of a row's BIN column, and back.
std::vector<std::string> SeparaBins(const std::string& bins);
std::string JuntaBins(const std::vector<std::string>& entradas);

// Names compared in capitals without surrounding blanks (UTF-8; accented Latin letters too).
std::string NomeComparavel(const std::string& nome);

enum class Modo { Incluir, Alterar };

enum class ErroGrupo {
  Nenhum,
  NomeVazio,
  NomeExistente,
  SemBin,
  BinExistente,   // an entry overlaps another row of the table
  LinhaInvalida,  // altering a row the table does not have
};

// Stores a group in the table: appended in mode Incluir, replacing row `linha` in mode Alterar.
// The table is left as it was on any error.
ErroGrupo SalvaGrupo(Tabela& tabela, Modo modo, int linha, const std::string& nome,
                     const std::vector<std::string>& entradas, bool senha);

// The box each refusal shows (all under kTitulo).
struct Aviso {
  std::string texto;
  forms::Icone icone;
};
Aviso AvisoBin(ErroBin erro);
Aviso AvisoGrupo(ErroGrupo erro);

}  // namespace CfgBins
