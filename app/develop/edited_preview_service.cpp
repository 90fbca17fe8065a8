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

// The pool has one worker, so renders run one after another and the renderer kept in shared_ needs
// no lock.
EditedPreviewService::EditedPreviewService(std::shared_ptr<CatalogStore> store, PreviewProvider& previews,
                                           Options options, QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      timers_(options.timers ? *options.timers : GuiTimers::real()),
      gate_(std::make_shared<GuiGate>(this)),
      renders_(std::make_unique<WorkerPool>(1)) {
  shared_->store = std::move(store);
  shared_->previews = &previews;
  shared_->decoder = options.decoder ? std::move(options.decoder) : std::make_shared<LibRawDecoder>();
}

EditedPreviewService::~EditedPreviewService() {
  // The gate closes first, so that no result reaches the service while it waits below for the
  // running render.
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
  // Hash 0 stands for an unedited photo, whose picture is asked for through requestPicture.
  if (hash == 0) return;
  enqueue(Want{image, hash});
}

void EditedPreviewService::requestPicture(const ImageSummary& image) {
  enqueue(Want{image, 0, kFirstPictureEdge});
}

// Keeps one entry per photo, with the newest request at the back. Asking again replaces the old
// want and moves the photo, while a photo that can't be read now, or a hash that failed before, is
// turned away.
void EditedPreviewService::enqueue(Want want, bool oldestEnd) {
  const ImageSummary& image = want.image;
  if (image.isMissing || image.isOffline || image.isUnanswered || image.isFileUnanswered || hasFailed(image.id, want.hash))
    return;
  // Only a photo new to the queue can push out the oldest; one already waiting takes no extra
  // place.
  if (!pending_.contains(image.id) && order_.size() >= kQueueLimit) {
    pending_.erase(order_.front());
    order_.pop_front();
  }
  std::erase(order_, image.id);
  if (oldestEnd) {
    order_.push_front(image.id);
  } else {
    order_.push_back(image.id);
  }
  // image refers into want, so want is moved last, after the other uses of image.
  pending_[image.id] = std::move(want);
  pump();
}

// The photo being edited stays queued but is passed over. Moving to another photo may free the
// former one, so the queue is tried again; ending the edit also lifts the hold.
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
  // A later, shorter hold can't cut an earlier one: hold(2) followed a second later by hold(0.5)
  // still ends at 2 seconds, not 1.5.
  holdUntil_ = std::max(holdUntil_, until);
}

bool EditedPreviewService::hasWork() const {
  // An empty editing_ equals no ID, so with no photo being edited each queued one counts as work.
  return std::any_of(order_.begin(), order_.end(), [&](ImageID id) { return id != editing_; });
}

