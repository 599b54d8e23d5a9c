// RKAP's communication settings: the switch address kept in aplic.win/ParamRel.cfg.
//
// ParamRel.cfg, exactly 154 bytes: "TCP", a blank, the address (at most 15 characters) with
// its NUL, blanks up to the end. Addresses are held as bytes (Latin-1), as the file has them.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rkap {

inline constexpr size_t kTamParamRel = 154;
inline constexpr size_t kMaxEnderecoGravado = 15;
inline constexpr size_t kMaxEnderecoLido = 20;
inline constexpr char kEnderecoPadrao[] = "127.0.0.1";
inline constexpr char kComunicacaoTcp[] = "TCP";

// What a request uses: the communication type ("TCP" once loaded) and the current address.
struct ParametrosComunicacao {
  std::string tipoComunicacao;
  std::string endereco;
  bool carregados = false;  // Carrega_parametros has run at least once
};

// The 154 bytes of the file for an address (cut to 15 characters).
std::array<char, kTamParamRel> MontaParamRel(std::string_view endereco);

// The address a confirmed edit field stands for: "127.0.0.1" when empty, else its first 15
// characters.
std::string EnderecoDoCampo(std::string_view campo);

enum class CargaParamRel {
  Ausente,      // no file: the address is 127.0.0.1, nothing is written
  Lido,         // 154 bytes: the address from byte 4 to the first NUL, at most 20 characters
  Curto,        // fewer bytes: "Arquivo de parâmetros vazio"
  ErroAbertura  // "Erro ao abrir o arquivo de parâmetros"
};
CargaParamRel LeParamRel(const std::string& caminho, std::string& endereco);

// Carrega_parametros: the file into the parameters, with the message of a short or unreadable
// file (the previous values then stay). True when the address was set (for the edit field).
bool Carrega_parametros(const std::string& caminho, ParametrosComunicacao& parametros);

enum class GravacaoParamRel {
  Gravado,
  ErroCriacao,        // "Erro criação do arquivo de parâmetros", titled with the path
  TamanhoDivergente,  // "Criou arquivo param. c/ tam. divergente"
};
// Writes the file for the address. A temporary in the same folder is renamed over the old
// file, so a failure leaves the saved address as it was.
GravacaoParamRel GravaParamRel(const std::string& caminho, std::string_view endereco);

// bt_confirmaClick after the operator's Yes: the field's address becomes the current one
// (type "TCP") and is written, with the message of a failure. The address stored is
// returned (the field shows it when it was empty).
std::string ConfirmaParametros(const std::string& caminho, std::string_view campo,
                               ParametrosComunicacao& parametros);

}  // namespace rkap
