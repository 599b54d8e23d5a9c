// pdv-router: a stand-in for the switch's PDV router. It creates the answer queue, writes PDV
// messages into the module's queue and prints the answers decoded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basico/errors.h"
#include "basico/legivel.h"
#include "basico/memtext.h"
#include "basico/queues.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/process.h"
#include "switch/pdv-router/qlink_servidor.h"

namespace {

// Printed to stdout by main when ParseArgs returns 1. The offsets it lists for the message fields
// are the ones ParseFields writes into the 30-byte header.
const char kUsage[] =
    "Usage: pdv-router [options] [MESSAGE ...]\n"
    "\n"
    "Plays the PDV router: creates the answer queue \"Zorev/queues/pdvrd.5s\", opens the\n"
    "module's queue \"Zorev/queues/pdvwr.5s\" (waiting until the module has created it),\n"
    "writes each MESSAGE in turn and prints the answers that come back, decoded.\n"
    "\n"
    "Options:\n"
    "  --script FILE      read messages from FILE, one per line; lines starting with '#'\n"
    "                     are the title of the message that follows them and are printed\n"
    "                     before its answers (a blank line between drops them)\n"
    "  --wait-ms N        wait up to N ms for each expected answer (default 5000)\n"
    "  --open-wait-ms N   wait up to N ms for the module's queue (default 30000)\n"
    "  --trace            print the protocol detail: queues, bytes sent, each answer's\n"
    "                     routing prefix, header fields and every block\n"
    "  --qlink            also serve the switch's client library (libqlinkw32) on\n"
    "                     127.0.0.1 at the port of ZOREV_QLINK_PORT (default 7768; 0 picks\n"
    "                     a free one, printed as \"qlink: serving 127.0.0.1:PORT\"), and keep\n"
    "                     serving after the messages until stopped\n"
    "  --help, -h         show this text\n"
    "\n"
    "A message is one line of blank-separated fields:\n"
    "  type=01 func=01 pdv=PDV00001 route=007 company=EMPR0001 data=Adm:1;TimeStamp:x\n"
    "    type, func  header bytes 2 and 3, in hex (default 01 01)\n"
    "    pdv         terminal id, 8 characters (blank-padded)\n"
    "    route       the three routing digits at offset 12 (default 000)\n"
    "    company     company code, 8 characters (blank-padded)\n"
    "    rota=N b15=N v16=N   u16 at 0, byte 15, u16 at 16, decimal (default 0)\n"
    "    sep=C       the character between data items (default ';'), before data\n"
    "    data        the rest of the line: items separated by ';', each sent\n"
    "                NUL-terminated; the data length goes to offset 28\n"
    "  hex=0101...       the whole message as hex bytes, sent as is\n"
    "  answers=N         answers expected for this message (default 1; 0 for none)\n"
    "\n"
    "A line may instead be:\n"
    "  confirm-last [FIELD ...]\n"
    "    confirms the last answered transaction: type 80, func 00, the pdv, route and\n"
    "    company of the last answer that carried a 'Z' block, and as data its MMDD and\n"
    "    NSU (10 characters); no answer expected. FIELDs after it change the rest, e.g.\n"
    "    type=81 for a non-confirmation. Without such an answer before it, the line is\n"
    "    not sent and counts as a missing answer.\n"
    "\n"
    "Each answer is printed as the terminal shows it: its code with the display text ('D'),\n"
    "the NSU and date of a host transaction ('Z'), the collection settings ('5') and the\n"
    "receipt lines ('I', '/' as a rule). With --trace, also its routing prefix, the header\n"
    "fields and one line per block (length, type, data). Company control messages\n"
    "(function FE) are not counted as answers; --trace prints them.\n"
    "\n"
    "Exit status: 0 when every expected answer came, 1 when one did not, 2 for bad usage,\n"
    "a bad message line or a queue that could not be set up.\n";

// The fixed header ahead of the data area. The data length is a u16 LE at offsets 28..29, and the
// data starts at offset 30. A message without data is exactly this long, which ParseLine relies on
// to refuse data or hex on a confirm-last line.
constexpr size_t kHeader = 30;
constexpr size_t kMaxComando = 200;  // of a command line quoted in a message
// ReceiveOne reads into a vector of this size, and each read is bounded by that vector's size.
constexpr uint32_t kAnswerBuffer = 70000;  // the largest answer is about 9200 bytes

// One parsed message line. main writes bytes to the module's queue and then makes answers calls to
// ReceiveOne. A confirmLast message has only its header until CompleteFromLast fills it at send
// time.
struct Message {
  std::vector<std::string> title;  // the script's comment lines before it
  std::vector<uint8_t> bytes;
  // ParseFields accepts 0 to 1000. main adds the ones that never come to its missing count.
  int answers = 1;
  bool confirmLast = false;  // pdv, route, company and data come from the last answer
};

// What confirm-last takes from the last answer with a 'Z' block.
struct LastAnswer {
  bool valid = false;
  uint8_t pdv[8] = {};
  uint8_t route[3] = {};
  uint8_t company[8] = {};
  char mmddNsu[10] = {};  // 'Z' bytes 0..3 MMDD, 4..9 NSU
};

constexpr char kConfirmLast[] = "confirm-last";
constexpr size_t kZData = 10;  // MMDD + NSU at the start of the 'Z' block

// Filled by ParseArgs. lines keeps command-line messages and script lines in the order their
// arguments came.
struct Options {
  std::vector<std::string> lines;
  uint32_t waitMs = 5000;
  uint32_t openWaitMs = 30000;
  bool qlink = false;
};

// Set only by ParseArgs, before any message is parsed or printed.
bool trace = false;  // --trace: the protocol detail too

// Writes exactly width bytes at offset: longer text is cut and shorter text is blank-padded. For
// example, "PDV1" with width 8 becomes "PDV1" plus four blanks. msg must already hold offset +
// width bytes.
void PutText(std::vector<uint8_t>& msg, size_t offset, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i)
    msg[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// Refuses empty text, any character left after the number, and values above max. *out is untouched
// on failure.
bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// Declared ahead because ParseLine, defined first, hands ordinary lines and the rest of a
// confirm-last line to it.
bool ParseFields(const std::string& line, Message* out);

// One script line into a message; false with a reason on stderr.
bool ParseLine(const std::string& line, Message* out) {
  const size_t first = line.find_first_not_of(' ');
  const size_t n = sizeof kConfirmLast - 1;
  // The keyword must be followed by the end of the line or a blank, so a line such as
  // "confirm-lastx" is parsed as ordinary fields.
  if (first != std::string::npos && line.compare(first, n, kConfirmLast) == 0 &&
      (first + n == line.size() || line[first + n] == ' ')) {
    // Set before the fields are parsed, so an answers= field on the line can still change it.
    out->answers = 0;
    out->confirmLast = true;
    // The fixed type and func come first because fields are applied in order. A later type=81 or
    // func= on the line therefore overrides them.
    if (!ParseFields("type=80 func=00 " + line.substr(first + n), out)) return false;
    // Any data item, or a hex= whose size differs from the bare header, changes the size, so such
    // a line is refused here.
    if (out->bytes.size() != kHeader) {
      std::fprintf(stderr, "pdv-router: %s takes no data or hex\n", kConfirmLast);
      return false;
    }
    return true;
  }
  return ParseFields(line, out);
}

// The fields of a message line.
bool ParseFields(const std::string& line, Message* out) {
  // Defaults are type 01, func 01, route "000", and blank pdv and company. rota, b15, v16 and the
  // data length stay zero.
  std::vector<uint8_t> msg(kHeader, 0);
  msg[2] = 1;
  msg[3] = 1;
  PutText(msg, 12, "000", 3);
  PutText(msg, 4, "", 8);
  PutText(msg, 20, "", 8);
  std::string data;
  char separator = ';';  // between data items
  bool raw = false;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    // Blanks do not end a data= field. Everything after it on the line is data, so no field can
    // follow it.
    if (line.compare(pos, 5, "data=") == 0) end = std::string::npos;  // takes the rest
    const std::string field =
        line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? line.size() : end;
    // The split is at the first '=', so a value may itself contain '='.
    const size_t eq = field.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "pdv-router: field without '=': %s\n", TextoLegivel(field).c_str());
      return false;
    }
    const std::string key = field.substr(0, eq);
    const std::string value = field.substr(eq + 1);
    bool ok = true;
    // On a bad value the lambda returns 0 and clears ok. The 0 is still stored, but the line is
    // refused once the field is done.
    auto num = [&](int base, unsigned long max) {
      unsigned long v = 0;
      ok = ParseNumber(value, base, max, &v);
      return v;
    };
    // A sep= whose value is not exactly one character matches no branch and is reported as an
    // unknown field.
    if (key == "type")
      msg[2] = static_cast<uint8_t>(num(16, 0xFF));
    else if (key == "func")
      msg[3] = static_cast<uint8_t>(num(16, 0xFF));
    else if (key == "pdv")
      PutText(msg, 4, value, 8);
    else if (key == "route")
      PutText(msg, 12, value, 3);
    else if (key == "company")
      PutText(msg, 20, value, 8);
    else if (key == "rota")
      KS_PutU16LE(&msg[0], static_cast<uint16_t>(num(10, 0xFFFF)));
    else if (key == "b15")
      msg[15] = static_cast<uint8_t>(num(10, 0xFF));
    else if (key == "v16")
      KS_PutU16LE(&msg[16], static_cast<uint16_t>(num(10, 0xFFFF)));
    else if (key == "answers")
      out->answers = static_cast<int>(num(10, 1000));
    else if (key == "sep" && value.size() == 1)
      separator = value[0];
    else if (key == "data")
      data = value;
    else if (key == "hex") {
      // hex= replaces the whole message. The header defaults and earlier fields are discarded, and
      // no data length is written. The hex text must have an even length.
      raw = true;
      msg.assign(value.size() / 2, 0);
      ok = value.size() % 2 == 0 &&
           KS_HexToBin(msg.data(), msg.size(), value.c_str(), value.size()) == KS_OK;
    } else {
      std::fprintf(stderr, "pdv-router: unknown field '%s'\n", TextoLegivel(key).c_str());
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "pdv-router: bad value in '%s'\n", TextoLegivel(field).c_str());
      return false;
    }
  }
  // Data is split only for field-built messages. Because this runs after the loop, sep= takes
  // effect wherever it stands before data=.
  if (!raw) {
    size_t start = 0;
    // Each item is followed by a NUL. For example, data=Adm:1;TimeStamp:x becomes
    // "Adm:1\0TimeStamp:x\0", which is 6 + 12 = 18 bytes, and 18 is stored at offset 28. A
    // trailing separator adds an empty item, so "a;" gives "a\0\0". An empty data= adds nothing.
    while (!data.empty() && start <= data.size()) {
      const size_t semi = data.find(separator, start);
      const std::string item =
          data.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      msg.insert(msg.end(), item.begin(), item.end());
      msg.push_back(0);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    // The length field is a u16, so a longer data area could not be described.
    if (msg.size() - kHeader > 0xFFFF) {
      std::fprintf(stderr, "pdv-router: data too long\n");
      return false;
    }
    KS_PutU16LE(&msg[28], static_cast<uint16_t>(msg.size() - kHeader));
  }
  out->bytes = std::move(msg);
  return true;
}

