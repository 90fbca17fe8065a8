/*
 * Paints one photo's preview and replaces it as better renditions arrive. Changes of model, photo,
 * tier or edits lead to reload, which cancels the earlier fetch, shows what memory holds and, if
 * that is not good enough, submits a job to the loader. The job hands its images back through the
 * gate, and each one reaches show only while its generation is still the current one. A new face
 * box needs no fetch: it changes only which part of the held image paint draws.
 */
#include "app/cull/preview_image_view.h"

#include <QPainter>
#include <QtQml/qqml.h>

#include "app/cull/comparison_state.h"
#include "app/cull/face_crop.h"
#include "app/library/cell_state.h"
#include "app/library/gui_gate.h"
#include "app/library/image_wrap.h"
#include "app/library/thumbnail_loader.h"

namespace zelto {

namespace {

// Indexed by the raw value of PreviewTier, so the order must follow the enum: tierName and
// setTierName convert by position.
constexpr std::array<const char*, 3> tierNames{"thumb", "grid", "fit"};

/// The plain tiers to fetch for a view of `tier`: grid then fit, or thumb alone.
std::vector<PreviewTier> plainTiers(PreviewTier tier) {
  if (tier == PreviewTier::thumb) return {PreviewTier::thumb};
  if (tier == PreviewTier::grid) return {PreviewTier::grid};
  return {PreviewTier::grid, PreviewTier::fit};
}

}  // namespace

PreviewImageView::PreviewImageView(QQuickItem* parent)
    : QQuickPaintedItem(parent), gate_(std::make_shared<GuiGate>(this)) {
  setFillColor(QColor::fromRgbF(0.11f, 0.11f, 0.11f));
}

PreviewImageView::~PreviewImageView() {
  // The gate closes first, because a job still running may post closures that carry a plain
  // pointer to this item. The stop request then shortens the wait for the loader.
  gate_->close();
  stop_.request_stop();
  loader_.reset();  // joins: a running fetch returns once stopped
}

void PreviewImageView::setModel(LibraryModel* m) {
  if (m == model_) return;
  model_ = m;
  emit modelChanged();
  reload();
}

void PreviewImageView::setImageID(qint64 id) {
  if (id == id_) return;
  id_ = id;
  emit imageIDChanged();
  reload();
}

QString PreviewImageView::tierName() const { return tierNames[static_cast<std::size_t>(rawValue(tier_))]; }

// An unknown name matches nothing and leaves the tier as it is, without a signal.
void PreviewImageView::setTierName(const QString& t) {
  for (std::size_t i = 0; i < tierNames.size(); ++i) {
    if (t == tierNames[i] && static_cast<int>(i) != rawValue(tier_)) {
      tier_ = static_cast<PreviewTier>(i);
      emit tierChanged();
      reload();
    }
  }
}

void PreviewImageView::reload() {
  // Both steps are needed: the stop request ends a running job, while the new generation rejects a
  // result that was posted before the stop.
  ++generation_;
  stop_.request_stop();
  // A stop source cannot be rearmed once stopped, so the next fetch needs a new one.
  stop_ = std::stop_source();
  for (auto& c : cellConnections_) disconnect(c);
  cellConnections_.clear();
  cell_.reset();
  if (!model_ || id_ <= 0) return show(nullptr);
  const ImageID id{id_};
  cell_ = model_->cell(id);
  if (cell_) {
    for (auto signal : {&CellState::summaryChanged, &CellState::editHashChanged, &CellState::previewTickChanged})
      cellConnections_.push_back(connect(cell_.get(), signal, this, &PreviewImageView::reload));
  }
  const auto summary = model_->summary(id);
  if (!summary) return;  // the cell's summaryChanged brings it
  const std::uint64_t hash = cell_ && !unedited_ ? cell_->editHash() : 0;
  const auto inMemory = cached(id);
  show(inMemory ? inMemory->image : nullptr);
  // Relies on raw values rising from thumb to fit: a current fit image satisfies a grid view, a
  // thumb does not.
  if (inMemory && inMemory->isCurrent && rawValue(inMemory->tier) >= rawValue(tier_)) return;
  fetch(*summary, hash, inMemory && inMemory->isCurrent);
}

std::optional<CachedPreview> PreviewImageView::cached(ImageID id) const {
  const std::vector<PreviewTier> tiers{PreviewTier::fit, PreviewTier::grid, PreviewTier::thumb};
  if (!unedited_) return model_->cachedPreview(id, tiers);
  for (PreviewTier t : tiers) {
    // Hash 0 is the plain rendition, which no edit can make outdated, hence always current.
    if (ImageRef image = model_->previews().cachedImage(id, 0, t)) return CachedPreview{image, t, true};
  }
  return std::nullopt;
}

void PreviewImageView::setUnedited(bool v) {
  if (v == unedited_) return;
  unedited_ = v;
  emit uneditedChanged();
  reload();
}

void PreviewImageView::fetch(const ImageSummary& summary, std::uint64_t hash, bool shownIsCurrent) {
  if (!loader_) loader_ = std::make_unique<ThumbnailLoader>(1);
  // The tier, generation and stop token are copied now, since a later reload changes the members
  // while the job runs.
  loader_->submit(
      [self = this, gate = gate_, provider = &model_->previews(), summary, id = summary.id, file = summary.absolutePath,
       hash, shownIsCurrent, tier = tier_, generation = generation_, stop = stop_.get_token()] {
        // Edited rendition first; a smaller current one already shown stays when it is missing.
        const auto ask = [&](PreviewTier t, std::uint64_t h) {
          if (stop.stop_requested()) return false;
          const auto got = provider->preview({id, file, t, PreviewPriority::visible, h}, stop);
          if (!got || !got->isReady()) return false;
          gate->post([self, generation, image = got->image().image] {
            if (generation == self->generation_) self->show(image);
          });
          return true;
        };
        if (hash != 0) {
          if (ask(tier, hash)) return;
          // Missing: have it rendered; the preview tick brings it here when stored.
          gate->post([self, generation, summary, hash] {
            // A stopped ask also returns false and gets here, but reload has raised the generation
            // by then, so no render is requested for the old photo.
            if (generation == self->generation_ && self->model_) self->model_->requestEditedPreview(summary, hash);
          });
          // With a current grid image shown and the edited fit missing, the job ends here. If the
          // shown image is outdated or absent, the plain tiers fill in.
          if (shownIsCurrent) return;
        }
        for (PreviewTier t : plainTiers(tier)) ask(t, 0);
      });
}

void PreviewImageView::show(const ImageRef& image) {
  if (image == pixels_) return;
  pixels_ = image;
  image_ = image ? wrapImage(image) : QImage();
  emit imageChanged();
  update();
}

void registerCullViewTypes() {
  qmlRegisterType<PreviewImageView>("Zelto.Cull", 1, 0, "PreviewImageView");
  qmlRegisterType<ComparisonState>("Zelto.Cull", 1, 0, "ComparisonState");
}

void PreviewImageView::setFaceBox(const QRectF& box) {
  if (box == faceBox_) return;
  faceBox_ = box;
  emit faceBoxChanged();
  // hasImage depends on the face box too, and imageChanged is its notify signal.
  emit imageChanged();
  update();
}

bool PreviewImageView::hasImage() const { return !image_.isNull() && !shownRegion().isEmpty(); }

QRect PreviewImageView::shownRegion() const {
  if (image_.isNull()) return {};
  if (faceBox_.isEmpty()) return image_.rect();
  const auto crop = faceCrop(image_.width(), image_.height(),
                             {faceBox_.x(), faceBox_.y(), faceBox_.width(), faceBox_.height()});
  // A face box that yields no crop gives an empty region, so nothing is drawn and hasImage is
  // false, rather than the whole photo appearing.
  return crop ? QRect(crop->x, crop->y, crop->width, crop->height) : QRect();
}

void PreviewImageView::paint(QPainter* painter) {
  const QRect source = shownRegion();
  if (source.isEmpty()) return;
  QSizeF size = source.size();
  size.scale(width(), height(), Qt::KeepAspectRatio);
  const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_, source);
}

}  // namespace zelto

#include "moc_preview_image_view.cpp"
