// Each test in its own drive root, working in its root folder (where ".\ComunicCnf.bin" is
// looked for), with a temporary folder of its own and scripted message boxes. The drive root
// has no tmp/ folder: the temporary folder is the machine's, named by TMPDIR.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config-package/iniseg/iniseg.h"
#include "config-package/kvmem/pasta_temporaria.h"
#include "config-package/kvmem/tests/apoio.h"
#include "forms/mensagens.h"
#include "tests/support/drive_fixture.h"

namespace iniseg::teste {

constexpr const char* kChave = "47150962";

// TMPDIR names a folder of the test for its lifetime; the old value comes back afterwards.
class TmpdirDoTeste {
 public:
  explicit TmpdirDoTeste(const std::string& pasta) {
    if (const char* v = getenv("TMPDIR")) anterior_ = v;
    std::filesystem::create_directories(pasta);
    setenv("TMPDIR", pasta.c_str(), 1);
  }
  ~TmpdirDoTeste() {
    if (anterior_) {
      setenv("TMPDIR", anterior_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TmpdirDoTeste(const TmpdirDoTeste&) = delete;
  TmpdirDoTeste& operator=(const TmpdirDoTeste&) = delete;

 private:
  std::optional<std::string> anterior_;
};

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
    tmpdir_.emplace(Temp());
  }

  void TearDown() override {
    tmpdir_.reset();
    std::filesystem::current_path(anterior_);
    DriveTest::TearDown();
  }

  // The machine's temporary folder as the test sets it: a real path that the drive root's
  // translation would put somewhere else.
  std::string Temp() const { return drive_.Real("/temporaria-da-maquina"); }
  std::string RestosNaTemp() const { return kvmem::teste::ListaPasta(Temp()); }

  // A protected file scrambled by the formula, at a system path.
  void GravaBin(const std::string& caminho, const std::string& plano) {
    drive_.WriteFile(caminho, kvmem::teste::Embaralha(plano, kChave));
  }

  forms::MensagensRoteiro mensagens_;
  std::filesystem::path anterior_;
  std::optional<TmpdirDoTeste> tmpdir_;
};

}  // namespace iniseg::teste
