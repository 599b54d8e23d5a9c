// driver: a stand-in for the switch's communication driver. It takes the module's frames on
// the driver channel, prints them decoded and answers as a scripted host.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "basico/legivel.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "switch/driver/hostmsg.h"
#include "switch/driver/ledger.h"

namespace {

const char kUsage[] =
    "Usage: driver [options]\n"
    "\n"
    "Plays the communication driver and its host on the driver channel of network 208:\n"
    "reads the module's frames (mailslot \"//./mailslot/Zorev/Drivers/TX-5s\" or spool files\n"
    "\"/zorev/tmp/T-5s????\"), prints each one decoded and answers it; the answers go to the\n"
    "module's mailslot \"RX-5s\" or, when it is not there, to spool files \"R-5s0000\"...\n"
    "\n"
    "Options:\n"
    "  --mode M           approve (answer code \"00\", default), decline (the --code) or\n"
    "                     silent (print, never answer)\n"
    "  --code XX          response code of a decline, 2 characters (default 05)\n"
    "  --scramble         send the answers scrambled (frame type with bit 7 set)\n"
    "  --delay-ms N       wait N ms before each answer (default 0)\n"
    "  --count N          exit with status 0 after N frames received (default: run on)\n"
    "  --receipt-text T   host message for both receipt copies (bits 62 and 63, tag 8);\n"
    "                     '|' separates lines, each line is centred\n"
    "  --display T        display text of an approval (bit 48, tag 7; up to 20 chars)\n"
    "  --item-points N    points one unit of any item costs in a redemption (default 10)\n"
    "  --points N         fixed answers instead of the balances below: every approval\n"
    "                     carries N points (default 150) and the --balance\n"
    "  --balance N        fixed answers: the balance every approval carries (default 2350)\n"
    "  --programme D      the programme's transaction number, 12 digits (bit 63, tag 40;\n"
    "                     default 000000123456)\n"
    "  --nsu D            answer with bit 11 = D (6 digits) instead of the request's NSU,\n"
    "                     as a host answering another transaction would\n"
    "  --corrupt C        damage every answer (may be given more than once):\n"
    "                       cut=N      send only the first N bytes of the message\n"
    "                       cut=every  send the message cut at every length from 0 to its\n"
    "                                  size - 1, one frame each (never the whole message)\n"
    "                       oversize   the first sub-field of bits 48, 61, 62 and 63 claims\n"
    "                                  one byte more than its field holds\n"
    "  --path P           auto (default): mailslot, else spool files; mailslot: never spool\n"
    "                     files; spool: spool files only\n"
    "  --key N            channel key (default 208)\n"
    "  --help, -h         show this text\n"
    "\n"
    "Points: the host keeps a balance per consumer (the CPF of the request's bit 61), opened\n"
    "at 0 by the first request that names the consumer. A registration earns nothing, an\n"
    "accumulation earns one point per whole real of its value (bit 4), a reversal takes back\n"
    "the points of its value (never below 0), a redemption spends --item-points per unit of\n"
    "its items and is declined with the --code when the balance does not cover it. A 0420\n"
    "puts back what the transaction it undoes changed: the approval with the same terminal,\n"
    "establishment, date and NSU (bits 41, 42, 13 and 11). Balances live as long as the\n"
    "driver.\n"
    "\n"
    "Answers: a 0200 gets a 0210, a 0400 a 0410, a 0420 a 0430, each in a frame with the\n"
    "request's id and frame type 0 (0x80 scrambled). Every answer carries bit 3, 11 and 41\n"
    "copied from the request (bit 11 from --nsu when given), bit 12 the driver's local\n"
    "time hhmmss and bit 39 the code.\n"
    "An approved 0210 or 0410 also carries bit 61 with tag 26 (points earned or reversed),\n"
    "tag 27 (balance after it) and tag 28 (points redeemed; 0 unless the request is a\n"
    "redemption, tag 23), each 10 digits, and bit 63 with tag 40 (programme\n"
    "number), plus the receipt text when given. Frames of any other message type are\n"
    "printed and not answered; frames that cannot be read are printed as\n"
    "\"frame malformado\" and ignored.\n"
    "\n"
    "Exit status: 0 after --count frames, 2 for bad usage or a channel that cannot be opened.\n"
    "SIGTERM or SIGINT stops it once what it printed is written; output nobody reads any more\n"
    "is lost, the answers go on.\n";

// Each wait for a frame lasts at most this long, so the loop rechecks the stop flag and the
// --count limit at least every quarter second even when no frame arrives.
constexpr uint32_t kPollMs = 250;
// After the last answer, time for the channel's writer to hand it over before the exit.
constexpr uint32_t kExitGraceMs = 500;
// At the exit, how long the output may take to reach a reader that is slow or gone.
constexpr uint32_t kExitDrainMs = 5000;
// Longest --receipt-text accepted; a longer value makes ParseOptions fail with exit status 2.
constexpr size_t kMaxReceiptText = 400;
constexpr size_t kMaxDump = 256;  // bytes of a malformed payload shown

// Approve answers "00" and may consult the ledger; Decline answers the --code and never touches
// balances; Silent prints the frame but never builds or sends a reply.
enum class Mode { Approve, Decline, Silent };

// SIGTERM or SIGINT received: the main loop stops, and what is queued is written first.
volatile sig_atomic_t gStopSignal = 0;

// Only stores the signal number; the main loop polls it, and main re-raises it once the output is
// drained.
extern "C" void OnStopSignal(int signal) { gStopSignal = signal; }

// Output gone (a reader that went away) is an error of the write, not the end of the driver;
// a stop request ends the loop instead of the process.
void HandleSignals() {
  // With SIGPIPE ignored, a write to a pipe whose reader has gone fails with an error instead of
  // killing the process; Write then drops that text and the answers carry on.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  // sa_flags stays 0, so there is no SA_RESTART; a write interrupted by one of these signals
  // returns EINTR, which Write retries.
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
}

// What the driver prints goes through a bounded queue that a thread of its own writes to
// stdout, so a parent that stops reading (a full pipe) never holds up an answer: what does not
// fit is dropped and counted. A thread rather than a non-blocking stdout, because O_NONBLOCK
// would change the open file that the driver shares with its parent (a terminal, a pipe).
class Output {
 public:
  // 1 << 20 is 1048576 bytes, counted over the text both waiting in lines_ and being written.
  static constexpr size_t kMaxQueued = 1 << 20;  // bytes; about a thousand frames' decode

