// bench/raw/raw_decoder_bench.cpp: per-file cost of the LibRaw decoder over
// a batch of 100 copies of the sample CR2 (in the page cache), against the
// command-line peers run over the same batch.
//
// Goals (per file, same run):
//   BM_PreviewToFile    the embedded JPEG read and written to a file, as
//                       `dcraw -e` does: at least 3× faster than `dcraw -e`,
//                       both in this process and as a whole process of ours
//                       (this binary run with --write-previews) against
//                       dcraw's whole process
//   BM_EmbeddedPreview  reported beside it (the read alone, nothing written)
//   BM_EmbeddedPreviewThreads  4 threads at least 1.5× the rate of 1
//   BM_Metadata         at least 10× faster than `exiftool -fast` over the batch
//   BM_Decode           no slower than `dcraw_emu -T` on one file
//   BM_Mosaic           the undemosaiced mosaic of the CR2: /1 as the
//                       application reads it (our decoder of its lossless
//                       JPEG) well under 150 ms; /0 through LibRaw's unpack,
//                       beside it
//   BM_HelperCost       what reading in the RAW helper process costs: the
//                       files read in this process (LibRaw's reading called
//                       directly over a mapping of each file, as before the
//                       helper) and through the helper pool, pass by pass
//                       alternately, same files, same run. /0 LibRaw's
//                       default thumbnail over the batch: the helper at most
//                       1.20x in-process; /1 the full decode of one file: at
//                       most 1.05x.
//   BM_HelperRoundTrip  reported beside it: a request that does almost
//                       nothing, in this process and through the helper.
//                       Numbering requests, checking every reply and
//                       opening files on the opener's thread cost nothing
//                       measurable: helper_us within the spread of the
//                       same runs before them (see the README's figures).
//   BM_HelperReplyChecks  decoding and checking one metadata reply: well
//                       under 1 % of the round trip.
// Each preview benchmark runs twice in the same run: /0 through a LibRaw
// session (the path before our own reader of the preview's location), /1
// through `embeddedPreview` as the application calls it. The peers are timed
// here, the median of five runs each, and the ratios printed after the benchmarks; a
// peer that is not installed is skipped with a message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/support/bench_goals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw/libraw_decoder.h"
#include "raw/libraw_reader.h"
#include "raw/raw_helper_pool.h"
#include "raw/raw_helper_wire.h"
#include "raw/testing/sample_metadata.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

struct Batch {
  TempDir dir;
  std::vector<fs::path> files;
  Batch() {
    for (int i = 0; i < 100; ++i) {
      files.push_back(dir.path() / ("IMG_" + std::to_string(i) + ".CR2"));
      fs::copy_file(ZELTO_CR2_SAMPLE, files.back());
    }
  }
};

Batch& batch() {
  static Batch b;
  return b;
}

// The machine this runs on is shared, so each side is judged by its median:
// every benchmark iteration is one pass over its files here, and each peer
// command is run five times.
double g_metadata = 0, g_decode = 0;
std::string g_self;  // this binary, for the whole-process run
double g_preview[2] = {0, 0}, g_toFile[2] = {0, 0};

// /0: LibRaw's own session (before); /1: the decoder as the application
// calls it (after).
EmbeddedPreview previewOf(const LibRawDecoder& raw, const fs::path& file, bool own) {
  return own ? raw.embeddedPreview(file, 1024) : raw.libRawThumbnail(file);
}

