#include "switch/config-host/dados.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace host {
namespace {

constexpr size_t kBufferInicial = 64 * 1024;
constexpr size_t kBufferMaximo = 16 * 1024 * 1024;

Resultado Executa(const Pacote& pacote, uint16_t opcao, const std::string& empresa, std::vector<char>& buffer) {
  TDadosCfg d{};
  d.Opcao = opcao;
  std::memcpy(d.Empresa, empresa.data(), std::min(empresa.size(), sizeof d.Empresa));
  d.TamBuffer = static_cast<int32_t>(buffer.size());
  d.Buffer = buffer.empty() ? nullptr : buffer.data();
  pacote.DadosEmpresa(d);
  return Resultado{d.Retorno, {}};
}

// The records of a buffer up to the empty one, never past its end.
std::vector<std::string> Registros(const std::vector<char>& buffer) {
  std::vector<std::string> r;
  size_t pos = 0;
  while (pos < buffer.size() && buffer[pos] != '\0') {
    const void* nul = std::memchr(buffer.data() + pos, '\0', buffer.size() - pos);
    if (nul == nullptr) break;
    const size_t fim = static_cast<size_t>(static_cast<const char*>(nul) - buffer.data());
    r.emplace_back(buffer.data() + pos, fim - pos);
    pos = fim + 1;
  }
  return r;
}

}  // namespace

Resultado Exporta(const Pacote& pacote, bool comVazios) {
  Resultado r;
  for (size_t tamanho = kBufferInicial; tamanho <= kBufferMaximo; tamanho *= 2) {
    std::vector<char> buffer(tamanho, '\0');
    r = Executa(pacote, comVazios ? 3 : 0, "", buffer);
    if (r.retorno != -1) {
      if (r.retorno > 0) r.registros = Registros(buffer);
      break;
    }
  }
  return r;
}

Resultado Importa(const Pacote& pacote, const std::vector<std::string>& registros) {
  std::vector<char> buffer;
  for (const std::string& reg : registros) {
    buffer.insert(buffer.end(), reg.begin(), reg.end());
    buffer.push_back('\0');
  }
  buffer.push_back('\0');
  return Executa(pacote, 1, "", buffer);
}

Resultado Apaga(const Pacote& pacote, const std::string& empresa) {
  std::vector<char> vazio;
  return Executa(pacote, 2, empresa, vazio);
}

std::string SignificadoRetorno(TipoDados tipo, int16_t retorno, size_t lidos) {
  if (retorno == -100) return "operation not run by the package";
  if (tipo == TipoDados::Exportacao && retorno == -1) return "the records do not fit in 16 MiB";
  if (retorno < 0) return "error of the package";
  const std::string n = std::to_string(retorno);
  switch (tipo) {
    case TipoDados::Exportacao: return n + " record(s) exported";
    case TipoDados::Apagamento: return "settings of " + n + " company(ies) erased";
    case TipoDados::Importacao: break;
  }
  if (retorno == INT16_MAX) return "the most it holds: records read plus records counted as taken";
  const long tomados = static_cast<long>(retorno) - static_cast<long>(lidos);
  return std::to_string(lidos) + " record(s) read + " + std::to_string(tomados) + " counted as taken";
}

bool LeArquivoRegistros(const std::string& arquivo, std::vector<std::string>& registros, std::string* erro,
                        std::vector<size_t>* linhas) {
  auto falha = [&](const std::string& motivo) {
    if (erro) *erro = arquivo + ": " + motivo;
    return false;
  };
  // Opened once and checked as opened: a name checked first and opened after could be a FIFO
  // by then, and O_NONBLOCK keeps the open itself from waiting for a writer.
  const int fd = open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return falha(std::string("cannot be read: ") + std::strerror(errno));
  std::string dados;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool lido = regular;
  char bloco[65536];
  int erroLeitura = 0;
  while (lido) {
    const ssize_t n = read(fd, bloco, sizeof bloco);
    if (n > 0) {
      dados.append(bloco, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      erroLeitura = errno;
      lido = false;
    }
  }
  close(fd);
  if (!regular) return falha("not a regular file");
  if (!lido) return falha(std::string("cannot be read: ") + std::strerror(erroLeitura));

  std::string_view resto = dados;
  for (size_t numero = 1; !resto.empty(); ++numero) {
    const size_t fim = resto.find('\n');
    std::string_view linha = resto.substr(0, fim);
    resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    // A NUL inside a line would split it into two records: the line ends there. A line left
    // empty would end the buffer early: it is skipped like a blank one.
    linha = linha.substr(0, linha.find('\0'));
    if (linha.find_first_not_of(" \t") == std::string_view::npos) continue;
    registros.emplace_back(linha);
    if (linhas) linhas->push_back(numero);
  }
  return true;
}

std::string ForaDoFormato(std::string_view registro) {
  // The fields as the package reads them: a record of at most 2048 bytes, fields split at ';',
  // each of at most 1024 bytes, without the blanks and control bytes at either end.
  registro = registro.substr(0, 2048);
  const size_t pv = registro.find(';');
  std::string_view empresa = registro.substr(0, std::min(pv, size_t{1024}));
  while (!empresa.empty() && static_cast<unsigned char>(empresa.front()) <= ' ') empresa.remove_prefix(1);
  while (!empresa.empty() && static_cast<unsigned char>(empresa.back()) <= ' ') empresa.remove_suffix(1);
  if (empresa.size() != 8) return "left out: not EMPRESA;CODIGO with a company code of 8 characters";
  if (pv == std::string_view::npos) return "has no ';': taken as an empty code, nothing written";
  return {};
}

}  // namespace host
