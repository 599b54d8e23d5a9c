// Host reply parsing and the transaction answer.
//
// A reply (0210, 0410 or 0430) is checked against its response definition, parsed, matched
// to its pending entry by NSU (bit 11) and logical terminal (bit 41), and its log record is
// read back; per-bit handlers copy reply data into that record and the definition's record
// handler settles the transaction. Everything runs on the host thread under the module mutex.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/pendentes.h"
#include "module/recibo.h"

struct ContextoModulo;

constexpr size_t kTamDisplayHost = 41;  // display text area (20 used) + terminator room

// The unit's share of the module context: the reply state besides the parsed fields
// (ctx.respostaHost). Cleared at the start of every reply.
struct EstadoRespostaHost {
  int definicao = -1;                 // index of the reply's response definition
  char codResposta[3] = {};           // bit 39, set by its handler
  char display[kTamDisplayHost] = {}; // 'D' text of the answer
  uint16_t tamDisplay = 0;
  TextoHost textoCliente;             // bit 62, tag 8: customer copy (points into the reply)
  TextoHost textoEstabelecimento;     // bit 63, tag 8: establishment copy
  char dataPendente[5] = {};          // MMDD of the pending entry
  uint8_t desfazer = 0;               // the entry's undo mark
  RegPendente pendente{};             // the entry the reply answers (removed from the table)
};

// Handles one host message of tamanho bytes in ctx.recebidoHost. Every failure drops the
// reply (with its console or audit report); nothing is ever sent back to the host.
void TrataMsgHost(ContextoModulo& ctx, uint16_t tamanho);

// Index of the response definition of a 4-character type ("0210", "0410", "0430").
bool ProcuraDefResposta(const char* tipo, int* indice);
// Parses every set bit of the reply of tamanho bytes into ctx.respostaHost: 1, or 0 with
// *bitRecusado the bit that failed (0: the frame itself).
int AnalisaMensagemIsoHost(ContextoModulo& ctx, uint16_t tamanho, int* bitRecusado);
// 0, or the first mandatory bit that is missing or malformed, in the order 3, 11 (6 decimal
// digits), 12, 39, 41 (8 decimal digits).
int VerificaBitsObrigatorios(const ContextoModulo& ctx);
// Runs the current definition's handler of every set bit, ascending; bits without a handler
// or outside the definition are skipped.
void TrataBitsPresentes(ContextoModulo& ctx);
// 1 when all n characters are of the class: 1 letters, 2 digits, 4 letters or digits; any
// other class accepts anything.
int ValidaCaracteres(const char* texto, size_t n, int classe);

// Sub-fields of bits 48, 61, 62 and 63: {tag, 2 bytes packed; length, 2 bytes packed; data}.
// Calls visita for each whole sub-field while a 4-byte head fits; stops at a head that is not
// decimal or a length that passes the field's end. Never reads outside dados[0, n).
using VisitaSubCampo = void (*)(ContextoModulo& ctx, int tag, const uint8_t* dados, size_t n);
void PercorreSubCampos(ContextoModulo& ctx, const uint8_t* dados, size_t n, VisitaSubCampo visita);

// Record handlers. 0210/0410: a record still waiting for the host gets state 2 ("00") or 4,
// is rewritten and answered (an approval whose rewrite fails is undone with a 0420 and
// answered 131 "Servico indisp."); when the terminal asked to undo it meanwhile, an approval is
// undone instead (state 6, a 0420 and its undo entry), a decline is final (state 4), and the
// terminal gets nothing more. Records in any other state are left alone. 0430: nothing more.
void TrataResp0200(ContextoModulo& ctx);
void TrataResp0430(ContextoModulo& ctx);
