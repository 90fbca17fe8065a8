// The folder preview of 20 event folders of 1,000 files each, warm cache,
// beside `find -printf '%s %T@\n'` over the same folders (the file-system floor).
// Goal: the preview takes at most 1.5 times as long as `find`.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/archive/folder_planning.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

struct Tree {
  TempDir dir;
  std::vector<std::filesystem::path> folders;
  Tree() {
    for (int f = 0; f < 20; ++f) {
      auto folder = dir.path() / ("2026-10-" + std::to_string(10 + f) + " - shoot - import");
      std::filesystem::create_directories(folder);
      for (int i = 0; i < 1000; ++i) std::ofstream(folder / ("IMG_" + std::to_string(i) + ".CR3")) << "x";
      folders.push_back(folder);
    }
    std::filesystem::create_directories(dir.path() / "nas");
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

void BM_FolderPreview(benchmark::State& state) {
  RealArchiveIO io;
  FolderPlanInput input{tree().folders, tree().dir.path() / "nas", tree().dir.path() / "nas", {}, {}};
  for (auto _ : state) benchmark::DoNotOptimize(previewFolders(input, io));
}
BENCHMARK(BM_FolderPreview)->Unit(benchmark::kMillisecond);

void BM_FindFloor(benchmark::State& state) {
  std::string command = "find";
  for (const auto& f : tree().folders) command += " '" + f.string() + "'";
  command += " -printf '%s %T@\\n' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_FindFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto
ZELTO_BENCHMARK_MAIN()
