// The scripted host's points: a balance per consumer, so that the receipts of a session add
// up. Consumers are told apart by the CPF in the request's bit 61; the first request that
// names one opens its balance at 0.
//
// Bit 61 of a request, one sub-field, data packed BCD but for the first character:
//   tag 20 registration  'C', employee (2), CPF (6), telephone (11 characters)
//   tag 21 accumulation  'A', employee (2), place (3), CPF (6), telephone (11)
//   tag 22 reversal      'E', employee (2), programme code (6), CPF (6)
//   tag 23 redemption    'R', employee (2), CPF (6), item count (1), per item: quantity (1),
//                        item code (2)
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "switch/driver/hostmsg.h"

namespace drv {

constexpr uint64_t kMaxBalance = 9999999999ull;  // the 10 digits of tag 27

// What a request asks of a consumer's balance.
struct PointsRequest {
  enum class Kind { Registration, Accumulation, Reversal, Redemption };
  Kind kind = Kind::Registration;
  std::string cpf;     // 12 digits
  uint64_t value = 0;  // bit 4, in cents (0 when absent)
  uint64_t units = 0;  // redemption: the quantities of its items added up
};

// Reads bit 61 (and bit 4) of a 0200 or 0400. False with a reason when bit 61 is absent,
// malformed, of another tag or shorter than its layout.
bool ReadPointsRequest(const HostMessage& request, PointsRequest* out, std::string* why);

class Ledger {
 public:
  // pointsPerUnit: what one unit of any item costs in a redemption.
  explicit Ledger(uint64_t pointsPerUnit) : pointsPerUnit_(pointsPerUnit) {}

  struct Outcome {
    bool approved = true;  // false: a redemption beyond the balance
    uint64_t points = 0;   // earned, taken back or spent
    uint64_t balance = 0;  // after it
  };

  // Settles a 0200 or 0400: a registration earns nothing, an accumulation one point per
  // whole real of its value, a reversal takes back the points of its value (never below 0),
  // a redemption spends pointsPerUnit per unit, or is declined when the balance is short.
  // What an approval changed is kept under the request's terminal, establishment, date and
  // NSU for its undo.
  Outcome Apply(const PointsRequest& request, const HostMessage& message);

  // A 0420 (undo advice): the change kept under its terminal, establishment, date and NSU is
  // put back, once. False when nothing is kept under them.
  bool Undo(const HostMessage& advice);

  uint64_t Balance(const std::string& cpf) const;

 private:
  struct Change {
    std::string cpf;
    int64_t delta = 0;
  };
  uint64_t pointsPerUnit_;
  std::map<std::string, uint64_t> balances_;  // by CPF
  std::map<std::string, Change> changes_;     // by bits 41, 42, 13 and 11 of the approval
};

}  // namespace drv
