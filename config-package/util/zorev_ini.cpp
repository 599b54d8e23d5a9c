/*
 * Maps a name and an optional company to an INI file under the root's config folder, and reads and
 * writes that file's sections and keys through the platform profile layer. Each accessor first
 * calls ArquivoSec, or Arquivo, which fills one of the two path templates built in the constructor
 * and picks the section: the requested one, or else the company's 8-character code. A company code
 * that would lead out of the companies' folder yields no file at all. Writers call Inicializa
 * first so that the folders exist, and they write sections and keys in lower case. Existe deletes
 * a zero-length file and runs when the object is created and again when it is destroyed.
 */
#include "config-package/util/zorev_ini.h"

#include <cstring>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

// This is the longest text kept from each constructor argument, so a 300-character root keeps only
// its first 255 characters.
constexpr size_t kMaxTextoCurto = 255;
// This many characters of a company code go into folder and section names, so "LOJA0001X" gives
// "LOJA0001".
constexpr size_t kTamCodigoEmpresa = 8;

std::string Curto(const std::string& s) { return s.substr(0, kMaxTextoCurto); }

// An empty company, or one starting with '*', selects <Raiz>\config\<Nome>.ini, and that file has
// no default section.
bool SemEmpresa(const std::string& empresa) { return empresa.empty() || empresa[0] == '*'; }

// Fills a path template: the last "%s" with the name and, in the company template, the
// "%.8s" before it with the first 8 characters of the company. Both places are found in the
// template itself (from the end, so a root that holds a '%' is left alone), never in what the
// name or the company put in.
std::string Preenche(const std::string& modelo, const std::string& nome, const std::string* empresa) {
  std::string r = modelo;
  // This is found in the untouched template, and the name's "%s" lies after it, so replacing the
  // name first leaves this offset valid.
  const size_t lugarEmpresa = empresa ? modelo.rfind("%.8s") : std::string::npos;
  r.replace(modelo.rfind("%s"), 2, nome);
  if (lugarEmpresa != std::string::npos) r.replace(lugarEmpresa, 4, empresa->substr(0, kTamCodigoEmpresa));
  return r;
}

// A company code that would lead out of the companies' folder.
bool CodigoForaDaPasta(const std::string& empresa) {
  // Only the first 8 characters reach the path, so only they are checked: "ab/cdefghij" and ".."
  // are refused, while "abcdefgh/x" passes because its slash is cut off.
  const std::string codigo = empresa.substr(0, kTamCodigoEmpresa);
  return codigo.find_first_of("\\/") != std::string::npos || codigo == "." || codigo == "..";
}

}  // namespace

TZorevIni::TZorevIni(const std::string& Raiz, const std::string& Nome, const std::string& Empresa)
    : nome_(Curto(Nome)), empresa_(Curto(Empresa)), raiz_(Curto(Raiz)) {
  // Both templates are built from the root after it has been cut to length, and Preenche fills
  // them on each call.
  modeloRaiz_ = raiz_ + "\\config\\%s.ini";
  modeloEmpresa_ = raiz_ + "\\config\\empresas\\%.8s\\%s.ini";
  // The file is deleted right away if it is zero-length.
  Existe();
}

// A file that is still zero-length when the object goes away is deleted here.
TZorevIni::~TZorevIni() { Existe(); }

// There are three cases: the root file, a refused company code (both outputs cleared, false), or
// the company file. The section is SecaoPedida when one is given, otherwise the company's code.
bool TZorevIni::ArquivoSec(const std::string& Nome, const std::string& Empresa, std::string& Secao,
                           std::string& Arquivo, const std::string& SecaoPedida) {
  if (SemEmpresa(Empresa)) {
    Arquivo = Preenche(modeloRaiz_, Nome, nullptr);
  } else if (CodigoForaDaPasta(Empresa)) {
    // Empty outputs are how Arquivo, Existe and Remove recognise a refused company code.
    Arquivo.clear();
    Secao.clear();
    return false;
  } else {
    Arquivo = Preenche(modeloEmpresa_, Nome, &Empresa);
  }
  // A requested section wins in both kinds of file.
  if (!SecaoPedida.empty()) {
    Secao = SecaoPedida;
    return true;
  }
  if (SemEmpresa(Empresa)) {
    Secao.clear();
    return false;
  }
  // For example, Empresa "LOJA0001X" with no requested section reads and writes section
  // "LOJA0001".
  Secao = Empresa.substr(0, kTamCodigoEmpresa);
  return true;
}

