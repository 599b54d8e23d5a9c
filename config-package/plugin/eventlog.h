// Unit Eventlog: the screens' record of what an operator changed, written to the system's
// event log under the source name "Zorev", with who did it from which program.
#pragma once
#include <cstdint>
#include <string>

class TEvtLog {
 public:
  // Event types as the screens pass them.
  static constexpr int kErro = 1;
  static constexpr int kAviso = 2;
  static constexpr int kInformacao = 4;

  // Fonte: the host application's title; Executavel: the host program's path.
  TEvtLog(std::string Fonte, std::string Executavel);

  // Writes one event: who, from where, then Msg. Tipo selects the event identifier
  // (1: 0x80000002, 2: 0xC0000003, otherwise 0x40000000).
  void LogMsg(const std::string& Msg, int EventType, int Tipo);

  // The text LogMsg writes for Msg (without the identifier line).
  std::string MontaTexto(const std::string& Msg) const;
  static uint32_t Identificador(int Tipo);

  // The user name of this process; empty when it cannot be had.
  static std::string RetornaUsuarioLogado();

  const std::string& Fonte() const { return Fonte_; }
  const std::string& Executavel() const { return Executavel_; }

 private:
  std::string Fonte_;
  std::string Executavel_;
};
