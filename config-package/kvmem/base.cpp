#include <string.h>

#include <cctype>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "config-package/kvmem/interno.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kvmem {

// ---- Scrambler ----------------------------------------------------------------------------

Chave::Chave(const char* texto) {
  for (size_t i = 0; texto && i < kTamanhoChave && texto[i] != '\0'; ++i) {
    bytes_[i] = static_cast<uint8_t>(texto[i]);
  }
}

Chave::~Chave() { explicit_bzero(bytes_.data(), bytes_.size()); }

void Embaralha(uint8_t* dados, size_t n, const Chave& chave) {
  uint8_t cadeia = kCadeiaInicial;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(((dados[i] ^ 0x53) ^ chave[i] ^ cadeia) + 0x35);
    dados[i] = c;
    cadeia = c;
  }
}

void Desembaralha(uint8_t* dados, size_t n, const Chave& chave) {
  uint8_t cadeia = kCadeiaInicial;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = dados[i];
    dados[i] = static_cast<uint8_t>((static_cast<uint8_t>(c - 0x35) ^ 0x53) ^ chave[i] ^ cadeia);
    cadeia = c;
  }
}

// ---- Memory -------------------------------------------------------------------------------

Area::Area(Area&& outra) noexcept : dados_(std::move(outra.dados_)), tamanho_(outra.tamanho_) {
  outra.tamanho_ = 0;
}

Area& Area::operator=(Area&& outra) noexcept {
  if (this != &outra) {
    Libera();
    dados_ = std::move(outra.dados_);
    tamanho_ = outra.tamanho_;
    outra.tamanho_ = 0;
  }
  return *this;
}

bool Area::Aloca(size_t tamanho) {
  Libera();
  dados_.reset(new (std::nothrow) uint8_t[tamanho == 0 ? 1 : tamanho]());
  if (!dados_) return false;
  tamanho_ = tamanho;
  return true;
}

void Area::Libera() {
  if (dados_) explicit_bzero(dados_.get(), tamanho_);
  dados_.reset();
  tamanho_ = 0;
}

std::mutex& Trava() {
  static std::mutex trava;
  return trava;
}

// ---- Files --------------------------------------------------------------------------------

namespace {

constexpr uint32_t kIntervaloMs = 100;

plat::File* AbreLeitura(const char* caminho, int tentativas) {
  for (int i = 0; i < tentativas; ++i) {
    if (i > 0) plat::SleepMs(kIntervaloMs);
    plat::File* f = plat::FileOpen(caminho, plat::kAccessRead, plat::kShareAll,
                                   plat::Creation::OpenExisting, plat::kOptSequential);
    if (f) return f;
  }
  return nullptr;
}

// Reads exactly n bytes, then makes sure the file has nothing more.
bool LeTudo(plat::File* f, uint8_t* dados, size_t n) {
  size_t lidos = 0;
  while (lidos < n) {
    uint32_t feito = 0;
    const size_t pedido = n - lidos < (1u << 30) ? n - lidos : (1u << 30);
    if (!plat::FileRead(f, dados + lidos, static_cast<uint32_t>(pedido), &feito) || feito == 0) {
      return false;
    }
    lidos += feito;
  }
  uint8_t mais = 0;
  uint32_t feito = 0;
  return plat::FileRead(f, &mais, 1, &feito) && feito == 0;
}

}  // namespace

Leitura LeArquivo(const char* caminho, int tentativas, size_t limite, Area* saida) {
  if (!caminho || caminho[0] == '\0') return Leitura::Falhou;
  plat::StatInfo info;
  if (plat::Stat(caminho, &info) != 0 || !info.isFile) return Leitura::Falhou;
  plat::File* f = AbreLeitura(caminho, tentativas);
  if (!f) return Leitura::Falhou;
  uint64_t tamanho = 0;
  Leitura r = Leitura::Falhou;
  if (!plat::FileSize(f, &tamanho) || tamanho == 0) {
    r = Leitura::Falhou;
  } else if (tamanho > limite) {
    r = Leitura::Grande;
  } else if (!saida->Aloca(static_cast<size_t>(tamanho))) {
    r = Leitura::SemMemoria;
  } else if (LeTudo(f, saida->dados(), saida->tamanho())) {
    r = Leitura::Lido;
  } else {
    saida->Libera();
  }
  plat::FileClose(f);
  return r;
}

// The folder lock goes on every way out: one left held by a failed allocation would make every
// later write of the folder wait for ever.
bool GravaArquivo(const char* caminho, const uint8_t* dados, size_t n) {
  std::unique_ptr<plat::FolderLock, void (*)(plat::FolderLock*)> pasta(
      plat::FolderLockAcquire(caminho), plat::FolderLockRelease);
  return pasta && plat::FileReplaceLocked(caminho, dados, n);
}

// ---- Plain copies left by earlier builds --------------------------------------------------

namespace {

// Earlier builds wrote the plain text into "~t" + 6 random characters beside the protected
// file, as "~t.ini" (and the profile writer's ".~t.ini.tmp<pid>.<n>"); a process killed
// before its clean-up left them there. Nothing writes them any more.
bool PastaDeCopiaAntiga(const plat::FindData& d) {
  if (!(d.attributes & plat::kAttrDirectory) || strlen(d.name) != 8) return false;
  for (size_t i = 2; i < 8; ++i) {
    if (!isalnum(static_cast<unsigned char>(d.name[i]))) return false;
  }
  return true;
}

bool CopiaAntiga(const char* nome) {
  return strcmp(nome, "~t.ini") == 0 || strncmp(nome, ".~t.ini.tmp", 11) == 0;
}

// Removes such a folder when it holds nothing but those copies. Another account that may
// write into the folder can put a link of that name there: nothing is followed, and only
// folders of this account go.
void RemoveCopiaAntiga(const std::string& pasta) { plat::RemoveOwnFolder(pasta.c_str(), CopiaAntiga); }

}  // namespace

void RemoveCopiasAntigas(const char* arquivo) {
  // Once per folder and process: a folder of many companies is listed once, not per open.
  static std::set<std::string> varridas;
  if (!arquivo || arquivo[0] == '\0') return;
  const std::string_view a(arquivo);
  const size_t barra = a.find_last_of("/\\");
  const std::string pasta(barra == std::string_view::npos ? "." : barra == 0 ? "/" : a.substr(0, barra));
  if (!varridas.insert(plat::ResolvePath(pasta)).second) return;
  std::vector<std::string> antigas;
  plat::FindData d;
  if (plat::Find* busca = plat::FindFirst((pasta + "/~t*").c_str(), &d)) {
    do {
      if (PastaDeCopiaAntiga(d)) antigas.push_back(pasta + "/" + d.name);
    } while (plat::FindNext(busca, &d));
    plat::FindClose(busca);
  }
  for (const std::string& antiga : antigas) RemoveCopiaAntiga(antiga);
}

}  // namespace kvmem
