// Each test in its own drive root, working in its root folder (where ".\ComunicCnf.bin" is
// looked for), with a temporary folder of its own and scripted message boxes.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "config-package/iniseg/iniseg.h"
#include "config-package/kvmem/pasta_temporaria.h"
#include "config-package/kvmem/tests/apoio.h"
#include "forms/mensagens.h"
#include "tests/support/drive_fixture.h"

namespace iniseg::teste {

constexpr const char* kChave = "47150962";

// Every function the object has bound comes from a copy of the library in the temporary
// folder temp (a real path), and that copy no longer exists.
inline void EsperaCopiaRemovida(const TIniSeg& ini, const std::string& temp) {
  const void* funcoes[] = {
      reinterpret_cast<const void*>(ini.KvMem),
      reinterpret_cast<const void*>(ini.OpMem),
      reinterpret_cast<const void*>(ini.AbrirArquivo),
      reinterpret_cast<const void*>(ini.FecharArquivo),
      reinterpret_cast<const void*>(ini.LerArquivoVar),
      reinterpret_cast<const void*>(ini.LerArquivoSecs),
      reinterpret_cast<const void*>(ini.EscreverArquivoVar),
  };
  for (const void* f : funcoes) {
    Dl_info info{};
    ASSERT_NE(dladdr(f, &info), 0) << "a function is not bound";
    const std::string origem = info.dli_fname ? info.dli_fname : "";
    EXPECT_EQ(origem.rfind(temp + "/~tmp-kv-", 0), 0u) << origem;
    EXPECT_FALSE(std::filesystem::exists(origem)) << origem;
  }
}

class IniSegTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    anterior_ = std::filesystem::current_path();
    std::filesystem::current_path(drive_.root());
    std::filesystem::create_directories(Temp());
  }

  void TearDown() override {
    std::filesystem::current_path(anterior_);
    DriveTest::TearDown();
  }

  // The real path of the temporary folder the loader writes the library into.
  std::string Temp() const { return drive_.Real(kvmem::PastaTemporaria()); }
  std::string RestosNaTemp() const { return kvmem::teste::ListaPasta(Temp()); }

  // A protected file scrambled by the formula, at a system path.
  void GravaBin(const std::string& caminho, const std::string& plano) {
    drive_.WriteFile(caminho, kvmem::teste::Embaralha(plano, kChave));
  }

  forms::MensagensRoteiro mensagens_;
  std::filesystem::path anterior_;
};

}  // namespace iniseg::teste
