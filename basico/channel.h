// Host-driver channel: whole frames between the module and the communication driver,
// through the driver's mailslots when they are there and numbered spool files otherwise.
//
// A channel (16-bit key) is one send record and one receive record. Each record is a
// bounded ring (100 slots over a 51200-byte data area) drained or filled by its own thread:
// the writer moves the send ring to the driver, the reader moves the driver's frames into
// the receive ring. Callers never touch files or mailslots; the threads never hold the
// ring's mutex while they do.
//
// Names for a key, id = the key in base 36 with lower-case digits (208 -> "5s"):
//   mailslots   "//./mailslot/Zorev/Drivers/TX-<id>"  and  ".../RX-<id>"
//   file prefix "TX<id>-" / "RX<id>-" below 36, "T-<id>" / "R-<id>" from 36 on
// The module writes to the TX mailslot (the driver creates it) and creates and reads RX;
// with open-flag bit 0 clear the two are exchanged (the caller plays the driver).
// Spool files live in "<drive>/zorev/tmp", <drive> being $ZOREV_TMP when it is exactly a
// letter and a colon ("X:"), else empty. The writer creates "<prefix>tmp.<n>" and renames
// it to "<prefix><nnnn>" (0000..9999, then 0000 again); the reader takes the first name,
// in name order, of the prefix plus exactly four characters. One file, one frame.
#pragma once
#include <cstdint>

#include "basico/threads.h"

namespace plat {
struct Semaphore;
}

constexpr uint32_t KS_DRIVER_SLOTS = 100;
constexpr uint32_t KS_DRIVER_DATA_SIZE = 51200;
constexpr uint32_t KS_DRIVER_CHANNELS = 5;
// A message waiting to be written is dropped once it is more than this many seconds old.
constexpr double KS_DRIVER_MAX_AGE_S = 20.0;
constexpr uint32_t KS_DRIVER_NAME_COUNTER_MAX = 9999;

// KS_DriverOpen flag bits.
enum : uint32_t {
  KS_DRIVER_MODULE_SIDE = 0x01,  // clear: TX and RX exchanged (driver's side)
  KS_DRIVER_NO_SPOOL = 0x02,     // sending never falls back to spool files
  KS_DRIVER_NO_MAILSLOT = 0x04,  // sending never uses the mailslot
};

// One slot of a ring: where a message lies in the data area and when it was queued.
struct CanalSlot {
  uint32_t offset;
  uint32_t tamanho;
  uint32_t horario;  // the time of queuing, in seconds of the monotonic clock (a wall-clock
                     // step must not age every queued frame at once)
};

// One direction of one channel.
// Ring invariants (under `mutex`): quantidade <= KS_DRIVER_SLOTS; the live slots run from
// slotLeitura for quantidade slots, modulo 100; their data lies end to end, circularly,
// ending at offsetEscrita; bytesLivres = 51200 - the sum of their lengths.
struct CanalDriver {
  KS_Mutex* mutex;
  uint32_t chave;
  uint32_t contadorFinal;  // writer only: spool files written, 0..9999
  uint32_t contadorTemp;   // writer only: suffix of the temporary spool name
  uint32_t quantidade;
  uint32_t slotEscrita;
  uint32_t slotLeitura;
  CanalSlot slots[KS_DRIVER_SLOTS];
  uint32_t offsetEscrita;
  uint32_t bytesLivres;
  uint8_t dados[KS_DRIVER_DATA_SIZE];
  char pastaTemp[128];  // NUL included
  char prefixo[16];     // NUL included
  int32_t leitor;       // 1 receive record, 0 send record
  char nomeMailslot[128];
  // Wake-ups for whoever waits on the ring, each posted at most once ahead: `chegou`
  // after a message is queued, `liberou` after one is taken out.
  plat::Semaphore* chegou;
  plat::Semaphore* liberou;
  int32_t parar;          // set once to stop the record's thread (read atomically)
  uint32_t descartadas;   // messages dropped (updated atomically)
  uint32_t modos;         // the KS_DRIVER_ flags this record's channel was opened with
};

