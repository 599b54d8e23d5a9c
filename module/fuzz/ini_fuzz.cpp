// The INI reader and writer as a fuzz target: the input is a whole INI file (the module's
// kap.ini, ConfLog.ini or audit.ini, the configuration store's KAP.ini). It is read as
// they read it: through the profile functions (section list, each section's key list, each
// key as text and as a number) and through the base library's own INI library; then a key
// is written into it as the configuration store writes (the profile function, then read
// back) and as the module writes (GravaIniString: the profile function, then the base
// library's rewrite; the module reads with the profile functions), then a key and a section
// are deleted.
// Readers stay inside the caller's buffer and end what they give with a NUL; a write that
// reports success is read back as written, and a deleted key or section reads as missing.
//
// Replayed by ini_replay in every build; the libFuzzer target ini_fuzz of a clang build
// with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "basico/files.h"
#include "basico/ini.h"
#include "module/fuzz/pasta_fuzz.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "module/fuzz/lista_nul.h"

namespace {

constexpr char kArquivo[] = "/zorev/config/kap.ini";
// Buffer sizes the readers are given: truncation at every edge, and room for everything.
constexpr uint32_t kTamanhos[] = {1, 2, 3, 9, 65536};

struct Raiz {
  std::string pasta;
  Raiz() {
    pasta = fuzz::CriaPastaTemporaria();
    plat::SetDriveRoot(pasta);
    if (KS_MkDir("/zorev/config", 1) != KS_OK) std::abort();
  }
  ~Raiz() {
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
  }
};

void Grava(const uint8_t* dados, size_t n) {
  KS_File* f = nullptr;
  uint32_t escritos = 0;
  if (KS_FileOpen(&f, kArquivo, KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr) != KS_OK ||
      (n > 0 && (KS_FileWrite(&f, &escritos, dados, static_cast<uint32_t>(n)) != KS_OK || escritos != n))) {
    std::abort();
  }
  KS_FileClose(&f);
}

// A reader's answer in a block of exactly `tamanho` bytes: it fits and ends with a NUL.
template <typename Le>
std::string Le1(uint32_t tamanho, Le le) {
  std::unique_ptr<char[]> buf(new char[tamanho]);
  std::memset(buf.get(), 0x5A, tamanho);
  const uint32_t n = le(buf.get(), tamanho);
  if (n >= tamanho || buf[n] != '\0') __builtin_trap();
  return std::string(buf.get(), n);
}

std::string PerfilTexto(const char* secao, const char* chave, uint32_t tamanho) {
  return Le1(tamanho, [&](char* b, uint32_t t) { return plat::ProfileGetString(secao, chave, "", b, t, kArquivo); });
}

std::string IniTexto(const char* secao, const char* chave, uint32_t tamanho) {
  return Le1(tamanho, [&](char* b, uint32_t t) { return KS_IniReadString(secao, chave, "", b, t, kArquivo); });
}

// Everything both readers find, at every buffer size.
void LeTudo() {
  for (uint32_t t : kTamanhos) {
    PerfilTexto(nullptr, nullptr, t);
    IniTexto(nullptr, nullptr, t);
    Le1(t, [&](char* b, uint32_t n) { return KS_IniListSections(b, n, kArquivo); });
    Le1(t, [&](char* b, uint32_t n) { return KS_IniReadStringNoSection("TipoLog", "", b, n, kArquivo); });
  }
  const uint32_t grande = kTamanhos[sizeof kTamanhos / sizeof kTamanhos[0] - 1];
  for (const std::string& secao : fuzz::ListaNul(PerfilTexto(nullptr, nullptr, grande))) {
    for (const std::string& chave : fuzz::ListaNul(PerfilTexto(secao.c_str(), nullptr, grande))) {
      for (uint32_t t : kTamanhos) PerfilTexto(secao.c_str(), chave.c_str(), t);
      plat::ProfileGetInt(secao.c_str(), chave.c_str(), -1, kArquivo);
    }
  }
  for (const std::string& secao : fuzz::ListaNul(IniTexto(nullptr, nullptr, grande))) {
    for (const std::string& chave : fuzz::ListaNul(IniTexto(secao.c_str(), nullptr, grande))) {
      for (uint32_t t : kTamanhos) IniTexto(secao.c_str(), chave.c_str(), t);
      KS_IniReadInt(secao.c_str(), chave.c_str(), -1, kArquivo);
      Le1(grande, [&](char* b, uint32_t n) {
        return KS_IniReadStringSub(secao.c_str(), "5s", chave.c_str(), "", b, n, kArquivo);
      });
    }
  }
}

void Confere(bool ok) {
  if (!ok) __builtin_trap();
}

// Writes and deletes in a section named by the file and in the store's own.
void Escreve() {
  const uint32_t grande = 65536;
  std::vector<std::string> secoes = fuzz::ListaNul(PerfilTexto(nullptr, nullptr, grande));
  secoes.resize(secoes.empty() ? 0 : 1);
  secoes.push_back("EMPR0001");
  for (const std::string& s : secoes) {
    const char* secao = s.c_str();
    if (plat::ProfileWriteString(secao, "TerminalLogico", "87654321", kArquivo)) {
      Confere(PerfilTexto(secao, "TerminalLogico", grande) == "87654321");
    }
    if (GravaIniString(secao, "CodigoEstabelecimento", "12345", kArquivo)) {
      char valor[16] = {};
      LeIniString(secao, "CodigoEstabelecimento", "", valor, sizeof valor, kArquivo);
      Confere(std::strcmp(valor, "12345") == 0);
    }
    if (plat::ProfileWriteString(secao, "TerminalLogico", nullptr, kArquivo)) {
      Confere(plat::ProfileGetInt(secao, "TerminalLogico", -7, kArquivo) == -7);
    }
  }
  if (plat::ProfileWriteString("EMPR0001", nullptr, nullptr, kArquivo)) {
    Confere(plat::ProfileGetInt("EMPR0001", "CodigoEstabelecimento", -7, kArquivo) == -7);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Raiz raiz;
  Grava(data, size);
  LeTudo();
  Escreve();
  LeTudo();  // what the writers left
  return 0;
}
