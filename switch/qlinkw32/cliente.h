// The client side of the switch link: what the four exported functions of libqlinkw32.so do,
// as a class so that tests can shorten its waits.
#pragma once
#include <cstdint>
#include <mutex>

namespace qlink {

// Results of the calls (the connect gives 0 or one of these; send and receive give a count
// or one of these).
enum ErroCliente : int32_t {
  kErroArgumento = -1,   // a null pointer, a negative size, a body too long
  kErroPorta = -2,       // ZOREV_QLINK_PORT is not a port number
  kErroEndereco = -3,    // the address is not an IPv4 address
  kErroConexao = -4,     // nobody answered at the address and port
  kErroRecusado = -5,    // the router did not accept the connection
  kErroSemConexao = -6,  // not connected
  kErroEnlace = -7,      // the link broke or the router sent something unreadable
  kErroRoteador = -8,    // the router could not pass the request on
};

struct OpcoesCliente {
  int esperaConexaoMs = 5000;    // TCP connect and the router's acceptance
  int esperaEnvioMs = 5000;
  int esperaRespostaMs = 10000;  // the router answers within its own, shorter wait
};

class Cliente {
 public:
  explicit Cliente(OpcoesCliente opcoes = {}) : opcoes_(opcoes) {}
  ~Cliente();
  Cliente(const Cliente&) = delete;
  Cliente& operator=(const Cliente&) = delete;

  // 0 when connected. A connection still open is closed first.
  int32_t Conecta(const char* endereco, const char* terminal, uint16_t a, uint16_t b);
  // The body's length when sent, else negative.
  int32_t Envia(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo, uint16_t tamanho,
                const char* empresa);
  // Waits for the answer to the last request: the number of answer bytes copied into the
  // buffer (at most tamanho), 0 when none came, negative on a link error (the connection is
  // then closed). The result word gets the module's answer code, the sequence word the next
  // sequence to send. An answer that comes after its receive gave up belongs to that earlier
  // request: the next receive passes over it and waits for the answer to the last one.
  int32_t Recebe(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia);
  void Desconecta();
  bool Conectado() const;

 private:
  void FechaSemTrava();

  OpcoesCliente opcoes_;
  mutable std::mutex trava_;
  int fd_ = -1;
  int semResposta_ = 0;  // requests sent on this connection whose answer has not been read
};

}  // namespace qlink
