// Host messages on the host's side: request parsing and reply building.
#include "switch/driver/hostmsg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

#include "basico/crypto.h"

namespace drv {
namespace {

// How a field is measured on the wire.
enum Kind : uint8_t {
  // Value 0 appears in no kDefs row; MeasureField rejects it the same way as a bit with no
  // definition.
  kNone = 0,
  kFixed = 1,   // `max` bytes (kinds 1, 4-7)
  kLlvar = 2,   // 2 ASCII digits, then the data
  kLllvar = 3,  // 3 ASCII digits, then the data
  kBcd1 = 9,    // 1 byte BCD length (also kinds 11, 14), then the data
  kBcd2 = 10,   // 2 bytes BCD length, then the data
  kPacked = 13  // `max` digits packed in (max + 1) / 2 bytes
};

// One row covers bits first..last inclusive. max is the byte count for kFixed, the digit count for
// kPacked, and the largest accepted decoded length for the prefixed kinds.
struct Def {
  uint8_t first, last;
  Kind kind;
  uint16_t max;
};

// The field table, runs of equal definitions joined.
constexpr Def kDefs[] = {
    {1, 1, kFixed, 8},        {2, 2, kBcd1, 34},        {3, 3, kPacked, 6},
    {4, 4, kPacked, 12},      {5, 6, kFixed, 12},       {7, 7, kPacked, 10},
    {8, 10, kFixed, 8},       {11, 12, kPacked, 6},     {13, 14, kPacked, 4},
    {15, 17, kFixed, 4},      {18, 18, kPacked, 4},     {19, 21, kFixed, 3},
    {22, 22, kPacked, 12},    {23, 23, kPacked, 2},     {24, 24, kPacked, 4},
    {25, 26, kFixed, 2},      {27, 27, kFixed, 1},      {28, 31, kFixed, 9},
    {32, 33, kLlvar, 11},     {34, 34, kBcd1, 6},       {35, 35, kBcd1, 40},
    {36, 36, kLllvar, 104},   {37, 37, kFixed, 12},     {38, 38, kFixed, 6},
    {39, 39, kFixed, 2},      {40, 40, kFixed, 3},      {41, 41, kFixed, 8},
    {42, 42, kPacked, 16},    {43, 43, kBcd1, 16},      {44, 44, kLlvar, 25},
    {45, 45, kBcd1, 76},      {46, 46, kLllvar, 999},   {47, 48, kBcd2, 999},
    {49, 49, kPacked, 4},     {50, 51, kFixed, 3},      {52, 52, kFixed, 8},
    {53, 53, kBcd1, 99},      {54, 55, kBcd2, 999},     {56, 56, kLllvar, 999},
    {57, 57, kBcd2, 999},     {58, 59, kLllvar, 999},   {60, 63, kBcd2, 999},
    {64, 64, kFixed, 8},      {65, 66, kFixed, 1},      {67, 67, kFixed, 2},
    {68, 70, kFixed, 3},      {71, 72, kFixed, 4},      {73, 73, kFixed, 6},
    {74, 81, kFixed, 10},     {82, 85, kFixed, 12},     {86, 89, kFixed, 16},
    {90, 90, kFixed, 42},     {91, 91, kFixed, 1},      {92, 92, kFixed, 2},
    {93, 93, kFixed, 5},      {94, 94, kFixed, 7},      {95, 95, kFixed, 42},
    {96, 96, kFixed, 64},     {97, 97, kFixed, 17},     {98, 98, kFixed, 25},
    {99, 100, kLlvar, 11},    {101, 101, kLlvar, 17},   {102, 103, kLlvar, 28},
    {104, 104, kLllvar, 100}, {105, 123, kLllvar, 999}, {124, 124, kLllvar, 16},
    {125, 126, kLllvar, 9},   {127, 127, kPacked, 12},  {128, 128, kFixed, 64},
};

// The rows cover bits 1 through 128 without overlap, so nullptr comes back only for bits outside
// that range.
const Def* FindDef(int bit) {
  for (const Def& d : kDefs) {
    if (bit >= d.first && bit <= d.last) return &d;
  }
  return nullptr;
}

int Nibble(uint8_t b, bool high) { return high ? b >> 4 : b & 0x0F; }

// The decimal value of n packed bytes; false when a nibble is above 9.
bool BcdValue(const uint8_t* p, size_t n, unsigned* out) {
  // Two nibbles per byte, high first: 0x01 0x23 gives 123. One byte allows at most 99 and two
  // bytes at most 9999.
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) {
    for (bool high : {true, false}) {
      const int d = Nibble(p[i], high);
      if (d > 9) return false;
      v = v * 10 + static_cast<unsigned>(d);
    }
  }
  *out = v;
  return true;
}

// Each byte must be an ASCII digit: "036" gives 36.
bool AsciiValue(const uint8_t* p, size_t n, unsigned* out) {
  unsigned v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = v;
  return true;
}

// Returns false so callers can write return Fail(...); why may be null.
bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Three digits with leading zeros, e.g. "bit 007", used in every reason text.
std::string BitName(int bit) {
  char b[16];
  std::snprintf(b, sizeof b, "bit %03d", bit);
  return b;
}

// Measures the field of bit at pos: its data offset and length. pos moves past it.
bool MeasureField(const std::vector<uint8_t>& m, int bit, size_t* pos, Field* f, std::string* why) {
  const Def* d = FindDef(bit);
  if (!d) return Fail(why, BitName(bit) + " sem definicao");
  // pos never passes m.size(): parsing starts only after the bitmaps are checked, and each field
  // advances pos only by bytes it has checked.
  const size_t left = m.size() - *pos;
  size_t head = 0;
  unsigned length = 0;
  switch (d->kind) {
    case kFixed:
      length = d->max;
      break;
    case kPacked:
      // Two digits per byte, rounded up: max 6 takes 3 bytes, and an odd max such as 3 takes 2.
      length = (d->max + 1u) / 2u;
      break;
    case kLlvar:
    case kLllvar:
      head = d->kind == kLlvar ? 2 : 3;
      if (left < head) return Fail(why, BitName(bit) + ": tamanho cortado");
      // An LLVAR prefix "11" means 11 data bytes follow.
      if (!AsciiValue(&m[*pos], head, &length)) {
        return Fail(why, BitName(bit) + ": tamanho nao decimal");
      }
      break;
    case kBcd1:
    case kBcd2:
      head = d->kind == kBcd1 ? 1 : 2;
      if (left < head) return Fail(why, BitName(bit) + ": tamanho cortado");
      // The BCD prefix is taken as a byte count: bit 2 with prefix 0x16 has 16 data bytes.
      if (!BcdValue(&m[*pos], head, &length)) {
        return Fail(why, BitName(bit) + ": tamanho nao decimal");
      }
      break;
    case kNone:
      return Fail(why, BitName(bit) + " sem definicao");
  }
  // Fixed and packed lengths come from the table itself, so only prefixed lengths are checked
  // against max; e.g. bit 36 with prefix "105" fails.
  if (d->kind != kFixed && d->kind != kPacked && length > d->max) {
    return Fail(why, BitName(bit) + ": tamanho " + std::to_string(length) + " acima do maximo");
  }
  // Cannot underflow: head is 0, or was already checked against left.
  if (left - head < length) return Fail(why, BitName(bit) + " ultrapassa a mensagem");
  f->present = true;
  // offset skips the prefix, so HostMessage::Data points at the field's data itself.
  f->offset = *pos + head;
  f->length = length;
  *pos += head + length;
  return true;
}

void PutBcdLength(std::vector<uint8_t>* out, size_t n) {
  // 10000 + n keeps the leading zeros: n = 37 gives "10037", then "0037", packed as 0x00 0x37.
  // This holds for n up to 9999.
  const std::vector<uint8_t> b = PackBcd(std::to_string(10000 + n).substr(1));  // 4 digits
  out->insert(out->end(), b.begin(), b.end());
}

void PutSubField(std::vector<uint8_t>* out, unsigned tag, const std::vector<uint8_t>& data) {
  // Tag and length take two BCD bytes each, the layout ParseSubFields reads with tagBytes 2.
  PutBcdLength(out, tag);
  PutBcdLength(out, data.size());
  out->insert(out->end(), data.begin(), data.end());
}

bool AllDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The digits of v right-aligned in width digits (cut on the left when longer).
std::string Digits(uint64_t v, size_t width) {
  // Digits(2350, 10) gives "0000002350"; Digits(123456, 4) gives "3456".
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s.substr(s.size() - width);
}

// Whether the request's bit 61 is a redemption (its sub-field tag 23).
bool IsRedemption(const HostMessage& req) {
  if (!req.fields[61].present) return false;
  std::vector<SubField> subs;
  // A bit 61 that does not parse counts as not a redemption.
  if (!ParseSubFields(req.Data(61), req.fields[61].length, 2, &subs)) return false;
  return !subs.empty() && subs.front().tag == 23;
}

}  // namespace

