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

// The package keeps the drive root it first looked at, as a host's process would: a test
// program that loads libksKAP.so registers this environment and shares one drive for its run.
class DrivePorProcesso : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static zorev::testing::TempDrive* Drive();  // null outside the run
};

}  // namespace kaptest
