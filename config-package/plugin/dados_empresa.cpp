#include "config-package/plugin/dados_empresa.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "config-package/util/zorev_ini.h"
#include "forms/mensagens.h"

namespace Info {
namespace {

constexpr char kChaveCodigo[] = "CodigoEstabelecimento";
constexpr char kTituloAtencao[] = "ATENÇÃO";
constexpr size_t kMaxImportado = 15;  // the bulk import takes at most 15 characters

void SomaRetorno(TDadosCfg& d, int n = 1) {
  const int v = d.Retorno + n;
  d.Retorno = static_cast<int16_t>(std::min(v, int{INT16_MAX}));
}

// The companies the operation covers.
std::vector<std::string> ListaEmpresas(const TDadosCfg& d, const std::string& raiz) {
  if (!Lib::ZorevMultiEmpresa(raiz)) return {"00000000"};
  const std::string empresa = kskap_util::Trim(std::string_view(d.Empresa, strnlen(d.Empresa, sizeof d.Empresa)));
  if (empresa.size() == 8) return {empresa};
  std::vector<std::string> lista;
  Lib::LerEmpresas(raiz, lista);
  return lista;
}

void Exporta(TDadosCfg& d, TZorevIni& ini, const std::vector<std::string>& lista, bool comVazios) {
  d.Retorno = 0;
  const int64_t tamanho = d.Buffer ? d.TamBuffer : 0;
  int64_t pos = 0;
  for (const std::string& empresa : lista) {
    const std::string codigo = ini.LeVar(empresa, kChaveCodigo, "");
    if (!comVazios && codigo.empty() && lista.size() > 1) continue;
    const std::string registro = empresa + ";" + codigo;
    if (static_cast<int64_t>(registro.size()) + pos + 2 >= tamanho) {
      d.Retorno = -1;
      return;
    }
    std::memcpy(d.Buffer + pos, registro.c_str(), registro.size() + 1);
    pos += static_cast<int64_t>(registro.size()) + 1;
    d.Buffer[pos] = '\0';  // the buffer always ends with an empty record
    SomaRetorno(d);
  }
}

void Apaga(TDadosCfg& d, TZorevIni& ini, const std::vector<std::string>& lista) {
  d.Retorno = 0;
  for (const std::string& empresa : lista) {
    ini.RemoveSec(empresa);
    SomaRetorno(d);
  }
}

// Walks the records of the buffer up to the empty one. A record whose NUL is not inside the
// buffer is not a record: nothing is read past TamBuffer.
class Registros {
 public:
  explicit Registros(std::string_view buffer) : buffer_(buffer) {}
  bool Proximo(std::string_view* registro) {
    if (pos_ >= buffer_.size() || buffer_[pos_] == '\0') return false;
    const size_t fim = buffer_.find('\0', pos_);
    if (fim == std::string_view::npos) return false;
    *registro = buffer_.substr(pos_, fim - pos_);
    pos_ = fim + 1;
    return true;
  }

