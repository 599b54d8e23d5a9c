// PDV queues: the module's input queue, the answer queue and the helpers of their messages.
#pragma once
#include <cstdint>
#include <vector>

#include "basico/audit.h"
#include "basico/errors.h"

namespace plat {
struct Mailslot;
struct MailslotWriter;
struct Pipe;
}  // namespace plat

// ---- Local message queues -----------------------------------------------------------------
// OS/2-style queues over mailslots (the only kind in use) or named pipes. A queue end is used
// by one thread at a time; the layer keeps no locks.
//
// Mailslot wire format: a message of at most 16384 bytes travels whole. A longer one (from a
// writer with `split`) travels as pieces of at most 16384 bytes: every piece but the last is
// FF FF plus the next 16382 bytes (starting after the message's first two bytes); the last is
// the message's own first two bytes plus the rest (1 to 16382 bytes). A reader with `join`
// takes any message beginning FF FF for a first piece. While joining, each piece is read into
// the room left after the data so far, so the buffer needs 2 bytes beyond the joined message.
//
// Pipe wire format: an 8-byte header (4 zero bytes, u32 LE length), then the message.

constexpr uint32_t KS_QUEUE_PIECE = 16384;        // largest mailslot message
constexpr uint32_t KS_QUEUE_PIECE_DATA = 16382;   // message bytes per piece
constexpr uint32_t KS_QUEUE_NAME_MAX = 64;        // platform name, NUL excluded
constexpr uint32_t KS_QUEUE_PIPE_HEADER = 8;

// Flag byte of DosCreateQueue / DosOpenQueue.
enum : uint32_t {
  KS_QUEUE_MAILSLOT = 0x01,    // clear: named pipe
  KS_QUEUE_READER = 0x02,      // turns join on
  KS_QUEUE_WRITER = 0x04,      // turns split on
  KS_QUEUE_NO_PARTIAL = 0x10,  // pipe: drop an over-long message
  KS_QUEUE_PARTIAL = 0x20,     // pipe: deliver an over-long message in parts
};

// One end of a queue: KS_Malloc'd (zero-filled) by DosCreateQueue / DosOpenQueue, freed by
// DosCloseQueue. Exactly one of the three handles is set.
struct KS_Queue {
  plat::Mailslot* slot;          // mailslot reading end
  plat::MailslotWriter* writer;  // mailslot writing end
  plat::Pipe* pipe;              // pipe server (reading) or client (writing)
  char name[KS_QUEUE_NAME_MAX + 4];  // platform name, at most 64 characters and a NUL
  uint32_t split;      // writes longer than 16384 bytes go in pieces
  uint32_t join;       // messages beginning FF FF are joined with the pieces that follow
  uint32_t isPipe;
  uint32_t connected;  // pipe server: a client is connected (set by the first read)
  uint32_t pending;    // pipe: bytes of a partly delivered message still in the pipe
  uint32_t partial;    // pipe: deliver an over-long message in parts instead of dropping it
};

// Builds the platform name into q->name and sets q->partial. KS_EINVAL for any of <>":|?*
// in the name, or a platform name of 65 characters or more.
//  mailslot: "\\.\mailslot\" + name, every '/' and '\' of the result as '\';
//  pipe:     "\\.\pipe\kestrani:" + name, every '/' and '\' of the name as ':'.
KS_ErrorCode KS_QueueName(KS_Queue* q, const char* name, uint32_t flags);

// Creates the reading end (mailslot: messages up to 16384 bytes, reads wait for ever; pipe:
// one inbound instance). *out is set only on success.
KS_ErrorCode DosCreateQueue(KS_Queue** out, const char* name, uint32_t flags);
// Opens the writing end of a queue another process has created (KS_ENOENT when absent).
KS_ErrorCode DosOpenQueue(KS_Queue** out, const char* name, uint32_t flags);
// The processes that hold a queue's reading end (the ones that created it), by id; empty when
// none does or none can be seen.
std::vector<int> KS_QueueHolders(const char* name, uint32_t flags);
// Closes the handle and frees the record, also when the close fails. The caller's
// reference is left as it was.
KS_ErrorCode DosCloseQueue(KS_Queue* q);

// Waits for one message and stores it in buf (size bytes); *len receives its length.
KS_ErrorCode KS_MsgQueueRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len);
// Writes one message of len bytes.
KS_ErrorCode DosWriteQueue(KS_Queue* q, const void* data, uint32_t len);

