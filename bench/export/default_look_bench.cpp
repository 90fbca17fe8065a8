// bench/export/default_look_bench.cpp: how bright an unedited photo comes
// out, for the record, beside the file's own camera JPEG and other
// converters' defaults.
//
// BM_DefaultLook/<file>: each sample file (the CR2, then every camera file
//   in the samples folder) exported unedited (the default recipe, its "Standard"
//   look) through the export queue with the built-in full-size JPEG preset
//   (and, kept beside it for inspection, the built-in 16-bit TIFF preset).
//   Counters, of luminance on encoded levels 0-255 (0.2126 R + 0.7152 G +
//   0.0722 B): mean_grey and p99 of our export; camera_* of the largest
//   embedded JPEG; darktable_*, rawtherapee_* and dcraw_* of darktable-cli,
//   rawtherapee-cli and `dcraw -T` run with their defaults, one process at a
//   time, each with a private HOME and configuration folder. A converter
//   that is not installed, fails or writes nothing is reported as absent
//   (<name>_absent). No goals: the figures are kept for the record.
// The table is also printed, one row per file. ZELTO_DEFAULT_LOOK_OUT names
// a folder that keeps every image the table was measured on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/bench_goals.h"
#include "export/export_queue.h"
#include "export/gpu_export_renderer.h"
#include "platform/core/uuid.h"
#include "platform/imageio/image_file.h"
#include "raw/libraw_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

struct GreyStats {
  double mean = 0;
  int p99 = 0;
};

std::optional<GreyStats> greyStats(const fs::path& file) {
  const ImageRef img = decodeImageFile(file);
  if (!img || img->width() == 0 || img->height() == 0) return std::nullopt;
  std::array<std::size_t, 256> histogram{};
  double sum = 0;
  for (std::int64_t y = 0; y < img->height(); ++y) {
    for (std::int64_t x = 0; x < img->width(); ++x) {
      const std::uint8_t* p = img->pixel(x, y);
      const double g = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      sum += g;
      ++histogram[std::size_t(std::clamp(int(std::lround(g)), 0, 255))];
    }
  }
  const std::size_t pixels = std::size_t(img->width() * img->height());
  std::size_t seen = 0;
  int p99 = 255;
  for (int k = 0; k < 256; ++k) {
    seen += histogram[std::size_t(k)];
    if (seen * 100 >= pixels * 99) {
      p99 = k;
      break;
    }
  }
  return GreyStats{sum / double(pixels), p99};
}

TempDir& scratch() {
  static TempDir dir;
  return dir;
}

fs::path outFolder() {
  const char* keep = std::getenv("ZELTO_DEFAULT_LOOK_OUT");
  const fs::path out = keep && *keep ? fs::path(keep) : scratch().path() / "out";
  fs::create_directories(out);
  return out;
}

std::string quoted(const fs::path& p) {
  std::string q = "'";
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool hasTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

/// The CR2 and every camera file of the samples folder, in name order.
const std::vector<fs::path>& samples() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    if (fs::exists(ZELTO_CR2_SAMPLE)) out.push_back(ZELTO_CR2_SAMPLE);
    std::vector<fs::path> folder;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ZELTO_SAMPLES_DIR, ec)) {
      if (e.is_regular_file() && e.path().extension() != ".md") folder.push_back(e.path());
    }
    std::sort(folder.begin(), folder.end());
    out.insert(out.end(), folder.begin(), folder.end());
    return out;
  }();
  return files;
}

/// Our unedited export of `file` through the export queue with the
/// built-in preset `preset`; the file written.
std::optional<fs::path> ourExport(const fs::path& file, const fs::path& out, std::size_t preset) {
  static auto renderer = std::make_shared<GpuExportRenderer>(std::make_shared<LibRawDecoder>(), 1);
  const fs::path root = out / ("zelto-" + file.stem().string() + "-" + std::to_string(preset));
  fs::remove_all(root);
  ExportQueue queue(renderer, 1);
  const std::string id = queue.enqueue(ExportJob{newUUIDString(), {ImageID{1}, file, {}}, EditRecipe::defaultRecipe(),
                                                 ExportPreset::builtIns()[preset], root, 1});
  queue.waitUntilIdle();
  const auto state = queue.state(id);
  if (!state || state->kind != ExportJobState::Kind::completed) {
    std::printf("%s: our export failed: %s\n", file.filename().c_str(),
                state && state->error ? state->error->description().c_str() : "no state");
    return std::nullopt;
  }
  return state->url;
}