 private:
  std::string_view buffer_;
  size_t pos_ = 0;
};

int ContaRegistros(std::string_view buffer) {
  Registros registros(buffer);
  std::string_view r;
  int n = 0;
  while (registros.Proximo(&r)) ++n;
  return n;
}

// Field n of one record, read as PegaCampoDadosConfig reads it.
std::string Campo(std::string_view registro, int n) { return Lib::PegaCampoDadosConfig(registro, 1, 1, n); }

// Yes/No question of a duplicate; false (and the closing message) when the operator stops.
bool Continua(const std::string& texto, forms::Icone icone) {
  if (forms::MostraMensagem(kTituloAtencao, texto, icone, forms::BotaoSim | forms::BotaoNao) == forms::BotaoSim) {
    return true;
  }
  forms::MostraMensagem(kTituloAtencao, "A importação não foi efetuada completamente.", forms::Icone::Aviso);
  return false;
}

void Importa(TDadosCfg& d, TZorevIni& ini, const std::string& raiz, const std::vector<std::string>& lista) {
  const std::string_view buffer(d.Buffer ? d.Buffer : "", d.Buffer && d.TamBuffer > 0 ? d.TamBuffer : 0);
  const int total = ContaRegistros(buffer);
  d.Retorno = static_cast<int16_t>(std::min(total, int{INT16_MAX}));
  if (total == 0) return;

  const bool permiteDuplicidade = Lib::PermiteDuplicidadeEstabelecimento(raiz);
  const bool existia = ini.Existe();
  std::vector<std::string> codigosIniciais(lista.size());
  if (existia) {
    for (size_t k = 0; k < lista.size(); ++k) codigosIniciais[k] = ini.LeVar(lista[k], kChaveCodigo, "");
  }
  // One walk over the records; each record is split once (a walk from the start for every
  // field would make a large buffer take hours).
  Registros registros(buffer);
  std::string_view registro;
  for (int j = 1; j <= total && registros.Proximo(&registro); ++j) {
    const std::string empresa = Campo(registro, 1);
    const std::string codigo = Campo(registro, 2);
    bool desconsidera = false;

    if (!permiteDuplicidade && !codigo.empty()) {
      // A code repeated inside the import.
      const std::string atual = ini.LeVar(empresa, kChaveCodigo, "");
      Registros anteriores(buffer);
      std::string_view anterior;
      for (int i = 1; i < j && !kskap_util::IgualSemCaixa(codigo, atual) && anteriores.Proximo(&anterior); ++i) {
        if (!kskap_util::IgualSemCaixa(Campo(anterior, 2), codigo)) continue;
        if (!Continua("Código do Estabelecimento da empresa [" + empresa + "] é igual ao da empresa [" +
                          Campo(anterior, 1) + "], portanto será desconsiderado. Deseja continuar?",
                      forms::Icone::Aviso)) {
          return;
        }
        desconsidera = true;
        break;
      }
    }
    if (!permiteDuplicidade && existia && !desconsidera && !codigo.empty()) {
      // A code another company already had when the import began.
      const auto propria = std::find_if(lista.begin(), lista.end(),
                                        [&](const std::string& e) { return kskap_util::IgualSemCaixa(e, empresa); });
      if (propria != lista.end() &&
          !kskap_util::IgualSemCaixa(codigosIniciais[static_cast<size_t>(propria - lista.begin())], codigo)) {
        for (size_t k = 0; k < lista.size(); ++k) {
          if (!kskap_util::IgualSemCaixa(codigosIniciais[k], codigo)) continue;
          if (!Continua("Código do Estabelecimento da empresa [" + empresa + "] já está sendo usado pela empresa [" +
                            lista[k] + "], portanto será desconsiderado. Deseja continuar?",
                        forms::Icone::Erro)) {
            return;
          }
          desconsidera = true;
          break;
        }
      }
    }
    if (desconsidera || empresa.size() != 8) continue;
    if (codigo.size() > kMaxImportado) {
      forms::MostraMensagem(kTituloAtencao,
                            "O Código do Estabelecimento da empresa [" + empresa +
                                "] possui mais de 15 dígitos, portanto será desconsiderado.",
                            forms::Icone::Aviso);
      SomaRetorno(d);
    } else if (codigo.empty() || ini.GravaVar(empresa, kChaveCodigo, codigo)) {
      SomaRetorno(d);
    }
    // A refused write (a value the file cannot hold, a folder that cannot be written) is not
    // counted: the host sees fewer records taken than it sent.
  }
  forms::MostraMensagem(kTituloAtencao, "A importação foi finalizada.", forms::Icone::Informacao);
}

}  // namespace

void DadosEmpresa(TDadosCfg& Dados, const std::string& ExeName) {
  Dados.Retorno = -100;
  const std::string raiz = Lib::LerRaizPathZorev(ExeName);
  const std::vector<std::string> lista = ListaEmpresas(Dados, raiz);
  TZorevIni ini(raiz, "KAP", "");
  switch (Dados.Opcao) {
    case kExporta: Exporta(Dados, ini, lista, false); break;
    case kExportaVazios: Exporta(Dados, ini, lista, true); break;
    case kApaga: Apaga(Dados, ini, lista); break;
    case kImporta: Importa(Dados, ini, raiz, lista); break;
    default: break;
  }
}

std::string NomeExecutavel() {
  std::error_code erro;
  const auto caminho = std::filesystem::read_symlink("/proc/self/exe", erro);
  return erro ? std::string{} : caminho.string();
}

}  // namespace Info
