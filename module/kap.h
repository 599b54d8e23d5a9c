// zorkap's spine: start-up, the main loop, the two receiving activities and the dispatch of
// PDV messages with their fixed answers.
#pragma once
#include <cstdint>

#include "basico/errors.h"
#include "module/contexto.h"

// Makes this process the only module of the drive root for the rest of its life, before
// anything touches the log, the audit trail, the driver channel or the queues. When another
// module holds the root, one line on standard error names the lock and that process, and the
// process ends as a module whose input queue is taken does (status 255).
constexpr char kTravaModulo[] = "/zorev/ipc/zorkap.lock";
void ReservaRaizModulo();

// Start-up steps, in order, on the main thread before any thread exists.
void InicializaModulo(ContextoModulo& ctx);
// The module's own settings in zorevcfg.ini (transition hour, undo advice repeats), one of them.
void LeConfiguracaoModulo(ContextoModulo& ctx);

// One pass of the main loop: pending sweep and transition hour under the module mutex, then
// the retry of the mirror records waiting for their disk, outside it.
void PassoLacoPrincipal(ContextoModulo& ctx);

// The two receiving activities. Each handles messages for ever.
uint32_t RecebeTrataMsgPdv(void* contexto);
uint32_t RecebeTrataDadosHost(void* contexto);

// Handles one PDV message of len bytes (the receiver holds the module mutex).
void TrataMsgPdv(ContextoModulo& ctx, const uint8_t* msg, uint16_t len);

// Message type 0x01 on the request copy.
void TrataSolicitacaoPdv(ContextoModulo& ctx);
void AbreTerminal(ContextoModulo& ctx);
void FechaTerminal(ContextoModulo& ctx);
void RespondeTrnInvalida(ContextoModulo& ctx);

// Takes and releases the module mutex on this thread (the durable-write exit refuses to flush
// while it is held, basico/duravel.h).
void TravaModulo(ContextoModulo& ctx);
void DestravaModulo(ContextoModulo& ctx);

// The generic answer to the 30-byte header cabecalho into destino (room for 30 + 256 + 87
// bytes); its total length.
uint16_t MontaRespostaCabecalho(uint8_t* destino, const uint8_t* cabecalho, uint8_t codigo, const char* texto,
                                const char* codigo2);
// What a terminal gets in place of an answer whose records could not be flushed: 131
// "Servico indisp." on the lost answer's header (none for a company control message). The
// failure is audited and posted to the monitor. Installed at start-up (DefineRespostaFalhaPdv).
uint16_t RespostaFalhaGravacao(const uint8_t* perdida, uint16_t len, KS_ErrorCode erro, uint8_t* destino);

// Builds the generic answer (code, 'D' text, 'H' block for the 2-character code) in the
// answer area; *tamanho receives the total length.
void MontaRespostaPdv(ContextoModulo& ctx, uint8_t codigo, const char* texto, const char* codigo2,
                      uint16_t* tamanho);
// Builds and sends the generic answer.
void RespondePdv(ContextoModulo& ctx, uint8_t codigo, const char* texto, const char* codigo2);

// Sends the company control message (function 0xFE, data "3y2;") for a company code.
void EnviaControleEmpresa(const char* codigoEmpresa);

// Characters after the first data-area item, from inicio on, that begins with the tag
// (case-blind over the tag's length); nullptr when none. msg is the whole message of len
// bytes: the walk never passes the data area nor the bytes received.
const char* ProcuraTagMsg(const char* tag, const uint8_t* inicio, const uint8_t* msg, uint16_t len);

// Identification block: 352 bytes of fixed data inside the module.
constexpr size_t kTamanhoBlocoIdentificacao = 352;
const uint8_t* BlocoIdentificacao();
int VerificaBlocoIdentificacao(const uint8_t* bloco);

// Creates one mutex; 0 and "Erro %i ao criar semaforo" in texto (size bytes) on failure.
int CriaSemaforo(KS_Mutex** mutex, char* texto, size_t tamanho);
void CriaSemaforos(ContextoModulo& ctx);

// Refreshes the module's date text "MM/DD/YY".
void AtualizaDataModulo(ContextoModulo& ctx);
