/*
 * Exercises the message queue layer over both transports. KS_QueueName turns a name and its flag
 * bits into a platform mailslot or pipe name. DosCreateQueue builds the reading end, DosOpenQueue
 * the writing end, DosWriteQueue sends and KS_MsgQueueRead receives. Mailslot messages longer than
 * one KS_QUEUE_PIECE are cut by the writer into pieces led by FF FF and joined again by the
 * reader, so several tests read raw datagrams straight off the platform reader to check that wire
 * form. Pipe messages travel as a stream of frames, each led by an eight-byte header, and each
 * fixture closes the writer before the reader on teardown.
 */
#include "basico/queues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basico/memtext.h"
#include "platform/ipc.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::DriveTest;

// Fills n bytes with a seeded pattern. The i / 251 term shifts each 256-byte stretch, so bytes 256
// apart differ and a piece placed at the wrong offset shows up as a mismatch.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return v;
}

// ---- Names ------------------------------------------------------------------------------

struct NameCase {
  // Queue name as the program writes it, with '/' or '\\' between parts.
  std::string name;
  // Flag bits passed to KS_QueueName. In the table 1 or 3 give a mailslot and 2 a pipe, 32 sets
  // partial on a pipe and 16 cancels it.
  uint32_t flags;
  KS_ErrorCode rc;
  std::string platformName;  // when rc is KS_OK
  // Expected partial field. The table sets it only for a pipe opened with 32 and without 16.
  uint32_t partial;
};

class QueueNameTest : public ::testing::TestWithParam<NameCase> {};

// The platform name and partial flag are compared only on success, since a refused name leaves
// nothing to check.
TEST_P(QueueNameTest, BuildsOrRefuses) {
  const NameCase& c = GetParam();
  KS_Queue q{};
  EXPECT_EQ(KS_QueueName(&q, c.name.c_str(), c.flags), c.rc);
  if (c.rc == KS_OK) {
    EXPECT_STREQ(q.name, c.platformName.c_str());
    EXPECT_EQ(q.partial, c.partial);
  }
}

// "\\.\mailslot\" is 13 characters: a name of 51 makes 64, of 52 makes 65.
const std::string k51(51, 'a');
const std::string k52(52, 'a');
// "\\.\pipe\kestrani:" is 18 characters: 46 make 64, 47 make 65.
const std::string k46(46, 'p');
const std::string k47(47, 'p');

// Mailslot names keep the path and turn both separators into backslashes, while pipe names take
// the kestrani: prefix and turn separators into colons. File-name reserved characters are refused,
// and the length rows sit on each side of the 64-character limit.
INSTANTIATE_TEST_SUITE_P(
    Table, QueueNameTest,
    ::testing::Values(
        NameCase{"Zorev/queues/pdvwr.5s", 3, KS_OK, "\\\\.\\mailslot\\Zorev\\queues\\pdvwr.5s", 0},
        NameCase{"Zorev\\queues/x", 5, KS_OK, "\\\\.\\mailslot\\Zorev\\queues\\x", 0},
        NameCase{"Zorev/queues/x", 2, KS_OK, "\\\\.\\pipe\\kestrani:Zorev:queues:x", 0},
        NameCase{"Zorev/queues/x", 2 | 32, KS_OK, "\\\\.\\pipe\\kestrani:Zorev:queues:x", 1},
        NameCase{"Zorev/queues/x", 2 | 32 | 16, KS_OK, "\\\\.\\pipe\\kestrani:Zorev:queues:x", 0},
        NameCase{"Zorev/queues/x", 1 | 32, KS_OK, "\\\\.\\mailslot\\Zorev\\queues\\x", 0},
        NameCase{"Zorev/queues/a?b", 3, KS_EINVAL, "", 0},
        NameCase{"Zorev/queues/a|b", 3, KS_EINVAL, "", 0},
        NameCase{"Zorev/queues/a|b", 2, KS_EINVAL, "", 0}, NameCase{"a<b", 3, KS_EINVAL, "", 0},
        NameCase{"a>b", 3, KS_EINVAL, "", 0}, NameCase{"a\"b", 3, KS_EINVAL, "", 0},
        NameCase{"c:x", 3, KS_EINVAL, "", 0}, NameCase{"a*b", 3, KS_EINVAL, "", 0},
        NameCase{k51, 3, KS_OK, "\\\\.\\mailslot\\" + k51, 0}, NameCase{k52, 3, KS_EINVAL, "", 0},
        NameCase{k46, 2, KS_OK, "\\\\.\\pipe\\kestrani:" + k46, 0},
        NameCase{k47, 2, KS_EINVAL, "", 0}));

