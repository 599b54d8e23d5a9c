// The driver stand-in: its host-message codec, and the built program answering frames on
// the driver channel as the module would see them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basico/channel.h"
#include "basico/crypto.h"
#include "switch/driver/hostmsg.h"
#include "switch/driver/ledger.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using drv::HostMessage;

constexpr uint16_t kKey = 208;

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::string Str(const uint8_t* p, size_t n) { return std::string(p, p + n); }

// Builds a host message field by field; bits must come in ascending order.
class MessageBuilder {
 public:
  explicit MessageBuilder(const std::string& type) {
    m_ = {0x60, 0x00, 0x41, 0x00, 0x00, 0x9F};
    m_ = Cat(m_, drv::PackBcd(type));
    m_.resize(16, 0);
  }
  MessageBuilder& Bit(int bit, const Bytes& wire) {
    m_[8 + (bit - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((bit - 1) % 8));
    m_ = Cat(m_, wire);
    return *this;
  }
  Bytes Done() const { return m_; }

 private:
  Bytes m_;
};

// {tag, length, data} with 2-byte BCD tag and length.
Bytes Sub(const std::string& tag4, const Bytes& data) {
  char len[8];
  std::snprintf(len, sizeof len, "%04zu", data.size());
  return Cat(Cat(drv::PackBcd(tag4), drv::PackBcd(len)), data);
}
// A field of kind 10: 2-byte BCD length, then the data.
Bytes Var(const Bytes& data) {
  char len[8];
  std::snprintf(len, sizeof len, "%04zu", data.size());
  return Cat(drv::PackBcd(len), data);
}

// A request as the module builds it (bit 61 tag chosen by the caller; the 0420 with its
// one-byte tags in bit 48).
Bytes Request(const std::string& type, const std::string& nsu, const std::string& tag61 = "0020") {
  return MessageBuilder(type)
      .Bit(3, drv::PackBcd("600000"))
      .Bit(7, drv::PackBcd("0102030405"))
      .Bit(11, drv::PackBcd(nsu))
      .Bit(12, drv::PackBcd("101112"))
      .Bit(13, drv::PackBcd("0102"))
      .Bit(41, B("TERM0001"))
      .Bit(42, drv::PackBcd("0000001234567890"))
      .Bit(48, type == "0420" ? Var(Bytes{0x03, 0x00, 0x07, 0x20, 0x24, 0x01, 0x02, 0x10, 0x11,
                                          0x12, 0x05, 0x00, 0x02, 0x00, 0x12})  // one-byte tags
                              : Var(Cat(Sub("0003", drv::PackBcd("20240102101112")),
                                        Sub("0005", drv::PackBcd("0012")))))
      .Bit(49, drv::PackBcd("0986"))
      .Bit(61,
           Var(Sub(tag61, Cat(Cat(B("C"), drv::PackBcd("0012012345678901")), B("11987654321")))))
      .Done();
}

Bytes FrameId(const std::string& nsu) { return B("00" + nsu); }

Bytes Frame(uint8_t type, const Bytes& id, const Bytes& payload, bool scramble = false) {
  return drv::MakeFrame(type, id.data(), payload, scramble);
}

std::vector<drv::SubField> Subs(const HostMessage& m, int bit) {
  std::vector<drv::SubField> s;
  EXPECT_TRUE(drv::ParseSubFields(m.Data(bit), m.fields[bit].length, 2, &s)) << bit;
  return s;
}

// ---- Codec ------------------------------------------------------------------------------------

TEST(DriverCodec, ParsesEveryFieldOfARequest) {
  const Bytes req = Request("0200", "000123");
  HostMessage m;
  std::string why;
  ASSERT_TRUE(drv::ParseHostMessage(req.data(), req.size(), &m, &why)) << why;
  EXPECT_EQ(m.type, "0200");
  EXPECT_EQ(m.bits, (std::vector<int>{3, 7, 11, 12, 13, 41, 42, 48, 49, 61}));
  EXPECT_EQ(drv::HexOf(m.Data(11), m.fields[11].length), "000123");
  EXPECT_EQ(Str(m.Data(41), m.fields[41].length), "TERM0001");
  EXPECT_EQ(drv::HexOf(m.Data(42), m.fields[42].length), "0000001234567890");
  const auto s48 = Subs(m, 48);
  ASSERT_EQ(s48.size(), 2u);
  EXPECT_EQ(s48[0].tag, 3u);
  EXPECT_EQ(s48[0].length, 7u);
  EXPECT_EQ(s48[1].tag, 5u);
  const auto s61 = Subs(m, 61);
  ASSERT_EQ(s61.size(), 1u);
  EXPECT_EQ(s61[0].tag, 20u);
  EXPECT_EQ(s61[0].length, 20u);
}

TEST(DriverCodec, HostileMessagesAreRefusedWithinTheirBytes) {
  const Bytes good = Request("0200", "000123");
  // Every cut of a good message: each piece is copied to its own block so that a read past
  // its end is caught.
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    HostMessage m;
    std::string why;
    EXPECT_FALSE(drv::ParseHostMessage(cut.data(), cut.size(), &m, &why)) << n;
  }
  struct Case {
    const char* name;
    Bytes message;
  };
  const Case cases[] = {
      {"variable length above the maximum",
       MessageBuilder("0200").Bit(48, Cat(drv::PackBcd("1000"), Bytes(1000, 0x20))).Done()},
      {"length not decimal", MessageBuilder("0200").Bit(61, Bytes{0x00, 0x1A, 0, 0}).Done()},
      {"LLVAR length not decimal", MessageBuilder("0200").Bit(32, B("1x12345678901")).Done()},
      {"LLLVAR length past the end", MessageBuilder("0200").Bit(36, B("099abc")).Done()},
      {"secondary bitmap cut",
       Bytes{0x60, 0, 0x41, 0, 0, 0x9F, 0x02, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"bytes after the last field", Cat(Request("0200", "000123"), Bytes{0x00})},
      {"every bit set, nothing after",
       Cat(Bytes{0x60, 0, 0x41, 0, 0, 0x9F, 0x02, 0x00}, Bytes(16, 0xFF))},
  };
  for (const Case& c : cases) {
    HostMessage m;
    std::string why;
    EXPECT_FALSE(drv::ParseHostMessage(c.message.data(), c.message.size(), &m, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(DriverCodec, HostileSubFieldsAreRefused) {
  struct Case {
    const char* name;
    Bytes field;
    size_t tagBytes;
    bool ok;
  };
  const Case cases[] = {
      {"two whole sub-fields", Cat(Sub("0026", Bytes(5, 0x11)), Sub("0027", Bytes(5, 0x22))), 2,
       true},
      {"empty field", {}, 2, true},
      {"one-byte tags", Bytes{0x03, 0x00, 0x02, 0xAA, 0xBB}, 1, true},
      {"head cut", Bytes{0x00, 0x26, 0x00}, 2, false},
      {"data past the field", Bytes{0x00, 0x26, 0x00, 0x05, 1, 2, 3, 4}, 2, false},
      {"tag not decimal", Bytes{0x00, 0x2F, 0x00, 0x00}, 2, false},
      {"length not decimal", Bytes{0x00, 0x26, 0x00, 0xA0}, 2, false},
      {"bad tag width", Bytes{0x00, 0x26, 0x00, 0x00}, 3, false},
  };
  for (const Case& c : cases) {
    std::vector<drv::SubField> subs;
    EXPECT_EQ(drv::ParseSubFields(c.field.data(), c.field.size(), c.tagBytes, &subs), c.ok)
        << c.name;
  }
}

TEST(DriverCodec, FramesScrambleAndUnscrambleTheirPayload) {
  const Bytes payload = Request("0200", "000777");
  const Bytes id = FrameId("000777");
  const Bytes plain = Frame(0, id, payload);
  const Bytes mixed = Frame(0, id, payload, true);
  ASSERT_EQ(mixed.size(), plain.size());
  EXPECT_EQ(plain[0], 0x00);
  EXPECT_EQ(mixed[0], 0x80);
  EXPECT_EQ(Bytes(mixed.begin() + 1, mixed.begin() + 9), id);
  EXPECT_NE(Bytes(mixed.begin() + 9, mixed.end()), payload);

  drv::Frame f;
  ASSERT_TRUE(drv::OpenFrame(mixed.data(), mixed.size(), &f));
  EXPECT_TRUE(f.scrambled);
  EXPECT_EQ(f.payload, payload);
  for (size_t n : {size_t{0}, size_t{8}}) {
    const Bytes shorter(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(drv::OpenFrame(shorter.data(), shorter.size(), &f)) << n;
  }
}

drv::ReplyScript Script(const std::string& code) {
  drv::ReplyScript s;
  s.code = code;
  s.timeText = "235959";
  s.stampText = "20240102235959";
  s.receiptText = "OBRIGADO|VOLTE";
  return s;
}

TEST(DriverCodec, RepliesCopyTheRequestAndCarryThePoints) {
  struct Case {
    std::string request, tag61, code, reply;
    bool points;
    uint32_t earned, redeemed;
  };
  const Case cases[] = {
      {"0200", "0020", "00", "0210", true, 150, 0},
      {"0200", "0023", "00", "0210", true, 0, 150},  // a redemption
      {"0200", "0021", "05", "0210", false, 0, 0},
      {"0400", "0022", "00", "0410", true, 150, 0},
      {"0420", "0022", "00", "0430", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request + " " + c.tag61 + " " + c.code);
    const Bytes req = Request(c.request, "004321", c.tag61);
    HostMessage request;
    std::string why;
    ASSERT_TRUE(drv::ParseHostMessage(req.data(), req.size(), &request, &why)) << why;
    Bytes reply;
    drv::ReplyScript script = Script(c.code);
    script.display = "APROVADA";
    ASSERT_TRUE(drv::BuildReply(request, script, &reply, &why)) << why;
    HostMessage m;
    ASSERT_TRUE(drv::ParseHostMessage(reply.data(), reply.size(), &m, &why)) << why;
    EXPECT_EQ(m.type, c.reply);
    EXPECT_EQ(m.fields[48].present, c.code == "00");  // no approval text on a decline
    EXPECT_EQ(reply[5], 0x9F);
    EXPECT_EQ(drv::HexOf(m.Data(3), 3), "600000");
    EXPECT_EQ(drv::HexOf(m.Data(11), 3), "004321");
    EXPECT_EQ(drv::HexOf(m.Data(12), 3), "235959");
    EXPECT_EQ(Str(m.Data(39), 2), c.code);
    EXPECT_EQ(Str(m.Data(41), 8), "TERM0001");
    ASSERT_EQ(m.fields[61].present, c.points);
    EXPECT_EQ(m.fields[63].present, c.points);
    if (!c.points) continue;
    const auto s61 = Subs(m, 61);
    ASSERT_EQ(s61.size(), 3u);
    char want[3][16];
    std::snprintf(want[0], 16, "%010u", c.earned);
    std::snprintf(want[1], 16, "%010u", 2350u);
    std::snprintf(want[2], 16, "%010u", c.redeemed);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s61[i].tag, 26u + i);
      EXPECT_EQ(drv::HexOf(m.Data(61) + s61[i].offset, s61[i].length), want[i]);
    }
    const std::string receipt = "\xF5OBRIGADO\xF0\xF5VOLTE";
    const auto s62 = Subs(m, 62);
    ASSERT_EQ(s62.size(), 1u);
    EXPECT_EQ(s62[0].tag, 8u);
    EXPECT_EQ(Str(m.Data(62) + s62[0].offset, s62[0].length), receipt);
    const auto s63 = Subs(m, 63);
    ASSERT_EQ(s63.size(), 2u);
    EXPECT_EQ(s63[0].tag, 40u);
    EXPECT_EQ(drv::HexOf(m.Data(63) + s63[0].offset, s63[0].length), "000000123456");
    EXPECT_EQ(s63[1].tag, 8u);
    EXPECT_EQ(Str(m.Data(63) + s63[1].offset, s63[1].length), receipt);
  }
}

// The damage the scripted host can do to its replies: another NSU, sub-fields claiming more
// than their field holds, and cuts.
TEST(DriverCodec, DamagedRepliesForHostileHostTests) {
  const Bytes req = Request("0200", "004321");
  HostMessage request;
  std::string why;
  ASSERT_TRUE(drv::ParseHostMessage(req.data(), req.size(), &request, &why)) << why;
  drv::ReplyScript script = Script("00");
  script.display = "PONTOS";
  script.nsu = "999999";
  script.oversizeSubFields = true;
  Bytes reply;
  ASSERT_TRUE(drv::BuildReply(request, script, &reply, &why)) << why;
  HostMessage m;
  ASSERT_TRUE(drv::ParseHostMessage(reply.data(), reply.size(), &m, &why)) << why;  // fields still fit
  EXPECT_EQ(drv::HexOf(m.Data(11), 3), "999999");
  for (int bit : {48, 61, 62, 63}) {
    SCOPED_TRACE(bit);
    ASSERT_TRUE(m.fields[bit].present);
    const uint8_t* d = m.Data(bit);
    const size_t n = m.fields[bit].length;
    unsigned claimed = 0;
    for (int i = 2; i < 4; ++i) claimed = claimed * 100 + (d[i] >> 4) * 10 + (d[i] & 0x0F);
    EXPECT_EQ(claimed, n - 4 + 1);  // one byte past the field's end
    std::vector<drv::SubField> subs;
    EXPECT_FALSE(drv::ParseSubFields(d, n, 2, &subs));
  }
  script.nsu = "99999";
  EXPECT_FALSE(drv::BuildReply(request, script, &reply, &why));

  const Bytes whole = {1, 2, 3, 4};
  using Pieces = std::vector<Bytes>;
  EXPECT_EQ(drv::CutReply(whole, drv::kWhole), Pieces{whole});
  EXPECT_EQ(drv::CutReply(whole, 2), (Pieces{{1, 2}}));
  EXPECT_EQ(drv::CutReply(whole, 0), Pieces{Bytes{}});
  EXPECT_EQ(drv::CutReply(whole, 4), Pieces{whole});  // a cut past the end sends it whole
  EXPECT_EQ(drv::CutReply(whole, drv::kCutEvery), (Pieces{{}, {1}, {1, 2}, {1, 2, 3}}));
}

TEST(DriverCodec, NoReplyWithoutTheBitsItCopies) {
  const Bytes noNsu =
      MessageBuilder("0200").Bit(3, drv::PackBcd("600000")).Bit(41, B("TERM0001")).Done();
  const Bytes other = MessageBuilder("0800")
                          .Bit(3, drv::PackBcd("600000"))
                          .Bit(11, drv::PackBcd("000001"))
                          .Bit(41, B("TERM0001"))
                          .Done();
  for (const Bytes& req : {noNsu, other}) {
    HostMessage m;
    std::string why;
    ASSERT_TRUE(drv::ParseHostMessage(req.data(), req.size(), &m, &why)) << why;
    Bytes reply;
    EXPECT_FALSE(drv::BuildReply(m, Script("00"), &reply, &why));
    EXPECT_FALSE(why.empty());
  }
}

// ---- Balances -----------------------------------------------------------------------------------

constexpr char kCpfA[] = "012345678901";
constexpr char kCpfB[] = "098765432100";

// Bit 61 data of each layout, as the module packs it.
Bytes Cadastro(const std::string& cpf) {
  return Cat(Cat(B("C"), drv::PackBcd("0042" + cpf)), B("11987654321"));
}
Bytes Acumulo(const std::string& cpf) {
  return Cat(Cat(B("A"), drv::PackBcd("0042000002" + cpf)), B("11987654321"));
}
Bytes Estorno(const std::string& cpf) { return Cat(B("E"), drv::PackBcd("0042000000123456" + cpf)); }
// Two items: 3 of item 1234 and 10 of item 5.
Bytes Resgate(const std::string& cpf) { return Cat(B("R"), drv::PackBcd("0042" + cpf + "02031234100005")); }

// The terminal and establishment a store's requests carry (bits 41 and 42).
struct Store {
  const char* terminal;       // 8 characters
  const char* establishment;  // 16 digits
};

// A request carrying what the balances read: bit 4 when a value is given, NSU, date, the
// store's bits 41 and 42 when one is given, bit 61.
Bytes PointsMessage(const std::string& type, const std::string& nsu, const std::string& tag,
                    const Bytes& data61, const std::string& value = "", const Store* store = nullptr) {
  MessageBuilder m(type);
  m.Bit(3, drv::PackBcd("600000"));
  if (!value.empty()) m.Bit(4, drv::PackBcd(value));
  m.Bit(11, drv::PackBcd(nsu)).Bit(13, drv::PackBcd("1212"));
  if (store) m.Bit(41, B(store->terminal)).Bit(42, drv::PackBcd(store->establishment));
  return m.Bit(61, Var(Sub(tag, data61))).Done();
}

Bytes Head(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

HostMessage Parsed(const Bytes& bytes) {
  HostMessage m;
  std::string why;
  EXPECT_TRUE(drv::ParseHostMessage(bytes.data(), bytes.size(), &m, &why)) << why;
  return m;
}

TEST(DriverLedger, ReadsEachLayoutAndRefusesWhatDoesNotFit) {
  using Kind = drv::PointsRequest::Kind;
  struct Case {
    const char* name;
    Bytes message;
    bool ok;
    Kind kind;
    uint64_t value, units;
  };
  const Case cases[] = {
      {"registration", PointsMessage("0200", "000001", "0020", Cadastro(kCpfA)), true, Kind::Registration, 0, 0},
      {"accumulation", PointsMessage("0200", "000002", "0021", Acumulo(kCpfA), "000000001599"), true,
       Kind::Accumulation, 1599, 0},
      {"reversal", PointsMessage("0400", "000003", "0022", Estorno(kCpfA), "000000001500"), true, Kind::Reversal,
       1500, 0},
      {"redemption", PointsMessage("0200", "000004", "0023", Resgate(kCpfA)), true, Kind::Redemption, 0, 13},
      {"unknown tag", PointsMessage("0200", "000005", "0024", Resgate(kCpfA)), false, {}, 0, 0},
      {"layout cut short", PointsMessage("0200", "000006", "0021", Head(Acumulo(kCpfA), 11)),
       false, {}, 0, 0},
      {"CPF not decimal", PointsMessage("0200", "000007", "0020", Cadastro("01234567890A")), false, {}, 0, 0},
      {"items past the sub-field", PointsMessage("0200", "000008", "0023", Cat(B("R"), drv::PackBcd("0042" +
                                      std::string(kCpfA) + "03031234100005"))), false, {}, 0, 0},
      {"no bit 61", MessageBuilder("0200").Bit(11, drv::PackBcd("000009")).Done(), false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostMessage m = Parsed(c.message);
    drv::PointsRequest p;
    std::string why;
    ASSERT_EQ(drv::ReadPointsRequest(m, &p, &why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.cpf, kCpfA);
    EXPECT_EQ(p.value, c.value);
    EXPECT_EQ(p.units, c.units);
  }
}

// A session of two consumers: each step's points and balance, a redemption beyond the
// balance declined and changing nothing, undo advices putting back an approval once.
TEST(DriverLedger, BalancesAddUpPerConsumerAndUndoPutsBack) {
  struct Step {
    Bytes message;
    bool approved;
    uint64_t points, balance;
  };
  const Step steps[] = {
      {PointsMessage("0200", "000001", "0020", Cadastro(kCpfA)), true, 0, 0},
      {PointsMessage("0200", "000002", "0021", Acumulo(kCpfA), "000000025099"), true, 250, 250},
      {PointsMessage("0400", "000003", "0022", Estorno(kCpfA), "000000005000"), true, 50, 200},
      {PointsMessage("0200", "000004", "0023", Resgate(kCpfA)), true, 130, 70},
      {PointsMessage("0200", "000005", "0023", Resgate(kCpfA)), false, 130, 70},
      {PointsMessage("0200", "000006", "0021", Acumulo(kCpfB), "000000001599"), true, 15, 15},
      {PointsMessage("0400", "000007", "0022", Estorno(kCpfB), "000000010000"), true, 15, 0},  // never below 0
  };
  drv::Ledger ledger(10);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const HostMessage m = Parsed(steps[i].message);
    drv::PointsRequest p;
    ASSERT_TRUE(drv::ReadPointsRequest(m, &p, nullptr));
    const drv::Ledger::Outcome o = ledger.Apply(p, m);
    EXPECT_EQ(o.approved, steps[i].approved);
    EXPECT_EQ(o.points, steps[i].points);
    EXPECT_EQ(o.balance, steps[i].balance);
  }
  EXPECT_EQ(ledger.Balance(kCpfA), 70u);

  // The 0420 of the approved redemption (NSU 000004) gives its 130 points back, once.
  const HostMessage undo = Parsed(PointsMessage("0420", "000004", "0023", Head(Resgate(kCpfA), 9)));
  EXPECT_TRUE(ledger.Undo(undo));
  EXPECT_EQ(ledger.Balance(kCpfA), 200u);
  EXPECT_FALSE(ledger.Undo(undo));
  EXPECT_EQ(ledger.Balance(kCpfA), 200u);
  // The declined one (000005) changed nothing and has nothing to undo.
  EXPECT_FALSE(ledger.Undo(Parsed(PointsMessage("0420", "000005", "0023", Resgate(kCpfA)))));
  EXPECT_EQ(ledger.Balance(kCpfA), 200u);
  EXPECT_EQ(ledger.Balance(kCpfB), 0u);
}

// With one log per store every store numbers its own transactions, so two stores' requests
// share a date and NSU: an undo puts back the change of its own store's transaction only.
TEST(DriverLedger, UndoFindsItsOwnStoresTransactionAmongEqualNsus) {
  const Store lojaA{"TERM0001", "0000001234567890"};
  const Store lojaB{"TERM0002", "0000009876543210"};
  const Store mesmoEstabOutroTerminal{"TERM0003", "0000001234567890"};
  const Store mesmoTerminalOutroEstab{"TERM0001", "0000005555555555"};
  drv::Ledger ledger(10);
  const auto apply = [&](const Bytes& bytes) {
    const HostMessage m = Parsed(bytes);
    drv::PointsRequest p;
    ASSERT_TRUE(drv::ReadPointsRequest(m, &p, nullptr));
    ASSERT_TRUE(ledger.Apply(p, m).approved);
  };
  const auto undo = [&](const Store& store) {
    return ledger.Undo(Parsed(PointsMessage("0420", "130001", "0021", Acumulo(kCpfA), "000000025000", &store)));
  };
  apply(PointsMessage("0200", "130001", "0021", Acumulo(kCpfA), "000000025000", &lojaA));
  apply(PointsMessage("0200", "130001", "0021", Acumulo(kCpfB), "000000001500", &lojaB));
  ASSERT_EQ(ledger.Balance(kCpfA), 250u);
  ASSERT_EQ(ledger.Balance(kCpfB), 15u);

  // Another terminal of the same establishment, or the same terminal name at another one,
  // is another store: nothing of theirs to undo.
  EXPECT_FALSE(undo(mesmoEstabOutroTerminal));
  EXPECT_FALSE(undo(mesmoTerminalOutroEstab));
  EXPECT_EQ(ledger.Balance(kCpfA), 250u);
  EXPECT_EQ(ledger.Balance(kCpfB), 15u);

  EXPECT_TRUE(undo(lojaA));
  EXPECT_EQ(ledger.Balance(kCpfA), 0u);
  EXPECT_EQ(ledger.Balance(kCpfB), 15u);
  EXPECT_TRUE(undo(lojaB));
  EXPECT_EQ(ledger.Balance(kCpfB), 0u);
  EXPECT_FALSE(undo(lojaA));
  EXPECT_FALSE(undo(lojaB));
}

// ---- The program --------------------------------------------------------------------------------

class DriverProcess : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    driver_.reset();
    KS_DriverCloseAll();
    DriveTest::TearDown();
  }

  // Starts the driver with args and opens the module's side of the channel.
  void Start(std::vector<std::string> args, uint32_t flags = KS_DRIVER_MODULE_SIDE) {
    args.insert(args.begin(), zorev::testing::BuiltProgram("switch/driver/driver"));
    driver_ = std::make_unique<zorev::testing::ChildProcess>(args);
    ASSERT_TRUE(driver_->started());
    ASSERT_TRUE(driver_->WaitForOutput("driver: ready", 10000)) << driver_->output();
    ASSERT_GE(KS_DriverOpen(kKey, flags), 0);
  }

  void Send(const Bytes& frame) {
    ASSERT_EQ(KS_DriverSend(kKey, frame.data(), static_cast<uint32_t>(frame.size())),
              static_cast<int32_t>(frame.size()));
  }

  // The next frame from the driver, or empty when none came within ms.
  Bytes Receive(uint32_t ms) {
    if (KS_DriverWaitReceive(kKey, ms) != 1) return {};
    Bytes buf(KS_DRIVER_DATA_SIZE);
    const int32_t n = KS_DriverReceive(kKey, buf.data(), static_cast<uint32_t>(buf.size()));
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }

  // Checks a plain or scrambled answer frame and returns its message.
  HostMessage Answer(const Bytes& frame, const Bytes& id, bool scrambled) {
    HostMessage m;
    EXPECT_GE(frame.size(), drv::kFrameHead);
    if (frame.size() < drv::kFrameHead) return m;
    EXPECT_EQ(frame[0], scrambled ? 0x80 : 0x00);
    EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 9), id);
    Bytes payload(frame.begin() + 9, frame.end());
    if (scrambled) KS_Unscramble(payload.data(), payload.size());
    std::string why;
    EXPECT_TRUE(drv::ParseHostMessage(payload.data(), payload.size(), &m, &why)) << why;
    return m;
  }

  // Sends 0200s of NSUs first to last, each answered (within seconds) before the next.
  void SendAndGetAnswers(int first, int last) {
    for (int i = first; i <= last; ++i) {
      char nsu[8];
      std::snprintf(nsu, sizeof nsu, "%06d", i);
      Send(Frame(0, FrameId(nsu), Request("0200", nsu)));
      const Bytes got = Receive(10000);
      ASSERT_FALSE(got.empty()) << "no answer to frame " << i;
      ASSERT_EQ(Answer(got, FrameId(nsu), false).type, "0210");
    }
  }

  std::unique_ptr<zorev::testing::ChildProcess> driver_;
};

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::string code;
};

class DriverModes : public DriverProcess, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DriverModes, AnswersA0200WithItsIdNsuAndCode) {
  Start(GetParam().args);
  Send(Frame(0, FrameId("000123"), Request("0200", "000123")));
  const Bytes got = Receive(10000);
  ASSERT_FALSE(got.empty()) << driver_->output();
  const HostMessage m = Answer(got, FrameId("000123"), false);
  EXPECT_EQ(m.type, "0210");
  ASSERT_TRUE(m.fields[11].present && m.fields[39].present && m.fields[41].present);
  EXPECT_EQ(drv::HexOf(m.Data(11), 3), "000123");
  EXPECT_EQ(Str(m.Data(39), 2), GetParam().code);
  EXPECT_EQ(Str(m.Data(41), 8), "TERM0001");
  EXPECT_EQ(m.fields[61].present, GetParam().code == "00");
  EXPECT_TRUE(driver_->WaitForOutput("-> answer 0210 code " + GetParam().code, zorev::testing::kPrazoMs));
}

