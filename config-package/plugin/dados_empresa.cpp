#include "config-package/plugin/dados_empresa.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config-package/plugin/estabelecimento.h"
#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "config-package/util/zorev_ini.h"
#include "forms/mensagens.h"
#include "platform/profile.h"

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

// Chave's value of every section of KAP.ini, read once, by the section's name in lower case.
using CodigosPorEmpresa = std::unordered_map<std::string, std::string>;

const std::string& CodigoDe(const CodigosPorEmpresa& codigos, const std::string& empresa) {
  static const std::string kVazio;
  const auto it = codigos.find(kskap_util::Minusculas(empresa));
  return it == codigos.end() ? kVazio : it->second;
}

void Exporta(TDadosCfg& d, TZorevIni& ini, const std::vector<std::string>& lista, bool comVazios) {
  d.Retorno = 0;
  const int64_t tamanho = d.Buffer ? d.TamBuffer : 0;
  int64_t pos = 0;
  CodigosPorEmpresa codigos;
  ini.LeVarSecoes(kChaveCodigo, codigos);
  for (const std::string& empresa : lista) {
    const std::string& codigo = CodigoDe(codigos, empresa);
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

// Every company is counted, with or without a section.
void Apaga(TDadosCfg& d, TZorevIni& ini, const std::vector<std::string>& lista) {
  d.Retorno = 0;
  ini.RemoveSecs(lista);
  SomaRetorno(d, static_cast<int>(std::min(lista.size(), size_t{INT16_MAX})));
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

// KAP.ini as the import sees it: read once when it begins, kept up to date with what the
// import writes, and written back in one rewrite when it ends (or is abandoned), so a large
// import costs one read and one write of the file instead of one of each per record.
class KapDaImportacao {
 public:
  explicit KapDaImportacao(TZorevIni& ini) : ini_(ini) { ini_.LeVarSecoes(kChaveCodigo, codigos_); }

  // The company's code as KAP.ini holds it now, this import's writes included.
  const std::string& Codigo(const std::string& empresa) const { return CodigoDe(codigos_, empresa); }

  void Grava(const std::string& empresa, const std::string& codigo) {
    const std::string chave = kskap_util::Minusculas(empresa);
    if (auto it = codigos_.find(chave); it != codigos_.end()) {
      it->second = codigo;
    } else {
      codigos_.emplace(chave, codigo);
    }
    pendentes_.push_back({empresa, kChaveCodigo, codigo});
  }

  // Writes what is pending; the number of values the file did not take (all or none).
  int Descarrega() {
    const int n = static_cast<int>(pendentes_.size());
    const bool gravado = ini_.GravaVars(pendentes_);
    pendentes_.clear();
    return gravado ? 0 : n;
  }

 private:
  TZorevIni& ini_;
  CodigosPorEmpresa codigos_;
  std::vector<plat::ProfileWrite> pendentes_;
};

void Importa(TDadosCfg& d, TZorevIni& ini, const std::string& raiz, const std::vector<std::string>& lista) {
  const std::string_view buffer(d.Buffer ? d.Buffer : "", d.Buffer && d.TamBuffer > 0 ? d.TamBuffer : 0);
  const int total = ContaRegistros(buffer);
  d.Retorno = static_cast<int16_t>(std::min(total, int{INT16_MAX}));
  if (total == 0) return;

  const bool permiteDuplicidade = Lib::PermiteDuplicidadeEstabelecimento(raiz);
  const bool existia = ini.Existe();
  KapDaImportacao kapIni(ini);
  int tomados = 0;  // records counted in step c
  auto encerra = [&] {
    tomados -= kapIni.Descarrega();  // a refused write is not counted
    d.Retorno = static_cast<int16_t>(std::min(total + tomados, int{INT16_MAX}));
  };

  // Case-blind indexes in place of the scans of the question rules: the first earlier record
  // with each code, each listed company's place, and the first listed company holding each
  // code when the import began.
  std::unordered_map<std::string, std::string> primeiroComCodigo;
  std::unordered_map<std::string, size_t> posicao;
  std::vector<std::string> codigosIniciais(lista.size());
  std::unordered_map<std::string, size_t> donoInicial;
  for (size_t k = 0; k < lista.size(); ++k) {
    posicao.emplace(kskap_util::Minusculas(lista[k]), k);
    if (!existia) continue;
    codigosIniciais[k] = kapIni.Codigo(lista[k]);
    if (!codigosIniciais[k].empty()) donoInicial.emplace(kskap_util::Minusculas(codigosIniciais[k]), k);
  }

  Registros registros(buffer);
  std::string_view registro;
  for (int j = 1; j <= total && registros.Proximo(&registro); ++j) {
    const std::string empresa = Campo(registro, 1);
    const std::string codigo = Campo(registro, 2);
    const std::string codigoMin = kskap_util::Minusculas(codigo);
    bool desconsidera = false;

    if (!codigo.empty() && !kap::SoDigitos(codigo)) {
      // zorkap sends the code to the host as digits, and the screen takes nothing else: such
      // a record is refused before any question about it, and not counted.
      if (empresa.size() == 8) {
        forms::MostraMensagem(kTituloAtencao,
                              "O Código do Estabelecimento da empresa [" + empresa +
                                  "] contém caracteres que não são dígitos, portanto será desconsiderado.",
                              forms::Icone::Aviso);
      }
      continue;
    }

    if (!permiteDuplicidade && !codigo.empty() && !kskap_util::IgualSemCaixa(codigo, kapIni.Codigo(empresa))) {
      // A code repeated inside the import.
      if (const auto i = primeiroComCodigo.find(codigoMin); i != primeiroComCodigo.end()) {
        if (!Continua("Código do Estabelecimento da empresa [" + empresa + "] é igual ao da empresa [" + i->second +
                          "], portanto será desconsiderado. Deseja continuar?",
                      forms::Icone::Aviso)) {
          encerra();
          return;
        }
        desconsidera = true;
      }
    }
    if (!codigo.empty()) primeiroComCodigo.emplace(codigoMin, empresa);

    if (!permiteDuplicidade && existia && !desconsidera && !codigo.empty()) {
      // A code another company already had when the import began.
      const auto propria = posicao.find(kskap_util::Minusculas(empresa));
      const auto dono = donoInicial.find(codigoMin);
      if (propria != posicao.end() && !kskap_util::IgualSemCaixa(codigosIniciais[propria->second], codigo) &&
          dono != donoInicial.end()) {
        if (!Continua("Código do Estabelecimento da empresa [" + empresa + "] já está sendo usado pela empresa [" +
                          lista[dono->second] + "], portanto será desconsiderado. Deseja continuar?",
                      forms::Icone::Erro)) {
          encerra();
          return;
        }
        desconsidera = true;
      }
    }
    if (desconsidera || empresa.size() != 8) continue;
    if (codigo.empty()) {
      ++tomados;
    } else if (codigo.size() > kMaxImportado) {
      forms::MostraMensagem(kTituloAtencao,
                            "O Código do Estabelecimento da empresa [" + empresa +
                                "] possui mais de 15 dígitos, portanto será desconsiderado.",
                            forms::Icone::Aviso);
      ++tomados;
    } else if (plat::ProfileWriteAllowed(empresa.c_str(), kChaveCodigo, codigo.c_str())) {
      kapIni.Grava(empresa, codigo);
      ++tomados;
    }
    // A value the file cannot hold (a company name that would not read back) is not counted:
    // the host sees fewer records taken than it sent.
  }
  encerra();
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