  // The writer thread is detached and holds this; that is only valid because the Output from Out()
  // is never destroyed.
  void Start() { std::thread([this] { Write(); }).detach(); }

  // The format indices are 2 and 3 because the implicit this is argument 1.
  __attribute__((format(printf, 2, 3))) void Print(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    // The first pass formats into the stack buffer and returns the full length needed. For
    // example, a 600-byte line gives n = 600, does not fit, and is formatted a second time
    // straight into a 600-byte string, with room for the terminator.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    std::string text(static_cast<size_t>(n), '\0');
    if (static_cast<size_t>(n) < sizeof small) {
      text.assign(small, static_cast<size_t>(n));
    } else {
      va_start(args, format);
      std::vsnprintf(text.data(), text.size() + 1, format, args);
      va_end(args);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // While the line fits, any earlier drop is reported first, so the note lands just ahead of the
    // first line written after the gap.
    if (queued_ + text.size() <= kMaxQueued) NoteDropped();
    // This is checked again because the note just queued takes room too. A line that no longer
    // fits is counted into dropped_ for the next note. For example, with queued_ at 1048000, a
    // 600-byte line is dropped.
    if (queued_ + text.size() > kMaxQueued) {
      dropped_ += text.size();
      return;
    }
    Queue(std::move(text));
  }

  // Waits until everything queued is written, for at most ms.
  void Drain(uint32_t ms) {
    // This returns when queued_ reaches 0 or after ms, whichever comes first. Because queued_
    // includes the text being written, it waits for the last write too.
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return queued_ == 0; });
  }