// Writes the preview next to the file, as `dcraw -e` writes NAME.thumb.jpg.
void writePreview(const EmbeddedPreview& p, const fs::path& file) {
  std::ofstream out(fs::path(file).replace_extension(".ours.jpg"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
}

// Seconds per file of the median pass; `pass` runs once per iteration.
template <typename Pass>
double medianPerFile(benchmark::State& state, std::size_t files, Pass&& pass) {
  std::vector<double> passes;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    passes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(passes.begin(), passes.end());
  const double perFile = passes[passes.size() / 2] / static_cast<double>(files);
  state.counters["median_ms_per_file"] = perFile * 1000;
  return perFile;
}

void BM_Metadata(benchmark::State& state) {
  const LibRawDecoder raw;
  g_metadata = medianPerFile(state, batch().files.size(), [&] {
    for (const auto& f : batch().files) benchmark::DoNotOptimize(raw.metadata(f));
  });
}
BENCHMARK(BM_Metadata)->Unit(benchmark::kMillisecond);

void BM_EmbeddedPreview(benchmark::State& state) {
  const LibRawDecoder raw;
  const bool own = state.range(0) == 1;
  g_preview[own] = medianPerFile(state, batch().files.size(), [&] {
    for (const auto& f : batch().files) benchmark::DoNotOptimize(previewOf(raw, f, own));
  });
}
BENCHMARK(BM_EmbeddedPreview)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

void BM_PreviewToFile(benchmark::State& state) {
  const LibRawDecoder raw;
  const bool own = state.range(0) == 1;
  g_toFile[own] = medianPerFile(state, batch().files.size(), [&] {
    for (const auto& f : batch().files) writePreview(previewOf(raw, f, own), f);
  });
}
BENCHMARK(BM_PreviewToFile)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);

// Preview reads of different files share no lock: with 4 threads the batch
// goes through at least 1.5x the rate of one thread (items_per_second).
void BM_EmbeddedPreviewThreads(benchmark::State& state) {
  const LibRawDecoder raw;
  for (auto _ : state) {
    for (const auto& f : batch().files) benchmark::DoNotOptimize(raw.embeddedPreview(f, 1024));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch().files.size()));
}
BENCHMARK(BM_EmbeddedPreviewThreads)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4)->UseRealTime();

void BM_Decode(benchmark::State& state) {
  const LibRawDecoder raw;
  g_decode = medianPerFile(state, 1, [&] { benchmark::DoNotOptimize(raw.decode(batch().files.front())); });
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mosaic(benchmark::State& state) {
  const LibRawDecoder raw;
  const fs::path& file = batch().files.front();
  const bool own = state.range(0) == 1;
  medianPerFile(state, 1,
                [&] { benchmark::DoNotOptimize(own ? raw.mosaic(file) : raw.libRawMosaic(file)); });
}
BENCHMARK(BM_Mosaic)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(0)->Arg(1);

// LibRaw's reading of `file` in this process, as the helper does it: the
// file mapped read-only (every page at once for an unpack), the operation,
// and its handle closed.
template <typename Read>
auto readInProcess(const fs::path& file, bool unpacks, Read&& read) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
  const auto size = static_cast<std::size_t>(st.st_size);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (unpacks ? MAP_POPULATE : 0), fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) std::abort();
  auto result = read(LibRawReader::Bytes(static_cast<const std::uint8_t*>(at), size));
  LibRawReader::tidy();
  ::munmap(at, size);
  return result;
}

