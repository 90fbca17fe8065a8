// presets/auto_apply_service.h: the auto-apply rules, run on newly added photos.
//
// One service per open catalog. `enqueue` (from the importer's new-images
// callback) appends photos to a queue and never blocks; one worker strand
// on the shared pool drains it in chunks of 40: per chunk one facts read,
// one recipes read, one preset listing and one `saveRecipesIfUnedited`
// write, so a photo edited meanwhile keeps its edit. Only photos without
// edits are changed; a stored recipe that does not decode is never
// overwritten. The rules file is read afresh for every chunk; a file that
// cannot be read or decoded counts as no rules. After each chunk that
// wrote photos `onApplied` is told how many (on the worker's thread).
// Failures of a chunk give 0 for it and the next chunk goes on.
//
// `applyOnDemand` makes the per-photo transform of "Apply Rules to
// Selection": it holds its own rules, facts and context and writes nothing.
//
// Example:
//   AutoApplyService service(store, AutoApplyRuleStore::defaultURL(folder),
//                            std::make_shared<PresetStore>(PresetStore::defaultDirectory()));
//   service.setOnApplied([](int n) { note(n); });
//   service.enqueue(newIDs);
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "catalog/catalog_store.h"
#include "photo/image_id.h"
#include "presets/auto_apply_engine.h"
#include "presets/preset_store.h"
#include "recipe/edit_recipe.h"

namespace zelto {

class WorkerPool;

/// The per-photo transform of a batch: a new recipe, or none to leave the
/// photo as it was. Called from several threads at once.
using BatchTransform = std::function<std::optional<EditRecipe>(ImageID, const EditRecipe&)>;

/// The lens calibration for a photo: the DNG's own opcodes, else the lens
/// database by camera and lens; none without either.
std::optional<LensProfile> resolveLensProfile(const PhotoFacts& facts);
/// The automatic tone of the photo as shot, measured on a 224-pixel render.
std::optional<AutoEdit::Suggestion> measureMagicBaseline(const PhotoFacts& facts);

class AutoApplyService {
 public:
  static constexpr std::size_t chunkSize = 40;

  struct Options {
    WorkerPool* pool = nullptr;             // none: the shared pool
    RuleActionContext::LensSource lens;     // none: resolveLensProfile
    RuleActionContext::MagicSource magic;   // none: measureMagicBaseline
  };

  AutoApplyService(std::shared_ptr<CatalogStore> store, std::filesystem::path rulesURL,
                   std::shared_ptr<PresetStore> presetStore, Options options);
  AutoApplyService(std::shared_ptr<CatalogStore> store, std::filesystem::path rulesURL,
                   std::shared_ptr<PresetStore> presetStore)
      : AutoApplyService(std::move(store), std::move(rulesURL), std::move(presetStore), Options{}) {}
  /// Waits for the worker to finish the queue.
  ~AutoApplyService();
  AutoApplyService(const AutoApplyService&) = delete;
  AutoApplyService& operator=(const AutoApplyService&) = delete;

  const std::filesystem::path& rulesURL() const { return rulesURL_; }
  const std::shared_ptr<PresetStore>& presetStore() const { return presetStore_; }
  /// Set once, before the first `enqueue`.
  void setOnApplied(std::function<void(int)> callback);

  /// Queues `ids` (repeats kept) and starts the worker when idle.
  void enqueue(const std::vector<ImageID>& ids);
  /// True when the rules file holds an enabled rule (read now).
  bool hasEnabledRules() const;
  /// Applies the enabled rules to one chunk; the number of photos written.
  int apply(const std::vector<ImageID>& chunk);
  /// The transform of the enabled rules for `ids`; it changes only photos
  /// without edits and returns none when the rules change nothing.
  BatchTransform applyOnDemand(const std::vector<ImageID>& ids);
  /// Blocks until the queue is empty and the worker has stopped.
  void waitUntilIdle();
  bool isIdle() const;

 private:
  std::vector<AutoApplyRule> enabledRules() const;
  RuleActionContext context() const;
  void startWorker();
  void drainStep();

  std::shared_ptr<CatalogStore> store_;
  std::filesystem::path rulesURL_;
  std::shared_ptr<PresetStore> presetStore_;
  WorkerPool& pool_;
  RuleActionContext::LensSource lens_;
  RuleActionContext::MagicSource magic_;
  std::function<void(int)> onApplied_;

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<ImageID> queue_;
  bool working_ = false;
};

}  // namespace zelto
