/*
 * Reads and writes the fixed 154-byte settings file and turns each outcome into the operator's
 * message. MontaParamRel lays out the bytes, and GravaParamRel writes them whole through an atomic
 * replace; LeParamRel reads them back. Carrega_parametros and ConfirmaParametros wrap the read and
 * the write around a ParametrosComunicacao and set its type to TCP whenever they set an address.
 */
#include "report-tool/pendencia/parametros.h"

#include <algorithm>
#include <cstring>

#include "forms/mensagens.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "report-tool/core/listagem.h"

namespace rkap {

std::array<char, kTamParamRel> MontaParamRel(std::string_view endereco) {
  std::array<char, kTamParamRel> bytes;
  bytes.fill(' ');
  // Bytes 0-2 get TCP, byte 3 keeps its blank, and the address starts at byte 4.
  std::memcpy(bytes.data(), kComunicacaoTcp, 3);
  const size_t n = std::min(endereco.size(), kMaxEnderecoGravado);
  std::memcpy(bytes.data() + 4, endereco.data(), n);
  bytes[4 + n] = '\0';
  return bytes;
}

std::string EnderecoDoCampo(std::string_view campo) {
  if (campo.empty()) return kEnderecoPadrao;
  // The cut counts bytes, matching the Latin-1 bytes the file holds.
  return std::string(campo.substr(0, kMaxEnderecoGravado));
}

CargaParamRel LeParamRel(const std::string& caminho, std::string& endereco) {
  // FileOpen opens regular files only, without waiting on a FIFO or a device.
  plat::File* f = plat::FileOpen(caminho.c_str(), plat::kAccessRead, plat::kShareAll, plat::Creation::OpenExisting, 0);
  if (!f) {
    const uint32_t erro = plat::GetLastError();
    if (erro == plat::kErrFileNotFound || erro == plat::kErrPathNotFound) {
      endereco = kEnderecoPadrao;
      return CargaParamRel::Ausente;
    }
    return CargaParamRel::ErroAbertura;
  }
  std::array<char, kTamParamRel> bytes{};
  size_t lidos = 0;
  bool ok = true;
  // A read may return fewer bytes than asked, so the loop goes on until it has 154 bytes, a read
  // returns zero bytes (end of file), or a read fails.
  while (ok && lidos < bytes.size()) {
    uint32_t n = 0;
    ok = plat::FileRead(f, bytes.data() + lidos, static_cast<uint32_t>(bytes.size() - lidos), &n);
    if (n == 0) break;
    lidos += n;
  }
  plat::FileClose(f);
  if (!ok) return CargaParamRel::ErroAbertura;
  if (lidos < bytes.size()) return CargaParamRel::Curto;
  // Bytes 0-2 are not read: the only communication type is TCP.
  endereco.assign(bytes.data() + 4, strnlen(bytes.data() + 4, kMaxEnderecoLido));
  return CargaParamRel::Lido;
}

bool Carrega_parametros(const std::string& caminho, ParametrosComunicacao& parametros) {
  // This is set before the read, so a load that fails still counts as done and the lazy load in
  // pendencia_ui does not retry it.
  parametros.carregados = true;
  std::string endereco;
  switch (LeParamRel(caminho, endereco)) {
    case CargaParamRel::Ausente:
    case CargaParamRel::Lido:
      parametros.endereco = endereco;
      parametros.tipoComunicacao = kComunicacaoTcp;
      return true;
    case CargaParamRel::Curto:
      forms::MostraMensagem(kTituloPrograma, "Arquivo de parâmetros vazio", forms::Icone::Erro);
      return false;
    case CargaParamRel::ErroAbertura:
      forms::MostraMensagem(kTituloPrograma, "Erro ao abrir o arquivo de parâmetros", forms::Icone::Erro);
      return false;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

GravacaoParamRel GravaParamRel(const std::string& caminho, std::string_view endereco) {
  const std::array<char, kTamParamRel> bytes = MontaParamRel(endereco);
  if (plat::FileReplaceAtomic(caminho.c_str(), bytes.data(), bytes.size())) return GravacaoParamRel::Gravado;
  // The new file was made but could not be written whole (the disk refused): the old one
  // stays. Any other failure is one of making the file.
  return plat::GetLastError() == plat::kErrDiskFull ? GravacaoParamRel::TamanhoDivergente
                                                    : GravacaoParamRel::ErroCriacao;
}

std::string ConfirmaParametros(const std::string& caminho, std::string_view campo,
                               ParametrosComunicacao& parametros) {
  const std::string endereco = EnderecoDoCampo(campo);
  // The in-memory settings change even when the write below fails.
  parametros.endereco = endereco;
  parametros.tipoComunicacao = kComunicacaoTcp;
  switch (GravaParamRel(caminho, endereco)) {
    case GravacaoParamRel::Gravado:
      break;
    case GravacaoParamRel::ErroCriacao:
      forms::MostraMensagem(CaminhoReal(caminho), "Erro criação do arquivo de parâmetros", forms::Icone::Erro);
      break;
    case GravacaoParamRel::TamanhoDivergente:
      forms::MostraMensagem(kTituloPrograma, "Criou arquivo param. c/ tam. divergente", forms::Icone::Erro);
      break;
  }
  return endereco;
}

}  // namespace rkap