 private:
  // Says how much was dropped since the last time, where it was dropped.
  void NoteDropped() {
    // The caller holds mutex_. The note passes through Queue and is not checked against
    // kMaxQueued, so it is never itself dropped.
    if (dropped_ == 0) return;
    Queue("driver: " + std::to_string(dropped_) + " bytes of output dropped, nobody read them\n");
    dropped_ = 0;
  }

  // The caller holds mutex_. This wakes the writer thread waiting on ready_.
  void Queue(std::string text) {
    queued_ += text.size();
    lines_.push_back(std::move(text));
    ready_.notify_one();
  }

  // The loop never ends; the thread lives until the process exits.
  void Write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !lines_.empty(); });
      std::string text = std::move(lines_.front());
      lines_.pop_front();
      // The lock is released during the write, so Print, and with it the answering path, never
      // waits on a slow or full stdout.
      lock.unlock();
      for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // Zero or an error such as EPIPE abandons the rest of this text only; queued_ is still
        // reduced below, so Drain is not held up by a dead reader.
        if (n <= 0) break;  // stdout gone: the text is lost, the answers go on
        at += static_cast<size_t>(n);
      }
      lock.lock();
      queued_ -= text.size();
      // The note queued here makes queued_ nonzero again, so the notify below is skipped until the
      // note itself is written; Drain therefore also waits for the note.
      if (queued_ == 0) NoteDropped();
      if (queued_ == 0) written_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable written_;
  std::deque<std::string> lines_;
  // It drops to 0 only after the last text has been handed to write.
  size_t queued_ = 0;    // bytes in lines_ and the one being written
  uint64_t dropped_ = 0;  // bytes dropped since the last note of it
};

// Never destroyed: its thread may still be writing when main returns.
Output& Out() {
  static Output* const out = new Output;
  return *out;
}

// These defaults apply when the option is not given; each ParseOptions branch overwrites exactly
// one of them.
struct Options {
  Mode mode = Mode::Approve;
  std::string declineCode = "05";
  bool scramble = false;
  uint32_t delayMs = 0;
  uint64_t count = 0;  // 0: run on
  // This is the channel key given to KS_DriverOpen, KS_DriverWaitReceive, KS_DriverReceive and
  // KS_DriverSend.
  uint16_t key = 208;
  uint32_t flags = 0;  // the driver's side
  drv::ReplyScript script;
  // When set, Answer skips Settle, so approvals carry the script's points and balance and the
  // ledger is never consulted.
  bool fixedPoints = false;  // --points or --balance: the same points in every approval
  uint64_t itemPoints = 10;
  // kWhole sends each reply unchanged, kCutEvery sends every prefix, and any other value is a byte
  // count passed to CutReply.
  int64_t cut = drv::kWhole;
};

bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
  // A sign is refused up front because strtoull accepts "-1" and wraps it to a huge value.
  if (!text || !*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // Trailing text fails the parse, so "12x" is refused. An overflowing number comes back from
  // strtoull as ULLONG_MAX, which exceeds every max used here, so it is refused too.
  if (*end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// Both the exact length and the all-decimal rule must hold; for a 6-digit NSU, "12345" and
// "12345a" both fail.
bool AllDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 1 parsed, 0 help shown, -1 bad usage (reason on stderr).
int ParseOptions(int argc, char** argv, Options* o) {
  // Options are read left to right, and a later repeat overwrites an earlier value. The one
  // exception is that --points or --balance, once given, keeps fixedPoints set.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--scramble") {
      o->scramble = true;
      continue;
    }
    static const char* const kValued[] = {"--mode",         "--code",    "--delay-ms", "--count",
                                          "--receipt-text", "--display", "--points",   "--balance",
                                          "--programme",    "--path",    "--key",
                                          "--nsu",          "--corrupt", "--item-points"};
    if (std::none_of(std::begin(kValued), std::end(kValued),
                     [&](const char* k) { return a == k; })) {
      // TextoLegivel shows the control bytes of the refused argument as '?' so they cannot act on
      // the terminal.
      std::fprintf(stderr, "driver: unknown option %s (see --help)\n", TextoLegivel(a).c_str());
      return -1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "driver: %s needs a value (see --help)\n", a.c_str());
      return -1;
    }
    // The next argument is always taken as the value, even when it starts with "--".
    const char* v = argv[++i];
    const std::string value = v;
    unsigned long long n = 0;
    bool ok = true;
    if (a == "--mode") {
      if (value == "approve")
        o->mode = Mode::Approve;
      else if (value == "decline")
        o->mode = Mode::Decline;
      else if (value == "silent")
        o->mode = Mode::Silent;
      else
        ok = false;
    } else if (a == "--code") {
      // The code must be exactly two printable ASCII characters other than space (0x21 to 0x7E).
      ok = value.size() == 2 && value[0] > ' ' && value[0] < 0x7F && value[1] > ' ' &&
           value[1] < 0x7F;
      // Each branch stores the value before ok is tested; a bad value makes ParseOptions return
      // -1, so the stored value is never used.
      o->declineCode = value;
    } else if (a == "--delay-ms") {
      // The upper bound is 600000 ms, which is ten minutes.
      ok = ParseNumber(v, 600000, &n);
      o->delayMs = static_cast<uint32_t>(n);
    } else if (a == "--count") {
      // Zero is refused because a count of 0 means run on.
      ok = ParseNumber(v, UINT32_MAX, &n) && n > 0;
      o->count = n;
    } else if (a == "--receipt-text") {
      ok = value.size() <= kMaxReceiptText;
      o->script.receiptText = value;
    } else if (a == "--display") {
      ok = value.size() <= 20;
      o->script.display = value;
    } else if (a == "--points") {
      ok = ParseNumber(v, 4000000000ull, &n);
      o->script.points = n;
      o->fixedPoints = true;
    } else if (a == "--balance") {
      ok = ParseNumber(v, 4000000000ull, &n);
      o->script.balance = n;
      o->fixedPoints = true;
    } else if (a == "--item-points") {
      ok = ParseNumber(v, 1000000, &n);
      o->itemPoints = n;
    } else if (a == "--programme") {
      ok = AllDigits(value, 12);
      o->script.programme = value;
    } else if (a == "--nsu") {
      ok = AllDigits(value, 6);
      o->script.nsu = value;
    } else if (a == "--corrupt") {
      if (value == "oversize") {
        o->script.oversizeSubFields = true;
      } else if (value == "cut=every") {
        o->cut = drv::kCutEvery;
      } else if (value.rfind("cut=", 0) == 0) {
        // v + 4 skips "cut=". An empty rest ("cut=") or a sign ("cut=-1") fails ParseNumber.
        ok = ParseNumber(v + 4, 65535, &n);
        o->cut = static_cast<int64_t>(n);
      } else {
        ok = false;
      }
    } else if (a == "--path") {
      // Auto passes no flag, leaving the channel to choose a mailslot first and spool files
      // otherwise.
      if (value == "auto")
        o->flags = 0;
      else if (value == "mailslot")
        o->flags = KS_DRIVER_NO_SPOOL;
      else if (value == "spool")
        o->flags = KS_DRIVER_NO_MAILSLOT;
      else
        ok = false;
    } else if (a == "--key") {
      ok = ParseNumber(v, 0xFFFF, &n);
      o->key = static_cast<uint16_t>(n);
    } else {
      std::fprintf(stderr, "driver: unknown option %s (see --help)\n", a.c_str());
      return -1;
    }
    if (!ok) {
      std::fprintf(stderr, "driver: bad value for %s: %s\n", a.c_str(), TextoLegivel(value).c_str());
      return -1;
    }
  }
  return 1;
}

// The result has the form "00000250" (hex of the same 8 bytes): the printable form for reading,
// the hex for bytes that do not print.
std::string IdText(const uint8_t id[8]) {
  return "\"" + drv::PrintableOf(id, 8) + "\" (" + drv::HexOf(id, 8) + ")";
}

