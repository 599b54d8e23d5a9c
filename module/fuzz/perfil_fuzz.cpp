// The profile functions that read or write many keys at once as a fuzz target, each checked
// against the one-key functions it stands for:
//  - ProfileReadKeyOfSections gives, for every listed section, what ProfileGetString gives;
//  - ProfileWriteStrings leaves the file byte for byte as the same ProfileWriteString calls one
//    by one would (and refuses all or nothing), and every key reads back as written;
//  - ProfileDeleteSections leaves the file as ProfileWriteString(section, null, null) one by
//    one would; the sections are gone and every other section reads as before;
//  - ProfileEditText edits a text as ProfileWriteString edits the file.
//
// Input: the file, fuzz::kSeparador, then the operations, one a line, fields split by a tab:
// "section" deletes a section, "section<TAB>key" a key, "section<TAB>key<TAB>value" writes.
// At most 16 operations.
//
// Replayed by perfil_replay in every build; the libFuzzer target perfil_fuzz of a clang build
// with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "module/fuzz/sementes.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/secret.h"
#include "module/fuzz/lista_nul.h"

namespace {

constexpr size_t kMaxOperacoes = 16;
constexpr char kLote[] = "/lote.ini";      // the many-key function's file
constexpr char kUmAUm[] = "/um-a-um.ini";  // the same operations one key at a time
constexpr char kSentinela[] = "\x01sem valor";

struct Operacao {
  std::optional<std::string> secao, chave, valor;
};

std::vector<Operacao> Operacoes(std::string_view texto) {
  std::vector<Operacao> ops;
  while (!texto.empty() && ops.size() < kMaxOperacoes) {
    const size_t fim = texto.find('\n');
    std::string_view linha = texto.substr(0, fim);
    texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);
    Operacao op;
    std::optional<std::string>* campos[] = {&op.secao, &op.chave, &op.valor};
    for (auto* campo : campos) {
      const size_t tab = linha.find('\t');
      *campo = std::string(linha.substr(0, tab));
      if (tab == std::string_view::npos) break;
      linha.remove_prefix(tab + 1);
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

const char* C(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

void Falha() { __builtin_trap(); }
void Confere(bool ok) {
  if (!ok) Falha();
}

void Grava(const char* arquivo, std::string_view texto) {
  std::ofstream f(plat::ResolvePath(arquivo), std::ios::binary | std::ios::trunc);
  f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
  if (!f.flush()) std::abort();
}

std::string Le(const char* arquivo) {
  std::ifstream f(plat::ResolvePath(arquivo), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A reader's whole answer: the file's size bounds every value and list, and the default.
std::string Valor(const char* secao, const char* chave, const char* arquivo) {
  std::string buf(Le(arquivo).size() + sizeof kSentinela + 2, '\0');
  const uint32_t n = plat::ProfileGetString(secao, chave, kSentinela, buf.data(),
                                            static_cast<uint32_t>(buf.size()), arquivo);
  buf.resize(n);
  return buf;
}

// Every section with every key and value, as the one-key readers see the file.
using Conteudo = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
Conteudo LeConteudo(const char* arquivo) {
  Conteudo c;
  for (const std::string& s : fuzz::ListaNul(Valor(nullptr, nullptr, arquivo))) {
    auto& chaves = c.emplace_back(s, std::vector<std::pair<std::string, std::string>>{}).second;
    for (const std::string& k : fuzz::ListaNul(Valor(s.c_str(), nullptr, arquivo))) {
      chaves.emplace_back(k, Valor(s.c_str(), k.c_str(), arquivo));
    }
  }
  return c;
}

bool Contem(const std::vector<std::string>& nomes, std::string_view nome) {
  for (const std::string& n : nomes) {
    if (plat::EqualsCaseBlind(n, nome)) return true;
  }
  return false;
}

std::string_view SemBrancos(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a written value reads back as: trimmed, and unquoted when in matching quotes.
std::string Lido(std::string_view v) {
  v = SemBrancos(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

void LeChaveDasSecoes(const std::string& arquivo, const std::vector<Operacao>& ops) {
  Grava(kLote, arquivo);
  const std::vector<std::string> secoes = fuzz::ListaNul(Valor(nullptr, nullptr, kLote));
  for (const Operacao& op : ops) {
    if (!op.chave) continue;
    std::unordered_map<std::string, std::string> valores;
    Confere(plat::ProfileReadKeyOfSections(op.chave->c_str(), kLote, &valores));
    for (const std::string& s : secoes) {
      const std::string v = Valor(s.c_str(), op.chave->c_str(), kLote);
      // The lookup trims the name: a piece of a name holding a NUL may start with blanks.
      auto it = valores.find(plat::AsciiLowerCopy(SemBrancos(s)));
      // A key absent reads as the default; a name holding a NUL is cut by the C readers.
      if (it == valores.end()) {
        Confere(v == kSentinela || op.chave->find('\0') != std::string::npos);
      } else {
        Confere(it->second.find('\0') != std::string::npos || v == it->second);
      }
    }
  }
}

void EscreveVarias(const std::string& arquivo, const std::vector<Operacao>& ops) {
  std::vector<plat::ProfileWrite> escritas;
  for (const Operacao& op : ops) {
    if (op.valor) escritas.push_back({*op.secao, *op.chave, *op.valor});
  }
  if (escritas.empty()) return;
  Grava(kLote, arquivo);
  Grava(kUmAUm, arquivo);
  bool todas = true;
  for (const plat::ProfileWrite& w : escritas) {
    todas = todas && plat::ProfileWriteAllowed(w.section.c_str(), w.key.c_str(), w.value.c_str()) &&
            w.section.find('\0') == std::string::npos && w.key.find('\0') == std::string::npos &&
            w.value.find('\0') == std::string::npos;
  }
  const bool ok = plat::ProfileWriteStrings(escritas, kLote);
  if (!todas) {
    Confere(!ok && Le(kLote) == arquivo);
    return;
  }
  Confere(ok);
  for (const plat::ProfileWrite& w : escritas) {
    Confere(plat::ProfileWriteString(w.section.c_str(), w.key.c_str(), w.value.c_str(), kUmAUm));
  }
  Confere(Le(kLote) == Le(kUmAUm));
  // The last write of each key is what it reads.
  for (size_t i = 0; i < escritas.size(); ++i) {
    const plat::ProfileWrite& w = escritas[i];
    bool ultima = true;
    for (size_t j = i + 1; j < escritas.size() && ultima; ++j) {
      ultima = !(plat::EqualsCaseBlind(SemBrancos(escritas[j].section), SemBrancos(w.section)) &&
                 plat::EqualsCaseBlind(SemBrancos(escritas[j].key), SemBrancos(w.key)));
    }
    if (ultima) Confere(Valor(w.section.c_str(), w.key.c_str(), kLote) == Lido(w.value));
  }
}

void ApagaSecoes(const std::string& arquivo, const std::vector<Operacao>& ops) {
  std::vector<std::string> nomes;
  for (const Operacao& op : ops) {
    if (!op.chave) nomes.push_back(*op.secao);
  }
  if (nomes.empty()) return;
  Grava(kLote, arquivo);
  Grava(kUmAUm, arquivo);
  const Conteudo antes = LeConteudo(kLote);
  Confere(plat::ProfileDeleteSections(nomes, kLote));
  // Names the writer refuses, and names holding a NUL, are passed over.
  std::vector<std::string> apagadas;
  for (const std::string& n : nomes) {
    if (n.find('\0') != std::string::npos || !plat::ProfileWriteAllowed(n.c_str(), nullptr, nullptr)) continue;
    plat::ProfileWriteString(n.c_str(), nullptr, nullptr, kUmAUm);
    apagadas.emplace_back(SemBrancos(n));
  }
  Confere(Le(kLote) == Le(kUmAUm));
  // A section name holding a NUL reads as two names in a list: the lists say nothing then.
  if (arquivo.find('\0') != std::string::npos) return;
  const std::vector<std::string> restantes = fuzz::ListaNul(Valor(nullptr, nullptr, kLote));
  for (const std::string& a : apagadas) Confere(!Contem(restantes, a));
  Conteudo esperado;
  for (const auto& secao : antes) {
    if (!Contem(apagadas, secao.first)) esperado.push_back(secao);
  }
  Confere(LeConteudo(kLote) == esperado);
}

void EditaTexto(const std::string& arquivo, const std::vector<Operacao>& ops) {
  plat::SecretString texto(arquivo);
  Grava(kUmAUm, arquivo);
  for (const Operacao& op : ops) {
    const bool editou = plat::ProfileEditText(&texto, C(op.secao), C(op.chave), C(op.valor));
    const bool gravou = plat::ProfileWriteString(C(op.secao), C(op.chave), C(op.valor), kUmAUm);
    Confere(editou == gravou);
    Confere(std::string_view(texto) == Le(kUmAUm));
    if (gravou && op.chave && op.valor) Confere(Valor(C(op.secao), C(op.chave), kUmAUm) == Lido(C(op.valor)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::RaizTemporaria raiz;
  static const bool raizDefinida = (plat::SetDriveRoot(raiz.raiz()), true);
  (void)raizDefinida;
  const std::vector<std::string> partes = fuzz::Partes(data, size, 2);
  const std::vector<Operacao> ops = Operacoes(partes[1]);
  LeChaveDasSecoes(partes[0], ops);
  EscreveVarias(partes[0], ops);
  ApagaSecoes(partes[0], ops);
  EditaTexto(partes[0], ops);
  return 0;
}
