// render/memory_footprint.cpp: the runtime's memory budget and memory-pressure relief.
//
// Order of what goes: the pool's free textures first (nothing has to be
// rendered again), then stage outputs least recently used first, never the
// latest frame's final stage (its output is on screen and is what the next
// edit of a later stage resumes from), then the view's mip chain. The pool's
// lock is taken inside the runtime's, never the other way round.
#include <algorithm>
#include <climits>

#include "render/recipe_runtime.h"
#include "render/view_pass.h"

namespace zelto {

std::int64_t MemoryFootprint::total() const {
  return stageOutputs + masks + pyramids + prefilter + displayLUTs + pooled;
}

std::int64_t MemoryFootprint::estimate(std::int64_t w, std::int64_t h) {
  const std::int64_t q = ((w + 1) / 2) * ((h + 1) / 2);
  return 8 * w * h * 10 + (32 * q) / 3 + 8 * q;
}

MemoryFootprint RecipeRuntime::footprintLocked() const {
  MemoryFootprint f;
  for (const auto& [stage, entry] : caches_) f.stageOutputs += static_cast<std::int64_t>(entry.texture->allocatedSize());
  f.stageCount = static_cast<std::int64_t>(caches_.size());
  f.masks = masks_->cachedBytes();
  f.pyramids = local_->pyramidBytes();
  if (auto chain = view_->mipChain()) f.prefilter = static_cast<std::int64_t>(chain->allocatedSize());
  f.displayLUTs = static_cast<std::int64_t>(view_->luts().byteCount());
  f.pooled = static_cast<std::int64_t>(pool_.pooledBytes());
  f.budget = memory_.budget;
  return f;
}

std::pair<std::size_t, bool> RecipeRuntime::enforceMemoryBudget(std::optional<PipelineStage> keep,
                                                                bool protectMipChain,
                                                                std::vector<std::shared_ptr<Texture>>& release) {
  const std::int64_t budget = memory_.budget;
  if (budget == INT64_MAX) return {0, true};
  auto poolAllowance = [&](const MemoryFootprint& f) {
    return static_cast<std::size_t>(std::max<std::int64_t>(budget - (f.total() - f.pooled), 0));
  };
  MemoryFootprint f = footprintLocked();
  if (f.total() > budget) {
    pool_.trim(poolAllowance(f));
    f = footprintLocked();
  }
  if (f.total() > budget) {
    std::vector<std::pair<std::uint64_t, PipelineStage>> candidates;
    for (const auto& [stage, entry] : caches_) {
      if (stage != keep) candidates.emplace_back(entry.lastUse, stage);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [lastUse, stage] : candidates) {
      if (f.total() <= budget) break;
      auto it = caches_.find(stage);
      release.push_back(std::move(it->second.texture));
      caches_.erase(it);
      ++memory_.evictions;
      ++stats_.cacheEvictions;
      f = footprintLocked();
    }
  }
  if (f.total() > budget && !protectMipChain) {
    if (auto chain = view_->mipChain()) {
      release.push_back(std::move(chain));
      ++stats_.cacheEvictions;
    }
    view_->dropMipChain();
    f = footprintLocked();
  }
  return {poolAllowance(f), false};
}

void RecipeRuntime::setMemoryBudget(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  memory_.budget = std::max<std::int64_t>(bytes, 0);
  // Textures still used by committed frames stay alive through their command buffers.
  std::vector<std::shared_ptr<Texture>> release;
  enforceMemoryBudget(memory_.finalStage, false, release);
}

std::int64_t RecipeRuntime::memoryBudget() const {
  std::lock_guard lock(lock_);
  return memory_.budget;
}

void RecipeRuntime::setPhotoAllowance(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  memory_.photoAllowance = bytes;
}

std::int64_t RecipeRuntime::photoAllowance() const {
  std::lock_guard lock(lock_);
  return memory_.photoBytes();
}

MemoryFootprint RecipeRuntime::memoryFootprint() const {
  std::lock_guard lock(lock_);
  return footprintLocked();
}

MemoryRuntimeState RecipeRuntime::memoryState() const {
  std::lock_guard lock(lock_);
  return memory_;
}

void RecipeRuntime::relieveMemoryPressure(bool critical) {
  std::lock_guard lock(lock_);
  const bool keeps = !critical && memory_.finalStage.has_value();
  const PipelineStage kept = memory_.finalStage.value_or(PipelineStage::geometryOutput);
  std::vector<std::shared_ptr<Texture>> release;
  for (auto it = caches_.begin(); it != caches_.end();) {
    if (keeps && it->first == kept) {
      ++it;
      continue;
    }
    release.push_back(std::move(it->second.texture));
    it = caches_.erase(it);
  }
  if (auto chain = view_->mipChain()) release.push_back(std::move(chain));
  view_->dropMipChain();
  view_->luts() = DisplayLUTCache{};
  masks_->purge();
  local_->dropPyramid(release);
  if (critical) {
    cacheSource_.reset();
    memory_.finalStage.reset();
  }
  pool_.drain();
  // Frames still on the GPU return their textures to the pool when they
  // complete; this buffer completes after them and drops those too.
  if (auto cb = queue_->makeCommandBuffer()) {
    cb->addCompletedHandler([pool = pool_.weak_from_this()](CommandBuffer&) {
      if (auto p = pool.lock()) p->drain();
    });
    cb->commit();
  }
  ++memory_.purges;
  ++stats_.cachePurges;
  stats_.cacheEvictions += static_cast<std::int64_t>(release.size());
}

}  // namespace zelto
