// The module's transaction-log record: byte layout, states, types and the rule that tells a
// scrambled leading region from a plain one. Shared by the module and the report tool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "basico/crypto.h"

constexpr size_t kTamRegistroLog = 406;

// All text fields are ASCII, NUL-terminated inside their width; integers little-endian.
// Alignment is 1, so the struct is the on-disk layout.
struct RegistroLog {
  char identPdv[9];           // 8-character PDV id + NUL
  char rotaResposta[3];       // 3 ASCII digits, no terminator
  char nsu[7];                // 6 digits + NUL
  char campo127[13];          // host field 127 as digits + NUL
  uint8_t estado;             // EstadoTransacao
  uint8_t tipo;               // TipoTransacao
  char codProcessamento[7];   // host field 3
  char codResposta[3];        // host bit 39, "000" from the start-up sweep
  char mmdd[5];
  char ano[5];
  char hora[7];               // HHMMSS
  char valor[13];             // amount in cents
  char campoBloco[7];         // right-aligned into the 'H' answer block
  uint8_t rede;               // low byte of the network number
  uint8_t sequenciaPdv;       // byte 15 of the request header
  char campo63[13];
  char codPrograma[20];
  char estabelecimento[17];
  char empresa[9];
  char codigoFixo[5];         // "0986"
  char terminalLogico[9];
  char valorHost1[11];
  char valorHost2[11];
  char valorHost3[11];
  uint8_t palavraCabecalho[2];  // u16 LE, first two bytes of the request header
  char cpf[13];
  char telefone[12];
  char local;
  char codFuncionario[5];
  char dadosOperador[4][21];
  uint8_t reservado[100];
};
static_assert(sizeof(RegistroLog) == kTamRegistroLog);
static_assert(alignof(RegistroLog) == 1);
static_assert(offsetof(RegistroLog, rotaResposta) == 9);
static_assert(offsetof(RegistroLog, nsu) == 12);
static_assert(offsetof(RegistroLog, campo127) == 19);
static_assert(offsetof(RegistroLog, estado) == 32);
static_assert(offsetof(RegistroLog, tipo) == 33);
static_assert(offsetof(RegistroLog, codProcessamento) == 34);
static_assert(offsetof(RegistroLog, codResposta) == 41);
static_assert(offsetof(RegistroLog, mmdd) == 44);
static_assert(offsetof(RegistroLog, ano) == 49);
static_assert(offsetof(RegistroLog, hora) == 54);
static_assert(offsetof(RegistroLog, valor) == 61);
static_assert(offsetof(RegistroLog, campoBloco) == 74);
static_assert(offsetof(RegistroLog, rede) == 81);
static_assert(offsetof(RegistroLog, sequenciaPdv) == 82);
static_assert(offsetof(RegistroLog, campo63) == 83);
static_assert(offsetof(RegistroLog, codPrograma) == 96);
static_assert(offsetof(RegistroLog, estabelecimento) == 116);
static_assert(offsetof(RegistroLog, empresa) == 133);
static_assert(offsetof(RegistroLog, codigoFixo) == 142);
static_assert(offsetof(RegistroLog, terminalLogico) == 147);
static_assert(offsetof(RegistroLog, valorHost1) == 156);
static_assert(offsetof(RegistroLog, valorHost2) == 167);
static_assert(offsetof(RegistroLog, valorHost3) == 178);
static_assert(offsetof(RegistroLog, palavraCabecalho) == 189);
static_assert(offsetof(RegistroLog, cpf) == 191);
static_assert(offsetof(RegistroLog, telefone) == 204);
static_assert(offsetof(RegistroLog, local) == 216);
static_assert(offsetof(RegistroLog, codFuncionario) == 217);
static_assert(offsetof(RegistroLog, dadosOperador) == 222);
static_assert(offsetof(RegistroLog, reservado) == 306);

// Byte 32.
enum EstadoTransacao : uint8_t {
  kEstadoAguardaHost = 1,        // waiting for the host's answer
  kEstadoAguardaConfirmacao = 2, // approved, waiting for the PDV's confirmation
  kEstadoFinal = 4,
  kEstadoDesfeitoTempo = 5,      // host answer timed out
  kEstadoDesfeitoPdv = 6,
  kEstadoCancHost = 7,           // named by the report tool only
  kEstadoCancLoja = 8,
  kEstadoCancConexao = 9,
  kEstadoConfirmadoLocal = 132,
  kEstadoCanceladoLocal = 134,
  kEstadoCancTransacao = 135,
  kEstadoCancAutomatico = 136,
};

// Byte 33.
enum TipoTransacao : uint8_t {
  kTipoCadastroConsumidor = 1,
  kTipoAcumuloPontos = 2,
  kTipoEstornoPontos = 3,  // sent to the host as a 0400
  kTipoResgatePontos = 4,
};

// The leading region stored scrambled when its first byte is a digit.
constexpr size_t kOffsetRegiaoEmbaralhada = 0;
constexpr size_t kTamRegiaoEmbaralhada = 20;

// Plain shape of the region (offsets from the record's start): the PDV id's terminator, six
// NSU digits and the NSU's terminator. Every record the module writes has it; a scrambled
// region has it with a chance of about 5e-14, so it tells a plain region that starts with
// 'a'..'j' (a PDV id such as "caixa001") from a scrambled one without changing the format.
constexpr size_t kFimFormaClara = offsetof(RegistroLog, nsu) + 7;  // bytes 0..18

inline bool RegiaoTemFormaClara(const uint8_t* regiao, size_t tamanho) {
  if (tamanho < kFimFormaClara) return false;
  if (regiao[offsetof(RegistroLog, identPdv) + 8] != 0) return false;
  for (size_t i = 0; i < 6; ++i) {
    const uint8_t c = regiao[offsetof(RegistroLog, nsu) + i];
    if (c < '0' || c > '9') return false;
  }
  return regiao[offsetof(RegistroLog, nsu) + 6] == 0;
}

// The one rule for every reader of the files: a stored region is scrambled when its first
// byte is 'a'..'j' and it lacks the plain shape (regions shorter than the shape fall back to
// the marker alone).
inline bool RegiaoGravadaEmbaralhada(const uint8_t* regiao, size_t tamanho) {
  if (tamanho == 0 || regiao[0] < 'a' || regiao[0] > 'j') return false;
  return tamanho < kFimFormaClara || !RegiaoTemFormaClara(regiao, tamanho);
}

// The region as stored back to its plain bytes, in place.
inline void DesembaralhaRegiaoGravada(uint8_t* regiao, size_t tamanho) {
  if (RegiaoGravadaEmbaralhada(regiao, tamanho)) KS_UnscrambleDigits(regiao, tamanho);
}
