// app/export/export_jobs.h: the jobs of one export, built from catalog rows.
//
// One job per row, numbered by the row's position (from 1): a photo whose
// saved edits cannot be read gets a failure line "<file>: saved edits could
// not be read (<reason>)" and no job, and its number stays unused, so the
// later photos keep theirs. A photo without saved edits exports with the
// default recipe. The naming facts come from the row (rating, label's case
// name, capture date) and from the photo's capture facts (camera model and
// lens), so {camera} and {lens} render in file and folder names.
//
// `readAndBuildJobs` reads what the jobs need in three catalog calls (the
// batched recipes, the capture facts, and a single recipe read only for a
// photo whose edits did not decode, to get the error's text). It blocks on
// the catalog: call it off the GUI thread.
//
// Example:
//   ExportJobBatch b = readAndBuildJobs(store, rows, preset, "/out");
//   queue.enqueue(b.jobs);  ...  auto lines = failureLines(queue, b);
#pragma once

#include <functional>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_store.h"
#include "export/export_queue.h"

namespace zelto {

struct ExportJobBatch {
  std::vector<ExportJob> jobs;                          // in row order
  std::unordered_map<std::string, std::string> names;   // job id → the photo's file name
  std::vector<std::string> failures;                    // photos left out, in row order
};

/// The jobs of `rows`, which hold each photo once (its saved edits move
/// into its job). `recipes` holds the saved edits of the photos that
/// have any; `unreadable` the reason for each photo whose edits cannot be
/// read; `facts` the capture facts by photo (absent: empty camera and lens).
ExportJobBatch buildExportJobs(const std::vector<ImageSummary>& rows,
                               std::unordered_map<ImageID, EditRecipe> recipes,
                               const std::unordered_map<ImageID, std::string>& unreadable,
                               const std::unordered_map<ImageID, PhotoFacts>& facts, const ExportPreset& preset,
                               const std::filesystem::path& root);

/// Reads the recipes and facts of `rows` from `store` and builds their jobs.
/// Throws what the catalog throws for a failing query.
ExportJobBatch readAndBuildJobs(const CatalogStore& store, const std::vector<ImageSummary>& rows,
                                const ExportPreset& preset, const std::filesystem::path& root);

/// One line per failed job of `batch` in `queue`, in building order: the
/// file name (or "?") followed by ": " and the failure's text. With
/// `sameFailureOnce`, a failure for which it is true after the first such
/// one gets no line of its own and is counted in `folded` instead (jobs in
/// flight when a run stopped for a full disk fail the same way).
std::vector<std::string> failureLines(const ExportQueue& queue, const ExportJobBatch& batch,
                                      const std::function<bool(const ExportError&)>& sameFailureOnce = {},
                                      std::int64_t* folded = nullptr);

}  // namespace zelto
