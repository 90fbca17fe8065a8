// The bracket scan of a shown list (declared in merge_dialog.h). Its own
// file: the catalog's headers and the merge engines' cannot share one.
#include <algorithm>
#include <iterator>

#include "catalog/catalog_store.h"
#include "merge/merge_dialog.h"
#include "platform/dispatch/parallel_for.h"

namespace zelto {

namespace {

// The parts one after another.
template <class T>
std::vector<T> joined(std::vector<std::vector<T>> parts) {
  std::vector<T> out;
  for (auto& part : parts) out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return out;
}

}  // namespace

std::vector<BracketSuggestion> scanBrackets(const CatalogStore& store, std::vector<ImageID> ids,
                                           const RawDecoder& decoder) {
  if (ids.size() > BracketScan::maxPhotos) ids.resize(BracketScan::maxPhotos);
  // The chunks run on the catalog's reader connections side by side (one
  // stays free for the library); their rows are joined in chunk order.
  const std::size_t chunks = (ids.size() + BracketScan::chunk - 1) / BracketScan::chunk;
  std::vector<std::vector<ImageSummary>> perChunk(chunks);
  parallelFor(
      chunks,
      [&](std::size_t c) {
        const auto first = ids.begin() + static_cast<std::ptrdiff_t>(c * BracketScan::chunk);
        const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), (c + 1) * BracketScan::chunk));
        try {
          perChunk[c] = store.summaries({first, end});
        } catch (const std::exception&) {
          // The scan goes on without these photos.
        }
      },
      4);
  // The runs' files are read on the pool's threads, one run per iteration;
  // the brackets keep the runs' time order.
  const auto runs = bracketRuns(joined(std::move(perChunk)));
  std::vector<std::vector<BracketSuggestion>> perRun(runs.size());
  parallelFor(runs.size(), [&](std::size_t i) { perRun[i] = bracketSuggestions(runs[i], readMetadata(pathsOf(runs[i]), decoder)); });
  return joined(std::move(perRun));
}

}  // namespace zelto