// Any sub-field that cannot be parsed yields one "sub-campos malformados" line instead of a
// partial list.
void PrintSubFields(const drv::HostMessage& m, int bit) {
  // The undo advice carries one-byte tags in its bit 48 (the two-byte form is tried after).
  const bool shortTags = bit == 48 && m.type == "0420";
  std::vector<drv::SubField> subs;
  const uint8_t* data = m.Data(bit);
  // The field's own length bounds the parse, so a sub-field claiming more than the field holds
  // fails rather than reading into the next field.
  const size_t n = m.fields[bit].length;
  if (!(shortTags && drv::ParseSubFields(data, n, 1, &subs)) &&
      !drv::ParseSubFields(data, n, 2, &subs)) {
    Out().Print("      sub-campos malformados\n");
    return;
  }
  for (const drv::SubField& s : subs) {
    Out().Print("      tag %04u [%zu] %s \"%s\"\n", s.tag, s.length,
                drv::HexOf(data + s.offset, s.length).c_str(),
                drv::PrintableOf(data + s.offset, s.length).c_str());
  }
}

// The layout is 5 TPDU bytes, one header byte, the message type, then the bitmap from offset 8;
// bitmapBytes says whether it is 8 or 16 bytes long.
void PrintMessage(const drv::HostMessage& m) {
  const uint8_t* b = m.bytes.data();
  Out().Print("  tpdu %s header %02X\n", drv::HexOf(b, 5).c_str(), b[5]);
  std::string bits;
  for (int bit : m.bits) bits += " " + std::to_string(bit);
  Out().Print("  message %s bitmap %s bits%s\n", m.type.c_str(),
              drv::HexOf(b + 8, static_cast<size_t>(m.bitmapBytes)).c_str(), bits.c_str());
  for (int bit : m.bits) {
    // Bit 1 marks the secondary bitmap, whose bytes are already printed with the bitmap.
    if (bit == 1) continue;
    const drv::Field& f = m.fields[bit];
    const uint8_t* d = m.Data(bit);
    // Packed fields are shown as hex only, since their printable form says nothing.
    if (drv::IsPackedField(bit)) {
      Out().Print("    bit %03d [%zu] %s\n", bit, f.length, drv::HexOf(d, f.length).c_str());
      continue;
    }
    Out().Print("    bit %03d [%zu] %s \"%s\"\n", bit, f.length, drv::HexOf(d, f.length).c_str(),
                drv::PrintableOf(d, f.length).c_str());
    if (bit == 48 || (bit >= 61 && bit <= 63)) PrintSubFields(m, bit);
  }
}

// Local time now as hhmmss and YYYYMMDDhhmmss.
void Now(drv::ReplyScript* s) {
  // Each part is taken modulo its width, so the texts always fit: hms takes 6 characters, and
  // stamp takes 14, such as "20240102235959".
  const plat::SystemTime t = plat::LocalNow();
  char hms[16];
  char stamp[24];
  std::snprintf(hms, sizeof hms, "%02u%02u%02u", t.hour % 100u, t.minute % 100u, t.second % 100u);
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%s", t.year % 10000u, t.month % 100u,
                t.day % 100u, hms);
  s->timeText = hms;
  s->stampText = stamp;
}