// ---- Mailslots --------------------------------------------------------------------------

class MailslotQueueTest : public DriveTest {
 protected:
  // The reader is created first with flags 3, then the writer is opened with flags 5, because
  // opening an absent queue gives KS_ENOENT.
  void SetUp() override {
    ASSERT_EQ(DosCreateQueue(&reader_, "Zorev/queues/test", 3), KS_OK);
    ASSERT_EQ(DosOpenQueue(&writer_, "Zorev/queues/test", 5), KS_OK);
  }
  // A test may already have closed one end and nulled its pointer, so each close is guarded.
  void TearDown() override {
    if (writer_) DosCloseQueue(writer_);
    if (reader_) DosCloseQueue(reader_);
    DriveTest::TearDown();
  }
  // A second, plain writer: one datagram per write, no splitting.
  void SendRaw(const std::vector<uint8_t>& msg) {
    // Plants datagrams that DosWriteQueue would never produce, such as one longer than the
    // reader's buffer or a lone piece marked FF FF.
    plat::MailslotWriter* w = plat::MailslotOpen(reader_->name);
    ASSERT_NE(w, nullptr);
    uint32_t n = 0;
    ASSERT_TRUE(plat::MailslotWrite(w, msg.data(), static_cast<uint32_t>(msg.size()), &n));
    plat::MailslotWriterClose(w);
  }
  // Reads raw datagrams straight off the platform reader (bypassing the join).
  std::vector<uint8_t> TakeRaw() {
    // Sixteen bytes of slack beyond one piece, so the returned size shows the datagram's true
    // length for any piece the writer sends.
    std::vector<uint8_t> buf(KS_QUEUE_PIECE + 16);
    uint32_t got = 0;
    EXPECT_TRUE(plat::MailslotRead(reader_->slot, buf.data(), static_cast<uint32_t>(buf.size()),
                                   &got, 5000));
    buf.resize(got);
    return buf;
  }

  void WaitForMessages(uint32_t n) {
    uint32_t count = 0;
    // Polls the pending count up to 5000 times, 1 ms apart, about five seconds, then asserts that
    // the count reached n.
    for (int i = 0; i < 5000 && count < n; ++i) {
      plat::MailslotInfo(reader_->slot, nullptr, &count);
      if (count < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(count, n);
  }

  KS_Queue* reader_ = nullptr;
  KS_Queue* writer_ = nullptr;
};

TEST_F(MailslotQueueTest, CreateAndOpenSetFlagsAndRefuseDuplicates) {
  EXPECT_EQ(reader_->split, 1u);
  EXPECT_EQ(reader_->join, 1u);
  EXPECT_EQ(reader_->isPipe, 0u);
  EXPECT_NE(reader_->slot, nullptr);
  EXPECT_NE(writer_->writer, nullptr);

  // A non-null sentinel shows that each failing create or open leaves the caller's pointer as it
  // was.
  KS_Queue* other = reinterpret_cast<KS_Queue*>(0x1);
  EXPECT_EQ(DosCreateQueue(&other, "Zorev/queues/test", 3), KS_EEXIST);
  EXPECT_EQ(other, reinterpret_cast<KS_Queue*>(0x1));  // untouched on failure
  EXPECT_EQ(DosOpenQueue(&other, "Zorev/queues/absent", 5), KS_ENOENT);
  EXPECT_EQ(DosOpenQueue(&other, "Zorev/queues/a?", 5), KS_EINVAL);
  EXPECT_EQ(other, reinterpret_cast<KS_Queue*>(0x1));
}

TEST_F(MailslotQueueTest, MessageOf16384BytesTravelsWhole) {
  auto msg = Pattern(KS_QUEUE_PIECE, 3);
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), static_cast<uint32_t>(msg.size())), KS_OK);
  // A message of exactly one piece goes out as a single unchanged datagram, with no FF FF head and
  // nothing left pending.
  EXPECT_EQ(TakeRaw(), msg);
  uint32_t count = 1;
  plat::MailslotInfo(reader_->slot, nullptr, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(MailslotQueueTest, MessageOf16385BytesGoesInTwoPiecesAndJoinsAgain) {
  // Worked case: the first datagram carries FF FF followed by message bytes 2 to 16383. The last
  // carries the two original head bytes and then the single byte left over, so 16385 message bytes
  // become datagrams of 16384 and 3.
  auto msg = Pattern(KS_QUEUE_PIECE + 1, 9);
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), static_cast<uint32_t>(msg.size())), KS_OK);
  auto first = TakeRaw();
  auto last = TakeRaw();
  ASSERT_EQ(first.size(), KS_QUEUE_PIECE);
  EXPECT_EQ(first[0], 0xFF);
  EXPECT_EQ(first[1], 0xFF);
  EXPECT_TRUE(std::equal(first.begin() + 2, first.end(), msg.begin() + 2));
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0], msg[0]);
  EXPECT_EQ(last[1], msg[1]);
  EXPECT_EQ(last[2], msg[KS_QUEUE_PIECE]);

  // The same message through the joining reader. It needs two bytes of room beyond the
  // message, since each piece lands after the data so far before its head is moved.
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), static_cast<uint32_t>(msg.size())), KS_OK);
  std::vector<uint8_t> buf(msg.size() + 2);
  uint32_t len = 0;
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf.data(), static_cast<uint32_t>(buf.size()), &len), KS_OK);
  ASSERT_EQ(len, msg.size());
  buf.resize(len);
  EXPECT_EQ(buf, msg);
}

