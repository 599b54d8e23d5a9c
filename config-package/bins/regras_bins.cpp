/*
 * Validates and stores the configurator's BIN entries and named BIN groups. Each entry is either
 * one BIN or a lower-upper range, and it becomes a numeric interval by padding its digits to
 * kMaxDigitos, so entries of different lengths compare as prefixes. The key and partial-text
 * filters serve the edit box. IncluiBin checks one list and SalvaGrupo checks a group against the
 * other groups; both return error enums that AvisoBin and AvisoGrupo turn into user messages.
 */
#include "config-package/bins/regras_bins.h"

#include <algorithm>

namespace CfgBins {

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// Backspace, tab, line feed, carriage return and escape pass through the key filter untouched.
bool TeclaControle(char c) { return c == 8 || c == 9 || c == 10 || c == 13 || c == 27; }

bool SoDigitos(const std::string& s) { return std::all_of(s.begin(), s.end(), Digito); }

bool TamanhoBin(const std::string& s) {
  return s.size() >= kMinDigitos && s.size() <= kMaxDigitos && SoDigitos(s);
}

// Digits as a number; a character that is not a digit counts as 0, so nothing here throws.
std::int64_t Numero(const std::string& s) {
  std::int64_t n = 0;
  for (char c : s) n = n * 10 + (Digito(c) ? c - '0' : 0);
  return n;
}

// Trims spaces and tabs only; a string made only of them becomes empty.
std::string Apara(const std::string& s) {
  const auto inicio = s.find_first_not_of(" \t");
  if (inicio == std::string::npos) return {};
  return s.substr(inicio, s.find_last_not_of(" \t") - inicio + 1);
}

}  // namespace

// Setting Key to '\0' swallows the keystroke. The text itself changes only when a digit past
// kMaxDigitos is moved behind an inserted '-'.
void EditBinsKeyPress(std::string& texto, char& Key) {
  if (TeclaControle(Key)) return;
  if (!Digito(Key) && Key != '-') {
    Key = '\0';
    return;
  }
  // traco is also the lower part's length, and texto.size() - traco is the upper part's length
  // plus one. So a digit is refused once the upper part has as many digits as the lower, e.g.
  // after "123456-123456".
  const auto traco = texto.find('-');
  if (traco == std::string::npos) {
    if (Key == '-') return;
    if (texto.size() < kMaxDigitos) return;
    // A tenth digit opens the upper bound of a range.
    if (texto.size() == kMaxDigitos) texto += std::string{'-', Key};
    Key = '\0';
    return;
  }
  // After the '-': no second one, and the upper part never outgrows the lower one.
  if (Key == '-' || texto.size() - traco > traco) Key = '\0';
}

// Accepts text still being typed. An empty lower part passes; each side must be digits only, the
// lower part at most kMaxDigitos long, and the upper part no longer than the lower.
bool BinParcialValido(const std::string& texto) {
  const auto traco = texto.find('-');
  const std::string inferior = texto.substr(0, traco);
  if (!SoDigitos(inferior) || inferior.size() > kMaxDigitos) return false;
  if (traco == std::string::npos) return true;
  const std::string superior = texto.substr(traco + 1);
  return SoDigitos(superior) && superior.size() <= inferior.size();
}

// Padded with '0', "123456" becomes the lowest kMaxDigitos-digit number with that prefix; padded
// with '9', the highest.
std::string CompletaBin(const std::string& texto, char c) {
  std::string s = texto.substr(0, kMaxDigitos);
  s.resize(kMaxDigitos, c);
  return s;
}

IntervaloBin Intervalo(const std::string& entrada) {
  const auto traco = entrada.find('-');
  const std::string inferior = entrada.substr(0, traco);
  const std::string superior = traco == std::string::npos ? inferior : entrada.substr(traco + 1);
  return {Numero(CompletaBin(inferior, '0')), Numero(CompletaBin(superior, '9'))};
}

// If two intervals overlap, an end of one lies inside the other, so these four tests also cover
// containment either way. Equal entries overlap, and so do a BIN and any longer BIN it prefixes.
bool ComparaBin(const std::string& a, const std::string& b) {
  const IntervaloBin x = Intervalo(a);
  const IntervaloBin y = Intervalo(b);
  const auto dentro = [](std::int64_t v, const IntervaloBin& i) {
    return v >= i.inferior && v <= i.superior;
  };
  return dentro(y.inferior, x) || dentro(y.superior, x) || dentro(x.inferior, y) ||
         dentro(x.superior, y);
}

void OrdenaBins(std::vector<std::string>& lista) {
  // std::string compares by unsigned character codes, as the entries must be ordered.
  std::sort(lista.begin(), lista.end());
}

