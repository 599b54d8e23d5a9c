/*
 * Implements the local queues over platform mailslots and named pipes. DosCreateQueue and
 * DosOpenQueue share NovoRegistro, which allocates the record, builds its name and sets split and
 * join from the flags; each then attaches one platform handle and finishes through Conclui, while
 * DosCloseQueue releases whichever handle is set and frees the record. KS_MsgQueueRead and
 * DosWriteQueue dispatch on isPipe, either to the mailslot routines, which split and join FF FF
 * pieces, or to the pipe routines, which frame each message with an 8-byte length header. A pipe
 * record keeps pending between reads, so a partly delivered message continues as the next read.
 */
#include "basico/queues.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basico/memtext.h"
#include "platform/ipc.h"
#include "platform/lasterror.h"
#include "platform/threads.h"

namespace {

constexpr char kPrefixoMailslot[] = "\\\\.\\mailslot\\";
constexpr char kPrefixoPipe[] = "\\\\.\\pipe\\kestrani:";
constexpr uint8_t kMarcaPedaco = 0xFF;    // FF FF opens every piece but the last



// Reads two bytes, so the caller must already know that at least two are there (KS_MailslotRead
// checks total >= 2).
bool ComecaPedaco(const uint8_t* p) { return p[0] == kMarcaPedaco && p[1] == kMarcaPedaco; }

void Zera(void* buf, uint32_t n) {
  if (n > 0) std::memset(buf, 0, n);
}

// Steps 1 to 3 of create and open: the record with its name and flags, or null and the code.
KS_Queue* NovoRegistro(const char* name, uint32_t flags, KS_ErrorCode* rc) {
  // The block comes back zero-filled, so the handles this record never gets stay null;
  // DosCloseQueue relies on that to find the one handle to close.
  auto* q = static_cast<KS_Queue*>(KS_Malloc(sizeof(KS_Queue)));
  if (!q) {
    *rc = KS_ENOMEM;
    return nullptr;
  }
  *rc = KS_QueueName(q, name, flags);
  if (*rc != KS_OK) {
    KS_Free(q);
    return nullptr;
  }
  // Mailslot ends always split and join, whatever the reader and writer bits say; pipe ends follow
  // the bits. With flags 5, for example, isPipe is 0 and split and join are both 1.
  const bool mailslot = (flags & KS_QUEUE_MAILSLOT) != 0;
  q->isPipe = !mailslot;
  q->split = mailslot || (flags & KS_QUEUE_WRITER) != 0;
  q->join = mailslot || (flags & KS_QUEUE_READER) != 0;
  return q;
}

// Step 6: a missing handle frees the record with the converted error; otherwise *out.
KS_ErrorCode Conclui(KS_Queue* q, bool ok, KS_Queue** out) {
  // A platform error that converts to KS_OK still becomes KS_ERROR_GENERIC, so a missing handle is
  // never reported as success.
  if (!ok) {
    const KS_ErrorCode rc = UltimoErroPlataforma();
    KS_Free(q);
    return rc == KS_OK ? KS_ERROR_GENERIC : rc;
  }
  *out = q;
  return KS_OK;
}

// Reads exactly n bytes from the pipe, looping over short reads; *got counts what arrived.
bool LePipeInteiro(plat::Pipe* p, uint8_t* buf, uint32_t n, uint32_t* got) {
  *got = 0;
  // *got keeps the count placed even when the read fails, so KS_PipeRead, which passes &placed,
  // can zero exactly those bytes.
  while (*got < n) {
    uint32_t chunk = 0;
    if (!plat::PipeRead(p, buf + *got, n - *got, &chunk)) return false;
    *got += chunk;
  }
  return true;
}

bool EscrevePipeInteiro(plat::Pipe* p, const uint8_t* data, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    uint32_t chunk = 0;
    if (!plat::PipeWrite(p, data + done, n - done, &chunk)) return false;
    done += chunk;
  }
  return true;
}

// Only the call's result counts; the byte count it reports is not checked.
bool EscreveMailslot(plat::MailslotWriter* w, const void* data, uint32_t len) {
  uint32_t written = 0;
  return plat::MailslotWrite(w, data, len, &written);
}

}  // namespace