TEST_F(MailslotQueueTest, LongMessagesOfSeveralPiecesRoundTrip) {
  // 16386 leaves two bytes for a second piece. 2 * 16382 + 2 makes the second piece exactly one
  // full KS_QUEUE_PIECE, one byte more spills into a three-byte third piece, and 50000 needs four
  // pieces.
  for (size_t n : {size_t{16386}, size_t{2 * 16382 + 2}, size_t{2 * 16382 + 3}, size_t{50000}}) {
    auto msg = Pattern(n, static_cast<uint8_t>(n));
    ASSERT_EQ(DosWriteQueue(writer_, msg.data(), static_cast<uint32_t>(n)), KS_OK);
    // Each buffer has the two spare bytes the joining reader needs.
    std::vector<uint8_t> buf(n + 2);
    uint32_t len = 0;
    ASSERT_EQ(KS_MsgQueueRead(reader_, buf.data(), static_cast<uint32_t>(buf.size()), &len), KS_OK)
        << n;
    buf.resize(len);
    EXPECT_EQ(buf, msg) << n;
  }
}

TEST_F(MailslotQueueTest, PieceThatDoesNotFitZeroesEarlierPiecesAndLaterOnesComeAlone) {
  auto msg = Pattern(2 * 16382 + 2 + 100, 1);  // three pieces: 16384, 16384, 102
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), static_cast<uint32_t>(msg.size())), KS_OK);
  // Room for the first piece and a bit: the second piece does not fit.
  std::vector<uint8_t> buf(KS_QUEUE_PIECE + 10, 0xAA);
  uint32_t len = 12345;
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf.data(), static_cast<uint32_t>(buf.size()), &len),
            KS_EMSGSIZE);
  EXPECT_EQ(len, 12345u);  // not written
  // The first piece did fit, but it is zeroed so the partial message never reaches the caller;
  // bytes past it keep their 0xAA fill.
  for (size_t i = 0; i < KS_QUEUE_PIECE; ++i) ASSERT_EQ(buf[i], 0) << i;
  for (size_t i = KS_QUEUE_PIECE; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << i;

  // The last piece then arrives as a message of its own.
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf.data(), static_cast<uint32_t>(buf.size()), &len), KS_OK);
  EXPECT_EQ(len, 102u);
  EXPECT_EQ(buf[0], msg[0]);
  EXPECT_EQ(buf[1], msg[1]);
}