// Every byte outside 32..126 becomes '.', and the length is kept, so fixed-width fields stay
// aligned when printed.
std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s.push_back(p[i] >= 32 && p[i] < 127 ? static_cast<char>(p[i]) : '.');
  return s;
}

// One block of an answer's data area.
struct Block {
  uint8_t type;
  const uint8_t* data;
  size_t length;
};

// Splits a data area into blocks: short form (n+1, type, n bytes), long form (01 'X' u16 n+1,
// type, n bytes). Stops at a zero length byte or a cut head; a block that claims more than is
// left ends the walk with *problem set, as do bytes left after the last block.
std::vector<Block> SplitBlocks(const uint8_t* p, size_t n, std::string* problem) {
  std::vector<Block> blocks;
  size_t i = 0;
  while (i < n) {
    size_t len;
    uint8_t type;
    size_t dataAt;
    // The short-form length counts the type byte. For example, 04 'D' 'a' 'b' 'c' is a 'D' block
    // of 3 bytes. A short block whose length byte is 1 and whose type is 'X' is taken as a
    // long-form head instead.
    if (p[i] == 0x01 && i + 1 < n && p[i + 1] == 'X') {
      // A long head needs 5 bytes. When fewer remain, the walk stops and the leftover bytes are
      // reported as trailing.
      if (i + 5 > n) break;
      uint16_t v = 0;
      KS_GetU16LE(&v, p + i + 2);
      type = p[i + 4];
      // A long-form length of 0 is read as an empty block rather than wrapping below zero.
      len = v > 0 ? v - 1u : 0;
      dataAt = i + 5;
    } else {
      // A zero length byte also stops the walk, and the bytes from it on are reported as trailing.
      if (i + 2 > n || p[i] == 0) break;
      len = p[i] - 1u;
      type = p[i + 1];
      dataAt = i + 2;
    }
    // A claimed length can be at most 65534, so this sum cannot overflow, and no block's data ever
    // reaches past n.
    if (dataAt + len > n) {
      *problem = "block type '" + TextoLegivel(std::string(1, static_cast<char>(type))) + "' claims " +
                 std::to_string(len) + " bytes, " + std::to_string(n - dataAt) + " left";
      return blocks;
    }
    blocks.push_back(Block{type, p + dataAt, len});
    i = dataAt + len;
  }
  if (i < n) *problem = std::to_string(n - i) + " trailing bytes";
  return blocks;
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The answer as the terminal shows it: code, display text and transaction, then the receipt
// and the settings text; with --trace every block as it came.
void PrintBlocks(uint8_t code, const std::vector<Block>& blocks) {
  std::string line = "  answer: code " + std::to_string(code);
  for (const Block& b : blocks) {
    // Every 'D' block's text is appended in quotes, with its trailing blanks trimmed.
    if (b.type == 'D') line += " \"" + RightTrimmed(Printable(b.data, b.length)) + "\"";
  }
  for (const Block& b : blocks) {
    if (b.type != 'Z' || b.length < kZData) continue;
    const std::string z = Printable(b.data, kZData);  // MMDD, NSU
    // Bytes 0..1 are the month and 2..3 the day, printed day first. For example, "0305000123"
    // prints as "NSU 000123 of 05/03".
    line += ", NSU " + z.substr(4, 6) + " of " + z.substr(2, 2) + "/" + z.substr(0, 2);
  }
  std::printf("%s\n", line.c_str());
  // 'I' and '/' blocks are always printed. Without --trace only '5' is printed among the rest.
  // With --trace every other block, '5' included, is printed raw.
  for (const Block& b : blocks) {
    if (b.type == 'I') {
      std::printf("  | %s\n", Printable(b.data, b.length).c_str());
    } else if (b.type == '/') {
      std::printf("  ----------------------------------------\n");
    } else if (trace) {
      std::printf("  block len=%zu type='%s' \"%s\"\n", b.length,
                  TextoLegivel(std::string(1, static_cast<char>(b.type))).c_str(), Printable(b.data, b.length).c_str());
    } else if (b.type == '5') {
      std::printf("  collection settings: %s\n", Printable(b.data, b.length).c_str());
    }
  }
}

// The wire form is a u16 LE routing prefix followed by the message. The header offsets match the
// ones ParseFields writes.
void PrintAnswer(const uint8_t* wire, uint32_t n, LastAnswer* last) {
  if (n < 2) {
    std::printf("answer of %u bytes without a prefix\n", n);
    return;
  }
  uint16_t prefix = 0;
  KS_GetU16LE(&prefix, wire);
  const uint8_t* m = wire + 2;
  const size_t len = n - 2;
  if (trace) std::printf("answer prefix=%u len=%zu\n", prefix, len);
  if (len < kHeader) {
    std::printf("  short answer: %s\n", Printable(m, len).c_str());
    return;
  }
  uint16_t rota = 0, v16 = 0, dataLen = 0;
  KS_GetU16LE(&rota, m);
  KS_GetU16LE(&v16, m + 16);
  KS_GetU16LE(&dataLen, m + 28);
  if (trace) {
    std::printf(
        "  rota=%u code=%u func=0x%02x pdv=\"%s\" route=\"%s\" b15=%u v16=%u company=\"%s\" "
        "datalen=%u\n",
        rota, m[2], m[3], Printable(m + 4, 8).c_str(), Printable(m + 12, 3).c_str(), m[15], v16,
        Printable(m + 20, 8).c_str(), dataLen);
  }
  // The walk is bounded by whichever is smaller, the data length claimed at offset 28 or the bytes
  // that came. Bytes beyond a smaller claimed length are not examined.
  const size_t avail = len - kHeader;
  std::string problem;
  const std::vector<Block> blocks =
      SplitBlocks(m + kHeader, dataLen < avail ? dataLen : avail, &problem);
  PrintBlocks(m[2], blocks);
  if (!problem.empty()) std::printf("  %s\n", problem.c_str());
  // When several 'Z' blocks qualify, the last one is kept.
  const uint8_t* z = nullptr;
  for (const Block& b : blocks) {
    if (b.type == 'Z' && b.length >= kZData) z = b.data;
  }
  if (z == nullptr) return;
  // pdv, route and company come from this answer's own header, not from the message that was sent.
  last->valid = true;
  std::memcpy(last->pdv, m + 4, sizeof last->pdv);
  std::memcpy(last->route, m + 12, sizeof last->route);
  std::memcpy(last->company, m + 20, sizeof last->company);
  std::memcpy(last->mmddNsu, z, sizeof last->mmddNsu);
}

// A confirm-last message completed from the last answer; false when there was none.
bool CompleteFromLast(const LastAnswer& last, Message* m) {
  if (!last.valid) return false;
  std::vector<uint8_t>& b = m->bytes;
  // ParseLine left exactly the header, so this keeps the line's type, func and other fields. pdv,
  // route and company given on the line are overwritten below.
  b.resize(kHeader);
  std::memcpy(&b[4], last.pdv, sizeof last.pdv);
  std::memcpy(&b[12], last.route, sizeof last.route);
  std::memcpy(&b[20], last.company, sizeof last.company);
  b.insert(b.end(), last.mmddNsu, last.mmddNsu + sizeof last.mmddNsu);
  b.push_back(0);  // the data item's terminator, as every item has
  // Ten MMDD/NSU bytes plus the NUL make 11, which is the length stored at offset 28.
  KS_PutU16LE(&b[28], static_cast<uint16_t>(b.size() - kHeader));
  const std::string z = TextoLegivel({last.mmddNsu, sizeof last.mmddNsu});  // as the answer gave them
  const char* nsu = z.c_str() + 4;
  if (trace) {
    std::printf("%s: %.4s %.6s\n", kConfirmLast, z.c_str(), nsu);
  } else if (b[2] == 0x80) {
    std::printf("  confirmed: NSU %.6s of %.2s/%.2s\n", nsu, z.c_str() + 2, z.c_str());
  } else {
    std::printf("  type %02X for NSU %.6s of %.2s/%.2s\n", b[2], nsu, z.c_str() + 2, z.c_str());
  }
  return true;
}

// A company control message (function 0xFE) is the module's own notice, not an answer.
bool IsControlMessage(const uint8_t* m, uint32_t len) { return len >= 2 + kHeader && m[2 + 3] == 0xFE; }

// Waits up to ms for the next answer and prints it; false when none came. Control messages
// that arrive meanwhile are printed and do not count.
bool ReceiveOne(KS_Queue* answers, uint32_t ms, std::vector<uint8_t>& buf, LastAnswer* last) {
  // The deadline is checked only while the queue is empty, so control and client-library messages
  // that keep arriving can hold the wait past it.
  const int64_t deadline = plat::MonotonicMs() + ms;
  for (;;) {
    uint32_t count = 0;
    plat::MailslotInfo(answers->slot, nullptr, &count);
    if (count == 0) {
      if (plat::MonotonicMs() >= deadline) return false;
      KS_Sleep(10);
      continue;
    }
    uint32_t len = 0;
    const KS_ErrorCode rc =
        KS_MsgQueueRead(answers, buf.data(), static_cast<uint32_t>(buf.size()), &len);
    // A failed read is reported and returns true, so main does not count that answer as missing.
    if (rc != KS_OK) {
      std::printf("answer read failed: %d\n", rc);
      return true;
    }
    // Answers taken by the client-library server are neither printed nor counted.
    if (roteador::EntregaRespostaQlink(buf.data(), len)) {  // a client library request's answer
      std::memset(buf.data(), 0, len);
      continue;
    }
    const bool control = IsControlMessage(buf.data(), len);
    if (control && trace) {
      const auto* m = reinterpret_cast<const char*>(buf.data() + 2);
      // IsControlMessage guaranteed len >= 2 + kHeader, so this cannot wrap. The company is
      // printed up to 8 bytes and the data up to 4, each stopping at a NUL.
      const size_t dados = len - 2 - kHeader;
      std::printf("control message for company \"%s\": \"%s\"\n", TextoLegivel({m + 20, strnlen(m + 20, 8)}).c_str(),
                  TextoLegivel({m + kHeader, strnlen(m + kHeader, dados < 4 ? dados : 4)}).c_str());
    } else if (!control) {
      PrintAnswer(buf.data(), len, last);
    }
    // Clears the bytes just read so none remain in the buffer for the next read.
    std::memset(buf.data(), 0, len);
    if (!control) return true;
  }
}

// CR and LF are stripped, so CRLF scripts read the same as LF ones. A line of only blanks is
// stored empty, and main takes an empty line as the end of a title.
bool ReadScript(const char* path, std::vector<std::string>* lines) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    std::fprintf(stderr, "pdv-router: cannot open %s\n", TextoLegivel(path).c_str());
    return false;
  }
  char buf[70000];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t first = line.find_first_not_of(' ');
    lines->push_back(first == std::string::npos ? "" : line);  // a blank line ends a title
  }
  std::fclose(f);
  return true;
}