bool TZorevIni::Inicializa(const std::string& Empresa) {
  std::string pasta = raiz_ + "\\config";
  if (!SemEmpresa(Empresa)) {
    // The code is refused before any folder is created.
    if (CodigoForaDaPasta(Empresa)) return false;
    pasta += "\\empresas\\" + Empresa.substr(0, kTamCodigoEmpresa);
  }
  // For example, root "C:\z" with company "LOJA0001X" creates C:\z\config\empresas\LOJA0001.
  return kskap_util::CriaPastas(pasta);
}

int64_t TZorevIni::TamanhoArquivo(const std::string& Arquivo) { return Lib::TamanhoArquivo(Arquivo); }

bool TZorevIni::Existe() { return Existe(nome_, empresa_); }

bool TZorevIni::Existe(const std::string& Empresa) { return Existe(nome_, Empresa); }

// ArquivoSec's result is ignored, so the root file without a section still yields its path; only a
// refused company code yields "".
std::string TZorevIni::Arquivo(const std::string& Nome, const std::string& Empresa) {
  std::string secao;
  std::string arquivo;
  ArquivoSec(Nome, Empresa, secao, arquivo, "");
  return arquivo;
}

bool TZorevIni::Existe(const std::string& Nome, const std::string& Empresa) {
  const std::string arquivo = Arquivo(Nome, Empresa);
  if (arquivo.empty()) return false;
  // Remove counts an absent file as already removed, so a missing file passes through this step
  // unchanged.
  if (TamanhoArquivo(arquivo) == 0) Remove(Nome, Empresa);
  // Existence is tested after the possible removal, so a zero-length file reports false.
  return kskap_util::ArquivoExiste(arquivo);
}

bool TZorevIni::Remove() { return Remove(nome_, empresa_); }

bool TZorevIni::Remove(const std::string& Empresa) { return Remove(nome_, Empresa); }

bool TZorevIni::Remove(const std::string& Nome, const std::string& Empresa) {
  const std::string arquivo = Arquivo(Nome, Empresa);
  if (arquivo.empty()) return false;
  const uint32_t atributos = plat::FileAttributes(arquivo.c_str());
  // Having no attributes means the file is absent, and that counts as removed.
  if (atributos == plat::kInvalidAttributes) return true;
  // A folder found at the file's path is never deleted.
  if (atributos & plat::kAttrDirectory) return false;
  // The two lowest attribute bits are cleared before the delete.
  plat::SetFileAttributes(arquivo.c_str(), atributos & ~uint32_t{3});
  plat::FileDelete(arquivo.c_str());
  // Success is judged by the file being gone afterwards, not by FileDelete's own result.
  return plat::FileAttributes(arquivo.c_str()) == plat::kInvalidAttributes;
}

bool TZorevIni::GravaVar(const std::string& Secao, const std::string& Chave, const std::string& Valor) {
  // The folders must exist before the INI layer can create the file inside them.
  if (!Inicializa(empresa_)) return false;
  std::string secao;
  std::string arquivo;
  // For the root file with an empty Secao this fails, because that file has no default section.
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return false;
  if (!kskap_util::AusenteOuRegular(arquivo)) return false;
  // A write the INI layer refused (a line break in a name or value, a read-only file, a full
  // disk) is reported, never taken for a saved value.
  const bool escrito = plat::ProfileWriteString(kskap_util::Minusculas(secao).c_str(),
                                                kskap_util::Minusculas(Chave).c_str(), Valor.c_str(),
                                                arquivo.c_str());
  // The write must be accepted and the file must exist afterwards.
  return escrito && kskap_util::ArquivoExiste(arquivo);
}

std::string TZorevIni::LeVar(const std::string& Secao, const std::string& Chave, const std::string& Padrao) {
  std::string secao;
  std::string arquivo;
  // Without a section the result is empty text, not Padrao; Padrao only comes back from LePerfil.
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return {};
  if (!kskap_util::AusenteOuRegular(arquivo)) return {};
  return kskap_util::LePerfil(secao, Chave, Padrao, arquivo);
}

int TZorevIni::LeVars(const std::string& Secao, std::vector<std::string>& Lista) {
  Lista.clear();
  std::string secao;
  std::string arquivo;
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return 0;
  std::vector<std::string> chaves;
  if (!kskap_util::ListaPerfil(secao, arquivo, chaves)) return 0;
  // Each key costs one more read, and a key with an empty value gives "key=".
  for (const std::string& chave : chaves) Lista.push_back(chave + "=" + kskap_util::LePerfil(secao, chave, "", arquivo));
  return static_cast<int>(Lista.size());
}

