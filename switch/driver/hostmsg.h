// The host side of the host messages: reading the module's requests and writing the replies
// a scripted host sends back. Every reader stays inside the bytes it is given.
//
// Frame (driver channel): type (1; bit 7 = payload scrambled), id (8), payload.
// Payload: TPDU (5), 0x9F, message type (2, packed BCD), primary bitmap (8), secondary
// bitmap (8, only with bit 1 set), then the fields of the set bits in ascending order.
// Sub-fields of bits 48, 61, 62, 63: {tag: 2 bytes BCD, length: 2 bytes BCD, data}; the
// 0420's bit 48 carries one-byte tags.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drv {

constexpr size_t kFrameHead = 9;  // type + id
constexpr uint8_t kScrambledBit = 0x80;
constexpr size_t kMessageHead = 16;  // TPDU, 0x9F, type, primary bitmap
constexpr int kMaxBit = 128;

struct Frame {
  uint8_t type = 0;
  uint8_t id[8] = {};
  bool scrambled = false;
  std::vector<uint8_t> payload;  // plain (unscrambled)
};

// Splits a received frame and unscrambles its payload. False when shorter than the head.
bool OpenFrame(const uint8_t* data, size_t length, Frame* out);
// A frame ready for the channel: the payload is scrambled (and bit 7 set) when asked.
std::vector<uint8_t> MakeFrame(uint8_t type, const uint8_t id[8],
                               const std::vector<uint8_t>& payload, bool scramble);

// One field of a parsed message: where its data lies in the message and how long it is.
struct Field {
  bool present = false;
  size_t offset = 0;  // of the data, after any length prefix
  size_t length = 0;
};

struct HostMessage {
  std::vector<uint8_t> bytes;  // the whole message; fields point into it
  std::string type;            // the 4 digits of the message type (hex nibbles)
  int bitmapBytes = 8;         // 8 or 16
  Field fields[kMaxBit + 1];   // indexed by bit; [0] unused
  std::vector<int> bits;       // set bits in ascending order

  const uint8_t* Data(int bit) const { return bytes.data() + fields[bit].offset; }
};

// Parses a whole message. False with a reason when a field does not fit the message, a
// length is not decimal or exceeds its field's maximum, or a bit has no definition.
bool ParseHostMessage(const uint8_t* data, size_t length, HostMessage* out, std::string* why);

// How a bit's field is measured, for printing: true for packed-BCD values.
bool IsPackedField(int bit);

struct SubField {
  unsigned tag = 0;
  size_t offset = 0;  // of the data, from the field's start
  size_t length = 0;
};

// Walks the sub-fields of a field (tagBytes 2, or 1 for the 0420's bit 48). False when a
// head or data runs past the field or a tag or length is not decimal.
bool ParseSubFields(const uint8_t* data, size_t length, size_t tagBytes,
                    std::vector<SubField>* out);

// What the scripted host answers.
struct ReplyScript {
  std::string code = "00";  // bit 39
  uint64_t points = 150;    // points of the transaction (accumulated, reversed, redeemed)
  uint64_t balance = 2350;  // balance after it
  std::string programme = "000000123456";  // 12 digits: the programme's transaction number
  std::string receiptText;                 // bit 62 and 63 tag 8 when not empty ('|' breaks lines)
  std::string display;  // bit 48 tag 7 of an approval when not empty (up to 20 characters)
  std::string timeText = "000000";         // bit 12, hhmmss
  std::string stampText = "20000101000000";  // YYYYMMDDhhmmss, in bit 48 tag 7
  std::string nsu;                         // bit 11 (6 digits) instead of the request's, when set
  // The first sub-field of each of bits 48, 61, 62 and 63 claims one byte more than its field
  // holds (the field's own length stays true).
  bool oversizeSubFields = false;
};

// The reply type of a request type ("0200" -> "0210", "0400" -> "0410", "0420" -> "0430"),
// or "" when the host answers nothing to it.
std::string ReplyType(const std::string& requestType);

// Builds the reply to a parsed request. False with a reason when the request lacks a bit the
// reply copies (3, 11, 41) or its type gets no reply.
bool BuildReply(const HostMessage& request, const ReplyScript& script, std::vector<uint8_t>* out,
                std::string* why);

// How much of each built reply goes out: kWhole, the first N bytes (N >= 0), or kCutEvery:
// the reply cut at every length from 0 to its size - 1, each piece a frame of its own.
constexpr int64_t kWhole = -1;
constexpr int64_t kCutEvery = -2;
// The payloads to send for a reply under a cut rule (a cut past the end sends it whole).
std::vector<std::vector<uint8_t>> CutReply(const std::vector<uint8_t>& reply, int64_t cut);

// The host message text of a receipt: each '|'-separated line centred (0xF5), lines broken
// by 0xF0.
std::string ReceiptMessage(const std::string& text);

// Packs decimal or hex digit characters two to a byte, high nibble first (an odd count gets a
// trailing 0 nibble).
std::vector<uint8_t> PackBcd(const std::string& digits);
// The hex digits of bytes, upper case.
std::string HexOf(const uint8_t* data, size_t length);
// Bytes as text, '.' for anything unprintable.
std::string PrintableOf(const uint8_t* data, size_t length);

}  // namespace drv
