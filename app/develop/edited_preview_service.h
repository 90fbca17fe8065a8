// app/develop/edited_preview_service.h: keeping the cached previews of edited photos current.
//
// The grid, loupe and compare views ask for a photo's preview under its
// recipe hash; when the caches hold none, `request` queues a render. The
// service works through the queue one photo at a time, newest request
// first, never the photo open in the editor and never while a hold is in
// force (the editor holds it for a second on every change): it reads the
// photo's stored recipe afresh, takes a cached `fit` preview of that hash
// when there is one, else renders the photo at 2560 pixels on the GPU
// export renderer (made on first need, one engine, kept), and hands the
// image to `PreviewProvider::storeEdited`, which fills all three tiers.
// `onReady` then gets the photo and the hash. A (photo, hash) whose render
// failed is not tried again for the service's life; `onFailed` hears of it.
//
// A photo whose file holds no usable embedded preview gets its picture the
// same way (`requestPicture`): rendered with its current recipe (the
// default recipe, with the "Standard" look, when unedited) and stored, when
// unedited, as its unedited rendition (hash 0) under the file's stamp. It is
// rendered twice, from a source demosaiced fast and averaged down to the
// output: first at 1024 pixels, so that the grid shows it within seconds
// of import, then, queued behind every other photo, at 2560 for the loupe.
//
// Everything here runs on the GUI thread; catalog reads, cache lookups,
// renders and stores run on a thread of the service's own (a render holds
// it for seconds, which the shared worker pool's short reads must not wait
// for) and come back through a gate.
//
// Example:
//   EditedPreviewService service(catalog, previews, {});
//   service.onReady = [&](ImageID id, std::uint64_t hash) { library.editedPreviewReady(id, hash); };
//   service.request(summary, hash);
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "app/develop/gui_timers.h"
#include "catalog/catalog_store.h"
#include "files/preview_provider.h"

namespace zelto {

class GpuExportRenderer;
class GuiGate;
class RawDecoder;
class WorkerPool;

class EditedPreviewService : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kQueueLimit = 400;

  struct Want {
    ImageSummary image;
    std::uint64_t hash = 0;  // 0: the picture of a file without an embedded preview
    std::int64_t longEdge = kLongEdge;  // of the render
  };
  static constexpr std::int64_t kLongEdge = 2560;
  /// A picture is rendered at this size first, for the grid, then at kLongEdge.
  static constexpr std::int64_t kFirstPictureEdge = 1024;
  struct Options {
    GuiTimers* timers = nullptr;                // none: GuiTimers::real()
    std::shared_ptr<const RawDecoder> decoder;  // for the renderer; none: LibRaw
  };

  EditedPreviewService(std::shared_ptr<CatalogStore> store, PreviewProvider& previews, Options options,
                       QObject* parent = nullptr);
  ~EditedPreviewService() override;

  /// Queues the photo's previews under `hash`; nothing for hash 0, a
  /// missing or offline file, or a (photo, hash) that failed before.
  void request(const ImageSummary& image, std::uint64_t hash);
  /// Queues the picture of a photo whose file has no usable embedded
  /// preview; reported under hash 0 when the photo is unedited, else under
  /// its recipe's hash. Nothing for a missing or offline file, or a photo
  /// whose picture failed before.
  void requestPicture(const ImageSummary& image);
  /// The photo open in the editor (none: the editor is left, which ends any hold).
  void setEditing(std::optional<ImageID> id);
  /// No render starts for `seconds` from now; never shortens a hold.
  void hold(double seconds);
  void pump();

  std::function<void(ImageID, std::uint64_t)> onReady;
  /// Told when a render failed: the file cannot be decoded into a picture.
  std::function<void(ImageID, std::uint64_t)> onFailed;

  std::size_t queuedCount() const { return order_.size(); }
  const std::deque<ImageID>& order() const { return order_; }
  std::optional<Want> pending(ImageID id) const;
  bool hasFailed(ImageID id, std::uint64_t hash) const { return failed_.contains({id.rawValue, hash}); }
  bool isWorking() const { return working_; }
  std::int64_t holdUntil() const { return holdUntil_; }
  const std::optional<ImageID>& editing() const { return editing_; }
  /// Renders started (not cache hits).
  int rendersStarted() const { return rendersStarted_; }

 private:
  enum class Outcome { none, ready, failed };
  struct Result {
    Outcome outcome = Outcome::none;
    std::uint64_t hash = 0;
    bool rendered = false;
    bool wantsLarger = false;  // a first, grid-sized picture: the full size follows
  };
  // What a render uses; shared so that a render still running
  // when the service goes keeps it alive. The renderer is touched only by
  // the one render in flight.
  struct Shared {
    std::shared_ptr<CatalogStore> store;
    PreviewProvider* previews = nullptr;
    std::shared_ptr<const RawDecoder> decoder;
    std::shared_ptr<GpuExportRenderer> renderer;
    std::atomic<bool> inFlight{false};  // a render runs; the destructor waits for it
  };
  void enqueue(Want want, bool oldestEnd = false);
  bool hasWork() const;
  void step();
  static Result renderOne(Shared& shared, const Want& want);

  std::shared_ptr<Shared> shared_;
  GuiTimers& timers_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<WorkerPool> renders_;  // one thread: one render at a time
  std::unordered_map<ImageID, Want> pending_;
  std::deque<ImageID> order_;
  std::set<std::pair<std::int64_t, std::uint64_t>> failed_;
  bool working_ = false;
  std::int64_t holdUntil_ = INT64_MIN;
  std::optional<ImageID> editing_;
  std::unique_ptr<GuiTimers::Handle> wait_;
  int rendersStarted_ = 0;
};

}  // namespace zelto
