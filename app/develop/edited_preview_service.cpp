// app/develop/edited_preview_service.cpp: the queue, the worker and one render.
#include "app/develop/edited_preview_service.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "app/library/gui_gate.h"
#include "export/gpu_export_renderer.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/imageio/image.h"
#include "raw/libraw_decoder.h"

namespace zelto {

EditedPreviewService::EditedPreviewService(std::shared_ptr<CatalogStore> store, PreviewProvider& previews,
                                           Options options, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      timers_(options.timers ? *options.timers : GuiTimers::real()),
      gate_(std::make_shared<GuiGate>(this)) {
  shared_->store = std::move(store);
  shared_->previews = &previews;
  shared_->decoder = options.decoder ? std::move(options.decoder) : std::make_shared<LibRawDecoder>();
}

EditedPreviewService::~EditedPreviewService() {
  gate_->close();
  // The render uses the preview provider, which the library owns.
  while (shared_->inFlight.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::optional<EditedPreviewService::Want> EditedPreviewService::pending(ImageID id) const {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

void EditedPreviewService::request(const ImageSummary& image, std::uint64_t hash) {
  if (hash == 0 || image.isMissing || image.isOffline || hasFailed(image.id, hash)) return;
  if (!pending_.contains(image.id) && order_.size() >= kQueueLimit) {
    pending_.erase(order_.front());
    order_.pop_front();
  }
  std::erase(order_, image.id);
  order_.push_back(image.id);
  pending_[image.id] = Want{image, hash};
  pump();
}

void EditedPreviewService::setEditing(std::optional<ImageID> id) {
  const std::optional<ImageID> previous = std::exchange(editing_, id);
  if (id) {
    if (previous != id) pump();
    return;
  }
  if (!previous) return;
  holdUntil_ = INT64_MIN;
  // A worker waiting out the hold goes on at once.
  if (wait_) {
    wait_.reset();
    step();
    return;
  }
  pump();
}

void EditedPreviewService::hold(double seconds) {
  const std::int64_t until = timers_.nowNanos() + static_cast<std::int64_t>(seconds * 1e9);
  holdUntil_ = std::max(holdUntil_, until);
}

bool EditedPreviewService::hasWork() const {
  return std::any_of(order_.begin(), order_.end(), [&](ImageID id) { return id != editing_; });
}

void EditedPreviewService::pump() {
  if (working_ || !hasWork()) return;
  working_ = true;
  step();
}

void EditedPreviewService::step() {
  if (!hasWork()) {
    working_ = false;
    return;
  }
  if (timers_.nowNanos() < holdUntil_) {
    wait_ = timers_.after(std::chrono::milliseconds(100), [this] {
      wait_.reset();
      step();
    });
    return;
  }
  auto newest = std::find_if(order_.rbegin(), order_.rend(), [&](ImageID id) { return id != editing_; });
  const ImageID id = *newest;
  order_.erase(std::next(newest).base());
  auto it = pending_.find(id);
  if (it == pending_.end()) return step();
  const Want want = std::move(it->second);
  pending_.erase(it);
  shared_->inFlight = true;
  WorkerPool::shared().submit(
      [shared = shared_, gate = gate_, want, this] {
        Result r = renderOne(*shared, want);
        shared->inFlight = false;
        gate->post([this, r, id = want.image.id] {
          if (r.rendered) ++rendersStarted_;
          if (r.outcome == Outcome::ready && onReady) onReady(id, r.hash);
          if (r.outcome == Outcome::failed) failed_.insert({id.rawValue, r.hash});
          step();
        });
      },
      Priority::utility);
}

namespace {

ImageRef imageOfBitmap(const ExportBitmap& b) {
  if (b.bitsPerComponent() != 8 || b.width() < 1 || b.height() < 1) return nullptr;
  auto image = Image::make(b.width(), b.height());
  for (std::int64_t y = 0; y < b.height(); ++y) {
    std::memcpy(image->row(y), b.data().data() + y * b.bytesPerRow(), static_cast<std::size_t>(b.width() * 4));
  }
  return image;
}

}  // namespace

// Runs on the worker pool; the gate brings the result back (never once the
// service is gone: its destructor closes the gate).
EditedPreviewService::Result EditedPreviewService::renderOne(Shared& shared, const Want& want) {
  PreviewProvider& previews = *shared.previews;
  Result result;
  const ImageID id = want.image.id;
  std::optional<EditRecipe> recipe;
  try {
    recipe = shared.store->recipe(id);
  } catch (const std::exception&) {
    return result;  // unreadable: ends silently, may be asked again
  }
  if (!recipe || recipe->isDefault()) return result;
  result.hash = recipe->recipeHash();
  const std::filesystem::path file(want.image.absolutePath);
  ImageRef image = previews.cachedImage(id, result.hash, PreviewTier::fit);
  if (!image) {
    PreviewRequest request{id, file, PreviewTier::fit, PreviewPriority::selectedNeighbour, result.hash};
    if (auto answer = previews.preview(request); answer && answer->isReady()) image = answer->image().image;
  }
  if (image) {
    const bool allTiers = previews.cachedImage(id, result.hash, PreviewTier::thumb) &&
                          previews.cachedImage(id, result.hash, PreviewTier::grid) &&
                          previews.cachedImage(id, result.hash, PreviewTier::fit);
    const bool stored = allTiers || previews.storeEdited(image, id, result.hash, file);
    result.outcome = stored ? Outcome::ready : Outcome::failed;
    return result;
  }
  result.outcome = Outcome::failed;
  result.rendered = true;
  try {
    if (!shared.renderer) shared.renderer = std::make_shared<GpuExportRenderer>(shared.decoder, 1);
    GpuExportRenderer::Request r;
    r.maxLongEdge = 2560;
    r.bitDepth = ExportBitDepth::eight;
    r.denoise = false;
    const ExportBitmap bitmap = shared.renderer->render(ExportJob::Source{id, file, {}}, *recipe, r);
    ImageRef rendered = imageOfBitmap(bitmap);
    if (rendered && previews.storeEdited(rendered, id, result.hash, file)) result.outcome = Outcome::ready;
  } catch (const std::exception&) {
    // The (photo, hash) is remembered as failed; nothing is shown.
  }
  return result;
}

}  // namespace zelto