KS_ErrorCode KS_QueueName(KS_Queue* q, const char* name, uint32_t flags) {
  if (!q || !name) return KS_EINVAL;
  if (std::strpbrk(name, "<>\":|?*") != nullptr) return KS_EINVAL;
  const size_t room = sizeof q->name;
  if ((flags & KS_QUEUE_MAILSLOT) != 0) {
    const int n = std::snprintf(q->name, room, "%s%s", kPrefixoMailslot, name);
    // snprintf returns the full length even when it had to cut, so this also catches names that
    // did not fit. The prefix has 13 characters, so a 52-character name gives 65 and is refused.
    if (n < 0 || static_cast<size_t>(n) > KS_QUEUE_NAME_MAX) {
      Zera(q->name, room);
      return KS_EINVAL;
    }
    KS_ReplaceSeparators(q->name, '\\');
  } else {
    const size_t prefix = sizeof kPrefixoPipe - 1;
    // The pipe prefix has 18 characters, which leaves room for names of at most 46.
    if (prefix + std::strlen(name) > KS_QUEUE_NAME_MAX) return KS_EINVAL;
    std::memcpy(q->name, kPrefixoPipe, prefix);
    KS_StrLCopy(q->name + prefix, room - prefix, name);
    KS_ReplaceSeparators(q->name + prefix, ':');
  }
  // Only pipes can be partial. KS_QUEUE_NO_PARTIAL wins when both bits are given.
  q->partial = (flags & (KS_QUEUE_MAILSLOT | KS_QUEUE_NO_PARTIAL)) == 0 &&
               (flags & KS_QUEUE_PARTIAL) != 0;
  return KS_OK;
}

KS_ErrorCode DosCreateQueue(KS_Queue** out, const char* name, uint32_t flags) {
  if (!out) return KS_EINVAL;
  KS_ErrorCode rc;
  KS_Queue* q = NovoRegistro(name, flags, &rc);
  if (!q) return rc;
  q->pending = 0;
  bool ok;
  if (q->isPipe) {
    q->pipe = plat::PipeCreateInbound(q->name);
    // The server is not connected yet: its first KS_PipeRead waits for the client.
    q->connected = 0;
    ok = q->pipe != nullptr;
  } else {
    q->slot = plat::MailslotCreate(q->name, KS_QUEUE_PIECE);
    ok = q->slot != nullptr;
  }
  return Conclui(q, ok, out);
}

KS_ErrorCode DosOpenQueue(KS_Queue** out, const char* name, uint32_t flags) {
  if (!out) return KS_EINVAL;
  KS_ErrorCode rc;
  KS_Queue* q = NovoRegistro(name, flags, &rc);
  if (!q) return rc;
  bool ok;
  if (q->isPipe) {
    q->pipe = plat::PipeOpen(q->name);
    ok = q->pipe != nullptr;
  } else {
    q->writer = plat::MailslotOpen(q->name);
    ok = q->writer != nullptr;
  }
  return Conclui(q, ok, out);
}

// The record exists only to derive the platform name and the socket path, and is freed before the
// lookup.
std::vector<int> KS_QueueHolders(const char* name, uint32_t flags) {
  KS_ErrorCode rc;
  KS_Queue* q = NovoRegistro(name, flags, &rc);
  if (!q) return {};
  const std::string path = q->isPipe ? plat::PipeSocketPath(q->name) : plat::MailslotSocketPath(q->name);
  KS_Free(q);
  return plat::SocketFileHolders(path);
}

KS_ErrorCode DosCloseQueue(KS_Queue* q) {
  if (!q) return KS_EINVAL;
  bool ok = true;
  // Only one handle is ever set, so the first one found decides which close runs.
  if (q->slot) ok = plat::MailslotClose(q->slot);
  else if (q->writer) ok = plat::MailslotWriterClose(q->writer);
  else if (q->pipe) ok = plat::PipeClose(q->pipe);
  const KS_ErrorCode rc = ok ? KS_OK : UltimoErroPlataforma();
  KS_Free(q);
  return rc;
}

KS_ErrorCode KS_MsgQueueRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len) {
  if (!q || !len || (!buf && size > 0)) return KS_EINVAL;
  if (q->isPipe) return KS_PipeRead(q, buf, size, len, q->partial);
  return KS_MailslotRead(q, buf, size, len);
}

KS_ErrorCode DosWriteQueue(KS_Queue* q, const void* data, uint32_t len) {
  if (!q || (!data && len > 0)) return KS_EINVAL;
  if (q->isPipe) return KS_PipeWrite(q, data, len);
  return KS_MailslotWrite(q, data, len);
}

// ---- Mailslots ------------------------------------------------------------------------------

