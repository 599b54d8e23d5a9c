/*
 * Plain-ASCII text helpers, caption mnemonics for the dialogs, file and folder tests over the
 * platform's attributes, profile-file reads and hex-dump lines. The case helpers fold only
 * 'a'..'z' and 'A'..'Z', so bytes of multi-byte characters pass unchanged. Both profile readers
 * start with a fixed buffer and grow it fourfold until the result fits, capped at 1 << 24 bytes.
 */
#include "config-package/util/interno.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/profile.h"

namespace kskap_util {

std::string Trim(std::string_view s) {
  size_t i = 0;
  size_t f = s.size();
  while (i < f && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (f > i && static_cast<unsigned char>(s[f - 1]) <= ' ') --f;
  return std::string(s.substr(i, f - i));
}

namespace {

char Maiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string Maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Maiuscula(c);
  return r;
}

std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

bool IgualSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Maiuscula(a[i]) != Maiuscula(b[i])) return false;
  }
  return true;
}

bool Digito(char c) { return c >= '0' && c <= '9'; }

bool LetraAscii(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

namespace {

// The letter a caption's own mnemonic marks (lower case), 0 when it has none.
char MnemonicoProprio(const std::string& legenda) {
  // The first '&' followed by anything but '&' marks the mnemonic; "&&" is skipped as a literal.
  // "Sa&ir" gives 'i', while "A&&B" and a caption ending in a lone '&' give 0.
  for (size_t i = 0; i + 1 < legenda.size(); ++i) {
    if (legenda[i] != '&') continue;
    const char c = legenda[i + 1];
    if (c != '&') return Minusculas(std::string(1, c))[0];
    ++i;  // "&&": a literal '&'
  }
  return 0;
}

std::string SemMnemonico(const std::string& legenda) {
  std::string r;
  for (size_t i = 0; i < legenda.size(); ++i) {
    // Each '&' that has a following character is dropped and that character kept, so "&Sim"
    // becomes "Sim" and "&&" becomes "&".
    if (legenda[i] == '&' && i + 1 < legenda.size()) ++i;
    r += legenda[i];
  }
  return r;
}

}  // namespace

std::vector<std::string> ComMnemonicos(const std::vector<std::string>& legendas) {
  // The first pass reserves the letters captions already mark, so letters chosen later never
  // collide with them.
  std::string usadas;
  for (const std::string& l : legendas) {
    if (const char m = MnemonicoProprio(l)) usadas += m;
  }
  std::vector<std::string> r;
  for (std::string legenda : legendas) {
    // The loop stops as soon as the caption has a mnemonic, its own or the one just inserted. For
    // {"Sim", "Salvar"} the result is "&Sim", then "S&alvar", since 's' is taken. A caption with
    // no free letter or digit is left without one.
    for (size_t i = 0; MnemonicoProprio(legenda) == 0 && i < legenda.size(); ++i) {
      if (legenda[i] == '&') {
        ++i;  // "&&"
        continue;
      }
      const char c = Minusculas(std::string(1, legenda[i]))[0];
      if ((LetraAscii(c) || Digito(c)) && usadas.find(c) == std::string::npos) {
        usadas += c;
        legenda.insert(i, 1, '&');
      }
    }
    r.push_back(std::move(legenda));
  }
  return r;
}

int NumeroCancelar(const std::vector<std::string>& legendas) {
  for (size_t i = 0; i < legendas.size(); ++i) {
    if (IgualSemCaixa(SemMnemonico(legendas[i]), "Cancelar")) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool ArquivoExiste(const std::string& caminho) {
  const uint32_t a = plat::FileAttributes(caminho.c_str());
  // The path exists and is neither a folder nor a device.
  return a != plat::kInvalidAttributes && !(a & (plat::kAttrDirectory | plat::kAttrDevice));
}

bool AusenteOuRegular(const std::string& caminho) {
  const uint32_t a = plat::FileAttributes(caminho.c_str());
  // An absent path also passes, so the profile readers accept a file not yet created but refuse
  // folders and devices.
  return a == plat::kInvalidAttributes || !(a & (plat::kAttrDirectory | plat::kAttrDevice));
}

bool PastaExiste(const std::string& caminho) {
  const uint32_t a = plat::FileAttributes(caminho.c_str());
  return a != plat::kInvalidAttributes && (a & plat::kAttrDirectory);
}

bool CriaPastas(const std::string& caminho) {
  std::string p = caminho;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (p.empty()) return false;
  if (PastaExiste(p)) return true;
  const size_t barra = p.find_last_of("\\/");
  // Parents are created first, recursively; the recursion stops at a leading separator or just
  // after a drive prefix ending in ':', which is never created.
  if (barra != std::string::npos && barra > 0 && p[barra - 1] != ':') {
    if (!CriaPastas(p.substr(0, barra))) return false;
  }
  plat::CreateDir(p.c_str());  // another process may have made it meanwhile
  return PastaExiste(p);
}

std::string LePerfil(const std::string& secao, const std::string& chave, const std::string& padrao,
                     const std::string& arquivo) {
  if (!AusenteOuRegular(arquivo)) return padrao;
  std::vector<char> buf(1024);
  for (;;) {
    const uint32_t n = plat::ProfileGetString(secao.c_str(), chave.c_str(), padrao.c_str(), buf.data(),
                                              static_cast<uint32_t>(buf.size()), arquivo.c_str());
    // The value is a C text: a NUL in a damaged file ends it, as it ends it for every other
    // reader of the file, and never reaches a record built from it.
    if (n + 1 < buf.size() || buf.size() >= (1u << 24)) return std::string(buf.data(), strnlen(buf.data(), n));
    buf.resize(buf.size() * 4);
  }
}

bool ListaPerfil(const std::string& secao, const std::string& arquivo, std::vector<std::string>& nomes) {
  nomes.clear();
  if (!AusenteOuRegular(arquivo)) return false;
  std::vector<char> buf(4096);
  uint32_t n = 0;
  for (;;) {
    // The result is parsed below as NUL-ended names ending at an empty one, hence the test n + 2
    // for the closing pair of NULs.
    n = plat::ProfileGetString(secao.empty() ? nullptr : secao.c_str(), nullptr, "", buf.data(),
                               static_cast<uint32_t>(buf.size()), arquivo.c_str());
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) break;
    buf.resize(buf.size() * 4);
  }
  for (size_t i = 0; i < n;) {
    const std::string nome(buf.data() + i);
    if (nome.empty()) break;
    nomes.push_back(nome);
    i += nome.size() + 1;
  }
  return true;
}

std::vector<std::string> LinhasDump(const std::string& titulo, const uint8_t* buf, size_t tamanho) {
  std::vector<std::string> linhas;
  if (!titulo.empty()) linhas.push_back(titulo);
  // Sixteen bytes per line: the " XX" hex column is padded to 60 characters, then bytes 32..125
  // are shown as themselves and all others as '.'; for example, bytes 41 42 end the line with
  // "AB".
  for (size_t i = 0; i < tamanho; i += 16) {
    std::string hex;
    std::string texto;
    for (size_t j = i; j < i + 16 && j < tamanho; ++j) {
      char par[4];
      std::snprintf(par, sizeof par, " %02X", buf[j]);
      hex += par;
      texto += (buf[j] >= 32 && buf[j] <= 125) ? static_cast<char>(buf[j]) : '.';
    }
    hex.resize(60, ' ');
    linhas.push_back(hex + texto);
  }
  return linhas;
}

}  // namespace kskap_util
