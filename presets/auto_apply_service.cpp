// presets/auto_apply_service.cpp: the queue, the worker strand and one chunk.
#include "presets/auto_apply_service.h"

#include <algorithm>

#include "platform/dispatch/worker_pool.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/look_source.h"
#include "profiles/lens_dng.h"
#include "profiles/lens_library.h"

namespace zelto {

// A DNG's own profile wins. When it holds none, or reading it throws, the lookup by camera and
// lens decides instead. Facts the photo lacks go into that lookup as empty strings and zeros.
std::optional<LensProfile> resolveLensProfile(const PhotoFacts& facts) {
  if (facts.fileExtension() == "dng") {
    try {
      if (std::optional<LensProfile> p = LensDNG::profileOfFile(facts.path)) return p;
    } catch (const std::exception&) {
      // An unreadable file falls through to the lens database.
    }
  }
  LensLibrary& library = LensLibrary::shared();
  if (!library.hasDatabase()) return std::nullopt;
  return library.profile(facts.make.value_or(""), facts.model.value_or(""), facts.lens.value_or(""),
                         static_cast<float>(facts.focalLength.value_or(0)),
                         static_cast<float>(facts.aperture.value_or(0)));
}

std::optional<AutoEdit::Suggestion> measureMagicBaseline(const PhotoFacts& facts) {
  const std::optional<LookStats> stats = measurePhoto(facts.path);
  if (!stats) return std::nullopt;
  return magicBaselineSuggestion(*stats);
}

// An empty `lens` or `magic` in the options selects the free functions above. `pool_` is a
// reference, so a pool passed in must outlive the service.
AutoApplyService::AutoApplyService(std::shared_ptr<CatalogStore> store, std::filesystem::path rulesURL,
                                   std::shared_ptr<PresetStore> presetStore, Options options)
    : store_(std::move(store)),
      rulesURL_(std::move(rulesURL)),
      presetStore_(std::move(presetStore)),
      pool_(options.pool ? *options.pool : WorkerPool::shared()),
      lens_(options.lens ? std::move(options.lens) : RuleActionContext::LensSource(resolveLensProfile)),
      magic_(options.magic ? std::move(options.magic) : RuleActionContext::MagicSource(measureMagicBaseline)) {}

// Pool tasks capture a bare `this`, so the members must stay alive until the last `drainStep` has
// cleared `working_`. Destroying the service from inside `onApplied` would wait for itself.
AutoApplyService::~AutoApplyService() { waitUntilIdle(); }

void AutoApplyService::setOnApplied(std::function<void(int)> callback) {
  const std::lock_guard lock(mutex_);
  onApplied_ = std::move(callback);
}

std::vector<AutoApplyRule> AutoApplyService::enabledRules() const {
  std::vector<AutoApplyRule> rules;
  try {
    rules = AutoApplyRuleStore{rulesURL_, {}}.load();
  } catch (const std::exception&) {
    return {};  // an unreadable, broken or newer file counts as no rules
  }
  std::erase_if(rules, [](const AutoApplyRule& r) { return !r.isEnabled; });
  return rules;
}

bool AutoApplyService::hasEnabledRules() const { return !enabledRules().empty(); }

void AutoApplyService::enqueue(const std::vector<ImageID>& ids) {
  if (ids.empty()) return;
  const std::lock_guard lock(mutex_);
  queue_.insert(queue_.end(), ids.begin(), ids.end());
  // `working_` is tested and set under one lock, so two callers cannot start two strands. A
  // running strand needs no wake-up: it clears the flag only after seeing an empty queue under
  // this same lock.
  if (!working_) startWorker();
}

// Called with `mutex_` held. The task must run on another thread, because `drainStep` takes the
// same mutex.
void AutoApplyService::startWorker() {
  working_ = true;
  pool_.submit([this] { drainStep(); }, Priority::utility);
}

// One chunk per pool task, so a long import does not hold a pool thread.
// The rules file is read outside the lock (by `apply`), so `enqueue` never
// waits for the disk; without an enabled rule a chunk is dropped unread.
void AutoApplyService::drainStep() {
  std::vector<ImageID> chunk;
  std::function<void(int)> onApplied;
  {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      working_ = false;
      // Notified with the lock still held: a waiting destructor cannot get past its wait and
      // destroy `idle_` before this call is over.
      idle_.notify_all();
      return;
    }
    // 100 queued photos go as 40, 40 and 20.
    const std::size_t n = std::min(chunkSize, queue_.size());
    chunk.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    // Copied under the lock and called without it, so the callback may itself call `enqueue`.
    onApplied = onApplied_;
  }
  const int written = apply(chunk);
  // `working_` is still true here, so `waitUntilIdle` returns only after the last callback has
  // ended. The callback must not wait for idle itself.
  if (written > 0 && onApplied) onApplied(written);
  // Submitted even if the queue is now empty; that further step is the one that clears `working_`.
  // 100 photos therefore take four tasks.
  pool_.submit([this] { drainStep(); }, Priority::utility);
}

