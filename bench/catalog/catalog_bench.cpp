// bench/catalog/catalog_bench.cpp: catalog writes and list reads on a
// generated 100,000-photo catalog (a real WAL file in a temporary folder,
// built once per run).
//
// Goals on the development machine (the product budget is 100 ms):
//   InsertBatch10k       ≤ 1 s per 10,000-photo batch
//   FirstPage            ≤ 5 ms   the default list's first 200 summaries
//   RatingFlagLabel      ≤ 5 ms   first page of rating ≥ 3, picks, red or blue
//   FullTextSearch       ≤ 20 ms  first page of a search
//   Count                ≤ 5 ms   count of the filtered list
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "catalog/catalog_store.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

const char* const kMakes[] = {"Canon", "Nikon", "Sony", "Fujifilm", "Olympus"};
const char* const kLenses[] = {"24-70mm", "70-200mm", "35mm", "50mm", "100mm Macro"};

NewImage generated(std::int64_t i, const std::string& prefix) {
  NewImage n;
  n.absolutePath = prefix + "/" + std::to_string(i / 500) + "/IMG_" + std::to_string(i) + ".CR2";
  n.contentHash = prefix + ":" + std::to_string(i);
  n.captureDate = timeFromSeconds(1.6e9 + static_cast<double>(i) * 37);
  n.make = kMakes[i % 5];
  n.model = std::string(kMakes[i % 5]) + " Model " + std::to_string(i % 7);
  n.lens = kLenses[(i / 3) % 5];
  n.iso = 100 << (i % 6);
  n.width = 6000;
  n.height = 4000;
  n.rating = i % 6;
  n.flag = static_cast<Flag>(i % 3);
  n.label = static_cast<ColorLabel>(i % 6);
  return n;
}

struct Catalog {
  TempDir dir;
  std::unique_ptr<CatalogStore> store;
  Catalog() {
    store = std::make_unique<CatalogStore>(dir.path() / "catalog.sqlite");
    for (std::int64_t at = 0; at < 100000; at += 10000) {
      std::vector<NewImage> batch;
      for (std::int64_t i = at; i < at + 10000; ++i) batch.push_back(generated(i, "/Photos"));
      store->insertImages(batch);
    }
  }
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

void InsertBatch10k(benchmark::State& state) {
  Catalog& c = catalog();
  std::int64_t run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<NewImage> batch;
    const std::string prefix = "/Insert" + std::to_string(run++);
    for (std::int64_t i = 0; i < 10000; ++i) batch.push_back(generated(i, prefix));
    state.ResumeTiming();
    benchmark::DoNotOptimize(c.store->insertImages(batch));
  }
}
BENCHMARK(InsertBatch10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void listPage(benchmark::State& state, const ImageQuery& query) {
  Catalog& c = catalog();
  for (auto _ : state) benchmark::DoNotOptimize(c.store->imagePage(query, 0, 200));
}

void FirstPage(benchmark::State& state) { listPage(state, ImageQuery{}); }
BENCHMARK(FirstPage)->Unit(benchmark::kMillisecond);

ImageQuery filtered() {
  ImageQuery q;
  q.minRating = 3;
  q.flags = {Flag::pick};
  q.labels = {ColorLabel::red, ColorLabel::blue};
  return q;
}

void RatingFlagLabel(benchmark::State& state) { listPage(state, filtered()); }
BENCHMARK(RatingFlagLabel)->Unit(benchmark::kMillisecond);

void FullTextSearch(benchmark::State& state) {
  ImageQuery q;
  q.text = "nikon 70-200";
  listPage(state, q);
}
BENCHMARK(FullTextSearch)->Unit(benchmark::kMillisecond);

void Count(benchmark::State& state) {
  Catalog& c = catalog();
  const ImageQuery q = filtered();
  for (auto _ : state) benchmark::DoNotOptimize(c.store->count(q));
}
BENCHMARK(Count)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

BENCHMARK_MAIN();