INSTANTIATE_TEST_SUITE_P(
    Script, DriverModes,
    ::testing::Values(ModeCase{"Default", {}, "00"},
                      ModeCase{"ApproveDelayed", {"--mode", "approve", "--delay-ms", "50"}, "00"},
                      ModeCase{"Decline", {"--mode", "decline"}, "05"},
                      ModeCase{"DeclineCode", {"--mode", "decline", "--code", "51"}, "51"}),
    [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST_F(DriverProcess, SilentModePrintsTheFrameAndNeverAnswers) {
  Start({"--mode", "silent"});
  Send(Frame(0, FrameId("000124"), Request("0200", "000124")));
  ASSERT_TRUE(driver_->WaitForOutput("silent: no answer", 10000)) << driver_->output();
  EXPECT_NE(driver_->output().find("message 0200"), std::string::npos);
  EXPECT_NE(driver_->output().find("\"TERM0001\""), std::string::npos);
  EXPECT_TRUE(Receive(500).empty());
}

// A parent that never reads the driver's output (its pipe fills after some 70 frames' decode)
// still gets every answer, and the output is all there once it reads.
TEST_F(DriverProcess, AnswersEveryFrameWhileNobodyReadsItsOutput) {
  constexpr int kFrames = 250;  // the last one's NSU is 000250
  Start({});
  ASSERT_NO_FATAL_FAILURE(SendAndGetAnswers(1, kFrames));
  // The last answer's line: its id, then the word the frame's own line does not follow it with.
  const std::string last = "\"00000250\" (" + drv::HexOf(FrameId("000250").data(), 8) + "), plain";
  ASSERT_TRUE(driver_->WaitForOutput(last, 10000)) << driver_->output().size();
  size_t answers = 0;
  for (size_t at = 0; (at = driver_->output().find("-> answer 0210 code 00", at)) != std::string::npos; ++at) {
    ++answers;
  }
  EXPECT_EQ(answers, static_cast<size_t>(kFrames));
  EXPECT_EQ(driver_->output().find("dropped"), std::string::npos);
}

// Unread for longer than its queue holds (about a megabyte of decode), the driver drops what
// does not fit and says how much once it can; the answers never wait, and a reader that comes
// back sees the next frames whole.
TEST_F(DriverProcess, OutputNobodyReadsIsDroppedWithANoteNeverTheAnswers) {
  constexpr int kFrames = 2000;
  Start({});
  ASSERT_NO_FATAL_FAILURE(SendAndGetAnswers(1, kFrames));
  ASSERT_TRUE(driver_->WaitForOutput(" bytes of output dropped, nobody read them\n", 10000))
      << driver_->output().size();
  ASSERT_NO_FATAL_FAILURE(SendAndGetAnswers(kFrames + 1, kFrames + 1));
  EXPECT_TRUE(driver_->WaitForOutput("== frame 2001:", 10000));
  EXPECT_TRUE(driver_->WaitForOutput("\"00002001\" (" + drv::HexOf(FrameId("002001").data(), 8) + "), plain", 10000));
}

// A reader that goes away (driver | true) takes the driver's output with it, not the driver:
// the answers go on, and it still stops when asked.
TEST_F(DriverProcess, AnswersOnWhenItsOutputIsGone) {
  Start({});
  driver_->CloseOutput();
  ASSERT_NO_FATAL_FAILURE(SendAndGetAnswers(1, 20));
  ASSERT_EQ(::kill(driver_->pid(), SIGTERM), 0);
  EXPECT_EQ(driver_->Wait(zorev::testing::kPrazoMs), 128 + SIGTERM);
}

// Stopped while its output waits for a slow reader (its pipe full, the rest queued), the
// driver writes all of it before it ends, and ends by the signal.
TEST_F(DriverProcess, StopSignalsWriteWhatIsQueuedFirst) {
  constexpr int kFrames = 250;  // more decode than the pipe holds
  const std::string last = "\"00000250\" (" + drv::HexOf(FrameId("000250").data(), 8) + "), plain";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Start({});
    ASSERT_NO_FATAL_FAILURE(SendAndGetAnswers(1, kFrames));
    ASSERT_EQ(::kill(driver_->pid(), signal), 0);
    EXPECT_TRUE(driver_->WaitForOutput(last, zorev::testing::kPrazoMs)) << driver_->output().size();
    EXPECT_EQ(driver_->Wait(zorev::testing::kPrazoMs), 128 + signal);
    EXPECT_NE(driver_->output().find("driver: 250 frames, done"), std::string::npos);
    driver_.reset();
    KS_DriverCloseAll();
  }
}

TEST_F(DriverProcess, ScrambledAnswerUnscramblesToThePlainReply) {
  Start({"--scramble", "--receipt-text", "OBRIGADO|VOLTE", "--points", "150"});
  // The module's own frame is scrambled too: the driver reads it all the same.
  const Bytes request = Request("0200", "000125");
  Send(Frame(0, FrameId("000125"), request, true));
  const Bytes got = Receive(10000);
  ASSERT_FALSE(got.empty()) << driver_->output();
  EXPECT_NE(driver_->output().find("scrambled"), std::string::npos);
  const HostMessage m = Answer(got, FrameId("000125"), true);
  ASSERT_EQ(m.type, "0210");
  // The same message the plain host would build at that second.
  HostMessage req;
  std::string why;
  ASSERT_TRUE(drv::ParseHostMessage(request.data(), request.size(), &req, &why));
  drv::ReplyScript script = Script("00");
  script.timeText = drv::HexOf(m.Data(12), 3);
  Bytes expected;
  ASSERT_TRUE(drv::BuildReply(req, script, &expected, &why)) << why;
  EXPECT_EQ(m.bytes, expected);
}

TEST_F(DriverProcess, SpoolFilesCarryBothDirections) {
  Start({"--path", "spool"}, KS_DRIVER_MODULE_SIDE | KS_DRIVER_NO_MAILSLOT);
  Send(Frame(0, FrameId("000126"), Request("0400", "000126", "0022")));
  const Bytes got = Receive(10000);
  ASSERT_FALSE(got.empty()) << driver_->output();
  const HostMessage m = Answer(got, FrameId("000126"), false);
  EXPECT_EQ(m.type, "0410");
  EXPECT_EQ(drv::HexOf(m.Data(11), 3), "000126");
}

TEST_F(DriverProcess, MalformedFramesAreReportedAndSkipped) {
  Start({"--count", "4"});
  Bytes cut = Request("0200", "000127");
  cut.resize(cut.size() - 3);
  Send(Bytes{0x00, '0', '0', '0'});                              // shorter than a frame head
  Send(Frame(0, FrameId("000127"), cut));                        // last field cut
  Send(Frame(0, FrameId("000128"), Request("0800", "000128")));  // a type with no answer
  Send(Frame(0, FrameId("000129"), Request("0420", "000129", "0022")));
  const Bytes got = Receive(10000);
  ASSERT_FALSE(got.empty()) << driver_->output();
  const HostMessage m = Answer(got, FrameId("000129"), false);
  EXPECT_EQ(m.type, "0430");
  EXPECT_EQ(driver_->Wait(10000), 0) << driver_->output();
  EXPECT_TRUE(Receive(500).empty());
  const std::string& out = driver_->output();
  size_t bad = 0;
  for (size_t at = out.find("frame malformado"); at != std::string::npos;
       at = out.find("frame malformado", at + 1)) {
    ++bad;
  }
  EXPECT_EQ(bad, 2u) << out;
  EXPECT_NE(out.find("no answer to a 0800"), std::string::npos) << out;
  EXPECT_EQ(out.find("sub-campos malformados"), std::string::npos) << out;
}

TEST_F(DriverProcess, CorruptOptionsDamageEveryAnswer) {
  struct Case {
    std::vector<std::string> args;
    std::vector<size_t> sizes;  // of the payloads received; empty: the whole reply
  };
  const Bytes request = Request("0200", "000130");
  HostMessage req;
  std::string why;
  ASSERT_TRUE(drv::ParseHostMessage(request.data(), request.size(), &req, &why)) << why;
  const Case cases[] = {
      {{"--corrupt", "cut=10"}, {10}},
      {{"--corrupt", "cut=0"}, {0}},
      {{"--corrupt", "cut=every", "--mode", "decline"}, {}},
      {{"--nsu", "999999", "--corrupt", "oversize"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Start(c.args);
    Send(Frame(0, FrameId("000130"), request));
    std::vector<Bytes> got;
    for (Bytes f = Receive(10000); !f.empty(); f = Receive(300)) got.push_back(f);
    ASSERT_FALSE(got.empty()) << driver_->output();
    if (c.args[1] == "cut=every") {
      // Every length from 0 up, never the whole message: a decline's reply is short.
      ASSERT_GT(got.size(), 16u);
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].size(), drv::kFrameHead + i) << i;
      EXPECT_FALSE(drv::ParseHostMessage(got.back().data() + 9, got.back().size() - 9, &req, &why));
      EXPECT_TRUE(driver_->WaitForOutput("cut at every length: " + std::to_string(got.size()) + " frames", zorev::testing::kPrazoMs))
          << driver_->output();
    } else if (!c.sizes.empty()) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].size(), drv::kFrameHead + c.sizes[0]);
      EXPECT_TRUE(driver_->WaitForOutput("cut to " + std::to_string(c.sizes[0]) + " bytes", zorev::testing::kPrazoMs));
    } else {
      ASSERT_EQ(got.size(), 1u);
      const HostMessage m = Answer(got[0], FrameId("000130"), false);
      EXPECT_EQ(drv::HexOf(m.Data(11), 3), "999999");
      std::vector<drv::SubField> subs;
      EXPECT_FALSE(drv::ParseSubFields(m.Data(61), m.fields[61].length, 2, &subs));
      EXPECT_TRUE(driver_->WaitForOutput("oversized sub-fields", zorev::testing::kPrazoMs)) << driver_->output();
    }
    driver_.reset();
    KS_DriverCloseAll();
  }
}