std::optional<fs::path> cameraJpeg(const fs::path& file, const fs::path& out) {
  try {
    const EmbeddedPreview p = LibRawDecoder().embeddedPreview(file, 1 << 20);
    if (p.format != EmbeddedPreview::Format::jpeg) return std::nullopt;
    const fs::path jpeg = out / (file.stem().string() + ".camera.jpg");
    std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(p.data.data()),
                                                std::streamsize(p.data.size()));
    return jpeg;
  } catch (const std::exception& e) {
    std::printf("%s: no camera JPEG: %s\n", file.filename().c_str(), e.what());
    return std::nullopt;
  }
}

struct Peer {
  const char* name;  // the counters' prefix
  const char* tool;
  const char* suffix;
  // sh command for the file "$1", its output "$2", in a private home "$3"
  const char* command;
};

const Peer kPeers[] = {
    {"darktable", "darktable-cli", ".dt.jpg",
     "darktable-cli \"$1\" \"$2\" --core --configdir \"$3/config/darktable\" --cachedir \"$3/cache\" "
     "--library :memory:"},
    {"rawtherapee", "rawtherapee-cli", ".rt.jpg", "rawtherapee-cli -Y -d -o \"$2\" -c \"$1\""},
    {"dcraw", "dcraw", ".dcraw.tiff", "dcraw -T -c \"$1\" > \"$2\""},
};

std::optional<fs::path> peerOutput(const Peer& peer, const fs::path& file, const fs::path& out) {
  if (!hasTool(peer.tool)) return std::nullopt;
  const fs::path output = out / (file.stem().string() + peer.suffix);
  const fs::path home = scratch().path() / (std::string("home-") + peer.name);
  fs::remove(output);
  fs::remove_all(home);
  fs::create_directories(home / "config");
  const std::string command = "HOME=" + quoted(home) + " XDG_CONFIG_HOME=" + quoted(home / "config") +
                              " XDG_CACHE_HOME=" + quoted(home / "cache") + " sh -c '" + peer.command +
                              "' sh " + quoted(file) + " " + quoted(output) + " " + quoted(home) +
                              " >" + quoted(home / "log.txt") + " 2>&1";
  const int status = std::system(command.c_str());
  std::error_code ec;
  if (status != 0 || !fs::is_regular_file(output, ec) || fs::file_size(output, ec) == 0) {
    std::printf("%s on %s: exit %d, no output\n", peer.tool, file.filename().c_str(), status);
    fs::remove(output, ec);
    return std::nullopt;
  }
  return output;
}

using Row = std::map<std::string, std::optional<GreyStats>>;
std::map<std::string, Row>& table() {
  static std::map<std::string, Row> t;
  return t;
}

void record(benchmark::State& state, Row& row, const std::string& name, const std::optional<fs::path>& image) {
  std::optional<GreyStats> s = image ? greyStats(*image) : std::nullopt;
  row[name] = s;
  const std::string prefix = name == "zelto" ? "" : name + "_";
  if (!s) {
    state.counters[prefix + "absent"] = 1;
    return;
  }
  state.counters[prefix + "mean_grey"] = s->mean;
  state.counters[prefix + "p99"] = s->p99;
}

void defaultLook(benchmark::State& state, const fs::path& file) {
  const fs::path out = outFolder();
  Row& row = table()[file.filename().string()];
  for (auto _ : state) {
    record(state, row, "zelto", ourExport(file, out, 0));
    (void)ourExport(file, out, 2);
    record(state, row, "camera", cameraJpeg(file, out));
    for (const Peer& peer : kPeers) record(state, row, peer.name, peerOutput(peer, file, out));
  }
}

[[maybe_unused]] const bool kGoals = [] {
  for (const char* figure : {"mean_grey", "p99"}) {
    for (const char* prefix : {"", "camera_", "darktable_", "rawtherapee_", "dcraw_"}) {
      zelto::bench::declareGoals({{"BM_DefaultLook", std::string(prefix) + figure, zelto::bench::noGoal()}});
    }
  }
  return true;
}();

void printTable() {
  const char* columns[] = {"zelto", "camera", "darktable", "rawtherapee", "dcraw"};
  std::printf("\nDefault look, mean grey / 99th percentile of luminance (0-255)\n%-28s", "file");
  for (const char* c : columns) std::printf(" %-12s", c);
  std::printf("\n");
  for (const auto& [file, row] : table()) {
    std::printf("%-28s", file.c_str());
    for (const char* c : columns) {
      const auto it = row.find(c);
      if (it == row.end() || !it->second) {
        std::printf(" %-12s", "absent");
      } else {
        char cell[32];
        std::snprintf(cell, sizeof cell, "%.1f / %d", it->second->mean, it->second->p99);
        std::printf(" %-12s", cell);
      }
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const fs::path& file : samples()) {
    benchmark::RegisterBenchmark(("BM_DefaultLook/" + file.filename().string()).c_str(),
                                 [file](benchmark::State& state) { defaultLook(state, file); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  const int status = zelto::bench::runBenchmarks(argc, argv);
  printTable();
  return status;
}
