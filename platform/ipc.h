// Local message channels: mailslots (message datagrams) and named pipes (byte streams),
// both over AF_UNIX sockets under <drive root>/zorev/ipc/.
//
// A mailslot "\\.\mailslot\A\B" (or "//./mailslot/A/B") lives at
// <drive root>/zorev/ipc/mailslot/a/b; a pipe "\\.\pipe\X" at <drive root>/zorev/ipc/pipe/x.
// Failures leave the Windows error number in GetLastError().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace plat {

// Reading end. The creator binds the socket; a socket file left by a dead process is
// replaced, a live holder gives kErrAlreadyExists (183). A thread drains the socket into
// memory so writers never block. Messages longer than maxMessageSize (0: no limit) are
// dropped on arrival.
struct Mailslot;
Mailslot* MailslotCreate(const char* name, uint32_t maxMessageSize);
constexpr uint32_t kNoMessage = 0xFFFFFFFF;
// Size of the next message (kNoMessage when none) and the number waiting.
bool MailslotInfo(Mailslot* m, uint32_t* nextSize, uint32_t* count);
// Takes the next message, waiting up to ms (kInfinite). A buffer smaller than the message
// gives kErrInsufficientBuffer (122) and the message stays; nothing within the time gives
// kErrSemTimeout (121). The wait counts real time, also under the fake clock. A read that
// waits while another thread closes the mailslot returns kErrInvalidHandle (6); once the
// thread that drains the socket has failed, a read of an empty queue gives
// kErrBrokenPipe (109) instead of waiting for messages that cannot come.
bool MailslotRead(Mailslot* m, void* buf, uint32_t size, uint32_t* got, uint32_t ms);
// Threads waiting inside MailslotRead on m (for tests that must know a reader is blocked).
uint32_t MailslotWaitingReaders(Mailslot* m);
// Wakes any waiting readers, waits until they have left, then frees the mailslot. No call
// may start on m once MailslotClose has begun.
bool MailslotClose(Mailslot* m);

// Writing end: connects to the reader's socket; absent or refused gives kErrFileNotFound (2).
struct MailslotWriter;
MailslotWriter* MailslotOpen(const char* name);
// One message per write.
bool MailslotWrite(MailslotWriter* w, const void* data, uint32_t len, uint32_t* written);
bool MailslotWriterClose(MailslotWriter* w);

// Named pipes: an inbound server with one instance and a client that writes to it.
struct Pipe;
Pipe* PipeCreateInbound(const char* name);
// Waits for the client; a client already connected gives kErrPipeConnected (535).
bool PipeConnect(Pipe* server);
Pipe* PipeOpen(const char* name);  // client end; absent gives kErrFileNotFound (2)
// Byte-stream read and write; a peer that has gone gives kErrBrokenPipe (109).
bool PipeRead(Pipe* p, void* buf, uint32_t size, uint32_t* got);
bool PipeWrite(Pipe* p, const void* data, uint32_t len, uint32_t* written);
bool PipeClose(Pipe* p);

// The socket file behind a mailslot or pipe name.
std::string MailslotSocketPath(const char* name);
std::string PipeSocketPath(const char* name);
// The processes that hold the socket bound at that socket file (a mailslot's or pipe's reading
// end), by id; empty when none does or none can be seen (another user's processes are hidden).
std::vector<int> SocketFileHolders(const std::string& path);

}  // namespace plat
