/*
 * Turns catalog rows into export jobs and, after a queue has run them, the failed ones into lines
 * of text. `readAndBuildJobs` gathers recipes, decoding errors and capture facts from the store
 * and passes them to `buildExportJobs`, which works on plain values alone. The batch carries the
 * link between both ends: its `names` map, keyed by the job ids made here, lets `failureLines` put
 * a file name to a state the queue knows by id.
 */
#include "app/export/export_jobs.h"

#include "platform/core/uuid.h"

#include <utility>

namespace zelto {

ExportJobBatch buildExportJobs(const std::vector<ImageSummary>& rows,
                               std::unordered_map<ImageID, EditRecipe> recipes,
                               const std::unordered_map<ImageID, std::string>& unreadable,
                               const std::unordered_map<ImageID, PhotoFacts>& facts, const ExportPreset& preset,
                               const std::filesystem::path& root) {
  ExportJobBatch batch;
  batch.jobs.reserve(rows.size());
  for (std::size_t position = 0; position < rows.size(); ++position) {
    const ImageSummary& row = rows[position];
    if (auto bad = unreadable.find(row.id); bad != unreadable.end()) {
      batch.failures.push_back(row.fileName + ": saved edits could not be read (" + bad->second + ")");
      continue;
    }
    ExportImageInfo info;
    if (auto f = facts.find(row.id); f != facts.end()) {
      info.camera = f->second.model.value_or("");
      info.lens = f->second.lens.value_or("");
      info.exposure = {f->second.shutter, f->second.aperture, f->second.iso, f->second.focalLength};
    }
    info.rating = row.rating;
    info.label = std::string(toString(row.label));
    info.captureDate = row.captureDate;
    auto recipe = recipes.find(row.id);
    ExportJob job{newUUIDString(),
                  {row.id, row.absolutePath, std::move(info)},
                  recipe != recipes.end() ? std::move(recipe->second) : EditRecipe::defaultRecipe(),
                  preset,
                  root,
                  static_cast<std::int64_t>(position) + 1};
    // The id is copied into the map before the next line moves the job away.
    batch.names.emplace(job.id, row.fileName);
    batch.jobs.push_back(std::move(job));
  }
  return batch;
}

ExportJobBatch readAndBuildJobs(const CatalogStore& store, const std::vector<ImageSummary>& rows,
                                const ExportPreset& preset, const std::filesystem::path& root) {
  std::vector<ImageID> ids;
  ids.reserve(rows.size());
  for (const ImageSummary& r : rows) ids.push_back(r.id);
  auto [recipes, undecodable] = store.recipes(ids);
  std::unordered_map<ImageID, std::string> unreadable;
  // A photo that decodes on this second read joins the recipes; one for which the read returns
  // nothing lands in neither map and exports with the default recipe.
  for (ImageID id : undecodable) {
    // The batched read only says which failed; one read gives the reason.
    try {
      if (auto recipe = store.recipe(id)) recipes.emplace(id, std::move(*recipe));
    } catch (const std::exception& e) {
      unreadable.emplace(id, e.what());
    }
  }
  return buildExportJobs(rows, std::move(recipes), unreadable, store.imageFacts(ids), preset, root);
}

std::vector<std::string> failureLines(const ExportQueue& queue, const ExportJobBatch& batch,
                                      const std::function<bool(const ExportError&)>& sameFailureOnce,
                                      std::int64_t* folded) {
  std::vector<std::string> lines;
  bool seen = false;
  for (const ExportJob& job : batch.jobs) {
    auto state = queue.state(job.id);
    if (!state || state->kind != ExportJobState::Kind::failed || !state->error) continue;
    // The first match falls through to its own line. Three matching failures give one line and
    // raise `folded` by 2; the count is added to, not reset, so the caller starts it at 0.
    if (sameFailureOnce && sameFailureOnce(*state->error)) {
      if (std::exchange(seen, true)) {
        if (folded) ++*folded;
        continue;
      }
    }
    auto name = batch.names.find(job.id);
    lines.push_back((name != batch.names.end() ? name->second : "?") + ": " + state->error->description());
  }
  return lines;
}

}  // namespace zelto
