// The loopback protocol between the client library stand-in (libqlinkw32.so) and the PDV
// router stand-in that serves it. Every frame is a u32 little-endian payload length followed
// by the payload; the payload's first byte names the frame. Integers are little-endian.
//
//   'C' client -> router   connect: u16 a, u16 b (the caller's two words), terminal id text
//   'c' router -> client   u16 status, 0 accepted
//   'E' client -> router   request: u16 code, i32 type, u16 sequence, char[9] company
//                          (NUL-padded), u16 length, then the body
//   'R' router -> client   the module's answer: u16 answer code, u16 next sequence, then the
//                          answer's blocks (its data area, without the 30-byte header)
//   'N' router -> client   the module did not answer in the router's time
//   'F' router -> client   the router could not pass the request on
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlink {

constexpr uint16_t kPortaPadrao = 7768;
constexpr const char* kVariavelPorta = "ZOREV_QLINK_PORT";

constexpr char kQuadroConecta = 'C';
constexpr char kQuadroConectado = 'c';
constexpr char kQuadroPedido = 'E';
constexpr char kQuadroResposta = 'R';
constexpr char kQuadroSemResposta = 'N';
constexpr char kQuadroFalha = 'F';

constexpr size_t kTamTerminal = 9;  // at most 9 characters of the terminal id
constexpr size_t kTamEmpresa = 9;   // at most 9 characters of the company code
constexpr size_t kMaxCorpo = 1024;
// The module's largest answer (receipt lines included) is about 9200 bytes.
constexpr size_t kMaxDadosResposta = 16384;
constexpr size_t kMaxQuadro = 16 + kMaxDadosResposta;

// Fixed part of an 'E' frame: kind, code, type, sequence, company, length.
constexpr size_t kTamPedidoFixo = 1 + 2 + 4 + 2 + kTamEmpresa + 2;
// Fixed part of an 'R' frame: kind, answer code, sequence.
constexpr size_t kTamRespostaFixa = 1 + 2 + 2;

// The port named by ZOREV_QLINK_PORT (default 7768); false when the variable holds anything
// but a number from 0 to 65535 (0 only where allowPortaZero: the router then picks one).
bool PortaConfigurada(uint16_t* porta, bool allowPortaZero);

struct Pedido {
  uint16_t codigo = 0;
  int32_t tipo = 0;
  uint16_t sequencia = 0;
  std::string empresa;  // at most kTamEmpresa characters
  std::vector<uint8_t> corpo;
};

std::vector<uint8_t> MontaConecta(uint16_t a, uint16_t b, const std::string& terminal);
// False for a frame that is not a well-formed 'C'.
bool LeConecta(const std::vector<uint8_t>& quadro, uint16_t* a, uint16_t* b, std::string* terminal);

std::vector<uint8_t> MontaPedido(const Pedido& p);
bool LePedido(const std::vector<uint8_t>& quadro, Pedido* p);

std::vector<uint8_t> MontaResposta(uint16_t codigo, uint16_t sequencia, const uint8_t* dados, size_t n);
std::vector<uint8_t> MontaSimples(char tipo);                 // 'N', 'F'
std::vector<uint8_t> MontaConectado(uint16_t status);         // 'c'

inline void PoeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t TiraU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// ---- Socket side ----------------------------------------------------------------------------
enum class Leitura { kOk, kTempo, kFechado, kInvalido };

// Sends the payload with its length prefix, within ms; false on any failure.
bool EnviaQuadro(int fd, const std::vector<uint8_t>& payload, int ms);
// Reads one frame within ms. A length of 0 or above kMaxQuadro is kInvalido; a peer that
// closes (also in the middle of a frame) is kFechado.
Leitura LeQuadro(int fd, std::vector<uint8_t>* payload, int ms);

// Wipes a buffer that held message data.
void Apaga(std::vector<uint8_t>* v);

}  // namespace qlink
