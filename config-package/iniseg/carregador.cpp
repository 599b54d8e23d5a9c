#include "config-package/iniseg/carregador.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "config-package/iniseg/resumo.h"

namespace IniSeg {
namespace {

std::mutex gMutexImagem;
Imagem gImagem{};  // no bytes: the built-in image

// "~tmp-kv-" + six random characters + ".tmp".
constexpr const char* kModelo = "/~tmp-kv-XXXXXX.tmp";
constexpr int kSufixo = 4;

bool GravaTudo(int fd, std::span<const uint8_t> dados) {
  size_t feito = 0;
  while (feito < dados.size()) {
    const ssize_t n = write(fd, dados.data() + feito, dados.size() - feito);
    if (n > 0) {
      feito += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

Imagem ImagemKvMem() {
  std::lock_guard<std::mutex> trava(gMutexImagem);
  if (!gImagem.bytes.empty()) return gImagem;
  return {{KvMemBytes, KvMemTamanho}, KvMemResumo};
}

void TrocaImagemKvMem(const Imagem& imagem) {
  std::lock_guard<std::mutex> trava(gMutexImagem);
  gImagem = imagem;
}

Carga CarregaImagem(const Imagem& imagem, const std::string& pasta, void** modulo,
                    std::string* caminho) {
  *modulo = nullptr;
  caminho->clear();
  if (ResumoImagem(imagem.bytes.data(), imagem.bytes.size()) != imagem.resumo) {
    return Carga::NaoCarregada;
  }
  std::string real = pasta + kModelo;
  // mkstemps: O_EXCL, mode 0600, a name chosen at random.
  const int fd = mkstemps(real.data(), kSufixo);
  if (fd < 0) return Carga::NaoGravada;
  *caminho = real;
  const bool gravado = GravaTudo(fd, imagem.bytes);
  if (close(fd) != 0 || !gravado) {
    if (unlink(real.c_str()) == 0) caminho->clear();
    return Carga::NaoGravada;
  }
  *modulo = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Loaded or not, the copy goes at once: nothing is left for anyone to swap or find.
  if (unlink(real.c_str()) == 0) caminho->clear();
  return *modulo ? Carga::Carregada : Carga::NaoCarregada;
}

}  // namespace IniSeg
