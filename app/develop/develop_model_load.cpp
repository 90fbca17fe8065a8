// app/develop/develop_model_load.cpp: opening a photo, its proxy, frames, histograms and denoising.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/develop/develop_gpu.h"
#include "app/develop/develop_model.h"
#include "app/develop/develop_model_inl.h"
#include "app/develop/proxy_scaler.h"
#include "app/library/gui_gate.h"
#include "app/library/logic/silent_volume.h"
#include "app/library/mosaic_cache.h"
#include "export/denoise_cache.h"
#include "export/raw_denoiser.h"
#include "perf/perf.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_file_opener.h"
#include "raw/raw_damage.h"
#include "raw/raw_decoder.h"

namespace zelto {

namespace {

// The longest a full decode waits for its preview's first frame.
constexpr std::chrono::milliseconds kPreviewFirstLimit{1500};

// The preview of a Bayer mosaic: the render's own source, demosaiced fast
// and averaged down to `longEdge`, so that the recipe draws it in the
// tones of the full source; none for other sensors (no fast averaged
// demosaic), a mosaic no larger, or a GPU that fails it.
std::shared_ptr<Texture> firstPassSource(RenderEngine& engine, const RawMosaic& mosaic, int longEdge) {
  if (!mosaic.isBayer) return nullptr;
  const bool turned = ImageOrientation::swapsDimensions(mosaic.orientation);
  const auto size = proxySize(turned ? mosaic.height : mosaic.width, turned ? mosaic.width : mosaic.height, longEdge);
  if (!size) return nullptr;
  try {
    return engine.makeSource(mosaic, DemosaicQuality::fast, false, *size).texture;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void DevelopModel::ReadWatch::settlePreview(std::uint64_t load) {
  {
    std::lock_guard lock(previewMutex);
    previewDoneFor = std::max(previewDoneFor, load);
  }
  previewSettled.notify_all();
}

void DevelopModel::ReadWatch::awaitPreview(std::uint64_t load, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(previewMutex);
  // In short steps: a newer load or the model's end does not notify.
  while (previewDoneFor < load && wanted(load) && std::chrono::steady_clock::now() < until) {
    previewSettled.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void DevelopModel::load(const ImageSummary& summary) {
  if (currentID_ == summary.id && (texture_ || isLoading_)) return;
  flushSave();
  const std::uint64_t generation = ++loadGeneration_;
  prepareEngine();
  awaiting_ = false;
  const bool keepRefusal = std::exchange(refusedWhileAwaiting_, false) && statusIsError_;
  currentID_ = summary.id;
  currentSummary_ = summary;
  shownFrame_ = QImage();
  setTexture({});
  setProxy({});
  setPreview({});
  pendingChangeAt_.reset();
  setIsInteracting(false);
  setHistogram(std::nullopt);
  setVersionLists({}, std::nullopt, {});
  setViewport(Viewport::fit());
  sourceIsFloat_ = false;
  sourceSwitching_ = false;
  setHistory({}, {});
  editBaseline_.reset();
  setLensStatus({});
  setLensResults({});
  resetMaskState();
  const std::string name = fileNameOf(summary);
  setIsLoading(true);
  loadFailure_.clear();
  if (!keepRefusal) setLoadStatus("Decoding " + name + "\u2026");
  currentURL_ = std::filesystem::path(summary.absolutePath);
  if (engineSettled() && !engine()) {
    reportFailure("No GPU device");
    setIsLoading(false);
    return;
  }
  // Until the photo's saved recipe is read, the panel shows no values of
  // the photo left, and its edits wait or are refused.
  if (recipeKnown_) {
    recipeKnown_ = false;
    emit recipeKnownChanged();
  }
  restoreRecipe(EditRecipe::defaultRecipe());
  loadStartedAt_ = timers_.nowNanos();
  loadTimeline_ = {};
  if (onUserActivity) onUserActivity();

  pendingLoad_ = std::make_unique<PendingLoad>();
  pendingLoad_->generation = generation;
  pendingLoad_->summary = summary;
  const ImageID id = summary.id;
  const auto written = std::find_if(writing_.rbegin(), writing_.rend(),
                                    [&](const UnsavedEdit& w) { return w.target.image == id; });
  if (written != writing_.rend()) pendingLoad_->beingWritten = *written;
  const std::filesystem::path file = *currentURL_;

  // The decode and the records run side by side; the load finishes when
  // both are back. The decode shows a first pass of its own source at the
  // view's size (never above the proxy's long edge) before the full one.
  reads_->latestLoad = generation;
  int edge = int(std::max(viewPixelWidth_, viewPixelHeight_));
  if (edge <= 0) edge = kSoftwareProxyLongEdge;
  readInBackground(
      [gpuFuture = gpu_, mosaics = &mosaics_, decoder = options_.decoder, id, file, reads = reads_, generation, edge,
       gate = gate_, this] {
        Decoded d;
        const std::int64_t start = monotonicNanos();
        auto gpu = gpuFuture.get();
        if (!gpu) {
          d.error = "no GPU device";
          return d;
        }
        // A load that another replaced, or of a model that ended, uploads nothing.
        const auto unwanted = [&] {
          if (reads->wanted(generation)) return false;
          d.error = "superseded";
          return true;
        };
        try {
          if (unwanted()) return d;
          // A file renamed or deleted since it was catalogued is said to be
          // missing, even where a copy of its sensor data is still held.
          // Read on the opener's threads: a share that does not answer fails
          // the load once that is known (at once when it is), a slow one
          // answers, and neither holds a thread of the pool.
          const auto seen = RawFileOpener::shared().statusOrVerdict(file);
          if (!seen) {
            // While other files of its volume answer, the file alone does not.
            d.error = RawFileOpener::shared().volumeKnownNotToAnswer(file)
                          ? "the " + silentVolumeWords(silentVolumes({file.string()}, MountTable::current()).front())
                          : std::string("the file does not answer");
            return d;
          }
          if (seen->error == ENOENT || seen->error == ENOTDIR) throw RawError::missing(file);
          MosaicCache::Result m = mosaics->mosaic(id, file, Priority::userInitiated);
          if (unwanted()) return d;
          if (m.mosaic && m.mosaic->isUsable()) {
            const int cap = proxyLongEdge(gpu->engine->device().name());
            if (auto first = firstPassSource(*gpu->engine, *m.mosaic, std::min(edge, cap))) {
              gate->post([this, generation, first = std::move(first)]() mutable {
                if (!pendingLoad_ || pendingLoad_->generation != generation) return;
                pendingLoad_->preview = std::move(first);
                showPreview(generation);
              });
              // Its first frame goes first on the GPU, which runs one task at a time.
              reads->awaitPreview(generation, kPreviewFirstLimit);
              if (unwanted()) return d;
            }
            d.texture = gpu->engine->makeSource(*m.mosaic, DemosaicQuality::high, false).texture;
            d.method = m.prefetched ? "GPU demosaic (prefetched)" : "GPU demosaic";
            d.width = m.mosaic->width;
            d.height = m.mosaic->height;
            d.damage = m.mosaic->damage;
          } else {
            DecodedImage image = Perf::measure("decode-full", [&] { return decoder->decode(file); });
            d.texture = gpu->engine->makeTexture(static_cast<int>(image.width), static_cast<int>(image.height),
                                                 image.rgb16);
            d.method = "CPU decode";
            d.width = image.width;
            d.height = image.height;
          }
          if (!d.texture) d.error = "the GPU could not make the source texture";
        } catch (const RawError& e) {
          // Data that do not decode are said as the library says a damaged file.
          d.error = e.kase == RawError::Case::unpackFailed ? damageWords(e) : std::string(e.what());
          d.missing = e.kase == RawError::Case::missing;
          d.texture.reset();
        } catch (const std::exception& e) {
          d.error = e.what();
          d.texture.reset();
        }
        d.ms = double(monotonicNanos() - start) / 1e6;
        return d;
      },
      [this, generation](Decoded d) {
        if (!pendingLoad_ || pendingLoad_->generation != generation) return;
        pendingLoad_->decoded = std::move(d);
        finishLoad(generation);
      });
  readInBackground(
      [store = store_, catalog = catalog_, id] {
        LoadedRecords r;
        try {
          r.recipe = store->load(id);
        } catch (const RecipeError& e) {
          r.readError = e.what();
          r.newerSchema = true;
        } catch (const std::exception& e) {
          r.readError = e.what();
        }
        if (catalog) {
          try {
            r.versions = catalog->versions(id);
          } catch (const std::exception&) {
            r.versions.clear();
          }
          for (const VersionInfo& v : r.versions) {
            if (v.isDefault && !r.active) r.active = v.id;
          }
          if (!r.active && !r.versions.empty()) r.active = r.versions.front().id;
          if (r.active) {
            try {
              r.snapshots = catalog->snapshots(*r.active);
            } catch (const std::exception&) {
              r.snapshots.clear();
            }
          }
        }
        return r;
      },
      [this, generation](LoadedRecords r) {
        if (!pendingLoad_ || pendingLoad_->generation != generation) return;
        pendingLoad_->records = std::move(r);
        installRecords();
        showPreview(generation);
        finishLoad(generation);
      });
}

void DevelopModel::showPreview(std::uint64_t generation) {
  PendingLoad* p = pendingLoad_.get();
  if (!p || p->generation != generation || !p->preview || !p->records || texture_ || preview_) return;
  setPreview(adopt(std::move(p->preview)));
}

void DevelopModel::installRecords() {
  PendingLoad& p = *pendingLoad_;
  LoadedRecords& r = *p.records;
  // The photo's own versions and edit, also when it cannot be shown: never
  // the previous photo's. An edit of it still being written when the load
  // began, else one whose save failed, is its newest (the read may have
  // run before that write), unless its recipe was written another way since.
  setEditsProtected(r.readError.has_value());
  setVersionLists(std::move(r.versions), r.active, std::move(r.snapshots));
  recipeKnown_ = true;
  EditRecipe recipe = r.recipe ? r.recipe->loadedForm() : EditRecipe::defaultRecipe();
  if (const auto target = saveTarget()) {
    const auto kept = std::find_if(unsaved_.begin(), unsaved_.end(), [&](const UnsavedEdit& u) { return u.target == *target; });
    const UnsavedEdit* newest = p.beingWritten && p.beingWritten->target == *target ? &*p.beingWritten
                                : kept != unsaved_.end()                             ? &*kept
                                                                                     : nullptr;
    if (newest && !newest->overtakenBy(r.recipe)) {
      recipe = newest->recipe;
    } else if (kept != unsaved_.end() && kept->overtakenBy(r.recipe)) {
      dropOvertaken(UnsavedEdit(*kept));
    }
  }
  restoreRecipe(recipe);
  emit recipeKnownChanged();
  // Commands that waited for it run now, on this recipe (each looks again
  // at what is open: one of them may have moved on).
  for (auto& then : std::exchange(recipeWaiters_, {})) then();
}

void DevelopModel::finishLoad(std::uint64_t generation) {
  if (!pendingLoad_ || pendingLoad_->generation != generation || !pendingLoad_->decoded || !pendingLoad_->records)
    return;
  std::unique_ptr<PendingLoad> p = std::move(pendingLoad_);
  if (!currentID_ || *currentID_ != p->summary.id) {
    if (!currentID_) setIsLoading(false);
    return;
  }
  setIsLoading(false);
  const std::string name = fileNameOf(p->summary);
  Decoded& d = *p->decoded;
  LoadedRecords& r = *p->records;
  if (!d.texture) {
    loadFailure_ = "Failed to decode " + name + ": " + d.error;
    reportFailure(loadFailure_);
    if (d.missing && onOriginalMissing) onOriginalMissing(p->summary);
    return;
  }
  setTexture(adopt(d.texture));
  loadTimeline_.decodedMs = double(timers_.nowNanos() - loadStartedAt_) / 1e6;
  Perf::recordDuration("develop.decode", decodeMetricTag(d.method), *loadTimeline_.decodedMs / 1000);
  startProxy(texture_, p->summary.id);
  switchSourceIfNeeded();
  if (r.readError) {
    // The stored text stays as it is whatever the cause; the message says which.
    reportFailure(r.newerSchema ? name + ": saved edits are from a newer version of Zelto; changes will not be saved"
                            : name + ": saved edits could not be read (" + *r.readError +
                                  "); changes will not be saved");
  } else if (!d.damage.empty()) {
    // What could be read is shown, and the badge says why it may look wrong.
    loadFailure_ = name + ": " + d.damage;
    reportFailure(loadFailure_);
  } else {
    setLoadStatus(loadSummary(name, d.width, d.height, d.method, d.ms));
  }
  scheduleHistogram();
}

namespace {

// `t` scaled on the GPU, drawn with the source's colour facts; nullptr on failure.
std::shared_ptr<Texture> scaledSource(DevelopGpu& g, const std::shared_ptr<Texture>& t, int width, int height) {
  auto scaled = g.scaler->scale(t, width, height);
  if (auto info = g.engine->runtime().optical().info(t); scaled && info) {
    g.engine->runtime().optical().registerSource(scaled, *info);
  }
  return scaled;
}

}  // namespace

void DevelopModel::startProxy(const SourceTexture& source, ImageID id) {
  auto g = gpu();
  auto size = source && g ? proxySize(source.texture->width(), source.texture->height(),
                                      proxyLongEdge(g->engine->device().name()))
                          : std::nullopt;
  if (!g || !size) {
    setProxy({});
    return;
  }
  readInBackground(
      [g, t = source.texture, size] { return scaledSource(*g, t, size->first, size->second); },
               [this, id, sourceID = source.id](std::shared_ptr<Texture> scaled) {
                 if (!scaled || currentID_ != id || texture_.id != sourceID) return;
                 setProxy(adopt(std::move(scaled)));
                 loadTimeline_.proxyMs = double(timers_.nowNanos() - loadStartedAt_) / 1e6;
                 Perf::recordDuration("develop.proxy", std::nullopt, *loadTimeline_.proxyMs / 1000);
                 scheduleHistogram();
               });
}

void DevelopModel::refreshViewProxy() {
  auto g = gpu();
  ViewProxyState& st = viewProxyState_;
  st.wanted.reset();
  if (!g || !proxy_ || !texture_) return;
  const Texture& full = *texture_.texture;
  const EditRecipe shown = displayRecipe();
  const auto [outW, outH] = g->engine->outputSize(full, shown);
  // Of the size drag frames are drawn at.
  const double k = dragFrameScale(viewPixelWidth_, viewPixelHeight_, dragFramePixels(shown.detail));
  st.wanted = viewProxySize(full.width(), full.height(), outW, outH, viewPixelWidth_ * k, viewPixelHeight_ * k,
                            proxy_.texture->width(), proxy_.texture->height());
  const auto& v = viewProxy_.texture;
  if (!st.wanted || st.making || st.failed == st.wanted || (v && st.wanted == std::pair{v->width(), v->height()})) {
    return;
  }
  st.making = true;
  const auto size = *st.wanted;
  readInBackground(
      [g, t = proxy_.texture, size] { return scaledSource(*g, t, size.first, size.second); },
      [this, proxyID = proxy_.id, size](std::shared_ptr<Texture> scaled) {
        viewProxyState_.making = false;
        if (proxy_.id != proxyID) return;  // another photo or proxy: its own refresh runs
        if (!scaled) {
          viewProxyState_.failed = size;
          return;
        }
        viewProxy_ = adopt(std::move(scaled));
        refreshViewProxy();  // the view may have changed meanwhile
      });
}

void DevelopModel::recordFrame(double gpuSeconds) {
  stats_.recordFrame(gpuSeconds);
  const std::int64_t now = timers_.nowNanos();
  if (!loadTimeline_.previewFrameMs && !loadTimeline_.decodedMs && preview_) {
    loadTimeline_.previewFrameMs = double(now - loadStartedAt_) / 1e6;
    reads_->settlePreview(loadGeneration_);
  }
  if (!loadTimeline_.firstFrameMs && loadTimeline_.decodedMs) {
    loadTimeline_.firstFrameMs = double(now - loadStartedAt_) / 1e6;
    Perf::recordDuration("develop.first-frame", std::nullopt, *loadTimeline_.firstFrameMs / 1000);
  }
  if (pendingChangeAt_) {
    const double latency = double(now - *pendingChangeAt_) / 1e6;
    lastLatencyMs_ = latency;
    pendingChangeAt_.reset();
    if (latency < 1000) Perf::recordDuration("develop.slider-to-pixels", std::nullopt, latency / 1000);
  }
  if (histogramPending_ && !histogramInFlight_) scheduleHistogram();
  offerSettledFrame();
  emit framesChanged();
}

void DevelopModel::switchSourceIfNeeded() {
  auto g = gpu();
  if (!g || !currentID_ || !currentURL_ || !texture_ || isLoading_) return;
  const bool wanted = recipe_.highlightRecovery > 0;
  if (wanted == sourceIsFloat_ || sourceSwitching_) return;
  sourceSwitching_ = true;
  const ImageID id = *currentID_;
  struct Switched {
    std::shared_ptr<Texture> texture;
    bool bayer = true;
    std::string error;
  };
  readInBackground(
      [g, mosaics = &mosaics_, id, file = *currentURL_, wanted] {
        Switched s;
        try {
          auto m = mosaics->mosaic(id, file, Priority::userInitiated);
          if (!m.mosaic || !m.mosaic->isBayer) {
            s.bayer = false;
            return s;
          }
          s.texture = g->engine->makeSource(*m.mosaic, DemosaicQuality::high, wanted).texture;
        } catch (const std::exception& e) {
          s.error = e.what();
        }
        return s;
      },
      [this, id, wanted](Switched s) {
        sourceSwitching_ = false;
        if (!s.error.empty()) {
          reportFailure("Could not switch the source: " + s.error);
          return;
        }
        if (currentID_ != id) return;
        if (!s.bayer) {
          if (wanted)
            reportFailure("Highlight recovery works on Bayer sensors; this photo uses a different sensor layout.");
          sourceIsFloat_ = wanted;
          return;
        }
        sourceIsFloat_ = wanted;
        setProxy({});
        setTexture(adopt(std::move(s.texture)));
        if (!wanted) startProxy(texture_, id);
        scheduleHistogram();
        switchSourceIfNeeded();
      });
}

// ---- histogram -------------------------------------------------------------------

void DevelopModel::scheduleHistogram() {
  auto g = gpu();
  if (!g || !texture_) return;
  // During a drag it follows the pictures: a change not on screen yet is
  // being drawn, and the histogram waits for that frame (the stages it
  // leaves in the engine's cache serve both) rather than run the chain
  // beside it; `recordFrame` and the settling start it.
  if (histogramInFlight_ || (isInteracting_ && pendingChangeAt_)) {
    histogramPending_ = true;
    return;
  }
  histogramInFlight_ = true;
  histogramPending_ = false;
  // The drag's own source: a histogram computed during a drag reuses the frame's stages.
  const SourceTexture& source = dragSource();
  readInBackground([g, t = source.texture, recipe = displayRecipe()] { return computeHistogram(*g, t, recipe); },
               [this, photo = currentID_](std::optional<Histogram> h) {
                 histogramInFlight_ = false;
                 ++histogramsComputed_;
                 // A histogram of a photo that was closed or replaced meanwhile is dropped.
                 if (texture_ && currentID_ == photo) setHistogram(std::move(h));
                 if (histogramPending_) scheduleHistogram();
                 offerSettledFrame();
               });
}

// ---- denoise -----------------------------------------------------------------------

bool DevelopModel::denoiseIsEstimate() const {
  return (options_.denoiser ? *options_.denoiser : RawDenoiser::shared()).isEstimate();
}

void DevelopModel::refreshDenoise() {
  if (denoiseTaskFor_ && denoiseTaskFor_ != texture_.id) {
    // Parked: the run goes on so that its result reaches the cache.
    denoiseTaskFor_ = 0;
    denoiseProgress_.reset();
    emit denoiseChanged();
  }
  if (denoisedFor_ != texture_.id || !texture_) {
    if (denoised_ || denoisedProxy_ || denoiseError_) emit denoiseChanged();
    denoised_ = {};
    denoisedProxy_ = {};
    denoisedFor_ = 0;
    denoiseError_.reset();
  }
  auto g = gpu();
  if (!g || !texture_ || !(recipe_.detail.denoise > 0) || denoised_ || denoiseTaskFor_) return;
  DenoiseCache& cache = options_.denoiseCache ? *options_.denoiseCache : DenoiseCache::shared();
  RawDenoiser& denoiser = options_.denoiser ? *options_.denoiser : RawDenoiser::shared();
  // The key names the denoiser, so that an estimate of the stand-in is not
  // served once a model is installed.
  std::optional<DenoiseCache::Key> key;
  if (currentID_) key = DenoiseCache::Key(currentID_->rawValue, *texture_.texture, currentURL_, denoiser.identity());
  if (key) {
    if (auto hit = cache.cachedTexture(*key); hit && hit->belongsTo(g->engine->device())) {
      installDenoised(texture_, hit);
      return;
    }
  }
  denoiseProgress_ = 0.0;
  denoiseTaskFor_ = texture_.id;
  emit denoiseChanged();
  struct Run {
    std::shared_ptr<Texture> texture;
    std::string error;
  };
  const SourceTexture source = texture_;
  readInBackground(
      [g, &cache, &denoiser, key, source, gate = gate_, reads = reads_, this]() mutable {
        Run run;
        try {
          if (key) run.texture = cache.texture(*key, g->engine->sharedDevice());
          if (!run.texture) {
            run.texture = denoiser.run(
                g->engine->device(), source.texture, [reads] { return reads->ended.load(); },
                [gate, this, id = source.id](double f) {
                  gate->post([this, id, f] {
                    if (texture_.id != id || !denoiseProgress_ || *denoiseProgress_ == f) return;
                    denoiseProgress_ = f;
                    emit denoiseChanged();
                  });
                },
                key ? &key->denoiser : nullptr);  // a model installed since the lookup made it
            if (run.texture && key) cache.store(run.texture, *key);
          }
          if (!run.texture) run.error = "no result";
        } catch (const std::exception& e) {
          run.error = e.what();
        }
        return run;
      },
      [this, source](Run run) {
        if (texture_.id != source.id) return;
        denoiseTaskFor_ = 0;
        if (!run.texture) {
          denoiseProgress_.reset();
          denoiseError_ = "Denoise could not run: " + run.error;
          emit denoiseChanged();
          return;
        }
        installDenoised(source, std::move(run.texture));
      });
}

void DevelopModel::installDenoised(const SourceTexture& source, std::shared_ptr<Texture> result) {
  denoiseTaskFor_ = 0;
  denoiseProgress_.reset();
  denoised_ = adopt(std::move(result));
  denoisedFor_ = source.id;
  emit denoiseChanged();
  auto g = gpu();
  auto size = g ? proxySize(denoised_.texture->width(), denoised_.texture->height(),
                            proxyLongEdge(g->engine->device().name()))
                : std::nullopt;
  if (g && size) {
    readInBackground([g, t = denoised_.texture, size] { return g->scaler->scale(t, size->first, size->second); },
                 [this, sourceID = source.id, denoisedID = denoised_.id](std::shared_ptr<Texture> scaled) {
                   if (!scaled || texture_.id != sourceID || denoised_.id != denoisedID) return;
                   denoisedProxy_ = adopt(std::move(scaled));
                   emit denoiseChanged();
                 });
  } else {
    denoisedProxy_ = {};
  }
  changed();
  scheduleHistogram();
}

std::shared_ptr<Texture> DevelopModel::denoisedSource(const SourceTexture& source) const {
  if (!texture_ || denoisedFor_ != texture_.id) return nullptr;
  if (source == texture_) return denoised_.texture;
  if (proxy_ && source == proxy_) return denoisedProxy_.texture;
  return nullptr;
}

}  // namespace zelto
