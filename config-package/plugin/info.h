// Unit Info: what the package tells the host about itself and the one road back to the host.
#pragma once
#include <cstdint>
#include <string>

#include "config-package/plugin/registros.h"

namespace Info {

// The host's table, copied by CallBackInformacoes; notifications are dropped until then.
extern TTabCallBack TabCB;
extern bool bControleCB;

// Fills the module record: everything zero but the fields the host reads.
void PreencheInfoModulo(TInfoModulo& info);
// Takes the host's table (all of it) and lets notifications through from now on.
void GuardaTabCallBack(const TTabCallBack& tab);
// Back to the state at load: no table, notifications dropped.
void EsqueceTabCallBack();

// Calls the host's notification procedure with (0, Codigo, Dados) when the host has handed its
// table, Indice is 0 and the procedure is there; otherwise does nothing.
void CallBack(int32_t Indice, int32_t Codigo, char* Dados);

// The screens' shorthand: a text notification (the host gets its own copy of the text).
void Notifica(int32_t Codigo, const std::string& Dados);

// The privilege level of the host's user (0 before the host handed its table).
int16_t Nivel();

// The registered class name of the establishment screen and the unit start-up and shutdown.
inline constexpr char kClasseEstabelecimento[] = "TFormEstabelecimento_205208";

}  // namespace Info