bool OpenFrame(const uint8_t* data, size_t length, Frame* out) {
  // The 9-byte head is type (1) and id (8); a frame of exactly 9 bytes opens with an empty
  // payload.
  if (!data || length < kFrameHead) return false;
  out->type = data[0];
  std::memcpy(out->id, data + 1, sizeof out->id);
  out->scrambled = (data[0] & kScrambledBit) != 0;
  out->payload.assign(data + kFrameHead, data + length);
  if (out->scrambled && !out->payload.empty()) {
    KS_Unscramble(out->payload.data(), out->payload.size());
  }
  return true;
}

std::vector<uint8_t> MakeFrame(uint8_t type, const uint8_t id[8],
                               const std::vector<uint8_t>& payload, bool scramble) {
  std::vector<uint8_t> f;
  f.reserve(kFrameHead + payload.size());
  f.push_back(scramble ? static_cast<uint8_t>(type | kScrambledBit) : type);
  f.insert(f.end(), id, id + 8);
  f.insert(f.end(), payload.begin(), payload.end());
  // Only the payload bytes are scrambled; the type byte only has bit 7 set, and the id stays
  // plain.
  if (scramble && !payload.empty()) KS_Scramble(f.data() + kFrameHead, payload.size());
  return f;
}

bool ParseHostMessage(const uint8_t* data, size_t length, HostMessage* out, std::string* why) {
  *out = HostMessage{};
  if (!data || length < kMessageHead) return Fail(why, "mensagem curta");
  out->bytes.assign(data, data + length);
  const std::vector<uint8_t>& m = out->bytes;
  // Bytes 6 and 7 as hex: 0x02 0x00 gives "0200".
  out->type = HexOf(&m[6], 2);
  out->bitmapBytes = (m[8] & 0x80) ? 16 : 8;
  // kMessageHead already covers the primary bitmap; this checks that the secondary bitmap fits
  // too.
  if (m.size() < 8 + static_cast<size_t>(out->bitmapBytes)) {
    return Fail(why, "bitmap secundario cortado");
  }
  size_t pos = 8 + static_cast<size_t>(out->bitmapBytes);
  for (int bit = 1; bit <= out->bitmapBytes * 8; ++bit) {
    // Bit n is in byte 8 + (n - 1) / 8 under mask 0x80 >> ((n - 1) % 8): bit 11 is byte 9, mask
    // 0x20.
    if (!(m[8 + (bit - 1) / 8] & (0x80 >> ((bit - 1) % 8)))) continue;
    out->bits.push_back(bit);
    if (bit == 1) {  // the secondary bitmap, taken with the primary
      // Bit 1's data is the secondary bitmap at offsets 16-23, which pos has already skipped, so
      // it is not measured.
      out->fields[1] = Field{true, 16, 8};
      continue;
    }
    if (!MeasureField(m, bit, &pos, &out->fields[bit], why)) return false;
  }
  // Every byte must belong to a field; trailing bytes fail the parse.
  if (pos != m.size()) {
    return Fail(why, std::to_string(m.size() - pos) + " bytes sobrando depois dos campos");
  }
  return true;
}

