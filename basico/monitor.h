// Monitor messages and console reports.
//
// The switch's monitor collects one-line messages that processes drop as files named
// "arq_NNNN.msg" (0000 to 0099) into "/zorev/tmp/". A message is written to a temporary file
// of its own first and then renamed (never replacing) to the first free name, so the monitor
// never sees half a file and two writers never take the same name.
#pragma once
#include <cstddef>
#include <cstdint>

// One monitor message file: 264 bytes, no line end.
struct MsgMonitor {
  char programa[8];  // "ZORKAP", NUL-padded
  char texto[256];   // the text, NUL-padded, cut at 256 bytes
};
static_assert(sizeof(MsgMonitor) == 264);
static_assert(offsetof(MsgMonitor, texto) == 8);

constexpr const char* kDirMonitor = "/zorev/tmp/";
constexpr int kNomesMonitor = 100;  // arq_0000.msg .. arq_0099.msg

// Console error lines of MostraErroTela; the module sets it from its trace switch.
void DefineVerboseMonitor(bool ligado);

// Spools one message. Never reports failure: a temporary file that cannot be created drops
// the message; with all 100 names taken it is dropped and the temporary file removed.
// The folder is created (with its parents) when it is missing. Any thread may call it.
void GravaMsgMonitor(const char* texto);
// GravaMsgMonitor unless the same text was spooled by this call less than a minute ago
// (monotonic clock): a failure that repeats with every request, such as a full disk, reaches
// the monitor once a minute for each text instead of once a request. Any thread may call it.
void GravaMsgMonitorPorMinuto(const char* texto);
constexpr int64_t kIntervaloMonitorMs = 60'000;
// Tests: forgets which texts were spooled lately.
void EsqueceMsgMonitorPorMinuto();
// When verbose, an error line on console row 22; always a monitor message. Waits for nothing.
void MostraErroTela(const char* texto);
// Shows the fatal-table text of the index and ends the process with exit status = index.
[[noreturn]] void ErroFatal(int indice);
constexpr int kErroFatalSemaforo = 9;  // "ERRO: Criacao do Semaforo"

// Console report of a consistency error: the heading line with the text, then the n bytes
// of dados as two hex digits and two blanks each, then a line end. Printed whether or not
// the module is verbose; n = 0 prints an empty dump line.
void MostraErroConsistencia(const char* texto, int n, const void* dados);
// Moves the console cursor (ANSI sequence) and flushes.
void PosicionaCursor(unsigned linha, unsigned coluna);
// Today's "%m%d" into out (5 bytes) and now's "%H%M%S" into out (7 bytes), local time.
void DataMMDD(char* out);
void HoraHHMMSS(char* out);
