/*
 * Writes the screens' events: LogMsg puts a header line with the event type and the identifier
 * from Identificador before MontaTexto's user, source and program block. It hands the whole text
 * to forms::Eventos under the fixed source kFonteEventos, with the type mapped by TipoPlataforma.
 */
#include "config-package/plugin/eventlog.h"

#include <cstdio>
#include <utility>

#include "config-package/util/lib.h"
#include "forms/eventos.h"

namespace {

constexpr char kFonteEventos[] = "Zorev";

// Only kErro and kAviso get their own kinds; kInformacao and any other number become Information.
plat::EventType TipoPlataforma(int EventType) {
  switch (EventType) {
    case TEvtLog::kErro: return plat::EventType::Error;
    case TEvtLog::kAviso: return plat::EventType::Warning;
    default: return plat::EventType::Information;
  }
}

}  // namespace

TEvtLog::TEvtLog(std::string Fonte, std::string Executavel)
    : Fonte_(std::move(Fonte)), Executavel_(std::move(Executavel)) {}

uint32_t TEvtLog::Identificador(int Tipo) {
  if (Tipo == 1) return 0x80000002u;
  if (Tipo == 2) return 0xC0000003u;
  return 0x40000000u;
}

std::string TEvtLog::MontaTexto(const std::string& Msg) const {
  return "Usuário.....:" + RetornaUsuarioLogado() + "\n" + "Fonte.......:" + Fonte_ + "\n" +
         "Executável..:" + Executavel_ + "\n\n" + Msg;
}

void TEvtLog::LogMsg(const std::string& Msg, int EventType, int Tipo) {
  // syslog has no event identifier or Windows event type: both lead the text.
  char cabecalho[48];
  // The longest line is 5 + 11 + 10 + 8 + 1 characters plus the NUL, well within 48 bytes, and
  // snprintf cuts rather than overruns.
  std::snprintf(cabecalho, sizeof cabecalho, "Tipo %d Evento 0x%08X\n", EventType,
                static_cast<unsigned>(Identificador(Tipo)));
  forms::Eventos().Escreve(kFonteEventos, TipoPlataforma(EventType), cabecalho + MontaTexto(Msg));
}

std::string TEvtLog::RetornaUsuarioLogado() { return Lib::RetornaUsuarioLogado(); }
