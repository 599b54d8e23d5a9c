// Driver channel: one frame's round trip. The module side sends on the channel, a peer
// thread playing the driver reads the TX mailslot and echoes each frame on RX, and the
// module side waits for the echo and takes it out of the receive ring. Everything runs under
// a temporary drive root.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basico/channel.h"
#include "platform/ipc.h"
#include "platform/paths.h"

namespace {

constexpr uint16_t kKey = 208;
constexpr const char* kTx = "//./mailslot/Zorev/Drivers/TX-5s";
constexpr const char* kRx = "//./mailslot/Zorev/Drivers/RX-5s";

// A fresh drive root for the run, removed afterwards.
class DriveRoot {
 public:
  DriveRoot() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-bench-XXXXXX";
    if (mkdtemp(path_.data())) plat::SetDriveRoot(path_);
  }
  ~DriveRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    plat::SetDriveRoot("/");
  }

 private:
  std::string path_;
};

// The driver: echoes every frame from TX back on RX until told to stop.
class EchoPeer {
 public:
  bool Start() {
    in_ = plat::MailslotCreate(kTx, 0);
    for (int i = 0; i < 500 && in_ && !out_; ++i) {
      out_ = plat::MailslotOpen(kRx);  // the channel's reader creates it shortly
      if (!out_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!in_ || !out_) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~EchoPeer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (out_) plat::MailslotWriterClose(out_);
    if (in_) plat::MailslotClose(in_);
  }

 private:
  void Run() {
    std::vector<char> buf(KS_DRIVER_DATA_SIZE);
    while (!stop_.load()) {
      uint32_t n = 0, written = 0;
      if (plat::MailslotRead(in_, buf.data(), static_cast<uint32_t>(buf.size()), &n, 50)) {
        plat::MailslotWrite(out_, buf.data(), n, &written);
      }
    }
  }
  plat::Mailslot* in_ = nullptr;
  plat::MailslotWriter* out_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

void BM_ChannelRoundTrip(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  DriveRoot root;
  if (KS_DriverOpen(kKey, KS_DRIVER_MODULE_SIDE) < 0) {
    state.SkipWithError("channel not opened");
    return;
  }
  {
    EchoPeer peer;
    if (!peer.Start()) {
      KS_DriverCloseAll();
      state.SkipWithError("peer mailslots not ready");
      return;
    }
    std::string frame(size, 'f');
    std::vector<char> back(KS_DRIVER_DATA_SIZE);
    for (auto _ : state) {
      if (KS_DriverSendDefault(frame.data(), size) != 0 || KS_DriverWaitReceiveDefault(5000) != 1) {
        state.SkipWithError("frame lost");
        break;
      }
      const int32_t n = KS_DriverReceiveDefault(back.data(), static_cast<uint32_t>(back.size()));
      benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
  }
  KS_DriverCloseAll();
}
BENCHMARK(BM_ChannelRoundTrip)->Arg(64)->Arg(2048)->Arg(KS_DRIVER_DATA_SIZE)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
