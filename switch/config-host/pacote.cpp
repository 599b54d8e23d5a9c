/*
 * Loads the package library with dlopen and binds its five exports. It then runs Initialize, reads
 * the module information into info_, and hands the package the callback table with the level and
 * the notification procedure. Carrega must succeed before Itens, Titulo or DadosEmpresa give
 * anything. DadosEmpresa does nothing while its export is unbound. The destructor calls Finalize
 * and dlclose only when a handle was opened.
 */
#include "switch/config-host/pacote.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace host {
namespace {

// Names the first missing export in erro. The caller's || chain stops at that first failure.
template <typename F>
bool Liga(void* h, const char* nome, F*& f, std::string* erro) {
  f = reinterpret_cast<F*>(dlsym(h, nome));
  if (f == nullptr && erro) *erro = std::string("export ") + nome + " missing";
  return f != nullptr;
}

// A text field of the record, never read past its end.
std::string Texto(const char* campo, size_t tamanho) { return std::string(campo, strnlen(campo, tamanho)); }

}  // namespace

Pacote::~Pacote() {
  if (handle_ == nullptr) return;
  if (finalize_) finalize_();
  dlclose(handle_);
}

bool Pacote::Carrega(const std::string& arquivo, int16_t nivel, TProcNotificacao notificacao, std::string* erro) {
  handle_ = dlopen(arquivo.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    if (erro) *erro = dlerror();
    return false;
  }
  if (!Liga(handle_, "ObtemInformacoes", obtemInformacoes_, erro) ||
      !Liga(handle_, "CallBackInformacoes", callBackInformacoes_, erro) ||
      !Liga(handle_, "DadosEmpresa", dadosEmpresa_, erro) || !Liga(handle_, "Initialize", initialize_, erro) ||
      !Liga(handle_, "Finalize", finalize_, erro)) {
    // Cleared so that the destructor does not call Finalize on a package whose Initialize never
    // ran. The handle is still closed there.
    finalize_ = nullptr;
    return false;
  }
  initialize_();
  obtemInformacoes_(&info_);
  tabela_.Nivel = nivel;
  tabela_.Procedimentos[0] = reinterpret_cast<TProcHost>(notificacao);
  callBackInformacoes_(&tabela_);
  return true;
}

std::vector<Pacote::Item> Pacote::Itens() const {
  std::vector<Item> itens;
  if (info_.NumItens >= 1) {
    itens.push_back({Texto(info_.Item1.Legenda, sizeof info_.Item1.Legenda),
                     Texto(info_.Item1.NomeClasse, sizeof info_.Item1.NomeClasse)});
  }
  return itens;
}

std::string Pacote::Titulo() const { return Texto(info_.Titulo, sizeof info_.Titulo); }

void Pacote::DadosEmpresa(TDadosCfg& dados) const {
  if (dadosEmpresa_) dadosEmpresa_(&dados);
}

std::string PacotePadrao() {
  // Beside the host first (an installation), else where the build put it.
  std::error_code erro;
  // Reads /proc/self/exe to find this program's directory. On any error, or when no library sits
  // beside it, the build's path is used.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", erro);
  if (!erro) {
    const auto junto = exe.parent_path() / "libksKAP.so";
    if (std::filesystem::exists(junto, erro)) return junto.string();
  }
  return ZOREV_KSKAP_PADRAO;
}

}  // namespace host