KS_ErrorCode KS_MailslotGet(KS_Queue* q, void** block, uint32_t* len) {
  if (!q || !q->slot || !block || !len) return KS_EINVAL;
  // kNoMessage left in size means no message is waiting.
  uint32_t size = plat::kNoMessage;
  if (!plat::MailslotInfo(q->slot, &size, nullptr)) return UltimoErroPlataforma();
  if (size == plat::kNoMessage) return KS_ENOMSG;
  // KS_Malloc always gives at least one usable byte more than asked; 0 would be the shared
  // empty block, which must not be written.
  void* p = KS_Malloc(size > 0 ? size : 1);
  if (!p) return KS_ENOMEM;
  uint32_t got = 0;
  // A timeout of 0 is enough because a message of this size is already known to be waiting.
  if (!plat::MailslotRead(q->slot, p, size, &got, 0)) {
    const KS_ErrorCode rc = UltimoErroPlataforma();
    KS_Free(p);
    return rc;
  }
  *block = p;
  *len = got;
  return KS_OK;
}

KS_ErrorCode KS_MailslotDiscard(KS_Queue* q) {
  void* block = nullptr;
  uint32_t len = 0;
  const KS_ErrorCode rc = KS_MailslotGet(q, &block, &len);
  if (rc != KS_OK) return rc;
  KS_Free(block);  // wipes it
  return KS_OK;
}

KS_ErrorCode KS_MailslotRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len) {
  if (!q || !q->slot || !len || (!buf && size > 0)) return KS_EINVAL;
  auto* bytes = static_cast<uint8_t*>(buf);
  uint32_t total = 0;
  // Every read lands in the room left after the data so far: buf + total, size - total.
  auto fail = [&](uint32_t placed) {
    const uint32_t err = plat::GetLastError();
    Zera(bytes, placed);
    if (err == plat::kErrInsufficientBuffer) {
      const KS_ErrorCode discard = KS_MailslotDiscard(q);
      return discard != KS_OK ? discard : KS_EMSGSIZE;
    }
    *len = 0;
    const KS_ErrorCode rc = ConverteErroWin32(err);
    return rc == KS_OK ? KS_ERROR_GENERIC : rc;
  };
  if (!plat::MailslotRead(q->slot, bytes, size, &total, plat::kInfinite)) return fail(0);
  // Example: a 20000-byte message arrives as a 16384-byte first piece and a 3618-byte last one.
  // The second read lands at bytes + 16384, its head is copied to bytes[0..1], and its 3616 data
  // bytes move down by 2, giving total 20000. The buffer needed 20002 bytes.
  while (q->join && total >= 2 && ComecaPedaco(bytes)) {
    uint32_t got = 0;
    if (!plat::MailslotRead(q->slot, bytes + total, size - total, &got, plat::kInfinite)) {
      return fail(total);
    }
    // A piece shorter than two bytes has no head to restore, so the whole joined message is
    // zeroed.
    if (got < 2) {
      Zera(bytes, total + got);
      *len = 0;
      return KS_EBADMSG;
    }
    // The piece's head goes over the first two bytes; the last piece's head is the message's
    // own, which ends the loop.
    bytes[0] = bytes[total];
    bytes[1] = bytes[total + 1];
    std::memmove(bytes + total, bytes + total + 2, got - 2);
    total += got - 2;
    Zera(bytes + total, 2);  // the two bytes freed by the move
  }
  *len = total;
  return KS_OK;
}

KS_ErrorCode KS_MailslotWrite(KS_Queue* q, const void* data, uint32_t len) {
  if (!q || !q->writer || (!data && len > 0)) return KS_EINVAL;
  const auto* src = static_cast<const uint8_t*>(data);
  // A message that fits in one piece, or a writer without split, goes out as a single write.
  if (!q->split || len <= KS_QUEUE_PIECE) {
    return EscreveMailslot(q->writer, src, len) ? KS_OK : UltimoErroPlataforma();
  }
  auto* piece = static_cast<uint8_t*>(KS_Malloc(KS_QUEUE_PIECE));
  if (!piece) return KS_ENOMEM;
  // The first two bytes are held back for the last piece. len is above 16384 here, so src[1]
  // exists.
  const uint8_t head0 = src[0];
  const uint8_t head1 = src[1];
  const uint8_t* next = src + 2;
  uint32_t left = len - 2;
  KS_ErrorCode rc = KS_OK;
  // The test is strictly greater, so the last piece always carries 1 to 16382 data bytes and never
  // zero.
  while (left > KS_QUEUE_PIECE_DATA) {
    piece[0] = kMarcaPedaco;
    piece[1] = kMarcaPedaco;
    std::memcpy(piece + 2, next, KS_QUEUE_PIECE_DATA);
    if (!EscreveMailslot(q->writer, piece, KS_QUEUE_PIECE)) {
      rc = UltimoErroPlataforma();
      break;
    }
    next += KS_QUEUE_PIECE_DATA;
    left -= KS_QUEUE_PIECE_DATA;
  }
  if (rc == KS_OK) {
    piece[0] = head0;
    piece[1] = head1;
    std::memcpy(piece + 2, next, left);
    // The last piece is written with its two head bytes plus the data that is left.
    if (!EscreveMailslot(q->writer, piece, left + 2)) rc = UltimoErroPlataforma();
  }
  KS_Free(piece);  // wipes the message bytes it held
  return rc;
}

