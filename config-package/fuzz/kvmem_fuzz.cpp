// kvmem as a fuzz target: whatever a protected .bin file holds, and whatever names, key and
// sizes its caller passes, the library answers inside the areas it was given, and a write
// it refuses leaves the file byte for byte.
//
// One input is seven logical files cut at fuzz::kSeparador: options, the key, a section
// name, a key name, a value, a default, and the file. Option byte 0: bit 0 takes the file as
// plain INI text and scrambles it with KvMem first (so the lookups meet INI structure), else
// the file is written as the .bin itself; bit 1 skips the write. Byte 1 is the size of the
// area LerArquivoSecs gets (0 means 1024). Names and values are cut at their first NUL, as a
// C caller passes them.
//
// CI runs it through kvmem_replay.cpp over the seeds in sementes/kvmem and their mutations;
// with clang and ZOREV_FUZZ it is also the libFuzzer target kvmem_fuzz. The library keeps
// its own copy of the platform code, so the harness's drive root reaches it as ZOREV_DRIVE.
#include "config-package/fuzz/kvmem_fuzz.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config-package/kvmem/kvmem.h"
#include "module/fuzz/sementes.h"

namespace {

constexpr char kBin[] = "/kv/arq.bin";

struct Ambiente {
  fuzz::RaizTemporaria raiz;

  // The library makes its private folder for a write beside the protected file.
  Ambiente() { std::filesystem::create_directories(raiz.Real("/kv")); }

  // KvMem writes its result into the current folder; the fuzzer's own files are named
  // relative to the folder it was started in, so the change lasts for this call only.
  int32_t KvMemNaPasta(const std::string& chave) const {
    const int anterior = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (anterior < 0 || chdir(raiz.Real("/kv").c_str()) != 0) std::abort();
    const int32_t r = KvMem("arq.ini", chave.c_str());
    if (fchdir(anterior) != 0) std::abort();
    close(anterior);
    return r;
  }

  std::string Le(const char* sistema) const {
    std::ifstream f(raiz.Real(sistema), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

// A C text as its caller would pass it: up to the first NUL.
std::string Texto(const std::string& s) { return std::string(s.c_str()); }

// A lookup into an area of exactly the size the library promises to stay inside.
void Le(int16_t slot, const std::string& secao, const std::string& chave, const std::string& padrao) {
  auto area = std::make_unique<char[]>(KVMEM_VALOR_MAX + 1);
  const int32_t n = LerArquivoVar(slot, secao.c_str(), chave.c_str(), area.get(), padrao.c_str());
  if (n < 0 || n > KVMEM_VALOR_MAX || std::strlen(area.get()) != static_cast<size_t>(n)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  const std::vector<std::string> p = fuzz::Partes(data, size, 7);
  const uint8_t opcoes = fuzz::Byte(p[0], 0);
  const size_t tamSecoes = fuzz::Byte(p[0], 1) == 0 ? 1024 : fuzz::Byte(p[0], 1);
  const std::string chave = Texto(p[1]), secao = Texto(p[2]), chaveIni = Texto(p[3]);
  const std::string valor = Texto(p[4]), padrao = Texto(p[5]);

  std::error_code ec;
  std::filesystem::remove(a.raiz.Real(kBin), ec);
  if (opcoes & 1) {
    a.raiz.Grava("/kv/arq.ini", p[6]);
    if (a.KvMemNaPasta(chave) != 1) a.raiz.Grava(kBin, p[6]);
  } else {
    a.raiz.Grava(kBin, p[6]);
  }

  const int32_t slot = AbrirArquivo(kBin, chave.c_str());
  if (slot >= 0) {
    auto secoes = std::make_unique<char[]>(tamSecoes);
    const int32_t n = LerArquivoSecs(static_cast<int16_t>(slot), secoes.get(), static_cast<uint16_t>(tamSecoes));
    if (n < 0) __builtin_trap();
    // n names, each ended by its NUL inside the area, the empty name after them.
    size_t pos = 0;
    for (int32_t i = 0; i < n; ++i) {
      const char* nome = secoes.get() + pos;
      const size_t largura = strnlen(nome, tamSecoes - pos);
      if (pos + largura >= tamSecoes) __builtin_trap();
      if (i < 8) Le(static_cast<int16_t>(slot), nome, chaveIni, padrao);
      pos += largura + 1;
    }
    if (n > 0 && (pos >= tamSecoes || secoes[pos] != '\0')) __builtin_trap();
    Le(static_cast<int16_t>(slot), secao, chaveIni, padrao);
    if (FecharArquivo(static_cast<int16_t>(slot)) != 0) __builtin_trap();
  } else if (slot != -2) {
    __builtin_trap();  // slots are closed after every input, so one is always free
  }

  if (!(opcoes & 2)) {
    const std::string antes = a.Le(kBin);
    if (EscreverArquivoVar(kBin, chave.c_str(), secao.c_str(), chaveIni.c_str(), valor.c_str()) != 1 &&
        a.Le(kBin) != antes) {
      __builtin_trap();  // a refused write changed the file
    }
  }
  return 0;
}