// The consumer's balance decides an approval: the reply's points and balance, or a decline.
void Settle(const Options& o, drv::Ledger* ledger, const drv::HostMessage& request,
            drv::ReplyScript* script) {
  // An undo advice changes only the ledger. The code stays "00" and the reply's points are left as
  // scripted, because a 0430 carries no bit 61.
  if (request.type == "0420") {
    Out().Print("  -> balance: %s\n", ledger->Undo(request) ? "change undone" : "nothing to undo");
    return;
  }
  drv::PointsRequest points;
  std::string why;
  // A request whose bit 61 cannot be read as a points layout is declined, and the ledger is left
  // as it was.
  if (!drv::ReadPointsRequest(request, &points, &why)) {
    Out().Print("  -> declined: %s\n", why.c_str());
    script->code = o.declineCode;
    return;
  }
  const drv::Ledger::Outcome out = ledger->Apply(points, request);
  const unsigned long long balance = out.balance;
  // Only a redemption larger than the balance comes back unapproved; out.points then holds what it
  // asked for.
  if (!out.approved) {
    Out().Print("  -> declined: consumer %s redeems %llu points, balance %llu\n",
                points.cpf.c_str(), static_cast<unsigned long long>(out.points), balance);
    script->code = o.declineCode;
    return;
  }
  // This sign is used only for the printout; the reply carries the unsigned amount.
  const bool spends = points.kind == drv::PointsRequest::Kind::Reversal ||
                      points.kind == drv::PointsRequest::Kind::Redemption;
  const char sign = spends ? '-' : '+';
  Out().Print("  -> consumer %s: %c%llu points, balance %llu\n", points.cpf.c_str(), sign,
              static_cast<unsigned long long>(out.points), balance);
  script->points = out.points;
  script->balance = out.balance;
}

void Answer(const Options& o, drv::Ledger* ledger, const drv::Frame& frame,
            const drv::HostMessage& request) {
  // Silent returns before Settle, so silent mode never changes a balance.
  if (o.mode == Mode::Silent) {
    Out().Print("  -> silent: no answer\n");
    return;
  }
  drv::ReplyScript script = o.script;
  // This is set before Settle, which may turn an approval into a decline by overwriting the code.
  script.code = o.mode == Mode::Approve ? "00" : o.declineCode;
  if (o.mode == Mode::Approve && !o.fixedPoints) Settle(o, ledger, request, &script);
  Now(&script);
  std::vector<uint8_t> reply;
  std::string why;
  if (!drv::BuildReply(request, script, &reply, &why)) {
    Out().Print("  -> no answer: %s\n", why.c_str());
    return;
  }
  // The delay comes after the reply is built and before anything is sent, so it also pushes back
  // every cut piece.
  if (o.delayMs > 0) KS_Sleep(o.delayMs);
  // For example, with cut=10 this yields one 10-byte piece, with kWhole one whole piece, and with
  // kCutEvery one piece for each length from 0 to size - 1.
  const std::vector<std::vector<uint8_t>> pieces = drv::CutReply(reply, o.cut);
  size_t queued = 0;
  for (const std::vector<uint8_t>& piece : pieces) {
    // Each piece goes out in its own frame of type 0 carrying the request frame's id, so the
    // module can match the answer.
    const std::vector<uint8_t> out = drv::MakeFrame(0, frame.id, piece, o.scramble);
    // KS_DriverSend returning a positive count is taken as queued; if any piece falls short, the
    // line ends with "(NOT QUEUED)".
    if (KS_DriverSend(o.key, out.data(), static_cast<uint32_t>(out.size())) > 0) ++queued;
  }
  std::string damage;
  // A cut at or past the reply's size yields one whole piece, so no damage is reported.
  if (pieces.size() != 1 || pieces[0].size() != reply.size()) {
    damage = pieces.size() == 1 ? ", cut to " + std::to_string(pieces[0].size()) + " bytes"
                                : ", cut at every length: " + std::to_string(pieces.size()) + " frames";
  }
  if (script.oversizeSubFields) damage += ", oversized sub-fields";
  Out().Print("  -> answer %s code %s, %zu bytes%s, id %s, %s%s\n",
              drv::ReplyType(request.type).c_str(), script.code.c_str(), reply.size(),
              damage.c_str(), IdText(frame.id).c_str(), o.scramble ? "scrambled" : "plain",
              queued == pieces.size() ? "" : " (NOT QUEUED)");
  // The reply bytes are cleared once they have been sent and printed.
  std::fill(reply.begin(), reply.end(), 0);
}

