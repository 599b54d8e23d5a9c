// The event-log sink of the desktop programs. Lines go to the system's event log (syslog);
// tests install a recorder and read back what a screen logged.
#pragma once
#include <string>
#include <vector>

#include "platform/eventlog.h"

namespace forms {

class RegistroEventos {
 public:
  virtual ~RegistroEventos() = default;
  virtual void Escreve(const std::string& fonte, plat::EventType tipo, const std::string& texto) = 0;
};

// The process's sink (syslog until another is installed).
RegistroEventos& Eventos();
void InstalaRegistroEventos(RegistroEventos* registro);  // null restores syslog

// For tests: keeps every line and installs itself while it lives.
class EventosGravados : public RegistroEventos {
 public:
  struct Linha {
    std::string fonte;
    plat::EventType tipo;
    std::string texto;
  };
  EventosGravados();
  ~EventosGravados() override;
  EventosGravados(const EventosGravados&) = delete;
  EventosGravados& operator=(const EventosGravados&) = delete;
  void Escreve(const std::string& fonte, plat::EventType tipo, const std::string& texto) override {
    linhas.push_back({fonte, tipo, texto});
  }
  std::vector<Linha> linhas;

 private:
  RegistroEventos* anterior_;
};

}  // namespace forms