// The bounds are compared as typed, without padding. A linhaEditada outside the list means a new
// entry, which is appended. Inside the list, that line is skipped in the overlap test and then
// replaced. With lista {"123456"}, a new "1234567" returns Existente and lista stays unchanged.
ErroBin IncluiBin(std::vector<std::string>& lista, const std::string& entrada, int linhaEditada) {
  const auto traco = entrada.find('-');
  if (traco == std::string::npos) {
    if (!TamanhoBin(entrada)) return ErroBin::Tamanho;
  } else {
    const std::string inferior = entrada.substr(0, traco);
    const std::string superior = entrada.substr(traco + 1);
    if (!TamanhoBin(inferior) || !TamanhoBin(superior)) return ErroBin::Tamanho;
    if (Numero(superior) < Numero(inferior)) return ErroBin::SuperiorMenor;
  }
  const bool editando = linhaEditada >= 0 && static_cast<std::size_t>(linhaEditada) < lista.size();
  for (std::size_t i = 0; i < lista.size(); ++i) {
    if (editando && i == static_cast<std::size_t>(linhaEditada)) continue;
    if (ComparaBin(lista[i], entrada)) return ErroBin::Existente;
  }
  if (editando)
    lista[static_cast<std::size_t>(linhaEditada)] = entrada;
  else
    lista.push_back(entrada);
  // Sorting after every change keeps the list ordered, so the new or edited entry may end up at
  // another index.
  if (lista.size() > 1) OrdenaBins(lista);
  return ErroBin::Nenhum;
}

// Empty pieces are dropped: "a;;b;" gives {a, b}, and an empty string gives nothing.
std::vector<std::string> SeparaBins(const std::string& bins) {
  std::vector<std::string> entradas;
  std::size_t inicio = 0;
  while (inicio < bins.size()) {
    auto fim = bins.find(';', inicio);
    if (fim == std::string::npos) fim = bins.size();
    if (fim > inicio) entradas.push_back(bins.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  return entradas;
}

// Every entry is followed by ';', the form SeparaBins reads back; no entries give an empty string.
std::string JuntaBins(const std::vector<std::string>& entradas) {
  std::string bins;
  for (const auto& e : entradas) bins += e + ';';
  return bins;
}

// Trimmed, with ASCII letters and two-byte UTF-8 Latin-1 lowercase letters raised to capitals, so
// "  ação " matches "AÇÃO". The byte after 0xC3 is skipped so it is not read again.
std::string NomeComparavel(const std::string& nome) {
  std::string s = Apara(nome);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      s[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // U+00E0..U+00FE are the capitals U+00C0..U+00DE, except the division sign U+00F7.
      const auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) s[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return s;
}

// When altering, only the line index is checked; the empty-name, duplicate-name and no-BIN tests
// apply to new groups. Entries are tested against the other groups' bins, not against each other.
// The table changes only after every check passes.
ErroGrupo SalvaGrupo(Tabela& tabela, Modo modo, int linha, const std::string& nome,
                     const std::vector<std::string>& entradas, bool senha) {
  const bool alterando = modo == Modo::Alterar;
  if (alterando && (linha < 0 || static_cast<std::size_t>(linha) >= tabela.size()))
    return ErroGrupo::LinhaInvalida;
  const std::string chave = NomeComparavel(nome);
  if (!alterando) {
    if (chave.empty()) return ErroGrupo::NomeVazio;
    for (const auto& g : tabela)
      if (NomeComparavel(g.nome) == chave) return ErroGrupo::NomeExistente;
    if (entradas.empty()) return ErroGrupo::SemBin;
  }
  for (std::size_t i = 0; i < tabela.size(); ++i) {
    if (alterando && i == static_cast<std::size_t>(linha)) continue;
    for (const auto& outra : SeparaBins(tabela[i].bins))
      for (const auto& e : entradas)
        if (ComparaBin(e, outra)) return ErroGrupo::BinExistente;
  }
  Grupo g{Apara(nome), JuntaBins(entradas), senha};
  if (alterando)
    tabela[static_cast<std::size_t>(linha)] = std::move(g);
  else
    tabela.push_back(std::move(g));
  return ErroGrupo::Nenhum;
}

Aviso AvisoBin(ErroBin erro) {
  switch (erro) {
    case ErroBin::Tamanho:
      return {"Tamanho inválido do bin. No mínimo 6 e no máximo 9 dígitos", forms::Icone::Erro};
    case ErroBin::SuperiorMenor:
      return {"Tamanho inválido: Bin superior menor que Bin inferior", forms::Icone::Erro};
    case ErroBin::Existente:
      return {"Bin existente", forms::Icone::Aviso};
    case ErroBin::Selecao:
      return {"Selecione o bin corretamente", forms::Icone::Aviso};
    case ErroBin::Nenhum:
      break;
  }
  // Nenhum, or a value outside the enum, gives empty text and no icon.
  return {"", forms::Icone::Nenhum};
}

Aviso AvisoGrupo(ErroGrupo erro) {
  switch (erro) {
    case ErroGrupo::NomeVazio:
      return {"Digite um Nome para o(s) Bin(s)", forms::Icone::Aviso};
    case ErroGrupo::NomeExistente:
      return {"Nome já existente", forms::Icone::Aviso};
    case ErroGrupo::SemBin:
      return {"Digite um Bin!", forms::Icone::Aviso};
    case ErroGrupo::BinExistente:
      return {"Bin(s) já existente(s)", forms::Icone::Aviso};
    case ErroGrupo::LinhaInvalida:
      // A bad line reuses the BIN selection message.
      return AvisoBin(ErroBin::Selecao);
    case ErroGrupo::Nenhum:
      break;
  }
  return {"", forms::Icone::Nenhum};
}

}  // namespace CfgBins
