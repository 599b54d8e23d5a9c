// The exports the configuration host binds by name. Each takes the host's record by address,
// copies it in and out whole (the host's memory may be unaligned), and lets no exception out.
#include <cstring>

#include "config-package/plugin/dados_empresa.h"
#include "config-package/plugin/info.h"
#include "config-package/plugin/registros.h"
#include "config-package/plugin/uFormEstabelecimento_205208.h"

#define KSKAP_EXPORTA extern "C" __attribute__((visibility("default")))

namespace {

bool registrou = false;  // whether this unit's start-up registered the screen's class

}  // namespace

KSKAP_EXPORTA void ObtemInformacoes(void* registro) {
  if (registro == nullptr) return;
  TInfoModulo info;
  Info::PreencheInfoModulo(info);
  std::memcpy(registro, &info, sizeof info);
}

KSKAP_EXPORTA void CallBackInformacoes(void* tabela) {
  if (tabela == nullptr) return;
  TTabCallBack copia;
  std::memcpy(&copia, tabela, sizeof copia);
  Info::GuardaTabCallBack(copia);
}

KSKAP_EXPORTA void DadosEmpresa(void* registro) {
  if (registro == nullptr) return;
  TDadosCfg dados;
  std::memcpy(&dados, registro, sizeof dados);
  dados.Retorno = -100;
  try {
    Info::DadosEmpresa(dados, Info::NomeExecutavel());
  } catch (...) {
    // Nothing crosses into the host; whatever was counted so far is the answer.
  }
  std::memcpy(static_cast<char*>(registro) + offsetof(TDadosCfg, Retorno), &dados.Retorno, sizeof dados.Retorno);
}

KSKAP_EXPORTA void Initialize(void) {
  try {
    registrou = TFormEstabelecimento_205208::RegistraClasse();
  } catch (...) {
    registrou = false;
  }
}

KSKAP_EXPORTA void Finalize(void) {
  if (registrou) TFormEstabelecimento_205208::RemoveClasse();  // never another package's class
  registrou = false;
  Info::EsqueceTabCallBack();
}
