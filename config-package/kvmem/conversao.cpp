// Whole-file conversions: scrambling a plain INI into a protected file, the way back, and
// writing one value into a protected file, its plain text held in memory only.
//
// A target is never truncated in place: the converted bytes go to a temporary beside it
// that is renamed over it, so a failure leaves the old file byte for byte.
#include <cstring>
#include <string>
#include <string_view>

#include "config-package/kvmem/interno.h"
#include "config-package/kvmem/kvmem.h"
#include "platform/profile.h"
#include "platform/secret.h"

namespace kvmem {
namespace {

// The conversions count in 16 bits.
constexpr size_t kLimiteConversao = 65535;
constexpr int kTentativasOrigem = 3;

bool ChaveValida(const char* chave) {
  return chave && strnlen(chave, kTamanhoChave) >= kTamanhoChave;
}

// "<base name of arquivo>" + extensao, in the current folder.
std::string NoCorrente(std::string_view arquivo, std::string_view extensao) {
  const size_t barra = arquivo.find_last_of("/\\:");
  if (barra != std::string_view::npos) arquivo.remove_prefix(barra + 1);
  const size_t ponto = arquivo.rfind('.');
  if (ponto != std::string_view::npos) arquivo = arquivo.substr(0, ponto);
  return std::string(arquivo) + std::string(extensao);
}

// Reads origem whole, passes it through the scrambler one way and writes it over destino.
bool Converte(const char* origem, const std::string& destino, bool embaralhar,
              const char* chave) {
  Area dados;
  if (LeArquivo(origem, kTentativasOrigem, kLimiteConversao, &dados) != Leitura::Lido) {
    return false;
  }
  const Chave k(chave);
  if (embaralhar) {
    Embaralha(dados.dados(), dados.tamanho(), k);
  } else {
    Desembaralha(dados.dados(), dados.tamanho(), k);
  }
  return GravaArquivo(destino.c_str(), dados.dados(), dados.tamanho());
}

int32_t ConverteNoCorrente(const char* arquivo, const char* chave, bool embaralhar) {
  if (!arquivo || !ChaveValida(chave)) return 0;
  const std::string destino = NoCorrente(arquivo, embaralhar ? ".bin" : ".ini");
  std::lock_guard<std::mutex> trava(Trava());
  return Converte(arquivo, destino, embaralhar, chave) ? 1 : 0;
}

// The plain text exists only in this process's memory: read, edited as the profile write
// edits a file, scrambled back and written over arquivo. Every copy of it wipes itself on
// every way out, a failed allocation's unwinding included.
int32_t Escrever(const char* arquivo, const char* chave, const char* secao,
                 const char* chaveIni, const char* valor) {
  if (!arquivo || !ChaveValida(chave)) return 0;
  std::lock_guard<std::mutex> trava(Trava());
  RemoveCopiasAntigas(arquivo);
  plat::SecretString texto;
  {
    Area plano;
    if (LeArquivo(arquivo, kTentativasOrigem, kLimiteConversao, &plano) != Leitura::Lido) return 0;
    Desembaralha(plano.dados(), plano.tamanho(), Chave(chave));
    texto.assign(reinterpret_cast<const char*>(plano.dados()), plano.tamanho());
  }
  // An edit that leaves nothing, or more than a conversion takes, is refused as before.
  if (!plat::ProfileEditText(&texto, secao, chaveIni, valor) || texto.empty() ||
      texto.size() > kLimiteConversao) {
    return 0;
  }
  uint8_t* dados = reinterpret_cast<uint8_t*>(texto.data());
  Embaralha(dados, texto.size(), Chave(chave));
  return GravaArquivo(arquivo, dados, texto.size()) ? 1 : 0;
}

}  // namespace
}  // namespace kvmem

extern "C" {

KVMEM_EXPORTA int32_t KvMem(const char* arquivo, const char* chave) {
  return kvmem::Protegido(0, [&] { return kvmem::ConverteNoCorrente(arquivo, chave, true); });
}

KVMEM_EXPORTA int32_t OpMem(const char* arquivo, const char* chave) {
  return kvmem::Protegido(0, [&] { return kvmem::ConverteNoCorrente(arquivo, chave, false); });
}

KVMEM_EXPORTA int32_t EscreverArquivoVar(const char* arquivo, const char* chave,
                                         const char* secao, const char* chaveIni,
                                         const char* valor) {
  return kvmem::Protegido(
      0, [&] { return kvmem::Escrever(arquivo, chave, secao, chaveIni, valor); });
}

}  // extern "C"
