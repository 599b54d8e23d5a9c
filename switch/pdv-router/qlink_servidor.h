// The router's side of the switch's client library: a TCP service on 127.0.0.1 that turns
// each client request into the PDV message the module expects for a local confirmation or
// cancellation, writes it into the module's queue and passes the module's answer back.
#pragma once
#include <cstdint>

struct KS_Queue;

namespace roteador {

// Listens on 127.0.0.1 at the port of ZOREV_QLINK_PORT (default 7768; 0 picks a free one)
// and serves clients on threads of their own; requests go to the module's queue through a
// writer of its own. A connection has 2 s to greet and a client 10 s between requests; when
// all 16 client slots are held, a newcomer takes the one idle longest. Prints
// "qlink: serving 127.0.0.1:<port>". False, with the reason on stderr, when it cannot listen.
// The module's answer is awaited up to 5000 ms, well inside the client library's own wait.
bool IniciaServidorQlink();

// Offers one answer read from the answer queue (2-byte routing prefix, then the message):
// true when a client was waiting for it and it has been passed on.
bool EntregaRespostaQlink(const uint8_t* wire, uint32_t len);

}  // namespace roteador