int TZorevIni::LeSecs(std::vector<std::string>& Lista) {
  Lista.clear();
  const std::string arquivo = Arquivo(nome_, empresa_);
  // An empty section name makes ListaPerfil list section names instead of keys, and ExisteSetor
  // relies on the same call.
  if (arquivo.empty() || !kskap_util::ListaPerfil("", arquivo, Lista)) return 0;
  return static_cast<int>(Lista.size());
}

bool TZorevIni::LeVarSecoes(const std::string& Chave, std::unordered_map<std::string, std::string>& Valores) {
  // The map is cleared first, so a caller never sees values left over from an earlier call.
  Valores.clear();
  const std::string arquivo = Arquivo(nome_, empresa_);
  if (arquivo.empty() || !kskap_util::AusenteOuRegular(arquivo)) return false;
  if (!plat::ProfileReadKeyOfSections(Chave.c_str(), arquivo.c_str(), &Valores)) return false;
  // Each value as LeVar reads it: up to a NUL of a damaged file.
  for (auto& [secao, valor] : Valores) valor.resize(strnlen(valor.c_str(), valor.size()));
  return true;
}

bool TZorevIni::GravaVars(const std::vector<plat::ProfileWrite>& Valores) {
  // An empty batch succeeds without creating folders or touching the file.
  if (Valores.empty()) return true;
  if (!Inicializa(empresa_)) return false;
  std::vector<plat::ProfileWrite> escritas;
  escritas.reserve(Valores.size());
  std::string arquivo;
  // Every value gets its section before anything is written, so a single value without a section
  // fails the whole batch and leaves the file unchanged. The path is the same on every pass
  // because the name and company stay fixed.
  for (const plat::ProfileWrite& v : Valores) {
    std::string secao;
    if (!ArquivoSec(nome_, empresa_, secao, arquivo, v.section)) return false;
    escritas.push_back({kskap_util::Minusculas(secao), kskap_util::Minusculas(v.key), v.value});
  }
  // This is checked once, after the loop, using the path of the last value, which is the file
  // shared by all of them.
  if (!kskap_util::AusenteOuRegular(arquivo)) return false;
  return plat::ProfileWriteStrings(escritas, arquivo.c_str()) && kskap_util::ArquivoExiste(arquivo);
}

bool TZorevIni::RemoveVar(const std::string& Secao, const std::string& Chave) {
  std::string secao;
  std::string arquivo;
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return false;
  // Nothing is written when the file is absent, and the result is true whenever a section was
  // found.
  if (kskap_util::ArquivoExiste(arquivo)) plat::ProfileWriteString(secao.c_str(), Chave.c_str(), nullptr, arquivo.c_str());
  return true;
}

bool TZorevIni::RemoveSec(const std::string& Secao) {
  std::string secao;
  std::string arquivo;
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return false;
  // Both key and value are passed as null here, which targets the whole section rather than one
  // key.
  if (kskap_util::ArquivoExiste(arquivo)) plat::ProfileWriteString(secao.c_str(), nullptr, nullptr, arquivo.c_str());
  return true;
}

bool TZorevIni::RemoveSecs(const std::vector<std::string>& Secoes) {
  const std::string arquivo = Arquivo(nome_, empresa_);
  if (arquivo.empty()) return false;
  std::vector<std::string> secoes;  // RemoveSec passes over an empty name
  secoes.reserve(Secoes.size());
  for (const std::string& s : Secoes) {
    if (!s.empty()) secoes.push_back(s);
  }
  // All non-empty names go in one call, which is skipped when none are left or the file is absent.
  if (!secoes.empty() && kskap_util::ArquivoExiste(arquivo)) plat::ProfileDeleteSections(secoes, arquivo.c_str());
  return true;
}

bool TZorevIni::ExisteSetor(const std::string& Secao) {
  // The folders are created even though this method only reads.
  if (!Inicializa(empresa_)) return false;
  std::string secao;
  std::string arquivo;
  if (!ArquivoSec(nome_, empresa_, secao, arquivo, Secao)) return false;
  std::vector<std::string> secoes;
  if (!kskap_util::ListaPerfil("", arquivo, secoes)) return false;
  for (const std::string& s : secoes) {
    // Sections are written in lower case, but Secao may arrive in any case, so "LOJA0001" still
    // finds "loja0001".
    if (kskap_util::IgualSemCaixa(s, secao)) return true;
  }
  return false;
}
