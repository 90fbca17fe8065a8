// bench/presets/batch_bench.cpp: batch edits and the auto-apply service over a real catalog file.
//
// Goals:
//  - Sync Settings over 10,000 photos end to end (one recipes read, the
//    copies on the pool, one saveRecipes write) ≤ 1.5× BM_SaveRecipesFloor
//    (saveRecipes of the same 10,000 pairs alone, in the same run), and ≤ 1 s.
//  - Magic Edit of the CR2 (decode, fast demosaic, 224-pixel render,
//    measurement) no slower than BM_DcrawEmuHalfSize (`dcraw_emu -h -T` on
//    the same file, in the same run).
//  - The auto-apply service over 1,000 newly added photos with one preset
//    rule ≥ 500 photos/s (items_per_second).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "catalog/catalog_store.h"
#include "platform/core/uuid.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/auto_apply_service.h"
#include "presets/batch_runner.h"
#include "presets/look_source.h"
#include "presets/recipe_sections.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;

const std::filesystem::path cr2 = "/usr/share/doc/rawtran/IMG_5952.CR2";

struct Catalog {
  TempDir dir;
  std::shared_ptr<CatalogStore> store = std::make_shared<CatalogStore>(dir.path() / "catalog.sqlite");
  std::vector<ImageID> ids;
  explicit Catalog(int n) {
    std::vector<NewImage> batch;
    for (int k = 0; k < n; ++k) {
      NewImage image;
      image.absolutePath = "/photos/IMG_" + std::to_string(k) + ".CR2";
      image.contentHash = image.absolutePath;
      batch.push_back(image);
    }
    for (const InsertResult& r : store->insertImages(batch)) ids.push_back(r.id);
  }
};

EditRecipe source(int round) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 0.1f * static_cast<float>(round % 20 + 1);
  r.tone.contrast = 10;
  return r;
}

void BM_SaveRecipesFloor(benchmark::State& state) {
  Catalog c(10'000);
  int round = 0;
  for (auto _ : state) {
    const EditRecipe r = source(++round);
    std::vector<std::pair<ImageID, EditRecipe>> pairs;
    pairs.reserve(c.ids.size());
    for (ImageID id : c.ids) pairs.emplace_back(id, r);
    c.store->saveRecipes(pairs);
  }
}
BENCHMARK(BM_SaveRecipesFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The batch's thread: posted functions run inline (the bench has no GUI loop).
struct Inline {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

void BM_SyncSettings10k(benchmark::State& state) {
  Catalog c(10'000);
  Inline loop;
  const auto runner = std::make_shared<BatchRunner>(c.store, [](std::function<void()> f) { f(); });
  int round = 0;
  for (auto _ : state) {
    const EditRecipe from = source(++round);
    loop.done = false;
    runner->run({"Sync Settings", c.ids, 8,
                 [from](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
                   return copyRecipeSections(PresetScope::lookOnly, from, r, MaskApplication::replace);
                 }},
                nullptr, nullptr, [&](BatchOutcome) {
                  const std::lock_guard lock(loop.mutex);
                  loop.done = true;
                  loop.cv.notify_all();
                });
    std::unique_lock lock(loop.mutex);
    loop.cv.wait(lock, [&] { return loop.done; });
  }
}
BENCHMARK(BM_SyncSettings10k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Per photo of a batch: the shared engine starts and compiles its kernels once
// per process, so one untimed photo goes first.
void BM_MagicEditCR2(benchmark::State& state) {
  if (!measurePhoto(cr2)) state.SkipWithError("the CR2 did not decode");
  for (auto _ : state) {
    std::optional<LookStats> stats = measurePhoto(cr2);
    if (!stats) state.SkipWithError("the CR2 did not decode");
    benchmark::DoNotOptimize(magicBaselineSuggestion(*stats));
  }
}
BENCHMARK(BM_MagicEditCR2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DcrawEmuHalfSize(benchmark::State& state) {
  TempDir dir;
  std::filesystem::copy_file(cr2, dir.path() / "a.CR2");
  const std::string command = "dcraw_emu -h -T '" + (dir.path() / "a.CR2").string() + "' > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("dcraw_emu failed");
  }
}
BENCHMARK(BM_DcrawEmuHalfSize)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_AutoApply1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Catalog>(1'000);
    auto presets = std::make_shared<PresetStore>(c->dir.path() / "DevelopPresets");
    DevelopPreset p{newUUIDString(), "Warm", "Mine", PresetScope::lookOnly, EditRecipe{}};
    p.recipe.tone.contrast = 12;
    presets->save(p);
    AutoApplyRule rule;
    rule.id = newUUIDString();
    rule.name = "Warm";
    rule.action = RuleAction::presetAction(p, PresetScope::all, 1.0);
    const auto rulesURL = AutoApplyRuleStore::defaultURL(c->dir.path());
    AutoApplyRuleStore{rulesURL, {}}.save({rule});
    AutoApplyService service(c->store, rulesURL, presets);
    state.ResumeTiming();
    service.enqueue(c->ids);
    service.waitUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_AutoApply1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