// Bad usage: the reason on stderr, one line.
int Uso(const std::string& motivo) {
  std::fprintf(stderr, "pdv-router: %s (see --help)\n", TextoLegivel(motivo).c_str());
  return 2;
}

// 0 to go on, 1 for --help, 2 for bad usage (the reason on stderr).
int ParseArgs(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    unsigned long v = 0;
    if (a == "--help" || a == "-h") return 1;
    if (a == "--qlink") {
      opt->qlink = true;
      continue;
    }
    if (a == "--trace") {
      trace = true;
      continue;
    }
    if ((a == "--script" || a == "--wait-ms" || a == "--open-wait-ms") && i + 1 >= argc) {
      return Uso(a + " needs a value");
    }
    if (a == "--script") {
      if (!ReadScript(argv[++i], &opt->lines)) return 2;
    } else if (a == "--wait-ms" || a == "--open-wait-ms") {
      if (!ParseNumber(argv[++i], 10, 3600000, &v)) return Uso("bad value for " + a + ": " + argv[i]);
      (a == "--wait-ms" ? opt->waitMs : opt->openWaitMs) = static_cast<uint32_t>(v);
    } else if (a.rfind("-", 0) == 0) {
      return Uso("unknown option " + a);
    } else {
      opt->lines.push_back(a);
    }
  }
  return 0;
}

