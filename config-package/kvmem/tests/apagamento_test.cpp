// No plain text of a protected file is left in freed memory. This program replaces the global
// operator new and delete (so it runs apart from the other tests): while a write of libkvmem.so
// is watched, every block given back to the heap is searched for a mark carried by the secret
// value, and an allocation chosen by the test can fail.
#include <dirent.h>
#include <malloc.h>
#include <string.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "config-package/kvmem/tests/apoio.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/drive_fixture.h"

namespace {

constexpr char kMarca[] = "MARCA-SECRETA-4d1f7a92c3";

std::atomic<bool> gVigiando{false};
std::atomic<long> gAlocacoes{0};
std::atomic<long> gFalhaNa{0};  // the watched allocation that fails, counted from 1; 0: none
std::atomic<long> gMarcasLiberadas{0};

// True when this allocation is the one chosen to fail.
bool ContaAlocacao() {
  if (!gVigiando.load(std::memory_order_relaxed)) return false;
  return ++gAlocacoes == gFalhaNa.load(std::memory_order_relaxed);
}

void* Aloca(size_t n) {
  if (ContaAlocacao()) throw std::bad_alloc();
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  return p;
}

void* AlocaSemExcecao(size_t n) noexcept {
  if (ContaAlocacao()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void Libera(void* p) noexcept {
  if (p && gVigiando.load(std::memory_order_relaxed) &&
      memmem(p, malloc_usable_size(p), kMarca, sizeof kMarca - 1) != nullptr) {
    ++gMarcasLiberadas;
  }
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Aloca(n); }
void* operator new[](size_t n) { return Aloca(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return AlocaSemExcecao(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return AlocaSemExcecao(n); }
void operator delete(void* p) noexcept { Libera(p); }
void operator delete[](void* p) noexcept { Libera(p); }
void operator delete(void* p, size_t) noexcept { Libera(p); }
void operator delete[](void* p, size_t) noexcept { Libera(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Libera(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Libera(p); }

namespace {

constexpr const char* kChave = "47150962";
constexpr const char* kArquivo = "/zorev/config/Cofre.bin";
const std::string kSegredo = std::string("antigo-") + kMarca;
const std::string kNovoSegredo = std::string("novo-") + kMarca;
const std::string kPlano = "[Geral]\r\nSenha=" + kSegredo + "\r\nOutra=1\r\n";

// Open descriptors of the process: a folder lock left held by a failed write shows here (and
// would make the next write of that folder wait for ever).
int Descritores() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// What a watched call did: its result, its allocations and the freed blocks holding the mark.
struct Vigiada {
  int32_t resultado = 0;
  long alocacoes = 0;
  long marcasLiberadas = 0;
};

class ApagamentoTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.carregada()) << kvmem::teste::CaminhoBiblioteca();
    drive_.WriteFile(kArquivo, kvmem::teste::Embaralha(kPlano, kChave));
  }

  // One write of the library, every freed block searched; falhaNa picks the allocation that
  // fails (0: none).
  Vigiada Escreve(const char* secao, const char* chave, const char* valor, long falhaNa = 0) {
    return Vigia(falhaNa, [&] { return lib_.EscreverArquivoVar(kArquivo, kChave, secao, chave, valor); });
  }

  template <class F>
  static Vigiada Vigia(long falhaNa, F&& chamada) {
    gAlocacoes = 0;
    gMarcasLiberadas = 0;
    gFalhaNa = falhaNa;
    gVigiando = true;
    Vigiada v;
    v.resultado = chamada();
    gVigiando = false;
    v.alocacoes = gAlocacoes;
    v.marcasLiberadas = gMarcasLiberadas;
    return v;
  }

  kvmem::teste::Biblioteca lib_;
};

struct Escrita {
  const char* nome;
  const char* secao;
  const char* chave;
  const std::string* valor;  // null deletes the key
  std::string plano;         // the plain text after the write
};

void PrintTo(const Escrita& e, std::ostream* os) { *os << e.nome; }

class ApagamentoEscritaTest : public ApagamentoTest,
                              public ::testing::WithParamInterface<Escrita> {};

// The equal-value write changes nothing and must still wipe the image it built to find that out.
TEST_P(ApagamentoEscritaTest, NenhumaCopiaDoTextoPlanoFicaNaMemoriaLiberada) {
  const Escrita& e = GetParam();
  const Vigiada v = Escreve(e.secao, e.chave, e.valor ? e.valor->c_str() : nullptr);
  EXPECT_EQ(v.resultado, 1);
  // The library's blocks come through this program's operator new, or the search sees nothing.
  ASSERT_GT(v.alocacoes, 0);
  EXPECT_EQ(v.marcasLiberadas, 0) << "freed blocks holding the secret";
  EXPECT_EQ(drive_.ReadFile(kArquivo), kvmem::teste::Embaralha(e.plano, kChave));
}

INSTANTIATE_TEST_SUITE_P(
    Escritas, ApagamentoEscritaTest,
    ::testing::Values(
        Escrita{"MesmoValor", "Geral", "Senha", &kSegredo, kPlano},
        Escrita{"OutroValor", "Geral", "Senha", &kNovoSegredo,
                "[Geral]\r\nSenha=" + kNovoSegredo + "\r\nOutra=1\r\n"},
        Escrita{"ChaveNova", "Geral", "Nova", &kNovoSegredo,
                kPlano + "Nova=" + kNovoSegredo + "\r\n"},
        Escrita{"SecaoNova", "Nova", "Senha", &kNovoSegredo,
                kPlano + "[Nova]\r\nSenha=" + kNovoSegredo + "\r\n"},
        Escrita{"ChaveApagada", "Geral", "Senha", nullptr, "[Geral]\r\nOutra=1\r\n"}),
    [](const ::testing::TestParamInfo<Escrita>& i) { return std::string(i.param.nome); });

// Each allocation of a write fails in turn: the file ends either as it was (the write refused)
// or written (a failure the library could do without), never otherwise, and the unwinding wipes
// what it lets go as the normal way out does.
TEST_F(ApagamentoTest, FaltaDeMemoriaNoMeioDaEscritaNaoDeixaTextoPlano) {
  const std::string original = kvmem::teste::Embaralha(kPlano, kChave);
  const std::string escrito = kvmem::teste::Embaralha(
      "[Geral]\r\nSenha=" + kNovoSegredo + "\r\nOutra=1\r\n", kChave);
  const int descritores = Descritores();
  int recusadas = 0;
  for (long falhaNa = 1; falhaNa < 100000; ++falhaNa) {
    SCOPED_TRACE("allocation " + std::to_string(falhaNa) + " fails");
    drive_.WriteFile(kArquivo, original);
    const Vigiada v = Escreve("Geral", "Senha", kNovoSegredo.c_str(), falhaNa);
    EXPECT_EQ(v.marcasLiberadas, 0) << "freed blocks holding the secret";
    ASSERT_EQ(Descritores(), descritores) << "a descriptor (the folder lock) left open";
    ASSERT_EQ(drive_.ReadFile(kArquivo), v.resultado == 1 ? escrito : original);
    if (v.alocacoes < falhaNa) {  // no allocation failed
      EXPECT_EQ(v.resultado, 1);
      break;
    }
    if (v.resultado == 0) ++recusadas;
  }
  EXPECT_GT(recusadas, 0) << "no failed allocation reached the write";
}

// The profile writer under the same failures: the folder lock is let go on every way out, and
// the file is the old one or the written one.
TEST_F(ApagamentoTest, FaltaDeMemoriaNumaEscritaDePerfilSoltaATravaDaPasta) {
  constexpr const char* kIni = "/zorev/config/Perfil.ini";
  const std::string antes = "[Geral]\r\nChave=1\r\n";
  const std::string depois = "[Geral]\r\nChave=2\r\n";
  const int descritores = Descritores();
  int recusadas = 0;
  for (long falhaNa = 1; falhaNa < 100000; ++falhaNa) {
    SCOPED_TRACE("allocation " + std::to_string(falhaNa) + " fails");
    drive_.WriteFile(kIni, antes);
    const Vigiada v = Vigia(falhaNa, [&] {
      try {
        return plat::ProfileWriteString("Geral", "Chave", "2", kIni) ? 1 : 0;
      } catch (const std::bad_alloc&) {
        return 0;
      }
    });
    ASSERT_EQ(Descritores(), descritores) << "a descriptor (the folder lock) left open";
    ASSERT_EQ(drive_.ReadFile(kIni), v.resultado == 1 ? depois : antes);
    if (v.alocacoes < falhaNa) {
      EXPECT_EQ(v.resultado, 1);
      break;
    }
    if (v.resultado == 0) ++recusadas;
  }
  EXPECT_GT(recusadas, 0);
}

// A whole-file replacement under the same failures: the folder lock is let go on every way
// out, and the file is the old one or the new one.
TEST_F(ApagamentoTest, FaltaDeMemoriaNumaSubstituicaoSoltaATravaDaPasta) {
  constexpr const char* kArquivoTexto = "/zorev/config/Param.cfg";
  const std::string antes = "antes";
  const std::string depois = "depois";
  const int descritores = Descritores();
  int recusadas = 0;
  for (long falhaNa = 1; falhaNa < 100000; ++falhaNa) {
    SCOPED_TRACE("allocation " + std::to_string(falhaNa) + " fails");
    drive_.WriteFile(kArquivoTexto, antes);
    const Vigiada v = Vigia(falhaNa, [&] {
      try {
        return plat::FileReplaceAtomic(kArquivoTexto, depois.data(), depois.size()) ? 1 : 0;
      } catch (const std::bad_alloc&) {
        return 0;
      }
    });
    ASSERT_EQ(Descritores(), descritores) << "a descriptor (the folder lock) left open";
    const std::string agora = drive_.ReadFile(kArquivoTexto);
    ASSERT_TRUE(agora == antes || agora == depois) << agora;
    if (v.alocacoes < falhaNa) {
      EXPECT_EQ(v.resultado, 1);
      break;
    }
    if (v.resultado == 0) ++recusadas;
  }
  EXPECT_GT(recusadas, 0);
}

}  // namespace
