/*
 * Turns a request's bit 61 (and bit 4) into a PointsRequest, then settles it against per-CPF
 * balances held by a Ledger. ReadPointsRequest must run first on the parsed message; Apply then
 * takes both the result and the same message, because the message supplies the key under which an
 * approved change is kept. A later 0420 passed to Undo looks up that key and puts the change back,
 * once.
 */
#include "switch/driver/ledger.h"

#include <algorithm>
#include <vector>

namespace drv {
namespace {

// Where the CPF lies in each layout, and the shortest data the layout allows.
struct Layout {
  // One row per bit-61 tag: cpfAt is the byte offset of the CPF in the sub-field's data, and
  // minLength is the fewest data bytes accepted for that tag.
  unsigned tag;
  PointsRequest::Kind kind;
  size_t cpfAt;
  size_t minLength;
};
// The CPF follows the 'C'/'A'/'E'/'R' byte and what comes before it in the layout, e.g.
// accumulation 1 + 2 + 3 = 6. minLength is cpfAt + 6, plus one item-count byte for a redemption (3
// + 6 + 1 = 10).
constexpr Layout kLayouts[] = {
    {20, PointsRequest::Kind::Registration, 3, 9},
    {21, PointsRequest::Kind::Accumulation, 6, 12},
    {22, PointsRequest::Kind::Reversal, 9, 15},
    {23, PointsRequest::Kind::Redemption, 3, 10},
};
// Six packed bytes hold the CPF's 12 digits.
constexpr size_t kCpfBytes = 6;

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Packed decimal digits as a number; false when a nibble is not a decimal digit.
bool DecimalOf(const uint8_t* data, size_t length, uint64_t* out) {
  // Reads the hex text of the bytes, so 0x12 0x34 becomes "1234" and then 1234; any A-F nibble
  // fails. Zero bytes give 0.
  const std::string digits = HexOf(data, length);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *out = digits.empty() ? 0 : std::stoull(digits);
  return true;
}

// A transaction is known at the host by its terminal and establishment (bits 41 and 42) with
// its date and NSU: each store's log numbers its own, so the date and NSU alone repeat.
std::string UndoKey(const HostMessage& m) {
  // Without a date or NSU no key is made, so Apply keeps nothing to undo. An absent bit 41 or 42
  // leaves an empty segment between the '|' separators.
  if (!m.fields[11].present || !m.fields[13].present) return {};
  std::string key;
  for (int bit : {41, 42, 13, 11}) {
    if (m.fields[bit].present) key += HexOf(m.Data(bit), m.fields[bit].length);
    key += '|';
  }
  return key;
}

}  // namespace

// Only the first sub-field of bit 61 is read. out is reset first, so a failure leaves the
// defaults.
bool ReadPointsRequest(const HostMessage& request, PointsRequest* out, std::string* why) {
  *out = PointsRequest{};
  if (!request.fields[61].present) return Fail(why, "sem bit 061");
  std::vector<SubField> subs;
  if (!ParseSubFields(request.Data(61), request.fields[61].length, 2, &subs) || subs.empty()) {
    return Fail(why, "bit 061 malformado");
  }
  const SubField& s = subs.front();
  const uint8_t* d = request.Data(61) + s.offset;
  const Layout* layout = nullptr;
  for (const Layout& l : kLayouts) {
    if (l.tag == s.tag) layout = &l;
  }
  if (!layout) return Fail(why, "bit 061 com tag " + std::to_string(s.tag));
  if (s.length < layout->minLength) return Fail(why, "bit 061 curto");
  out->kind = layout->kind;
  uint64_t ignored = 0;
  // The CPF must be decimal; it is kept as its 12-digit hex text, not as a number.
  if (!DecimalOf(d + layout->cpfAt, kCpfBytes, &ignored)) return Fail(why, "CPF nao decimal");
  out->cpf = HexOf(d + layout->cpfAt, kCpfBytes);
  if (request.fields[4].present &&
      !DecimalOf(request.Data(4), request.fields[4].length, &out->value)) {
    return Fail(why, "bit 004 nao decimal");
  }
  if (out->kind == PointsRequest::Kind::Redemption) {
    uint64_t items = 0;
    // The item count sits right after the CPF (offset 9), and each item takes 3 bytes from offset
    // 10. The length check covers every item before any is read.
    if (!DecimalOf(d + 9, 1, &items) || s.length < 10 + 3 * items) {
      return Fail(why, "itens do resgate malformados");
    }
    for (uint64_t i = 0; i < items; ++i) {
      uint64_t quantity = 0;
      if (!DecimalOf(d + 10 + 3 * i, 1, &quantity)) return Fail(why, "quantidade nao decimal");
      out->units += quantity;
    }
  }
  return true;
}

Ledger::Outcome Ledger::Apply(const PointsRequest& request, const HostMessage& message) {
  // operator[] opens an unknown CPF at 0, even when the request is then declined.
  uint64_t& balance = balances_[request.cpf];
  Outcome o;
  int64_t delta = 0;
  switch (request.kind) {
    case PointsRequest::Kind::Registration:
      break;
    case PointsRequest::Kind::Accumulation:
      // Whole reais only, capped at the headroom: 1299 cents earns 12 points, or fewer when that
      // would pass kMaxBalance.
      o.points = std::min(request.value / 100, kMaxBalance - balance);
      delta = static_cast<int64_t>(o.points);
      break;
    case PointsRequest::Kind::Reversal:
      o.points = std::min(request.value / 100, balance);
      delta = -static_cast<int64_t>(o.points);
      break;
    case PointsRequest::Kind::Redemption:
      o.points = request.units * pointsPerUnit_;
      // A short balance declines without changing it or keeping anything to undo.
      if (o.points > balance) {
        o.approved = false;
        o.balance = balance;
        return o;
      }
      delta = -static_cast<int64_t>(o.points);
      break;
  }
  balance = static_cast<uint64_t>(static_cast<int64_t>(balance) + delta);
  o.balance = balance;
  const std::string key = UndoKey(message);
  // An approved registration is kept too, with delta 0; a repeated key overwrites the earlier
  // change.
  if (!key.empty()) changes_[key] = Change{request.cpf, delta};
  return o;
}

bool Ledger::Undo(const HostMessage& advice) {
  const auto c = changes_.find(UndoKey(advice));
  if (c == changes_.end()) return false;
  uint64_t& balance = balances_[c->second.cpf];
  const int64_t after = static_cast<int64_t>(balance) - c->second.delta;
  // The earlier delta is subtracted, clamped into 0..kMaxBalance. Erasing the entry makes a second
  // advice for the same key return false.
  balance = static_cast<uint64_t>(std::clamp<int64_t>(after, 0, static_cast<int64_t>(kMaxBalance)));
  changes_.erase(c);
  return true;
}

// Unlike Apply, an unknown CPF reads as 0 without being added.
uint64_t Ledger::Balance(const std::string& cpf) const {
  const auto b = balances_.find(cpf);
  return b == balances_.end() ? 0 : b->second;
}

}  // namespace drv
