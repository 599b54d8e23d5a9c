// PDV messages: the 30-byte header every request and answer starts with, and the data area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Header of a PDV message. Integers are little-endian; texts are not terminated.
//
//   0  u16     routing value of the PDV side
//   2  u8      request: message type; answer: answer code
//   3  u8      request: function; answer: unchanged or the transaction type
//   4  char[8] PDV (terminal) identifier
//  12  char[3] three ASCII digits: the answer's routing prefix
//  15  u8      one byte kept with the transaction
//  16  u16     copied into immediate answers; 0 in answers built later
//  18  2 bytes not read
//  20  char[8] company code
//  28  u16     length of the data area that follows
namespace pdvmsg {
constexpr size_t kRota = 0;
constexpr size_t kTipo = 2;
constexpr size_t kFuncao = 3;
constexpr size_t kPdv = 4;
constexpr size_t kDigitosRota = 12;
constexpr size_t kByte15 = 15;
constexpr size_t kValor16 = 16;
constexpr size_t kEmpresa = 20;
constexpr size_t kTamanhoDados = 28;
constexpr size_t kTamanhoCabecalho = 30;

constexpr size_t kTamanhoPdv = 8;
constexpr size_t kTamanhoEmpresa = 8;

inline uint16_t LeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void GravaU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace pdvmsg

// Message types (request offset 2).
enum TipoMsgPdv : uint8_t {
  kMsgSolicitacao = 0x01,
  kMsgDesfazimento = 0x08,
  kMsgConfirmacao = 0x80,
  kMsgNaoConfirmacao = 0x81,
  kMsgConfirmaLocal = 0x86,
  kMsgCancelaLocal = 0x87,
};

// Functions of message type 0x01 (request offset 3).
enum FuncaoPdv : uint8_t {
  kFuncAbreTerminal = 1,
  kFuncFechaTerminal = 2,
  kFuncCarga = 3,
  kFuncFechaSemResposta = 4,
  kFuncTransacao = 0xF0,
  kFuncControleEmpresa = 0xFE,  // module -> router only
};

// Answer codes (answer offset 2).
enum CodigoRespostaPdv : uint8_t {
  kRespOk = 0,
  kRespServicoIndisp = 131,
  kRespRecusada = 255,
};