// Who holds a queue, as a demo's lock line names it: " (pid N: COMMAND LINE): stop it with
// 'kill N'", so the reader can tell what runs and stop it; just "stop it first" when no
// holder can be seen (another user's).
std::string QuemSegura(const std::vector<int>& pids) {
  if (pids.empty()) return ": stop it first";
  std::string quem;
  std::string kill;
  for (int pid : pids) {
    quem += (quem.empty() ? "pid " : "; pid ") + std::to_string(pid) + ": " +
            Citacao(plat::ProcessCommandLine(pid), kMaxComando);
    kill += " " + std::to_string(pid);
  }
  return " (" + quem + "): stop " + (pids.size() == 1 ? "it" : "them") + " with 'kill" + kill + "'";
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each printed line reach a pipe as soon as it ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options opt;
  const int args = ParseArgs(argc, argv, &opt);
  if (args == 1) std::fputs(kUsage, stdout);
  if (args != 0) return args == 1 ? 0 : 2;
  std::vector<Message> messages;
  std::vector<std::string> title;
  // All lines are parsed before any queue is touched, so a bad line exits with 2 having created
  // nothing.
  for (const auto& line : opt.lines) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      title.clear();
      continue;
    }
    // '#' lines collect into the title of the next message. A blank line drops them, and titles
    // left after the last message are never printed.
    if (line[first] == '#') {
      const size_t text = line.find_first_not_of(' ', first + 1);
      title.push_back(text == std::string::npos ? "" : line.substr(text));
      continue;
    }
    Message m;
    if (!ParseLine(line, &m)) return 2;
    m.title = std::move(title);
    title.clear();
    messages.push_back(std::move(m));
  }

  KS_Queue* answers = nullptr;
  // The answer queue is created before the module's queue is opened. A KS_EEXIST result names the
  // processes holding it.
  KS_ErrorCode rc = DosCreateQueue(&answers, kFilaSaidaPdv, kFlagsEntradaPdv);
  if (rc != KS_OK) {
    if (rc == KS_EEXIST) {
      std::fprintf(stderr, "pdv-router: another router holds the answer queue %s%s\n", kFilaSaidaPdv,
                   QuemSegura(KS_QueueHolders(kFilaSaidaPdv, kFlagsEntradaPdv)).c_str());
    } else {
      std::fprintf(stderr, "pdv-router: cannot create the answer queue %s: %s (%d)\n", kFilaSaidaPdv,
                   NomeErro(rc), rc);
    }
    return 2;
  }
  if (trace) std::printf("answer queue %s ready\n", kFilaSaidaPdv);
  KS_Queue* module = nullptr;
  const int64_t deadline = plat::MonotonicMs() + opt.openWaitMs;
  // Retries every 200 ms until openWaitMs has passed, then closes the answer queue before failing.
  while ((rc = DosOpenQueue(&module, kFilaEntradaPdv, kFlagsSaidaPdv)) != KS_OK) {
    if (plat::MonotonicMs() >= deadline) {
      std::fprintf(stderr, "pdv-router: cannot open %s: %d\n", kFilaEntradaPdv, rc);
      DosCloseQueue(answers);
      return 2;
    }
    KS_Sleep(200);
  }
  if (trace) std::printf("module queue %s open\n", kFilaEntradaPdv);
  if (opt.qlink && !roteador::IniciaServidorQlink()) {
    DosCloseQueue(module);
    DosCloseQueue(answers);
    return 2;
  }

  std::vector<uint8_t> buf(kAnswerBuffer);
  int missing = 0;
  LastAnswer last;
  for (auto& m : messages) {
    for (size_t i = 0; i < m.title.size(); ++i) {
      std::printf("%s%s\n", i == 0 ? "\n== " : "   ", TextoLegivel(m.title[i]).c_str());
    }
    // A confirm-last line has answers 0, so without a recorded 'Z' answer it is counted here as
    // one missing answer.
    if (m.confirmLast && !CompleteFromLast(last, &m)) {
      std::printf("%s: no answer with a 'Z' block before it: not sent\n", kConfirmLast);
      ++missing;
      continue;
    }
    rc = DosWriteQueue(module, m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
    if (trace) {
      std::printf("sent %zu bytes: rc %d\n", m.bytes.size(), rc);
    } else if (rc != KS_OK) {
      std::printf("  not sent: %s (%d)\n", NomeErro(rc), rc);
    }
    // A failed write counts every answer the message expected as missing.
    if (rc != KS_OK) {
      missing += m.answers;
      continue;
    }
    for (int i = 0; i < m.answers; ++i) {
      if (!ReceiveOne(answers, opt.waitMs, buf, &last)) {
        std::printf("no answer within %u ms\n", opt.waitMs);
        // The first answer that does not come ends the wait for that message, and its remaining
        // answers are all counted missing.
        missing += m.answers - i;
        break;
      }
    }
  }
  if (opt.qlink) {
    std::printf("%s; serving the client library\n", missing == 0 ? "all answers received" : "answers missing");
    // This loop never ends, so with --qlink the queues are not closed here and the exit status
    // below is never reached.
    for (;;) ReceiveOne(answers, 1000, buf, &last);  // until stopped
  }
  DosCloseQueue(module);
  DosCloseQueue(answers);
  std::printf("%s\n", missing == 0 ? "all answers received" : "answers missing");
  // 0 only when every expected answer came, otherwise 1.
  return missing == 0 ? 0 : 1;
}