// ---- Pipes ----------------------------------------------------------------------------------

KS_ErrorCode KS_PipeRead(KS_Queue* q, void* buf, uint32_t size, uint32_t* len, uint32_t partial) {
  if (!q || !q->pipe || !len || (!buf && size > 0)) return KS_EINVAL;
  auto* bytes = static_cast<uint8_t*>(buf);
  uint32_t placed = 0;  // bytes of buf written so far, zeroed on failure
  auto fail = [&]() {
    const KS_ErrorCode rc = UltimoErroPlataforma();
    Zera(bytes, placed);
    *len = 0;
    return rc == KS_OK ? KS_ERROR_GENERIC : rc;
  };
  if (!q->connected) {
    // kErrPipeConnected means the client connected before this call, and it counts as connected.
    if (!plat::PipeConnect(q->pipe) && plat::GetLastError() != plat::kErrPipeConnected) {
      return fail();
    }
    q->connected = 1;
  }
  // After a partial delivery the rest of the message follows with no header of its own.
  uint32_t length = q->pending;
  if (length > 0) {
    q->pending = 0;
  } else {
    uint8_t header[KS_QUEUE_PIPE_HEADER];
    uint32_t got = 0;
    if (!LePipeInteiro(q->pipe, header, sizeof header, &got)) return fail();
    // Only header bytes 4 to 7 carry the length; the first four are not read.
    KS_GetU32LE(&length, header + 4);
  }
  if (length <= size) {
    if (!LePipeInteiro(q->pipe, bytes, length, &placed)) return fail();
    *len = length;
    return KS_OK;
  }
  if (partial) {
    // Example: length 1000 and size 400 set pending to 1000 and read 400, leaving 600. The result
    // is KS_EMSGSIZE with *len 400, and the next call reads the 600 bytes.
    q->pending = length;
    while (placed < size) {
      uint32_t chunk = 0;
      if (!plat::PipeRead(q->pipe, bytes + placed, size - placed, &chunk)) {
        q->pending = 0;  // the stream is broken; nothing of it can follow
        return fail();
      }
      placed += chunk;
      q->pending -= chunk;
    }
    *len = size;
    return KS_EMSGSIZE;
  }
  // Drop the whole message. A zero-size buffer cannot take it, so a scratch one does.
  uint8_t scratch[256];
  // The message is drained through buf in steps of size, or through the 256-byte scratch when size
  // is 0.
  uint8_t* sink = size > 0 ? bytes : scratch;
  const uint32_t step = size > 0 ? size : sizeof scratch;
  uint32_t left = length;
  while (left > 0) {
    uint32_t chunk = 0;
    if (!plat::PipeRead(q->pipe, sink, left < step ? left : step, &chunk)) {
      // Setting placed to size lets fail zero all of buf, which may hold drained bytes.
      placed = size;
      explicit_bzero(scratch, sizeof scratch);
      return fail();
    }
    left -= chunk;
  }
  explicit_bzero(scratch, sizeof scratch);
  Zera(bytes, size);
  *len = 0;
  return KS_EMSGSIZE;
}

KS_ErrorCode KS_PipeWrite(KS_Queue* q, const void* data, uint32_t len) {
  if (!q || !q->pipe || (!data && len > 0)) return KS_EINVAL;
  // The first four header bytes stay zero, as the wire format requires.
  uint8_t header[KS_QUEUE_PIPE_HEADER] = {};
  KS_PutU32LE(header + 4, len);
  if (!EscrevePipeInteiro(q->pipe, header, sizeof header)) return UltimoErroPlataforma();
  if (!EscrevePipeInteiro(q->pipe, static_cast<const uint8_t*>(data), len)) return UltimoErroPlataforma();
  return KS_OK;
}