double secondsOf(const auto& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration is one pass over the files in this process and one through
// the helper, in alternating order, so that the load of the shared machine
// falls on both alike, and what a helper does after its reply (closing the
// file's LibRaw handle on the caller's processor) falls in its own pass.
void BM_HelperCost(benchmark::State& state) {
  const bool decode = state.range(0) == 1;
  const std::vector<fs::path> files =
      decode ? std::vector<fs::path>{batch().files.front()} : batch().files;
  const auto pool = RawHelperPool::shared();
  const auto inProcess = [&](const fs::path& f) {
    if (decode) {
      benchmark::DoNotOptimize(readInProcess(f, true, [](auto b) { return LibRawReader::decode(b); }));
    } else {
      benchmark::DoNotOptimize(readInProcess(f, false, [](auto b) { return LibRawReader::thumbnail(b); }));
    }
  };
  const auto helper = [&](const fs::path& f) {
    if (decode) {
      benchmark::DoNotOptimize(pool->decode(f));
    } else {
      benchmark::DoNotOptimize(pool->thumbnail(f));
    }
  };
  const auto perFile = [&](const auto& read) {
    return secondsOf([&] {
             for (const auto& f : files) read(f);
           }) /
           static_cast<double>(files.size());
  };
  inProcess(files.front());  // warm both: the first helper starts here
  helper(files.front());
  std::vector<double> ours, theirs;
  bool helperFirst = false;
  for (auto _ : state) {
    if (helperFirst) theirs.push_back(perFile(helper));
    ours.push_back(perFile(inProcess));
    if (!helperFirst) theirs.push_back(perFile(helper));
    helperFirst = !helperFirst;
  }
  const double own = median(ours), through = median(theirs);
  state.counters["in_process_ms_per_file"] = own * 1000;
  state.counters["helper_ms_per_file"] = through * 1000;
  state.counters["helper_overhead_pct"] = (through / own - 1) * 100;
}
BENCHMARK(BM_HelperCost)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(11);

// The round trip of a request that does almost nothing: the metadata of a
// 16-byte file LibRaw refuses at once, in this process and through the
// helper, alternately; what is left is the passing of the file and the reply.
void BM_HelperRoundTrip(benchmark::State& state) {
  static const TempDir dir;
  const fs::path file = dir.path() / "tiny.raw";
  std::ofstream(file) << "not a raw file!!";
  const auto pool = RawHelperPool::shared();
  const auto refused = [](const auto& read) {
    try {
      benchmark::DoNotOptimize(read());
    } catch (const RawError&) {
    }
  };
  constexpr int kRequests = 200;
  const auto perRequest = [&](const auto& read) {
    return secondsOf([&] {
             for (int i = 0; i < kRequests; ++i) refused(read);
           }) /
           kRequests;
  };
  const auto inProcess = [&] {
    return readInProcess(file, false, [](auto b) { return LibRawReader::metadata(b); });
  };
  const auto helper = [&] { return pool->metadata(file); };
  refused(helper);
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    ours.push_back(perRequest(inProcess));
    theirs.push_back(perRequest(helper));
  }
  state.counters["in_process_us"] = median(ours) * 1e6;
  state.counters["helper_us"] = median(theirs) * 1e6;
}
BENCHMARK(BM_HelperRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(11);

// Decoding one metadata reply with every check the application makes.
void BM_HelperReplyChecks(benchmark::State& state) {
  const RawMetadata m = raw_test::sampleMetadata();
  RawHelperWire::Writer w;
  RawHelperWire::putReplyHead(w, RawHelperWire::Status::ok, 7);
  RawHelperWire::put(w, m);
  constexpr int kReplies = 10'000;
  std::vector<double> each;
  for (auto _ : state) {
    each.push_back(secondsOf([&] {
                     for (int i = 0; i < kReplies; ++i) {
                       RawHelperWire::Reader r(w.bytes());
                       benchmark::DoNotOptimize(RawHelperWire::getReplyHead(r, 7));
                       benchmark::DoNotOptimize(RawHelperWire::getMetadata(r));
                     }
                   }) /
                   kReplies);
  }
  state.counters["ns_per_reply"] = median(each) * 1e9;
}
BENCHMARK(BM_HelperReplyChecks)->Unit(benchmark::kMillisecond)->Iterations(11);

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_HelperReplyChecks", "ns_per_reply", bench::noGoal()},
    {"BM_HelperRoundTrip", "in_process_us", bench::noGoal()},
    {"BM_HelperRoundTrip", "helper_us", bench::noGoal()},
    {"BM_HelperCost/0", "helper_ms_per_file", bench::atMostPeer(1.20), "in_process_ms_per_file"},
    {"BM_HelperCost/1", "helper_ms_per_file", bench::atMostPeer(1.05), "in_process_ms_per_file"},
    {"BM_HelperCost/0", "helper_overhead_pct", bench::noGoal()},
    {"BM_HelperCost/1", "helper_overhead_pct", bench::noGoal()},
});

bool installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// The median wall time of five runs of the shell command and the median
// CPU time (user + system) of its processes, in seconds; negative when a run
// failed. The machine is shared, so single runs are noisy, and the CPU time
// shows the work where waiting for a core blurs the wall time.
struct Timing {
  double wall = -1;
  double cpu = -1;
};

double cpuOfChildren() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

