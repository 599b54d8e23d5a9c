// Durable writes and the messages that wait for them.
//
// THE DURABILITY RULE of the process, stated here once and kept by this unit alone:
//   no terminal, host or driver is sent a message before every log, audit and mirror record
//   written ahead of it is on disk.
//
// How it is kept:
//  - Writers of log, audit and mirror records never flush on their own: after each write they
//    note the file (AnotaGravacao). Files are opened without write-through, so a record costs
//    one write now and its share of one flush later.
//  - Every message to a peer is handed to the exit (PoeNaSaida), never sent by its builder. The
//    exit sends it only after a flush of every noted file covers all writes noted before it.
//  - Flushes are shared (group commit): one flush of a file covers every record written to it
//    before the flush began; records written while it runs wait for the next one. The files
//    of one flush are flushed side by side, each with fdatasync (the records' bytes and the
//    file's size are what must last).
//  - With the exit running (IniciaSaidaDuravel, the module does it at start-up) its own thread
//    flushes and then sends, in the order the messages were handed over, so the threads that
//    build messages under the module mutex never wait for a disk. Without it (unit tests) the
//    handing thread flushes and sends at once; doing that while holding the module mutex is a
//    fault that stops the process.
//  - A flush that fails is never taken as success: the messages that waited for it are not
//    sent, their Falha runs instead (the module answers the terminal "Servico indisp." and
//    sends nothing to the host for them).
#pragma once
#include <cstdint>
#include <memory>

#include "basico/errors.h"

struct KS_File;
namespace plat {
struct File;
}  // namespace plat

// A message waiting for the records written ahead of it.
class EnvioDuravel {
 public:
  virtual ~EnvioDuravel() = default;
  // The records are on disk: send the message.
  virtual void Entrega() = 0;
  // The flush that was to cover them failed with erro: the message must not go.
  virtual void Falha(KS_ErrorCode erro) = 0;
};

// Notes a write just made through f: the next flush covers it. Called by the writer under its
// own file lock; never flushes (unless no handle of its own can be had for the file: then the
// file is flushed at once, and a failure fails the next flush).
void AnotaGravacao(KS_File** f);

// Flushes every write noted so far (or waits for the flush under way and then the next one).
// KS_OK, or the error of the flush that covered them. Not to be called under the module mutex.
KS_ErrorCode GaranteDuravel();

// Hands a message over: sent (Entrega) once every write noted before this call is on disk, or
// failed (Falha). Messages go out in the order they were handed over.
void PoeNaSaida(std::unique_ptr<EnvioDuravel> envio);

// Starts the exit's thread; from then on PoeNaSaida never waits. Once per process (tests stop
// it with EncerraSaidaDuravel).
void IniciaSaidaDuravel();
// Sends (or fails) what waits, then stops the exit's thread; PoeNaSaida works inline again.
void EncerraSaidaDuravel();

// The calling thread takes or releases the module mutex: a flush asked for inline while it is
// held stops the process (the exit must be running in any process that has the mutex).
void MarcaTravaModulo(bool travado);

// Tests: the flush of one file (null restores fdatasync). A failing one is reported through
// the platform's last error, like the real one.
using FlushArquivo = bool (*)(plat::File* arquivo);
void DefineFlushArquivo(FlushArquivo flush);
