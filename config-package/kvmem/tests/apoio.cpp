/*
 * Loads the test build of the library with dlopen and binds its entry points by name into
 * Biblioteca. Closing checks that the process no longer holds the library. Also rebuilds the
 * scrambler on its own and lists folders for leftover checks.
 */
#include "config-package/kvmem/tests/apoio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kvmem::teste {

const char* CaminhoBiblioteca() { return KVMEM_CAMINHO_TESTE; }

namespace {

// A symbol dlsym cannot find leaves the member null.
template <typename T>
void Liga(void* modulo, const char* nome, T* destino) {
  *destino = reinterpret_cast<T>(dlsym(modulo, nome));
}

}  // namespace

Biblioteca::Biblioteca() {
  modulo_ = dlopen(CaminhoBiblioteca(), RTLD_NOW | RTLD_LOCAL);
  // On a failed open every entry point stays null and carregada reports false.
  if (!modulo_) return;
  Liga(modulo_, "AbrirArquivo", &AbrirArquivo);
  Liga(modulo_, "FecharArquivo", &FecharArquivo);
  Liga(modulo_, "LerArquivoVar", &LerArquivoVar);
  Liga(modulo_, "LerArquivoSecs", &LerArquivoSecs);
  Liga(modulo_, "EscreverArquivoVar", &EscreverArquivoVar);
  Liga(modulo_, "KvMem", &KvMem);
  Liga(modulo_, "OpMem", &OpMem);
}

Biblioteca::~Biblioteca() { Fecha(); }

bool Biblioteca::Fecha() {
  if (!modulo_) return true;
  dlclose(modulo_);
  modulo_ = nullptr;
  // RTLD_NOLOAD yields a handle only while the library is still mapped, and that probe adds a
  // reference, so it is closed at once.
  void* ainda = dlopen(CaminhoBiblioteca(), RTLD_NOW | RTLD_NOLOAD);
  if (ainda) dlclose(ainda);
  return ainda == nullptr;
}

std::string Embaralha(std::string_view plano, std::string_view chave) {
  uint8_t k[8] = {};
  for (size_t i = 0; i < 8 && i < chave.size(); ++i) k[i] = static_cast<uint8_t>(chave[i]);
  std::string saida;
  uint8_t cadeia = 13;
  for (size_t i = 0; i < plano.size(); ++i) {
    const unsigned p = static_cast<uint8_t>(plano[i]);
    const uint8_t c = static_cast<uint8_t>((((p ^ 0x53u) ^ k[i % 8] ^ cadeia) + 0x35u) % 256u);
    saida.push_back(static_cast<char>(c));
    // Each output byte chains into the next, so repeated input bytes scramble differently.
    cadeia = c;
  }
  return saida;
}

std::string ListaPasta(const std::string& pastaReal) {
  std::vector<std::string> nomes;
  std::error_code ec;
  // With the error_code overload, a missing folder lists as empty instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(pastaReal, ec)) {
    nomes.push_back(e.path().filename().string());
  }
  // Sorted so a listing does not depend on directory order.
  std::sort(nomes.begin(), nomes.end());
  std::string lista;
  for (const auto& n : nomes) lista += n + "\n";
  return lista;
}

}  // namespace kvmem::teste
