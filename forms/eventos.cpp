/*
 * Sends event-log lines to the installed sink, or, when none is installed, to a sink that writes
 * through plat::EventLogWrite. EventosGravados installs itself and puts back the sink it replaced,
 * so nested recorders unwind in order.
 */
#include "forms/eventos.h"

namespace forms {
namespace {

class EventosSyslog : public RegistroEventos {
 public:
  void Escreve(const std::string& fonte, plat::EventType tipo, const std::string& texto) override {
    plat::EventLogWrite(fonte.c_str(), tipo, texto.c_str());
  }
};

EventosSyslog syslogSink;
RegistroEventos* instalado = nullptr;

}  // namespace

RegistroEventos& Eventos() { return instalado ? *instalado : syslogSink; }
void InstalaRegistroEventos(RegistroEventos* registro) { instalado = registro; }

EventosGravados::EventosGravados() : anterior_(instalado) { InstalaRegistroEventos(this); }
EventosGravados::~EventosGravados() { InstalaRegistroEventos(anterior_); }

}  // namespace forms
