// app/cull/cull_model_test_support.h: cached analyses for a test catalog.
//
// `seedAnalyses` stores in `cache` the analyses of the first six photos of
// `f`: 1 blurry, 2 blurry with closed eyes, 3 closed eyes, 4 to 6 sharp,
// 4 with open eyes; a cull model over that cache finds them without
// analysing anything.
#pragma once

#include "app/library/library_model_test_support.h"
#include "cull/cull_result_store.h"
#include "cull/cull_test_support.h"

namespace zelto::testing_support {

inline void seedAnalyses(const LibraryFixture& f, const std::filesystem::path& cache) {
  const CullResultStore store(cache);
  const std::vector<CullAnalysis> seeded = {
      analysis(1, 0.1f), analysis(2, 0.15f, std::nullopt, {true}), analysis(3, 0.9f, std::nullopt, {true}),
      analysis(4, 0.9f, std::nullopt, {false}), analysis(5, 0.85f), analysis(6, 0.95f)};
  for (int i = 0; i < 6; ++i) store.save(seeded[static_cast<std::size_t>(i)], *SourceStamp::read(f.photoPath(i)));
}

}  // namespace zelto::testing_support