// Mailslot reader. Joins pieces when q->join is set. A message (or piece) larger than the
// room left is discarded: the bytes placed so far are zeroed and the result is KS_EMSGSIZE
// (*len not written). A piece of fewer than 2 bytes gives KS_EBADMSG with *len 0.
KS_ErrorCode KS_MailslotRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len);
// Takes the next waiting message into a new KS_Malloc block of its exact size (*block, *len;
// the caller frees it). KS_ENOMSG when none is waiting.
KS_ErrorCode KS_MailslotGet(KS_Queue* q, void** block, uint32_t* len);
// Takes the next waiting message and wipes it.
KS_ErrorCode KS_MailslotDiscard(KS_Queue* q);
// Mailslot writer; splits messages longer than 16384 bytes when q->split is set. A failed
// write returns at once; pieces already written stay written.
KS_ErrorCode KS_MailslotWrite(KS_Queue* q, const void* data, uint32_t len);

// Pipe reader: the first read of the server waits for the client. A message longer than size
// gives KS_EMSGSIZE: with `partial`, *len = size bytes now and the rest as the next message;
// without, the message is dropped, size bytes of buf zeroed and *len 0.
KS_ErrorCode KS_PipeRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len, uint32_t partial);
KS_ErrorCode KS_PipeWrite(KS_Queue* q, const void* data, uint32_t len);

// ---- PDV queue interface ------------------------------------------------------------------
// The module creates "Zorev/queues/pdvwr.5s" (flags 3) and reads requests from it; the PDV
// router creates "Zorev/queues/pdvrd.5s" and the module writes answers there (flags 5), each
// as one message: the routing prefix (u16 LE, the decimal value of the three characters at
// answer offset 12) followed by the answer. "5s" is the network number 208 in base 36.
//
// EnviaMsgPdv and the mask list are used under the module mutex; the queue writes happen where
// the exit sends; RecebeMsgPdv runs on the PDV receiver thread only.

constexpr const char* kFilaEntradaPdv = "Zorev/queues/pdvwr.5s";
constexpr const char* kFilaSaidaPdv = "Zorev/queues/pdvrd.5s";
constexpr uint32_t kFlagsEntradaPdv = KS_QUEUE_MAILSLOT | KS_QUEUE_READER;  // 3
constexpr uint32_t kFlagsSaidaPdv = KS_QUEUE_MAILSLOT | KS_QUEUE_WRITER;    // 5

// Trace lines of the PDV start-up on stdout; the module sets it from its trace switch.
void DefineTracePdv(bool ligado);

// Creates the input queue (a failure stops the process with ParadaFilaEntradaPdv) and opens
// the output queue, retrying every 200 ms until the router has created it.
void inicializa_comunicacao_pdv();
// The fatal stop of an input queue that cannot be created: its assertion line on standard
// error, then the end of the process with status 255.
[[noreturn]] void ParadaFilaEntradaPdv();
// Reads one request into buf (size bytes, zeroed first) and returns its length. Over-long
// and broken messages are reported and skipped; any other read error stops the process.
uint16_t RecebeMsgPdv(void* buf, uint16_t size);
// Sends one answer: audits it and hands it to the exit (basico/duravel.h), which writes it
// once the records written ahead of it are on disk; afterwards the first len bytes of msg are
// zero. A failed write closes the queue and the answer is resent once after reopening; when
// the queue cannot be reopened the answer is dropped with a monitor message.
void EnviaMsgPdv(void* msg, uint16_t len);
// When the records an answer waited for could not be flushed, the module's own answer goes
// in its place: built from the lost answer (its first len bytes) into destino (at least
// kTamRespostaFalhaPdv bytes); its length, 0 for none. Null: nothing goes in its place.
constexpr uint16_t kTamRespostaFalhaPdv = 512;
using RespostaFalhaPdv = uint16_t (*)(const uint8_t* perdida, uint16_t len, KS_ErrorCode erro, uint8_t* destino);
void DefineRespostaFalhaPdv(RespostaFalhaPdv monta);
// Audits and writes an answer at once, without waiting for any flush: only for answers that
// tell the terminal nothing was done ("Servico indisp." after a failed flush).
void EnviaMsgPdvSemEspera(const uint8_t* msg, uint16_t len);
// Closes the output queue, then the input queue, and prints "Disconnected".
void FechaFilasPdv();

// The regions of answers that the audit copy masks with '*' (at most 16).
void LimpaMascaraPdv();
void IncluiMascaraPdv(const void* base, const void* pos, uint16_t length);
void DeslocaMascaraPdv(const void* oldBase, const void* newBase);
// The list as it stands (for the audit copy and for checks); returns the count.
uint16_t MascarasPdv(const MascaraAudit** lista);

// Writes value as exactly `width` decimal digits, '0'-padded on the left, into field; no
// terminator. A value with more digits than width keeps its low-order digits.
void PreencheNumeroZeros(uint16_t value, char* field, uint8_t width);