// Names for a key and side (tx: the TX names). The drive prefix is read from ZOREV_TMP.
// KS_EINVAL when a buffer (sizes NUL included) is too small.
KS_ErrorCode KS_DriverNames(uint16_t key, int tx, char* mailslot, uint32_t mailslotSize,
                            char* prefix, uint32_t prefixSize, char* folder, uint32_t folderSize);

// A new record for key: reader 1 is a receive record; tx chooses the TX names. Null when
// out of memory. KS_DriverFreeRecord wipes and frees it (no thread may use it any more).
CanalDriver* KS_DriverInitRecord(uint16_t key, int reader, int tx);
void KS_DriverFreeRecord(CanalDriver* record);

// 1 queued, 0 refused (count at 100 or length above the free bytes; the caller retries).
int KS_DriverEnqueue(CanalDriver* record, const void* data, uint32_t length);
// Takes the oldest message into *buffer (a KS_Malloc block of *capacity bytes, grown as
// needed: by 1024 and at least to the length). Returns its length and its queuing time in
// *stamp, or 0 when the ring is empty or the buffer could not grow (the message stays, and
// *capacity is then 0).
uint32_t KS_DriverDequeue(CanalDriver* record, uint8_t** buffer, uint32_t* capacity,
                          uint32_t* stamp);
// Messages queued.
uint32_t KS_DriverCount(CanalDriver* record);

// Opens the channel of key (nothing more when it is open) and remembers key for the
// Default calls. Returns the channel index, or -1 when the table is full or the channel
// cannot be set up (the channels already open keep working).
int32_t KS_DriverOpen(uint16_t key, uint32_t flags);
// KS_DriverOpen(key, KS_DRIVER_MODULE_SIDE).
int32_t KS_DriverOpenKey(uint16_t key);
// Channel index of key, or -1.
int32_t KS_DriverFind(uint16_t key);

// length when queued, 0 when it was not (ring still full after 5 attempts, waiting up to
// 100 ms for room between them; at once for an empty or null frame or one larger than the
// ring), -1 for an unknown key.
int32_t KS_DriverSend(uint16_t key, const void* data, uint32_t length);
// The oldest received frame into buffer: its length; 0 when nothing is waiting or the frame
// was longer than capacity (then it is dropped); -1 for an unknown key.
int32_t KS_DriverReceive(uint16_t key, void* buffer, uint32_t capacity);
// On the last opened key: 0 when the frame was queued, else -1.
int32_t KS_DriverSendDefault(const void* data, uint32_t length);
int32_t KS_DriverReceiveDefault(void* buffer, uint32_t capacity);
// Frames waiting in the receive ring, or -1 for an unknown key.
int32_t KS_DriverPending(uint16_t key);
// Waits up to ms for a frame in the receive ring: 1 when one is waiting, 0 when none came,
// -1 for an unknown key.
int32_t KS_DriverWaitReceive(uint16_t key, uint32_t ms);
int32_t KS_DriverWaitReceiveDefault(uint32_t ms);
// Frames dropped on the channel so far (aged out, larger than the ring, longer than the
// receiver's buffer), or -1 for an unknown key.
int32_t KS_DriverDropped(uint16_t key);

// Writes one frame as the record's next spool file (temporary name, then the numbered
// name; the counter wraps from 9999 to 0). KS_OK, or the failing step's code with no file
// of either name left behind.
KS_ErrorCode KS_DriverWriteSpool(CanalDriver* record, const void* data, uint32_t length);

// The channel threads: loop until the channel is closed. The argument is the record.
uint32_t KS_DriverReaderThread(void* record);
uint32_t KS_DriverWriterThread(void* record);

// Stops every channel's threads and empties the table (tests, and an orderly end).
void KS_DriverCloseAll();
