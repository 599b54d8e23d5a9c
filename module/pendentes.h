// Pending table, time-outs, confirmation, undo and local maintenance.
//
// Every request sent to the host waits here until the host answers or its time-out expires;
// the once-a-second sweep undoes unanswered transactions with a 0420. The PDV handlers of
// this unit settle a transaction after the host's answer. Everything runs under the module
// mutex; the table has no lock of its own.
#pragma once
#include <cstdint>

#include "txlog/registro.h"

struct ContextoModulo;

constexpr int kMaxPendentes = 2000;
// An add with this many entries in use is refused.
constexpr int kLimitePendentes = kMaxPendentes - 1;
// Request kinds 1..4 are the transaction types; 8 is an undo (0420) waiting for its 0430.
constexpr uint8_t kPendenteDesfazimento = 8;
// Sweeps that retry an expired entry whose log record cannot be read; then it is dropped
// and the terminal is answered.
constexpr uint8_t kFalhasLeituraPendente = 3;

// One entry. Texts are NUL-terminated in their fields.
struct RegPendente {
  int64_t prazo;            // monotonic seconds at the add + the time-out: a wall clock
                            // set back or forward neither lengthens nor cuts it
  char empresa[9];
  uint16_t timeout;         // seconds
  char estabelecimento[16]; // first 15 characters of the record's establishment (offset 116)
  char terminalLogico[9];   // record offset 147; the host echoes it in bit 41
  char pdv[9];              // record offset 0
  char nsu[7];              // record offset 12; the host echoes it in bit 11
  char dataLog[5];          // MMDD (record offset 44)
  uint8_t tipo;             // request kind: 1..4, or kPendenteDesfazimento
  uint8_t bytePdv;          // header byte 15 of the request (record offset 82)
  uint8_t desfazer;         // 1: the PDV asked for an undo while the host's answer was due
  // The answer route of the request that was added (header offsets 0 and 12), kept so that a
  // time-out can be answered even when the log record cannot be read; zero when unknown.
  uint16_t rota;
  char digitosRota[3];
  uint8_t falhasLeitura;    // sweeps that could not read the record
  uint8_t temCopia;         // 1: the appended record is kept in EstadoPendentes::copias
  // Undo entries scheduled by AgendaDesfazimento: 0420s still to send from the kept record,
  // one at each deadline that passes without the 0430. 0 for every other entry.
  uint8_t envios;
};

// The unit's share of the module context. Invariant: entries [0, quantidade) are in use,
// packed in the order of their adds; quantidade <= kLimitePendentes. copias[i] belongs to
// tabela[i] (meaningful when its temCopia is 1); slots not in use are zero.
struct EstadoPendentes {
  RegPendente tabela[kMaxPendentes];
  // The record as appended, so that a time-out can still undo it at the host when the log
  // cannot be read back then.
  RegistroLog copias[kMaxPendentes];
  uint16_t quantidade;
};

// Empties the table (start-up).
void LimpaPendentes(ContextoModulo& ctx);
// Adds an entry at the end; 1, or 0 when the table is full (1999 in use). The route of the
// request copy is kept when its PDV and company are the entry's. registro, when given, is the
// record just appended: its copy stays with the entry.
int IncluiPendente(ContextoModulo& ctx, const char* pdv, const char* nsu, uint16_t timeoutSegundos,
                   const char* empresa, uint8_t tipoRequisicao, const char* estabelecimento,
                   const char* terminalLogico, const char* dataLog, uint8_t bytePdv,
                   const RegistroLog* registro = nullptr);
// Removes an entry (its record copy wiped); the later ones move down, keeping their order.
void RemovePendente(ContextoModulo& ctx, int indice);
// 1 and the index of the first match in table order, else 0. Both keys must be given.
//   1: PDV id (8 characters), company code (8); undo entries never match.
//   2, 3: NSU (6), logical terminal (8); every kind matches.
//   4: company code (8); key 2 unused; every kind matches (company-table compaction).
int ProcuraPendente(ContextoModulo& ctx, int modo, const char* chave1, const char* chave2, int* indice);
// The entry waiting for a host reply of type tipoMsg ("0210", "0410" or "0430"), by NSU
// and logical terminal: a 0430 finds only undo entries, a 0210 or 0410 only requests. 1 and
// the index, else 0 (also for any other type).
int ProcuraPendenteResposta(ContextoModulo& ctx, const char* tipoMsg, const char* nsu,
                            const char* terminalLogico, int* indice);
// The entry at indice, or null.
RegPendente* Pendente(ContextoModulo& ctx, int indice);
uint8_t TipoRequisicaoPendente(const ContextoModulo& ctx, int indice);

// Builds the 0420 of the record in ctx.registro and, when built, adds its undo entry (kind 8,
// the current company's time-out; with a full table the undo goes untracked) and sends it
// with the record's PDV id as frame id. dataLog is the MMDD of the log file the record was
// read from (the record's own date field may hold the host's date by now): the undo entry's
// date. false when it could not be built: nothing was sent.
bool EnviaDesfazimento(ContextoModulo& ctx, const char* dataLog);
// The same in two steps, for a handler that must write the record back before the host is
// told: MontaDesfazimento builds the 0420 of ctx.registro into the module's message area
// (false: not built, the area wiped); then either EnviaDesfazimentoMontado (undo entry and
// send) or DescartaDesfazimento (wipes it, nothing sent).
bool MontaDesfazimento(ContextoModulo& ctx);
void EnviaDesfazimentoMontado(ContextoModulo& ctx, const char* dataLog);
void DescartaDesfazimento(ContextoModulo& ctx);

// Schedules the undo advice of the record in ctx.registro (the current company being its
// own): an undo entry that keeps a copy of the record and is due at once. TrataPendentes
// sends its 0420, built as the time-out's, and sends it again at each of the company's
// time-outs that passes without the 0430, envios sends in all; then the entry is dropped.
// dataLog is the MMDD of the record's log file. 1, or 0 when the table is full.
int AgendaDesfazimento(ContextoModulo& ctx, const char* dataLog, uint8_t envios);

// The answer 131 "Servico indisp." to the PDV of an entry whose request is gone: header from
// the record when given (its route), else from the entry.
void RespondeServicoIndisp(ContextoModulo& ctx, const RegPendente& e, const RegistroLog* reg);

// A request the host never received (the records ahead of its frame could not be made
// durable) whose entry was just removed: its record, still waiting for the host, is closed as
// a time-out closes one (state 5, field 127 cleared) but with no undo advice, so neither the
// listing nor the next start's sweep takes it for a transaction the host saw. A record that
// cannot be read or written back is said in the audit trail.
void FechaRegistroSemHost(ContextoModulo& ctx, const RegPendente& e);

// The sweep: sends the scheduled 0420 of an expired undo entry that has sends left and drops
// every other expired undo entry; undoes every other expired request (state 5, a 0420, an
// undo entry, the answer 131 to the terminal unless it was already told 0 for its own undo
// request).
void TrataPendentes(ContextoModulo& ctx);

// PDV message handlers, on the request copy.
void TrataConfirmacao(ContextoModulo& ctx);      // 0x80
void TrataNaoConfirmacao(ContextoModulo& ctx);   // 0x81
void TrataTrnDesfazimento(ContextoModulo& ctx);  // 0x08
void ConfirmaPendenteLocal(ContextoModulo& ctx); // 0x86
void CancelaPendenteLocal(ContextoModulo& ctx);  // 0x87
