// The installation the module's fuzz targets run in: made once per process, removed at exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/contexto.h"
#include "platform/ipc.h"

namespace fuzz {

// The configured store (establishment 12345, logical terminal 12345678: the host echoes the
// terminal in bit 41).
constexpr char kEmpresa[] = "EMPR0001";

// A temporary drive root with the store (a 688-byte .cnf of format 272 and its kap.ini
// section), the day's log defined, the router's answer queue, the driver's mailslot with the
// module's side of the channel (reader thread included), and a module context with its
// company table. Standard output goes to /dev/null: the module's console reports are
// expected here.
struct Instalacao {
  std::string raiz;
  plat::Mailslot* roteador = nullptr;
  plat::Mailslot* driver = nullptr;
  std::unique_ptr<ContextoModulo> ctx = std::make_unique<ContextoModulo>();

  explicit Instalacao(bool diaFixo);
  ~Instalacao();

  // Drops what the module sent to the router and to the driver. Every answer a terminal
  // would get must be whole: the 2-byte route, the 30-byte header, then exactly the data
  // length the header declares; anything else traps.
  void Esvazia();
};

// The process's installation, made on the first call. diaFixo: "today" is 7 March 2024 on
// the fake clock (an NSU carries the day of its log, so seeds can name a record); the
// first call decides.
Instalacao& Instala(bool diaFixo);

// A PDV request of type 0x01 from PDV00001 of the store, routed "007", with its data area.
std::vector<uint8_t> Pedido(uint8_t funcao, const std::string& dados);
// The store's points accumulation request (1500 in cents, for a CPF and a phone).
std::vector<uint8_t> PedidoAcumulo();
// Hands one PDV request to the module, as the receiver does.
void Envia(ContextoModulo& ctx, const std::vector<uint8_t>& m);

// Writes the store's .cnf file whole (empty for n 0); aborts when it cannot. Null: the
// installation's own record.
void GravaCnf(const uint8_t* dados, size_t n);

}  // namespace fuzz
