// Catalog organisation on a generated 100,000-photo catalog.
// Goals: three-level smart rule list <= 20 ms; keyword tree with counts
// <= 20 ms; auto-stacking of 10,000 photos <= 500 ms.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <filesystem>
#include <memory>

#include "catalog/catalog_store.h"
#include "catalog/smart_rules.h"

namespace zelto {
namespace {

// Times three catalog operations against one shared store: a nested smart rule query, the keyword
// tree and auto-stacking. The first benchmark to ask for the catalog pays for building it, before
// its timed loop starts, and the later ones reuse it. Auto-stacking changes the stored capture
// dates, so it is registered after the two reads.
constexpr int kPhotos = 100'000;

struct Catalog {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelto-organisation-bench";
  std::unique_ptr<CatalogStore> store;
  std::vector<ImageID> ids;
  // Clears the fixed folder first, so files left by an interrupted run cannot mix with the new
  // catalog.
  Catalog() {
    std::filesystem::remove_all(dir);
    store = std::make_unique<CatalogStore>(dir / "catalog.sqlite");
    const char* models[] = {"EOS R5", "Z 9", "A7 IV", "X-T5"};
    std::vector<NewImage> batch;
    for (int i = 0; i < kPhotos; ++i) {
      NewImage n;
      n.absolutePath = "/shoots/" + std::to_string(i / 500) + "/IMG_" + std::to_string(i) + ".cr2";
      n.contentHash = "h" + std::to_string(i);
      // Bursts of five frames a second apart, a minute between bursts.
      n.captureDate = timeFromSeconds(1'600'000'000.0 + (i / 5) * 60.0 + i % 5);
      n.make = "Make";
      // Models change every 2,500 photos, so photos 0 to 9,999 cover each of the four once.
      n.model = models[(i / 2500) % 4];
      n.iso = 100 << (i % 7);
      n.aperture = 1.4 + (i % 10);
      // Rating, flag and label all follow i % 6, so they are correlated: ratings 3, 4 and 5 come
      // with flag values 0, 1 and 2.
      n.rating = i % 6;
      n.flag = static_cast<Flag>(i % 3);
      n.label = static_cast<ColorLabel>(i % 6);
      batch.push_back(std::move(n));
    }
    for (const auto& r : store->insertImages(batch)) ids.push_back(r.id);
    // 200 keywords in a three-level tree, 3 per photo.
    std::vector<KeywordID> leaves;
    for (int a = 0; a < 5; ++a)
      for (int b = 0; b < 5; ++b)
        for (int c = 0; c < 8; ++c)
          leaves.push_back(store->createKeyword("K" + std::to_string(a) + "|S" + std::to_string(b) + "|L" +
                                                std::to_string(c)));
    // The offsets 0, 31 and 62 stay distinct modulo 200, so a photo gets three different leaves:
    // photo 1 gets 7, 38 and 69.
    store->writer().write([&](Database& db) {
      for (int i = 0; i < kPhotos; ++i)
        for (int k = 0; k < 3; ++k)
          db.execute("INSERT OR IGNORE INTO image_keyword (imageID, keywordID) VALUES (?, ?)",
                     {ids[static_cast<std::size_t>(i)].rawValue,
                      leaves[static_cast<std::size_t>((i * 7 + k * 31) % 200)].rawValue});
    });
  }
  ~Catalog() {
    // The store must go before its folder; as a member it would otherwise outlive this body and
    // still be open during the removal.
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

void BM_ThreeLevelSmartRule(benchmark::State& state) {
  using C = SmartCondition;
  using G = SmartRuleGroup;
  const G rules{G::Match::all,
                {C::rating(Comparison::atLeast, 3)},
                {G{G::Match::any,
                   {C::label(ColorLabel::red), C::cameraModel(TextMatch::contains, "R5")},
                   {G{G::Match::all, {C::flag(Flag::pick), C::iso(400, 3200)}, {}}}}}};
  ImageQuery q;
  q.smartRules = rules.toJSON();
  q.limit = 200;  // the first screen of the grid
  auto& s = *catalog().store;
  for (auto _ : state) benchmark::DoNotOptimize(s.imageIDs(q));
  // Lifts the page limit after timing, so the counter reports matches for the whole catalog.
  q.limit.reset();
  state.counters["matches"] = static_cast<double>(s.count(q));
}
BENCHMARK(BM_ThreeLevelSmartRule)->Unit(benchmark::kMillisecond);

void BM_KeywordTree(benchmark::State& state) {
  auto& s = *catalog().store;
  for (auto _ : state) benchmark::DoNotOptimize(s.keywordTree());
}
BENCHMARK(BM_KeywordTree)->Unit(benchmark::kMillisecond);

void BM_AutoStack10000(benchmark::State& state) {
  auto& c = catalog();
  std::vector<ImageID> tenThousand(c.ids.begin(), c.ids.begin() + 10'000);
  for (auto _ : state) {
    state.PauseTiming();
    // Only the first 10,000 photos keep a capture time, so only they take part.
    c.store->writer().write([&](Database& db) {
      // Each iteration starts without stacks. The id cutoff relies on the first 10,000 photos
      // having the lowest ids, and the cleared dates are not restored.
      db.execute("DELETE FROM stack");
      db.execute("UPDATE image SET captureDate = NULL WHERE id > ?", {tenThousand.back().rawValue});
    });
    state.ResumeTiming();
    const AutoStackResult r = c.store->autoStack(3, 50);
    benchmark::DoNotOptimize(r);
    state.counters["stacks"] = static_cast<double>(r.stacksCreated);
  }
}
BENCHMARK(BM_AutoStack10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