TEST_F(DriverProcess, BadUsageIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--mode", "maybe"}, {"--code", "5"}, {"--count", "0"}, {"--programme", "12ab"},
      {"--path", "pipe"},  {"--delay-ms"},  {"--nothing"},  {"--nsu", "12345"},
      {"--nsu", "12345a"}, {"--corrupt", "cut="}, {"--corrupt", "cut=-1"}, {"--corrupt", "wide"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), zorev::testing::BuiltProgram("switch/driver/driver"));
    zorev::testing::ChildProcess p(argv);
    EXPECT_EQ(p.Wait(10000), 2) << args[0];
  }
  zorev::testing::ChildProcess help(
      {zorev::testing::BuiltProgram("switch/driver/driver"), "--help"});
  EXPECT_EQ(help.Wait(10000), 0);
  for (const char* option : {"--receipt-text", "--nsu", "--corrupt", "cut=every", "oversize"}) {
    EXPECT_NE(help.output().find(option), std::string::npos) << option;
  }
}

// An argument the driver refuses is echoed with its control bytes as '?', as the terminal's
// character set has them: in a one-byte locale every byte from 0x80 to 0x9F is one, even
// the end of a UTF-8 letter.
TEST_F(DriverProcess, RefusedArgumentsReachTheTerminalLegible) {
  const struct {
    const char* locale;
    std::vector<std::string> args;
    std::string erro;
  } cases[] = {
      {"C.UTF-8", {"--mode", "\x1b[2J\x1b[H"}, "driver: bad value for --mode: ?[2J?[H\n"},
      {"C.UTF-8", {"--display", std::string(21, '\a')}, "driver: bad value for --display: " + std::string(21, '?') + "\n"},
      {"C.UTF-8", {"--\x1b]0;x\a"}, "driver: unknown option --?]0;x? (see --help)\n"},
      {"C.UTF-8", {"--x\r\x7f\xc2\x9b"}, "driver: unknown option --x???? (see --help)\n"},
      {"C.UTF-8", {"--x\xc3\x9b" "2J"}, "driver: unknown option --x\xc3\x9b" "2J (see --help)\n"},
      {"C", {"--x\xc3\x9b" "2J"}, "driver: unknown option --x\xc3?2J (see --help)\n"},
      {"C", {"--x\r\x7f\xc2\x9b"}, "driver: unknown option --x??\xc2? (see --help)\n"},
      {"C", {"--mode", "A\xc7\xc3O \xc9"}, "driver: bad value for --mode: A\xc7\xc3O \xc9\n"},
  };
  for (const auto& c : cases) {
    const zorev::testing::ChildLocale locale(c.locale);
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), zorev::testing::BuiltProgram("switch/driver/driver"));
    zorev::testing::ChildProcess p(argv);
    EXPECT_EQ(p.Wait(10000), 2) << c.erro;
    EXPECT_EQ(p.output(), c.erro) << c.locale;
  }
}

}  // namespace