RuleActionContext AutoApplyService::context() const {
  return RuleActionContext(presetStore_->listing().presets, lens_, magic_);
}

// Runs on the calling thread and takes no lock, so it can also be called directly, without the
// queue. Zero stands for nothing to do as well as for a failed read or write.
int AutoApplyService::apply(const std::vector<ImageID>& chunk) {
  const std::vector<AutoApplyRule> rules = enabledRules();
  if (rules.empty() || chunk.empty()) return 0;
  std::unordered_map<ImageID, PhotoFacts> facts;
  std::unordered_map<ImageID, EditRecipe> recipes;
  std::unordered_set<ImageID> unreadable;
  try {
    facts = store_->imageFacts(chunk);
    std::tie(recipes, unreadable) = store_->recipes(chunk);
  } catch (const std::exception&) {
    return 0;
  }
  const RuleActionContext ctx = context();
  std::vector<std::pair<ImageID, EditRecipe>> writes;
  for (ImageID id : chunk) {
    auto f = facts.find(id);
    if (f == facts.end() || unreadable.contains(id)) continue;
    auto stored = recipes.find(id);
    // A stored recipe equal to the default still counts as unedited, so having a row does not by
    // itself exclude a photo.
    if (stored != recipes.end() && !stored->second.isDefault()) continue;
    const EditRecipe base = stored != recipes.end() ? stored->second : EditRecipe::defaultRecipe();
    auto [next, applied] = AutoApplyEngine::apply(rules, base, f->second, ctx, TimeZone::local);
    // A rule may apply and still leave the recipe as it was; such a photo gets no write and is not
    // counted.
    if (applied.empty() || next == base) continue;
    writes.emplace_back(id, std::move(next));
  }
  if (writes.empty()) return 0;
  try {
    // Counts what the store reports as saved, not what was offered: with three writes and one
    // photo edited since the read above, the result is 2.
    return static_cast<int>(store_->saveRecipesIfUnedited(writes).size());
  } catch (const std::exception&) {
    return 0;
  }
}

// Rules, facts and context are read once, here, so later changes to the rules file do not reach a
// transform already made. The recipe comes from the caller at each call, not from the store.
BatchTransform AutoApplyService::applyOnDemand(const std::vector<ImageID>& ids) {
  struct Held {
    std::vector<AutoApplyRule> rules;
    std::unordered_map<ImageID, PhotoFacts> facts;
    RuleActionContext context;
  };
  auto held = std::make_shared<Held>();
  held->rules = enabledRules();
  try {
    held->facts = store_->imageFacts(ids);
  } catch (const std::exception&) {
    held->facts.clear();  // every photo is left as it was
  }
  held->context = context();
  // Captures `held` and not `this`; copies of the transform share the one snapshot, which is only
  // read after this point.
  return [held](ImageID id, const EditRecipe& recipe) -> std::optional<EditRecipe> {
    auto f = held->facts.find(id);
    if (held->rules.empty() || f == held->facts.end() || !recipe.isDefault()) return std::nullopt;
    EditRecipe next = AutoApplyEngine::apply(held->rules, recipe, f->second, held->context, TimeZone::local).first;
    if (next == recipe) return std::nullopt;
    return next;
  };
}

void AutoApplyService::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !working_; });
}

// Asks `working_` rather than the queue, which is already empty while the last chunk is still
// being applied.
bool AutoApplyService::isIdle() const {
  const std::lock_guard lock(mutex_);
  return !working_;
}

}  // namespace zelto
