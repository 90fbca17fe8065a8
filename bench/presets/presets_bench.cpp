// bench/presets/presets_bench.cpp: presets and rules where many photos wait on them.
//
// Goals:
//  - blendPreset at 0.5 ≤ 4× a plain EditRecipe copy (BM_RecipeCopy, the
//    floor in the same run): syncing settings to 10,000 photos runs the
//    blend and copyRecipeSections once per photo.
//  - PresetStore::listing over 200 preset files ≤ 1.3× reading the same
//    files and parsing them with nlohmann alone (BM_ReadAndParseFloor): the
//    preset list reads the folder every time it opens.
//  - AutoApplyEngine::evaluate of 20 rules over 10,000 photo facts ≤ 20 ms:
//    the rules settings show a verdict for every rule of a chosen import.
#include <random>

#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "presets/auto_apply_engine.h"
#include "presets/preset_file.h"
#include "presets/preset_store.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;

// The generator is seeded and the braced lists evaluate left to right, so a given seed draws the
// same slider values on every run. Only the mask id is fresh each time: two recipes from the same
// seed still differ there.
EditRecipe edited(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  EditRecipe r;
  r.exposure = u(-2, 2);
  r.tone = {u(-50, 50), u(-50, 50), u(-50, 50), u(-50, 50), u(-50, 50)};
  r.curve.rgb = {{0, 0.05f}, {0.3f, 0.28f}, {0.7f, 0.74f}, {1, 0.95f}};
  for (HSLBand& b : r.color.hsl.bands) b = {u(-30, 30), u(-30, 30), u(-30, 30)};
  r.color.grading.shadows = {u(0, 360), u(0, 40), 0};
  r.detail.sharpenAmount = u(0, 80);
  r.geometry.crop = {0.05f, 0.05f, 0.9f, 0.9f};
  LocalAdjustment m;
  m.id = newUUIDString();
  r.masks = {m};
  return r;
}

