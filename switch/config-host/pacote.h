// The configuration host's side of a package library: loaded with dlopen, its exports bound by
// name, started (Initialize, ObtemInformacoes, CallBackInformacoes) and stopped again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config-package/plugin/registros.h"

namespace host {

class Pacote {
 public:
  Pacote() = default;
  ~Pacote();  // Finalize and unload
  Pacote(const Pacote&) = delete;
  Pacote& operator=(const Pacote&) = delete;

  // Loads the library and runs its start-up: Initialize, ObtemInformacoes, then
  // CallBackInformacoes with the user's level and the notification procedure. False (and the
  // reason in erro) when the library or one of its exports is missing.
  bool Carrega(const std::string& arquivo, int16_t nivel, TProcNotificacao notificacao, std::string* erro);

  const TInfoModulo& Info() const { return info_; }
  // The screens the package offers (item 1; the package offers one).
  struct Item {
    std::string legenda;
    std::string classe;
  };
  std::vector<Item> Itens() const;
  std::string Titulo() const;

  // DadosEmpresa on a record the host fills.
  void DadosEmpresa(TDadosCfg& dados) const;

 private:
  void* handle_ = nullptr;
  void (*obtemInformacoes_)(void*) = nullptr;
  void (*callBackInformacoes_)(void*) = nullptr;
  void (*dadosEmpresa_)(void*) = nullptr;
  void (*initialize_)() = nullptr;
  void (*finalize_)() = nullptr;
  TInfoModulo info_{};
  TTabCallBack tabela_{};
};

// The package the build made (the host's default).
std::string PacotePadrao();

}  // namespace host
