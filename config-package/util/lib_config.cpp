// Where the configuration lives, which companies are registered, and the fields of the company
// record buffer the host exchanges with the package.
#include <algorithm>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "platform/files.h"

namespace Lib {

using kskap_util::Maiusculas;

namespace {

constexpr uint16_t kFormatoEmpresa = 272;  // first word of a company parameter file
constexpr size_t kTamCodigoEmpresa = 8;
constexpr size_t kMaxRegistro = 2048;
constexpr size_t kMaxCampo = 1024;

std::string Barras(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// A value of [config] in ZorevCfg.ini, with its default when missing or blank.
std::string LeConfig(const std::string& Raiz, const char* chave, const char* padrao) {
  const std::string v = kskap_util::LePerfil("config", chave, padrao, Barras(Raiz + "\\config\\ZorevCfg.ini"));
  return kskap_util::Trim(v).empty() ? padrao : v;
}

bool CodigoEmpresa(const std::string& nome) {
  return nome.size() == kTamCodigoEmpresa && std::all_of(nome.begin(), nome.end(), [](char c) {
           return kskap_util::Digito(c) || kskap_util::LetraAscii(c);
         });
}

// The first word of a company file; false when the file is not a regular file, cannot be
// opened or read, or is shorter than two bytes.
bool PrimeiraPalavra(const std::string& arquivo, uint16_t* palavra) {
  if (!kskap_util::ArquivoExiste(arquivo)) return false;
  plat::File* f = plat::FileOpen(arquivo.c_str(), plat::kAccessRead, plat::kShareRead | plat::kShareWrite,
                                 plat::Creation::OpenExisting, 0);
  if (!f) return false;
  uint8_t b[2] = {};
  uint32_t lidos = 0;
  const bool ok = plat::FileRead(f, b, sizeof b, &lidos) && lidos == sizeof b;
  plat::FileClose(f);
  *palavra = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return ok;
}

}  // namespace

std::string LerRaizPathZorev(const std::string& ExeName) {
  const size_t barra = ExeName.find_last_of("\\/");
  const std::string pasta = barra == std::string::npos ? std::string() : ExeName.substr(0, barra + 1);
  return Barras(kskap_util::LePerfil("config", "raiz", "\\Zorev", pasta + "CfZorev.ini"));
}

bool ZorevMultiEmpresa(const std::string& Raiz) {
  return Maiusculas(LeConfig(Raiz, "TipoConfZorev", "monoempresa")) == "MULTIEMPRESA";
}

bool PermiteDuplicidadeEstabelecimento(const std::string& Raiz) {
  return Maiusculas(LeConfig(Raiz, "PermiteDuplEstab", "NAO")) == "SIM";
}

bool ExisteEmpresa(const std::string& Raiz, const std::string& Empresa) {
  // A code that names another folder is no company of this one.
  if (Empresa.empty() || Empresa.find_first_of("\\/") != std::string::npos) return false;
  return kskap_util::ArquivoExiste(Barras(Raiz + "\\config\\" + Empresa + ".cnf"));
}

int LerEmpresas(const std::string& Raiz, std::vector<std::string>& Lista) {
  Lista.clear();
  std::vector<std::string> arquivos;
  ListaArquivos(Barras(Raiz + "\\config\\*.cnf"), false, arquivos);
  for (const std::string& arquivo : arquivos) {
    const size_t barra = arquivo.find_last_of("\\/");
    std::string nome = arquivo.substr(barra == std::string::npos ? 0 : barra + 1);
    nome = nome.substr(0, nome.rfind('.'));
    // A file that cannot be read is left out and the listing goes on: one bad file must not
    // hide every other company.
    uint16_t palavra = 0;
    if (CodigoEmpresa(nome) && PrimeiraPalavra(arquivo, &palavra) && palavra == kFormatoEmpresa) {
      Lista.push_back(Maiusculas(nome));
    }
  }
  return static_cast<int>(Lista.size());
}

std::string PegaCampoDadosConfig(std::string_view Buffer, int NumRegs, int Registro, int Campo) {
  if (Registro < 1 || Registro > NumRegs || Campo < 1) return {};
  size_t pos = 0;
  for (int r = 1; r <= Registro; ++r) {
    if (pos >= Buffer.size()) return {};
    const size_t fim = std::min(Buffer.find('\0', pos), Buffer.size());
    // An empty record ends the list: what follows it is not the host's data.
    if (fim == pos) return {};
    if (r == Registro) {
      const std::string_view registro = Buffer.substr(pos, std::min(fim - pos, kMaxRegistro));
      size_t inicio = 0;
      for (int c = 1;; ++c) {
        const size_t pv = registro.find(';', inicio);
        if (c == Campo) {
          const std::string_view campo = registro.substr(inicio, pv == std::string_view::npos ? pv : pv - inicio);
          return kskap_util::Trim(campo.substr(0, kMaxCampo));
        }
        if (pv == std::string_view::npos) return {};
        inicio = pv + 1;
      }
    }
    pos = fim + 1;
  }
  return {};
}

}  // namespace Lib