// Seed 1 is also the photo in the blend and section-copy benchmarks, so this floor copies a recipe
// with the same number of curve points and masks as theirs.
void BM_RecipeCopy(benchmark::State& state) {
  EditRecipe source = edited(1);
  for (auto _ : state) {
    EditRecipe copy = source;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RecipeCopy);

void BM_BlendPresetHalf(benchmark::State& state) {
  EditRecipe photo = edited(1), preset = edited(2);
  for (auto _ : state) benchmark::DoNotOptimize(blendPreset(photo, preset, PresetScope::all, 0.5));
}
BENCHMARK(BM_BlendPresetHalf);

void BM_CopyRecipeSections(benchmark::State& state) {
  EditRecipe photo = edited(1), preset = edited(2);
  for (auto _ : state) {
    // The recipe copied from comes before the one copied onto, the reverse of blendPreset's order
    // above. Each side holds one mask with its own id, so append has a mask to work on.
    benchmark::DoNotOptimize(
        copyRecipeSections(PresetScope::allButCropAndWhiteBalance, preset, photo, MaskApplication::append));
  }
}
BENCHMARK(BM_CopyRecipeSections);

// Seeds 0 to 199 give every preset different values, and i % 7 spreads them over seven groups:
// presets 0, 7 and 14 all land in Group 0. The constructor does all the writing, so a benchmark
// that builds the folder before its loop times only reads.
struct PresetFolder {
  TempDir dir;
  std::vector<std::filesystem::path> files;
  PresetFolder() {
    for (int i = 0; i < 200; ++i) {
      DevelopPreset p{newUUIDString(), "Preset " + std::to_string(i), "Group " + std::to_string(i % 7),
                      PresetScope::lookOnly, edited(i)};
      files.push_back(dir.path() / (p.id + ".json"));
      writeFileAtomically(files.back(), PresetFile::encode(p));
    }
  }
};

void BM_ReadAndParseFloor(benchmark::State& state) {
  PresetFolder folder;
  for (auto _ : state) {
    for (const auto& f : folder.files) benchmark::DoNotOptimize(Json::parse(readFile(f)));
  }
}
BENCHMARK(BM_ReadAndParseFloor)->Unit(benchmark::kMillisecond);

void BM_PresetStoreListing(benchmark::State& state) {
  PresetFolder folder;
  PresetStore store(folder.dir.path());
  for (auto _ : state) {
    PresetListing l = store.listing();
    // The folder holds 200 files, so the listing has to return 13 presets beyond them. The exact
    // match turns a lost or unreadable preset into an error instead of a faster time, and must
    // change whenever that extra 13 does.
    if (l.presets.size() != 213) state.SkipWithError("presets missing");
    benchmark::DoNotOptimize(l);
  }
}
BENCHMARK(BM_PresetStoreListing)->Unit(benchmark::kMillisecond);

std::vector<AutoApplyRule> twentyRules() {
  using K = RuleCondition::Kind;
  // An empty optional leaves that bound unset: iso with 1600 and {} has only a lower one, and text
  // conditions carry neither.
  auto c = [](K kind, std::optional<double> lo, std::optional<double> hi, std::string text = "") {
    return RuleCondition{newUUIDString(), kind, lo, hi, std::move(text)};
  };
  // Ten sets, from no condition up to two. The timeOfDay range has its first bound above its
  // second, unlike the other ranges.
  std::vector<std::vector<RuleCondition>> sets = {
      {c(K::iso, 1600, {})},
      {c(K::lens, {}, {}, "50mm"), c(K::aperture, {}, 2.8)},
      {c(K::cameraMake, {}, {}, "Canon")},
      {c(K::timeOfDay, 1320, 360)},
      {c(K::fileType, {}, {}, ".NEF, cr3; dng")},
      {c(K::folder, {}, {}, "DCIM"), c(K::rating, 3, {})},
      {c(K::shutter, {}, 0.004), c(K::focalLength, 70, 200)},
      {c(K::flag, {}, {}, "pick")},
      {c(K::cameraModel, {}, {}, "R5"), c(K::iso, {}, 400)},
      {},
  };
  std::vector<AutoApplyRule> rules;
  for (int i = 0; i < 20; ++i) {
    // Each set serves two rules: rules 3 and 13 both take set 3, and rules 9 and 19 take the empty
    // one. The copies keep their condition ids, while rule ids are new. The third field is false
    // for rules 3, 10 and 17.
    rules.push_back({newUUIDString(), "Rule " + std::to_string(i), i % 7 != 3, sets[static_cast<std::size_t>(i) % sets.size()],
                     {RuleAction::Kind::preset, newUUIDString(), "Preset", 0.5, PresetScope::lookOnly}, i == 15});
  }
  return rules;
}

std::vector<PhotoFacts> photos(int n) {
  std::mt19937 rng(9);
  const char* makes[] = {"Canon", "NIKON CORPORATION", "SONY", "FUJIFILM"};
  const char* lenses[] = {"RF50mm F1.8 STM", "AF-S NIKKOR 24-70mm f/2.8E ED VR", "FE 85mm F1.8", "XF23mmF2 R WR"};
  const char* types[] = {"CR3", "NEF", "ARW", "RAF", "jpg"};
  std::vector<PhotoFacts> out;
  for (int i = 0; i < n; ++i) {
    PhotoFacts f;
    // One draw picks make and lens together, so a Canon always gets the RF50mm. The file type is
    // drawn separately and may not suit the make.
    std::size_t k = rng() % 4;
    f.path = "/media/card/DCIM/100MSDCF/IMG_" + std::to_string(i) + "." + types[rng() % 5];
    f.make = makes[k];
    f.model = "Model " + std::to_string(rng() % 9);
    f.lens = lenses[k];
    // Shifts of 0 to 6 give 100, 200 and so on up to 6400, which puts photos on both sides of the
    // rules' 400 and 1600 bounds.
    f.iso = 100 << (rng() % 7);
    f.shutter = 1.0 / static_cast<double>(1 + rng() % 2000);
    f.aperture = 1.4 + static_cast<double>(rng() % 14);
    f.focalLength = 14 + static_cast<double>(rng() % 200);
    f.captureDate = TimePoint(std::chrono::seconds(1'780'000'000 + static_cast<long>(rng() % 10'000'000)));
    f.rating = static_cast<std::int64_t>(rng() % 6);
    f.flag = static_cast<PhotoFacts::Flag>(rng() % 3);
    out.push_back(std::move(f));
  }
  return out;
}

// One iteration covers 10,000 photos times 20 rules, or 200,000 pairs, so the reported time is for
// the whole import, not for one photo.
void BM_EvaluateTwentyRulesOverTenThousandPhotos(benchmark::State& state) {
  std::vector<AutoApplyRule> rules = twentyRules();
  std::vector<PhotoFacts> facts = photos(10'000);
  for (auto _ : state) {
    for (const PhotoFacts& f : facts) benchmark::DoNotOptimize(AutoApplyEngine::evaluate(rules, f, TimeZone::local));
  }
}
BENCHMARK(BM_EvaluateTwentyRulesOverTenThousandPhotos)->Unit(benchmark::kMillisecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
