#include "switch/config-host/dados.h"

#include <cstring>
#include <filesystem>
#include <fstream>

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

bool LeArquivoRegistros(const std::string& arquivo, std::vector<std::string>& registros, std::string* erro) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(arquivo, ec)) {  // a FIFO or a device would block the read
    if (erro) *erro = arquivo + ": not a regular file";
    return false;
  }
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) {
    if (erro) *erro = arquivo + ": cannot be read";
    return false;
  }
  std::string linha;
  while (std::getline(in, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (linha.find_first_not_of(" \t") == std::string::npos) continue;
    // A NUL inside a line would split it into two records: the line ends there.
    registros.push_back(linha.substr(0, linha.find('\0')));
  }
  return true;
}

}  // namespace host