void EditedPreviewService::pump() {
  // working_ stays set through renders and hold waits until step finds nothing to do, which keeps
  // a second chain of steps from starting.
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
    // The end of the hold is checked again every 100 ms, because hold may move it further in the
    // meantime.
    wait_ = timers_.after(std::chrono::milliseconds(100), [this] {
      wait_.reset();
      step();
    });
    return;
  }
  auto newest = std::find_if(order_.rbegin(), order_.rend(), [&](ImageID id) { return id != editing_; });
  const ImageID id = *newest;
  // base() of a reverse iterator points one past its element, hence the std::next. With A, B, C
  // queued and C being edited, newest is B, its base() is C, and std::next(newest).base() is B
  // again.
  order_.erase(std::next(newest).base());
  auto it = pending_.find(id);
  if (it == pending_.end()) return step();
  const Want want = std::move(it->second);
  // Taken out before the render starts, so a request made meanwhile for the same photo queues
  // afresh.
  pending_.erase(it);
  // Set before the job is submitted, so the destructor also waits for a job that has not started
  // yet.
  shared_->inFlight = true;
  renders_->submit(
      [shared = shared_, gate = gate_, want, this] {
        Result r = renderOne(*shared, want);
        // Cleared once the preview provider is no longer needed; the job holds its own references
        // to shared and gate for what follows.
        shared->inFlight = false;
        gate->post([this, r, want] {
          const ImageID id = want.image.id;
          if (r.rendered) ++rendersStarted_;
          if (r.outcome == Outcome::ready && onReady) onReady(id, r.hash);
          // The full-size picture waits for every other photo's.
          if (r.wantsLarger && !pending_.contains(id)) enqueue(Want{want.image, 0, kLongEdge}, true);
          if (r.outcome == Outcome::failed) {
            // The pair holds the hash of the recipe actually read, so a further edit, with another
            // hash, gets a new try.
            failed_.insert({id.rawValue, r.hash});
            if (onFailed) onFailed(id, r.hash);
          }
          // working_ is still set here, so the pump inside enqueue above did nothing, and this
          // call starts the next render.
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
    // Copied row by row because the two images may pad their rows differently; four bytes make a
    // pixel.
    std::memcpy(image->row(y), b.data().data() + y * b.bytesPerRow(), static_cast<std::size_t>(b.width() * 4));
  }
  return image;
}

}  // namespace

// Runs on the service's thread; the gate brings the result back (never once the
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
  const bool unedited = !recipe || recipe->isDefault();
  // The edit was undone after the request, so there is no edited picture to make, and this doesn't
  // count as a failure.
  if (unedited && want.hash != 0) return result;
  // The picture of an unedited photo without an embedded preview is its
  // unedited rendition: the default recipe, stored under hash 0.
  if (unedited) recipe = EditRecipe::defaultRecipe();
  // Taken from the recipe read just now, not from the request, so the picture is stored under the
  // hash of what it shows.
  result.hash = unedited ? 0 : recipe->recipeHash();
  const std::filesystem::path file(want.image.absolutePath);
  const auto store = [&](const ImageRef& picture) {
    return unedited ? previews.storeRendered(picture, id, file) : previews.storeEdited(picture, id, result.hash, file);
  };
  ImageRef image = previews.cachedImage(id, result.hash, PreviewTier::fit);
  // A first, grid-sized picture does not stand for the full-size one.
  if (unedited && image && image->longEdge() < want.longEdge) image = nullptr;
  if (!image && !unedited) {
    PreviewRequest request{id, file, PreviewTier::fit, PreviewPriority::selectedNeighbour, result.hash};
    if (auto answer = previews.preview(request); answer && answer->isReady()) image = answer->image().image;
  }
  if (image) {
    // A found picture is stored again when any of the three sizes is missing from the cache.
    const bool allTiers = previews.cachedImage(id, result.hash, PreviewTier::thumb) &&
                          previews.cachedImage(id, result.hash, PreviewTier::grid) &&
                          previews.cachedImage(id, result.hash, PreviewTier::fit);
    const bool stored = allTiers || store(image);
    result.outcome = stored ? Outcome::ready : Outcome::failed;
    return result;
  }
  // Failure is assumed up front, so an exception, an unusable bitmap or a failed store all end as
  // failed without further code.
  result.outcome = Outcome::failed;
  result.rendered = true;
  try {
    // Made when the first render needs it and kept for later ones; an exception while making it is
    // caught here too.
    if (!shared.renderer) shared.renderer = std::make_shared<GpuExportRenderer>(shared.decoder, 1);
    GpuExportRenderer::Request r;
    // An edited photo is rendered at full preview size at once. An unedited one may come first at
    // kFirstPictureEdge, and wantsLarger then asks for a second pass at kLongEdge.
    r.maxLongEdge = unedited ? want.longEdge : kLongEdge;
    r.bitDepth = ExportBitDepth::eight;
    r.denoise = false;
    // A picture made for want of an embedded preview comes fast: from a
    // source averaged down to the preview's size.
    r.previewSource = unedited;
    const ExportBitmap bitmap = shared.renderer->render(ExportJob::Source{id, file, {}}, *recipe, r);
    ImageRef rendered = imageOfBitmap(bitmap);
    if (rendered && store(rendered)) {
      result.outcome = Outcome::ready;
      // Larger than the first picture's size: the full size follows.
      result.wantsLarger = unedited && want.longEdge < kLongEdge &&
                           std::max(bitmap.width(), bitmap.height()) >= want.longEdge;
    }
  } catch (const std::exception&) {
    // The (photo, hash) is remembered as failed; nothing is shown.
  }
  return result;
}

}  // namespace zelto

#include "moc_edited_preview_service.cpp"
