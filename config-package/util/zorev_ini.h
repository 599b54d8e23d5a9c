// TZorevIni: ksKAP's plain INI files under the configuration root. Without a company (or with
// a company beginning with '*') the file is <Raiz>\config\<Nome>.ini; with one it is
// <Raiz>\config\empresas\<first 8 characters>\<Nome>.ini. KAP.ini, opened with Nome "KAP" and no
// company, holds one section per company named by its code; sections and keys are written in
// lower case and read without regard to case, which is how zorkap finds them.
//
// No accessor throws: errors of the INI layer come back as false, 0 or empty text. A zero-length
// file is deleted when the object is created and destroyed and whenever Existe looks at it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/profile.h"

class TZorevIni {
 public:
  // Create: stores the fields (each cut to 255 characters), builds the two path templates and
  // runs Existe once.
  TZorevIni(const std::string& Raiz, const std::string& Nome, const std::string& Empresa);
  // Destroy: runs Existe once more.
  ~TZorevIni();
  TZorevIni(const TZorevIni&) = delete;
  TZorevIni& operator=(const TZorevIni&) = delete;

  // File and section for Nome and Empresa: SecaoPedida when given, else the first 8 characters
  // of a company; false when there is no section.
  bool ArquivoSec(const std::string& Nome, const std::string& Empresa, std::string& Secao,
                  std::string& Arquivo, const std::string& SecaoPedida);
  // Creates <Raiz>, <Raiz>\config and, for a company, its folder; true when the last one exists.
  bool Inicializa(const std::string& Empresa);
  int64_t TamanhoArquivo(const std::string& Arquivo);

  // Deletes the file when it is empty (or missing), then tells whether it exists.
  bool Existe();
  bool Existe(const std::string& Empresa);
  bool Existe(const std::string& Nome, const std::string& Empresa);
  // Deletes the file (read-only or not); true when it no longer exists.
  bool Remove();
  bool Remove(const std::string& Empresa);
  bool Remove(const std::string& Nome, const std::string& Empresa);

  bool GravaVar(const std::string& Secao, const std::string& Chave, const std::string& Valor);
  std::string LeVar(const std::string& Secao, const std::string& Chave, const std::string& Padrao);
  // "key=value" lines of the section (Lista cleared first); their number.
  int LeVars(const std::string& Secao, std::vector<std::string>& Lista);
  // Section names of the file (Lista cleared first); their number.
  int LeSecs(std::vector<std::string>& Lista);
  // For bulk work over many sections, one read or one rewrite of the file in place of one per
  // value. LeVarSecoes: Chave's value in every section that has it, by the section's name in
  // lower case (what LeVar gives for that section); false when the file could not be read.
  // GravaVars: the values as GravaVar would write them one by one (sections and keys in lower
  // case), all or none; true when the file holds them.
  bool LeVarSecoes(const std::string& Chave, std::unordered_map<std::string, std::string>& Valores);
  bool GravaVars(const std::vector<plat::ProfileWrite>& Valores);
  bool RemoveVar(const std::string& Secao, const std::string& Chave);
  bool RemoveSec(const std::string& Secao);
  // RemoveSec of every section listed, with one read and one rewrite of the file.
  bool RemoveSecs(const std::vector<std::string>& Secoes);
  bool ExisteSetor(const std::string& Secao);

  const std::string& Nome() const { return nome_; }
  const std::string& Empresa() const { return empresa_; }
  const std::string& Raiz() const { return raiz_; }

 private:
  // The file of Nome and Empresa ("" when the company code would leave its folder).
  std::string Arquivo(const std::string& Nome, const std::string& Empresa);

  std::string nome_;
  std::string empresa_;
  std::string raiz_;
  std::string modeloRaiz_;     // Raiz + "\config\%s.ini"
  std::string modeloEmpresa_;  // Raiz + "\config\empresas\%.8s\%s.ini"
};
