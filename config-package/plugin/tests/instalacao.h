// A switch installation for the package's tests, under the test's drive root: the switch
// settings, registered companies (their .cnf files) and the package's KAP.ini.
#pragma once
#include <string>
#include <vector>

#include "tests/support/drive_fixture.h"

namespace kaptest {

struct Instalacao {
  bool multiEmpresa = true;
  const char* permiteDuplicidade = "NAO";
  std::vector<std::string> empresas;  // registered companies
  std::string kapIni;                 // initial KAP.ini ("" : none)
};

// Writes the installation (replacing the configuration folder's contents).
void Prepara(const zorev::testing::TempDrive& drive, const Instalacao& inst);

// KAP.ini as the package left it ("" when missing), found without regard to case as zorkap
// finds it.
std::string LeKapIni(const zorev::testing::TempDrive& drive);
// The real path of KAP.ini ("" when missing).
std::string CaminhoKapIni(const zorev::testing::TempDrive& drive);

// A value of KAP.ini as zorkap reads it ("" when absent).
std::string Valor(const std::string& secao, const std::string& chave);

}  // namespace kaptest