// Number is 1-based, counted by main for every frame received, including malformed ones.
void HandleFrame(const Options& o, drv::Ledger* ledger, uint64_t number, const uint8_t* data, size_t length) {
  drv::Frame frame;
  // OpenFrame fails only on input shorter than the frame head (type byte plus 8-byte id); it also
  // unscrambles the payload when the type has bit 7 set.
  if (!drv::OpenFrame(data, length, &frame)) {
    Out().Print("== frame %llu: frame malformado: %zu bytes, shorter than its head\n",
                static_cast<unsigned long long>(number), length);
    return;
  }
  Out().Print("== frame %llu: type 0x%02X id %s payload %zu bytes, %s\n",
              static_cast<unsigned long long>(number), frame.type, IdText(frame.id).c_str(),
              frame.payload.size(), frame.scrambled ? "scrambled" : "plain");
  drv::HostMessage request;
  std::string why;
  if (!drv::ParseHostMessage(frame.payload.data(), frame.payload.size(), &request, &why)) {
    // At most kMaxDump bytes are shown, with "..." when the payload is longer.
    const size_t shown = std::min(frame.payload.size(), kMaxDump);
    Out().Print("  frame malformado: %s\n  payload %s%s\n", why.c_str(),
                drv::HexOf(frame.payload.data(), shown).c_str(),
                shown < frame.payload.size() ? "..." : "");
    std::fill(frame.payload.begin(), frame.payload.end(), 0);
    return;
  }
  PrintMessage(request);
  // Only types for which ReplyType has an answer (0200, 0400, 0420) are answered; others, such as
  // 0800, are printed and skipped.
  if (drv::ReplyType(request.type).empty()) {
    Out().Print("  -> no answer to a %s\n", request.type.c_str());
  } else {
    Answer(o, ledger, frame, request);
  }
  // Both copies of the request are cleared on every path that parsed the message.
  std::fill(frame.payload.begin(), frame.payload.end(), 0);
  std::fill(request.bytes.begin(), request.bytes.end(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering applies to the stdio output used only by --help; the decode goes through
  // Output's own write calls.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  HandleSignals();
  Options o;
  const int parsed = ParseOptions(argc, argv, &o);
  // ParseOptions returns 0 after --help, which exits with status 0; it returns -1 on bad usage,
  // which exits with status 2.
  if (parsed <= 0) return parsed == 0 ? 0 : 2;

  if (KS_DriverOpen(o.key, o.flags) < 0) {
    std::fprintf(stderr, "driver: cannot open the channel of key %u\n", o.key);
    return 2;
  }
  // The writer thread starts only after the channel opens, so a failed open leaves only its stderr
  // line.
  Out().Start();
  Out().Print("driver: ready on key %u, mode %s%s\n", o.key,
              o.mode == Mode::Approve   ? "approve"
              : o.mode == Mode::Decline ? "decline"
                                        : "silent",
              o.scramble ? ", scrambled answers" : "");

  drv::Ledger ledger(o.itemPoints);
  std::vector<uint8_t> buffer(KS_DRIVER_DATA_SIZE);
  uint64_t received = 0;
  // Count 0 never ends the loop; otherwise it stops after exactly count frames, malformed ones
  // included.
  while (gStopSignal == 0 && (o.count == 0 || received < o.count)) {
    // A timeout or a failed wait simply loops again so that gStopSignal is rechecked.
    if (KS_DriverWaitReceive(o.key, kPollMs) <= 0) continue;
    const int32_t n = KS_DriverReceive(o.key, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n <= 0) continue;
    HandleFrame(o, &ledger, ++received, buffer.data(), static_cast<size_t>(n));
    // Only the n bytes received are cleared, which is all this frame wrote into the buffer.
    std::memset(buffer.data(), 0, static_cast<size_t>(n));
  }
  // The grace period lets the channel hand over the last answer before KS_DriverCloseAll closes
  // it.
  KS_Sleep(kExitGraceMs);
  KS_DriverCloseAll();
  Out().Print("driver: %llu frames, done\n", static_cast<unsigned long long>(received));
  Out().Drain(kExitDrainMs);
  // Resetting the default action and raising the signal again makes the process end by that
  // signal, so its parent sees status 128 + signal rather than 0.
  if (const int signal = gStopSignal) {
    // Ended by the signal, as the one who sent it expects to see.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return 0;
}
