// Start-up log sweep and the daily transition.
//
// At start-up a one-pass thread walks yesterday's and today's logs and closes every
// transaction of this network that was still waiting for the host when the module last
// stopped: the pending table lives only in memory, so nothing else would ever undo them.
// Each one closed is written back and then undone at the host with the time-out's 0420,
// repeated RetryDesfazimento times while no 0430 comes. Once a day, when the clock passes
// the transition hour, the main loop writes the version line to the audit trail.
#pragma once
#include <atomic>
#include <cstdint>

struct ContextoModulo;

// Phases of the sweep thread.
enum : int {
  kVarreduraNenhuma = 0,    // not started (or no log to sweep)
  kVarreduraAtiva = 1,
  kVarreduraTerminada = 2,  // the pass is over and the thread holds nothing any more
};

// The unit's share of the module context.
struct EstadoVarredura {
  std::atomic<int> fase{kVarreduraNenhuma};
  // Record steps the thread has begun: counted just before it takes the module mutex for the
  // step's read and rewrite.
  std::atomic<uint32_t> passos{0};
  // Transition side: 0 not known yet (start-up), 1 before the hour, 2 after it.
  uint8_t ladoTransicao = 0;
};

// Starts the sweep over yesterday's and today's logs, whichever exist. No log for either day
// is reported in the audit trail and leaves no thread. Out of memory or a thread that cannot be
// started ends the process with status 1. true when the thread was started.
bool IniciaTrataTodoLog(ContextoModulo& ctx);
// 0420 sends of each undo advice: the first and RetryDesfazimento more (a negative setting
// counts as none, at most 255 in all).
uint8_t EnviosDesfazimento(const ContextoModulo& ctx);
// Called by the main loop every second with the module mutex held. true when it wrote the
// version line. The clock's HHMMSS is compared with the configured hour as text, character
// by character: an hour that is no time of day is compared as written and so is passed
// never (or at once, for good); with "000000" the clock is never before the hour and no
// line is written after the start.
bool VerificaHoraTransicao(ContextoModulo& ctx);

// The version line of the daily transition.
constexpr char kLinhaVersao[] = "Versao QM00RTV.02";