Timing timed(const std::string& command) {
  std::vector<double> walls, cpus;
  for (int run = 0; run < 5; ++run) {
    const double cpuBefore = cpuOfChildren();
    const auto start = std::chrono::steady_clock::now();
    const int r = std::system((command + " >/dev/null 2>&1").c_str());
    if (r != 0) return {};
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(cpuOfChildren() - cpuBefore);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

std::string allFiles() {
  std::string list;
  for (const auto& f : batch().files) list += " '" + f.string() + "'";
  return list;
}

void comparePeer(const char* tool, const std::string& command, double ours, double files,
                 double goal, const char* what) {
  if (!installed(tool)) {
    std::printf("%s: not installed, comparison skipped\n", tool);
    return;
  }
  const double theirs = timed(command).wall;
  if (theirs < 0) {
    std::printf("%s: failed to run, comparison skipped\n", tool);
    return;
  }
  const double perFile = theirs / files;
  std::printf("%-52s %8.3f ms/file, ours %8.3f ms/file: %5.1fx (goal %.0fx) %s\n", what,
              perFile * 1000, ours * 1000, perFile / ours, goal,
              perFile / ours >= goal ? "met" : "MISSED");
}

// The whole-process side of the comparison: this binary started with
// --write-previews FILE... does what `dcraw -e FILE...` does.
int writePreviews(int argc, char** argv) {
  const LibRawDecoder raw;
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    try {
      writePreview(raw.embeddedPreview(argv[i], 1024), argv[i]);
    } catch (const RawError&) {
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--write-previews") return writePreviews(argc, argv);
  g_self = fs::canonical("/proc/self/exe").string();
  batch();
  const int status = zelto::bench::runBenchmarks(argc, argv);
  const std::string files = allFiles();
  std::printf("\nLibRaw %s; preview selection among listed thumbnails: %s\n",
              LibRawDecoder::version().c_str(),
              LibRawDecoder::selectsAmongThumbnails() ? "yes" : "no (default thumbnail)");
  const std::string dcraw = "cd '" + batch().dir.path().string() + "' && dcraw -e" + files;
  for (int own = 0; own < 2; ++own) {
    const char* path = own ? "own reader" : "LibRaw session";
    if (g_toFile[own] > 0) {
      comparePeer("dcraw", dcraw, g_toFile[own], 100, 3,
                  (std::string("preview to file, ") + path + ", vs dcraw -e").c_str());
    }
    if (g_preview[own] > 0) {
      std::printf("%-52s %8.3f ms/file (nothing written)\n",
                  (std::string("preview read alone, ") + path).c_str(), g_preview[own] * 1000);
    }
  }
  if (installed("dcraw")) {
    const Timing ours = timed("'" + g_self + "' --write-previews" + files);
    const Timing theirs = timed(dcraw);
    if (ours.wall > 0 && theirs.wall > 0) {
      std::printf("%-52s %8.3f ms/file, ours %8.3f ms/file: %5.1fx (goal 3x) %s\n",
                  "whole process, 100 previews to files, vs dcraw -e", theirs.wall * 10,
                  ours.wall * 10, theirs.wall / ours.wall,
                  theirs.wall / ours.wall >= 3 ? "met" : "MISSED");
      std::printf("%-52s %8.3f ms/file, ours %8.3f ms/file: %5.1fx\n",
                  "  the same, CPU time (user + system)", theirs.cpu * 10, ours.cpu * 10,
                  theirs.cpu / std::max(ours.cpu, 1e-9));
    }
  }
  if (g_preview[1] > 0) {
    comparePeer("exiftool", "exiftool -b -PreviewImage" + files, g_preview[1], 100, 1,
                "embeddedPreview vs exiftool -b -PreviewImage");
  }
  if (g_metadata > 0) {
    comparePeer("exiftool", "exiftool -fast" + files, g_metadata, 100, 10,
                "metadata vs exiftool -fast");
  }
  if (g_decode > 0) {
    comparePeer("dcraw_emu", "dcraw_emu -T '" + batch().files.front().string() + "'",
                g_decode, 1, 1, "decode vs dcraw_emu -T (one file)");
  }
  return status;
}
