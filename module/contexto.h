// The module's single areas: every buffer and table that one activity at a time uses under
// the module mutex. Production has one context; each test makes its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "basico/threads.h"
#include "module/empresas.h"
#include "module/enlace.h"
#include "module/hostfields.h"
#include "module/pendentes.h"
#include "module/recibo.h"
#include "module/respostahost.h"
#include "module/transacao.h"
#include "module/varredura.h"
#include "txlog/log.h"
#include "txlog/registro.h"

constexpr uint32_t kNumeroRede = 208;           // the KAP network number
constexpr char kTagModulo[] = "KAP    ";         // 7 characters, written into the 'H' block
constexpr size_t kTamanhoMsgPdv = 1500;          // PDV receive buffer and request copy
constexpr size_t kTamanhoMsgHost = 2048;         // host receive buffer
// The answer area holds the largest answer: header, 'D' block, up to 9000 receipt bytes,
// 'H' and 'Z' blocks.
constexpr size_t kTamanhoRespostaPdv = 9216;
constexpr size_t kTamanhoTextoErro = 512;

struct ContextoModulo {
  // PDV side.
  uint8_t recebidoPdv[kTamanhoMsgPdv];
  uint8_t requisicao[kTamanhoMsgPdv];  // copy of the request being handled
  uint16_t tamanhoRequisicao;
  uint8_t resposta[kTamanhoRespostaPdv];

  // Host side.
  uint8_t recebidoHost[kTamanhoMsgHost];
  MontagemHost montagem;
  RespostaHost respostaHost;

  // Failure texts are composed here before they go to the audit file.
  char textoErro[kTamanhoTextoErro];

  // Working log record of the transaction being handled.
  RegistroLog registro;

  // "MM/DD/YY", refreshed at start-up and for every PDV message.
  char dataModulo[9];
  // "YYYYMMDD" of the latest day this run appended a request's record to ("" before the
  // first). After the clock steps back across midnight a terminal's undo, which carries no
  // date, still looks in that day's file.
  char diaGravado[9];

  // Start-up state.
  bool trace;
  char horaTransicao[7];
  int32_t retryDesfazimento;  // repeats of the start-up sweep's undo advices (0420)
  int modo;                   // 1 intact identification block, 3 changed
  bool blocoIntacto;

  KS_Mutex* mutexModulo;

  // The log rewrite of the handlers that settle a transaction. Tests put a failing one here
  // to reach the paths of a record that cannot be written back.
  int (*regravaLog)(const char* empresa, void* principal, void* secundario, const char* nsu,
                    const char* mmdd) = RegravaLog;

  // The units' own areas.
  EstadoEmpresas empresas;
  EstadoPendentes pendentes;
  EstadoTransacaoPdv transacao;
  EstadoRespostaHost respostaHostEstado;
  EstadoEnlace enlace;
  EstadoVarredura varredura;
  EstadoRecibo recibo;
};

// The process's context.
ContextoModulo& ContextoPrincipal();