TEST_F(MailslotQueueTest, MessageLargerThanBufferIsDroppedAndNextReadsNormally) {
  auto big = Pattern(1600, 4);
  auto small = Pattern(40, 5);
  SendRaw(big);
  SendRaw(small);
  std::vector<uint8_t> buf(1500, 0x55);
  uint32_t len = 777;
  // The 1600-byte datagram exceeds the 1500-byte buffer and is dropped whole, so the 40-byte one
  // behind it reads normally next.
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf.data(), 1500, &len), KS_EMSGSIZE);
  EXPECT_EQ(len, 777u);
  EXPECT_EQ(buf, std::vector<uint8_t>(1500, 0x55));  // nothing placed, nothing touched
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf.data(), 1500, &len), KS_OK);
  ASSERT_EQ(len, 40u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), buf.begin()));
}

TEST_F(MailslotQueueTest, BrokenOrMarkedMessagesStayInsideTheBuffer) {
  // A first piece followed by a 1-byte "piece": KS_EBADMSG, everything placed zeroed.
  std::vector<uint8_t> first = Pattern(100, 2);
  // An FF FF head makes the reader take this datagram as the first of several pieces, so it then
  // expects a proper next piece.
  first[0] = first[1] = 0xFF;
  SendRaw(first);
  SendRaw({0x42});
  std::vector<uint8_t> buf(300, 0x33);
  uint32_t len = 9;
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf.data(), 300, &len), KS_EBADMSG);
  EXPECT_EQ(len, 0u);
  // The 100-byte piece and the 1-byte stub both landed in the buffer, so 101 bytes are cleared.
  for (size_t i = 0; i < 101; ++i) ASSERT_EQ(buf[i], 0) << i;

  // A short message that happens to begin FF FF waits for its pieces; a 1-byte buffer never
  // reads beyond itself.
  SendRaw({0x7E});
  uint8_t one[1] = {0};
  ASSERT_EQ(KS_MsgQueueRead(reader_, one, 1, &len), KS_OK);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(one[0], 0x7E);

  // An empty datagram reads as a message of length 0 with KS_OK.
  SendRaw({});
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf.data(), 300, &len), KS_OK);
  EXPECT_EQ(len, 0u);
}

TEST_F(MailslotQueueTest, DiscardAndGetTakeTheNextMessage) {
  void* block = nullptr;
  uint32_t len = 0;
  // With nothing pending, Get answers KS_ENOMSG instead of waiting.
  EXPECT_EQ(KS_MailslotGet(reader_, &block, &len), KS_ENOMSG);
  SendRaw(Pattern(10, 1));
  SendRaw(Pattern(20, 2));
  WaitForMessages(2);  // Get takes only what has already arrived
  // Discard drops the 10-byte message, so Get hands back the 20-byte one in a block the caller
  // frees with KS_Free.
  EXPECT_EQ(KS_MailslotDiscard(reader_), KS_OK);
  ASSERT_EQ(KS_MailslotGet(reader_, &block, &len), KS_OK);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(std::memcmp(block, Pattern(20, 2).data(), 20), 0);
  KS_Free(block);
}

TEST_F(MailslotQueueTest, WriteToAGoneReaderFails) {
  DosCloseQueue(reader_);
  reader_ = nullptr;
  const char msg[] = "x";
  // Once the reader's mailslot is gone, the writer's send reports KS_ENOENT.
  EXPECT_EQ(DosWriteQueue(writer_, msg, 1), KS_ENOENT);
}

// ---- Pipes ------------------------------------------------------------------------------

class PipeQueueTest : public DriveTest {
 protected:
  // Reader flags vary per test, and the writer opens with flags 4 in every case.
  void Open(uint32_t readerFlags) {
    ASSERT_EQ(DosCreateQueue(&reader_, "Zorev/queues/pipe", readerFlags), KS_OK);
    ASSERT_EQ(DosOpenQueue(&writer_, "Zorev/queues/pipe", 4), KS_OK);
  }
  void TearDown() override {
    if (writer_) DosCloseQueue(writer_);
    if (reader_) DosCloseQueue(reader_);
    DriveTest::TearDown();
  }
  KS_Queue* reader_ = nullptr;
  KS_Queue* writer_ = nullptr;
};

