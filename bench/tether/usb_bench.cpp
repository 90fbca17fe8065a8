// The USB and hot-folder roads of the tether.
//
// Goal (BM_HotFolderArrival, 100 files of 30 MB written into the hot folder
// by one `cp` process, through a tether session until the last frame is
// received): vs_cp >= 0.9 (bytes per second until the last frame, against
// a plain `cp` of the same files in the same run), and p95_latency_s <=
// 2.35 (from a file's last write to its frameReceived: the 2.0 s stability
// time + 0.35 s).
//
// Goal (BM_UsbGetObject, one GetObject of 500 MB over the socket-pair USB
// pipes into a file in the page cache): ours_GBps >= 2 (five times a USB 3
// link's practical rate) and vs_raw >= 0.6 (against a raw socket-pair copy
// loop into a file in the same run).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/capture/test_support/socket_camera_port.h"
#include "tests/support/temp_dir.h"
#include "tether/core/tether_clock.h"
#include "tether/hotfolder/hot_folder_backend.h"
#include "tether/imagecapture/ptp_usb_transport.h"
#include "tether/session/tether_session.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Fills the file by repeating one 1 MiB block whose byte i is (seed + 31 * i) mod 256, so files
// with seeds 0 to 99 differ at every offset. The last write is cut to fit: 30,000,000 bytes take
// 28 whole blocks and then 639,872 bytes.
void writePattern(const fs::path& path, std::size_t size, int seed) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((seed + 31 * i) % 256);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// Seconds since the Unix epoch with the nanosecond part kept, the same scale as wallNow, so the
// two can be subtracted.
double mtimeSeconds(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// File times are wall-clock times, so latencies need system_clock here; the steady Clock has an
// unrelated starting point and serves durations only.
double wallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_HotFolderArrival(benchmark::State& state) {
  constexpr int kFiles = 100;
  // 100 files of this size make 3 GB. The sources, plain and hot folders hold that much each at
  // the same time, so the temporary directory needs 9 GB before anything the session stores.
  constexpr std::size_t kSize = 30'000'000;
  TempDir dir;
  const fs::path sources = dir.path() / "sources", plain = dir.path() / "plain", hot = dir.path() / "hot";
  fs::create_directories(sources);
  fs::create_directories(plain);
  fs::create_directories(hot);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
    writePattern(sources / name, kSize, i);
  }
  for (auto _ : state) {
    const auto c0 = Clock::now();
    if (std::system(("cp " + sources.string() + "/*.NEF " + plain.string() + "/").c_str()) != 0) state.SkipWithError("cp");
    const double cpSeconds = seconds(Clock::now() - c0);

    auto backend = std::make_shared<HotFolderBackend>(hot);
    TetherSettings settings{"Bench", dir.path() / "session", "{session}_{counter:4}", 1, {}, 0, 0};
    fs::create_directories(settings.folder);
    auto session = TetherSession::create({backend}, settings, std::make_shared<SystemTetherClock>(), nullptr);
    std::mutex m;
    std::condition_variable cv;
    // Keyed by the camera file's name, which later finds the same file in the hot folder. A name
    // reported twice counts once, so the size is the number of distinct files received.
    std::map<std::string, double> received;  // original name -> wall time
    // Drains the session's events on its own thread, ending when next() yields nothing or throws
    // Cancelled. It is declared after the session, mutex, condition variable and map it uses, so
    // its destructor joins before any of them is destroyed.
    std::jthread reader([&](std::stop_token stop) {
      try {
        while (auto e = session->events().next(stop))
          if (auto* f = std::get_if<TetherEvent::FrameReceived>(&e->value)) {
            std::lock_guard lock(m);
            received[f->frame.originalName] = wallNow();
            cv.notify_all();
          }
      } catch (const Cancelled&) {
      }
    });
    session->start();
    while (session->knownCameras().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The camera must be known before it is connected, hence the polling loop above. The timed
    // copy starts only after this call.
    session->connect(backend->camera().id);
    const auto t0 = Clock::now();
    if (std::system(("cp " + sources.string() + "/*.NEF " + hot.string() + "/").c_str()) != 0) state.SkipWithError("cp");
    {
      std::unique_lock lock(m);
      // The predicate is tested before sleeping, so frames that arrived while cp was still running
      // are counted. If 120 seconds pass first, the run goes on and the frames counter shows how
      // many came.
      cv.wait_for(lock, std::chrono::seconds(120), [&] { return received.size() == kFiles; });
    }
    const double total = seconds(Clock::now() - t0);
    std::vector<double> latency;
    // Reads the modification time of the copy in the hot folder, not of the source, so this has to
    // happen before the folder is removed below.
    for (const auto& [name, at] : received) latency.push_back(at - mtimeSeconds(hot / name));
    std::sort(latency.begin(), latency.end());
    session->shutdown();
    reader.request_stop();
    const double bytes = static_cast<double>(kFiles) * kSize;
    state.counters["frames"] = static_cast<double>(received.size());
    state.counters["cp_GBps"] = bytes / cpSeconds / 1e9;
    state.counters["ours_GBps"] = bytes / total / 1e9;
    // The byte count cancels out, so this equals ours_GBps / cp_GBps, the ratio the declared goal
    // checks. For example, 18 s for cp and 20 s for the session give 0.9.
    state.counters["vs_cp"] = cpSeconds / total;
    // With 100 sorted latencies the index is 100 * 95 / 100 - 1 = 94, the 95th smallest, which
    // leaves five slower ones above it.
    state.counters["p95_latency_s"] = latency.empty() ? 0 : latency[latency.size() * 95 / 100 - 1];
    // Empties what this pass filled and keeps the sources, so another pass would start from the
    // same state.
    fs::remove_all(hot);
    fs::remove_all(settings.folder);
    fs::remove_all(plain);
    fs::create_directories(hot);
    fs::create_directories(plain);
  }
}
// Real time is needed because the work is done by the cp process and other threads, which this
// thread's CPU time would not show.
BENCHMARK(BM_HotFolderArrival)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr std::size_t kObject = 500'000'000;
constexpr std::size_t kPiece = 1 << 20;

/// The device side: a data container of `kObject` bytes, then OK.
void answerGetObject(int fd, bool withContainers) {
  // A 12-byte container header plus one 4-byte parameter, the size of the request made below with
  // {1}. MSG_WAITALL holds the reply back until the whole command has arrived.
  std::vector<std::uint8_t> command(16);
  if (withContainers && ::recv(fd, command.data(), command.size(), MSG_WAITALL) <= 0) return;
  std::vector<std::uint8_t> block(kPiece, 0x5A);
  // A stream socket may accept fewer bytes than offered, so this loops over the rest. MSG_NOSIGNAL
  // turns a closed peer into an error return instead of a SIGPIPE that would end the process.
  auto send = [&](const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
  };
  if (withContainers) {
    // Length, type 2 (data), operation code and transaction number, little-endian. The length
    // counts the header too: 500,000,012, which fits in 32 bits. The transaction number is fixed
    // at 1, not copied from the command.
    Bytes header;
    appendLE32(header, static_cast<std::uint32_t>(12 + kObject));
    appendLE16(header, 2);
    appendLE16(header, 0x1009);
    appendLE32(header, 1);
    send(header.data(), header.size());
  }
  for (std::size_t done = 0; done < kObject; done += kPiece) send(block.data(), std::min(kPiece, kObject - done));
  if (withContainers) {
    // A response container (type 3) with code OK and no parameters, hence only 12 bytes long.
    Bytes response;
    appendLE32(response, 12);
    appendLE16(response, 3);
    appendLE16(response, 0x2001);
    appendLE32(response, 1);
    send(response.data(), response.size());
  }
}

void BM_UsbGetObject(benchmark::State& state) {
  TempDir dir;
  // Each pass overwrites both times, so the counters set after the loop describe the last of the
  // three passes.
  double ours = 0, raw = 0;
  for (auto _ : state) {
    {
      auto pipes = SocketCameraPipes::make();
      int sz = 4 << 20;
      ::setsockopt(pipes.deviceBulk, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
      std::thread device(answerGetObject, pipes.deviceBulk, true);
      PTPUsbTransport usb(pipes.hostPort(), 10'000);
      const int out = ::open((dir.path() / "ours.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const auto t0 = Clock::now();
      usb.transact(0x1009, {1}, std::nullopt, [&](ByteView piece, std::uint64_t, std::uint64_t) {
        if (::write(out, piece.data(), piece.size()) < 0) std::abort();
      });
      // Taken before the close and the join, so neither counts as transfer time.
      ours = seconds(Clock::now() - t0);
      ::close(out);
      device.join();
      ::close(pipes.deviceBulk);
      ::close(pipes.deviceInterrupt);
    }
    {
      int fds[2];
      ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
      // The same sender without command, header or response, so both sides move the same 500 MB
      // payload and the difference is the transport's own cost.
      std::thread device(answerGetObject, fds[0], false);
      const int out = ::open((dir.path() / "raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::vector<std::uint8_t> buffer(4 << 20);
      const auto t0 = Clock::now();
      for (std::size_t got = 0; got < kObject;) {
        const ssize_t n = ::recv(fds[1], buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (::write(out, buffer.data(), static_cast<std::size_t>(n)) < 0) std::abort();
        got += static_cast<std::size_t>(n);
      }
      raw = seconds(Clock::now() - t0);
      ::close(out);
      device.join();
      ::close(fds[0]);
      ::close(fds[1]);
    }
  }
  state.counters["ours_GBps"] = kObject / ours / 1e9;
  state.counters["raw_GBps"] = kObject / raw / 1e9;
  // Times are inverted to compare speeds: 0.15 s raw against 0.25 s ours gives 0.6, and 0.25 s is
  // also exactly 2 GB/s.
  state.counters["vs_raw"] = raw / ours;
}
BENCHMARK(BM_UsbGetObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Initialising this constant registers the goals before main runs; its value is not read. The
// strings repeat the benchmark and counter names above, so rename them together.
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_HotFolderArrival", "ours_GBps", bench::atLeastPeer(0.9), "cp_GBps"},
    {"BM_HotFolderArrival", "p95_latency_s", bench::atMost(2.35)},
    {"BM_UsbGetObject", "ours_GBps", bench::atLeast(2)},
    {"BM_UsbGetObject", "ours_GBps", bench::atLeastPeer(0.6), "raw_GBps"},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