bool IsPackedField(int bit) {
  const Def* d = FindDef(bit);
  return d && d->kind == kPacked;
}

bool ParseSubFields(const uint8_t* data, size_t length, size_t tagBytes,
                    std::vector<SubField>* out) {
  out->clear();
  if (tagBytes != 1 && tagBytes != 2) return false;
  const size_t head = tagBytes + 2;
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < head) return false;
    unsigned tag = 0;
    unsigned n = 0;
    if (!BcdValue(data + pos, tagBytes, &tag) || !BcdValue(data + pos + tagBytes, 2, &n)) {
      return false;
    }
    if (length - pos - head < n) return false;
    out->push_back(SubField{tag, pos + head, n});
    pos += head + n;
  }
  return true;
}

std::string ReplyType(const std::string& requestType) {
  if (requestType == "0200") return "0210";
  if (requestType == "0400") return "0410";
  if (requestType == "0420") return "0430";
  return "";
}

bool BuildReply(const HostMessage& req, const ReplyScript& script, std::vector<uint8_t>* out,
                std::string* why) {
  const std::string type = ReplyType(req.type);
  if (type.empty()) return Fail(why, "tipo " + req.type + " sem resposta");
  for (int bit : {3, 11, 41}) {
    // Bits 3, 11 and 41 are copied into every reply, so each must be present.
    if (!req.fields[bit].present) return Fail(why, "falta o " + BitName(bit));
  }
  if (script.code.size() != 2) return Fail(why, "codigo de resposta deve ter 2 caracteres");
  if (!AllDigits(script.timeText, 6) || !AllDigits(script.stampText, 14) ||
      !AllDigits(script.programme, 12)) {
    return Fail(why, "hora, data ou numero do programa fora do formato");
  }

  // Encoded fields by bit (length prefixes included); the map keeps them in bit order.
  std::map<int, std::vector<uint8_t>> fields;
  auto copy = [&](int bit) {
    // Only the data is copied, which is enough because bits 3, 11 and 41 carry no length prefix.
    fields[bit].assign(req.Data(bit), req.Data(bit) + req.fields[bit].length);
  };
  copy(3);
  if (script.nsu.empty()) {
    copy(11);
  } else {
    if (!AllDigits(script.nsu, 6)) return Fail(why, "NSU deve ter 6 digitos");
    fields[11] = PackBcd(script.nsu);
  }
  // Six digits pack into the 3 bytes that bit 12 (packed, 6 digits) expects.
  fields[12] = PackBcd(script.timeText);
  fields[39] = Bytes(script.code);
  copy(41);

  const bool approved = script.code == "00";
  if (approved && !script.display.empty()) {  // an approval's text: never shown on a decline
    // The text is cut or space-padded to 20 characters. With the 7 packed bytes of the stamp that
    // makes 27 data bytes, a 31-byte sub-field, and field bytes 0x00 0x31 followed by those 31
    // bytes.
    std::string text = script.display.substr(0, 20);
    text.resize(20, ' ');
    std::vector<uint8_t> data = PackBcd(script.stampText);
    data.insert(data.end(), text.begin(), text.end());
    std::vector<uint8_t> subs;
    PutSubField(&subs, 7, data);
    PutBcdLength(&fields[48], subs.size());
    fields[48].insert(fields[48].end(), subs.begin(), subs.end());
  }
  // A 0430 answers an undo advice, so it carries no points, receipt or programme fields.
  if (approved && type != "0430") {
    const bool redemption = IsRedemption(req);
    std::vector<uint8_t> b61;
    // A redemption reports its points in tag 28 and 0 in tag 26; anything else does the reverse.
    // Each value is 10 digits in 5 bytes, so b61 holds 3 × 9 = 27 bytes.
    PutSubField(&b61, 26, PackBcd(Digits(redemption ? 0 : script.points, 10)));
    PutSubField(&b61, 27, PackBcd(Digits(script.balance, 10)));
    PutSubField(&b61, 28, PackBcd(Digits(redemption ? script.points : 0, 10)));
    PutBcdLength(&fields[61], b61.size());
    fields[61].insert(fields[61].end(), b61.begin(), b61.end());

    // One receipt text goes into both bit 62 and bit 63 under tag 8.
    const std::string receipt = ReceiptMessage(script.receiptText);
    if (!receipt.empty()) {
      std::vector<uint8_t> b62;
      PutSubField(&b62, 8, Bytes(receipt));
      PutBcdLength(&fields[62], b62.size());
      fields[62].insert(fields[62].end(), b62.begin(), b62.end());
    }
    std::vector<uint8_t> b63;
    PutSubField(&b63, 40, PackBcd(script.programme));
    if (!receipt.empty()) PutSubField(&b63, 8, Bytes(receipt));
    PutBcdLength(&fields[63], b63.size());
    fields[63].insert(fields[63].end(), b63.begin(), b63.end());
  }
  for (const auto& [bit, bytes] : fields) {
    // Each entry includes its 2-byte prefix, so the limit matches the 999 maximum of the
    // two-byte-BCD bits 48 and 61-63.
    if (bytes.size() > 2 + 999) return Fail(why, BitName(bit) + " longo demais");
  }
  if (script.oversizeSubFields) {
    for (int bit : {48, 61, 62, 63}) {
      auto f = fields.find(bit);
      // Field length (2), then the first sub-field's tag (2) and length (2).
      if (f == fields.end() || f->second.size() < 6) continue;
      // Bytes 4-5 hold the first sub-field's length. In bit 61's 29 bytes, 23 data bytes follow
      // that sub-field's head, and the new claim is 29 - 6 + 1 = 24. The field's own prefix at
      // bytes 0-1 is left alone.
      const size_t claimed = f->second.size() - 6 + 1;  // one byte past the field's end
      const std::vector<uint8_t> claim = PackBcd(std::to_string(10000 + claimed).substr(1));
      std::copy(claim.begin(), claim.end(), f->second.begin() + 4);
    }
  }

  // The host's TPDU swaps the request's addresses; the module skips it with the 0x9F.
  const uint8_t* t = req.bytes.data();
  // t[0] is kept and bytes 1-2 are swapped with 3-4.
  std::vector<uint8_t> m = {t[0], t[3], t[4], t[1], t[2], 0x9F};
  const std::vector<uint8_t> typeBytes = PackBcd(type);
  m.insert(m.end(), typeBytes.begin(), typeBytes.end());
  // Every bit placed in fields is at most 63, so only a primary bitmap is written and bit 1 stays
  // clear.
  uint8_t bitmap[8] = {};
  for (const auto& entry : fields) {
    const int bit = entry.first;
    bitmap[(bit - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((bit - 1) % 8));
  }
  m.insert(m.end(), bitmap, bitmap + 8);
  // std::map iterates in ascending bit order, the order the bitmap declares.
  for (const auto& entry : fields) m.insert(m.end(), entry.second.begin(), entry.second.end());
  *out = std::move(m);
  return true;
}

std::vector<std::vector<uint8_t>> CutReply(const std::vector<uint8_t>& reply, int64_t cut) {
  std::vector<std::vector<uint8_t>> pieces;
  // kCutEvery yields reply.size() pieces of lengths 0 to size - 1, and nothing for an empty reply.
  if (cut == kCutEvery) {
    for (size_t n = 0; n < reply.size(); ++n) {
      pieces.emplace_back(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
    }
  } else if (cut >= 0 && static_cast<uint64_t>(cut) < reply.size()) {
    pieces.emplace_back(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(cut));
  } else {
    // kWhole, any other negative value, and a cut at or past the size all send the whole reply.
    pieces.push_back(reply);
  }
  return pieces;
}

std::string ReceiptMessage(const std::string& text) {
  std::string out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    // "A|B" becomes F5 'A' F0 F5 'B'; a trailing '|' adds F0 F5 and an empty line.
    if (start > 0) out.push_back('\xF0');
    out.push_back('\xF5');
    out += text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::vector<uint8_t> PackBcd(const std::string& digits) {
  // Accepts decimal and either case of hex; any other character packs as a 0 nibble.
  auto value = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
  };
  // An odd count leaves the last low nibble 0: "123" gives 0x12 0x30.
  std::vector<uint8_t> out((digits.size() + 1) / 2, 0);
  for (size_t i = 0; i < digits.size(); ++i) {
    out[i / 2] |= static_cast<uint8_t>(value(digits[i]) << (i % 2 ? 0 : 4));
  }
  return out;
}

std::string HexOf(const uint8_t* data, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    s.push_back(kHex[data[i] >> 4]);
    s.push_back(kHex[data[i] & 0x0F]);
  }
  return s;
}

std::string PrintableOf(const uint8_t* data, size_t length) {
  std::string s;
  s.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // Only 0x20-0x7E are kept; bytes 0x80 and above also become '.'.
    s.push_back(data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.');
  }
  return s;
}

}  // namespace drv