TEST_F(PipeQueueTest, FramesEachMessageWithAnEightByteHeader) {
  Open(2);
  EXPECT_EQ(reader_->isPipe, 1u);
  const char msg[] = "hello pipe";
  ASSERT_EQ(DosWriteQueue(writer_, msg, 10), KS_OK);
  ASSERT_EQ(DosWriteQueue(writer_, msg, 0), KS_OK);
  // The frame on the wire, read straight off the stream.
  ASSERT_TRUE(plat::PipeConnect(reader_->pipe));
  reader_->connected = 1;
  uint8_t raw[18];
  uint32_t got = 0, total = 0;
  while (total < sizeof raw && plat::PipeRead(reader_->pipe, raw + total, sizeof raw - total, &got))
    total += got;
  ASSERT_EQ(total, 18u);
  // Bytes 4 to 7 carry the payload length, 10, low byte first; the first four bytes are zero.
  const uint8_t header[8] = {0, 0, 0, 0, 10, 0, 0, 0};
  EXPECT_EQ(std::memcmp(raw, header, 8), 0);
  EXPECT_EQ(std::memcmp(raw + 8, msg, 10), 0);
  // The empty message follows.
  char buf[16];
  uint32_t len = 5;
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf, sizeof buf, &len), KS_OK);
  EXPECT_EQ(len, 0u);
}

TEST_F(PipeQueueTest, OverlongMessageIsDeliveredInPartsWhenPartial) {
  Open(2 | 32);
  ASSERT_EQ(reader_->partial, 1u);
  auto msg = Pattern(25, 1);
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), 25), KS_OK);
  ASSERT_EQ(DosWriteQueue(writer_, "ok", 2), KS_OK);
  uint8_t buf[10];
  uint32_t len = 0;
  std::vector<uint8_t> joined;
  // With partial set, the 25-byte frame comes out in buffer-sized parts: 10 and 10 with
  // KS_EMSGSIZE, then the last 5 with KS_OK. The next frame starts clean.
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_EMSGSIZE);
  EXPECT_EQ(len, 10u);
  joined.insert(joined.end(), buf, buf + len);
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_EMSGSIZE);
  joined.insert(joined.end(), buf, buf + len);
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_OK);
  EXPECT_EQ(len, 5u);
  joined.insert(joined.end(), buf, buf + len);
  EXPECT_EQ(joined, msg);
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_OK);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::memcmp(buf, "ok", 2), 0);
}

TEST_F(PipeQueueTest, OverlongMessageIsDroppedWithoutPartial) {
  Open(2 | 16);
  auto msg = Pattern(25, 1);
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), 25), KS_OK);
  ASSERT_EQ(DosWriteQueue(writer_, "ok", 2), KS_OK);
  uint8_t buf[10];
  uint32_t len = 9;
  // Without partial, the whole 25-byte frame is consumed and the buffer zeroed, so the stream
  // stays aligned on the next header.
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_EMSGSIZE);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), std::vector<uint8_t>(10, 0));
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_OK);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::memcmp(buf, "ok", 2), 0);

  // A zero-size buffer still drops the whole message and keeps the stream in step.
  ASSERT_EQ(DosWriteQueue(writer_, msg.data(), 25), KS_OK);
  ASSERT_EQ(DosWriteQueue(writer_, "ok", 2), KS_OK);
  EXPECT_EQ(KS_MsgQueueRead(reader_, buf, 0, &len), KS_EMSGSIZE);
  ASSERT_EQ(KS_MsgQueueRead(reader_, buf, 10, &len), KS_OK);
  EXPECT_EQ(len, 2u);
}

TEST_F(PipeQueueTest, WriterGoneMidMessageZeroesWhatWasPlaced) {
  Open(2);
  // A header promising 20 bytes, then only 5 before the writer goes.
  uint8_t frame[13] = {0, 0, 0, 0, 20, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
  ASSERT_TRUE(plat::PipeWrite(writer_->pipe, frame, sizeof frame, nullptr));
  DosCloseQueue(writer_);
  writer_ = nullptr;
  uint8_t buf[32];
  std::memset(buf, 0x11, sizeof buf);
  uint32_t len = 3;
  // Any failure status passes, as long as len becomes 0 and the five bytes already placed are
  // zeroed.
  EXPECT_NE(KS_MsgQueueRead(reader_, buf, sizeof buf, &len), KS_OK);
  EXPECT_EQ(len, 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buf[i], 0) << i;
}

}  // namespace
