// The develop model as the viewer's canvas and overlays read it: the
// before/after mode by name, the zoom, the performance display, the tools'
// end and the pickers' and guide grid's view coordinates.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "app/develop/develop_model.h"
#include "app/develop/logic/viewport_layout.h"

namespace zelto {

QString DevelopModel::beforeAfterName() const {
  const std::string_view name = rawValue(beforeAfter_);
  // A string_view need not end in a zero byte, so the length is passed explicitly.
  return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

void DevelopModel::setBeforeAfterName(const QString& name) {
  // A name that matches no mode leaves the present mode as it is.
  if (auto m = beforeAfterModeFromRawValue(name.toStdString())) setBeforeAfter(*m);
}

// Without a mapping the stored zoom is the only source; it answers the question only if it is
// itself relative to fit, and 1 is returned otherwise.
double DevelopModel::zoomRelativeToFit() const {
  if (auto m = viewMapping()) return m->relativeToFit();
  return viewport_.zoom.kind == Viewport::Zoom::Kind::relativeToFit ? viewport_.zoom.value : 1;
}

QVariantList DevelopModel::perfHUDRows() const {
  // Both stay empty when no frame was timed, which keeps the mean from dividing by zero. Times are
  // scaled by 1000 to milliseconds: 0.008 and 0.012 give a mean of 10 and a worst of 12.
  std::optional<double> mean, worst;
  if (!stats_.frameTimes.empty()) {
    const auto& t = stats_.frameTimes;
    mean = 1000 * std::accumulate(t.begin(), t.end(), 0.0) / double(t.size());
    worst = 1000 * *std::max_element(t.begin(), t.end());
  }
  QVariantList rows;
  const std::pair<const char*, std::optional<double>> values[] = {
      {"gpu avg", mean}, {"gpu worst", worst}, {"slider\u2192pixel", lastLatencyMs_}};
  for (const auto& [label, value] : values) {
    rows.append(QVariantMap{{"label", QString::fromUtf8(label).leftJustified(13)},
                            {"value", QString::fromStdString(hudValueText(value))},
                            {"warns", hudValueWarns(value)}});
  }
  return rows;
}

bool DevelopModel::hasActiveTool() const {
  return cropMode_ || pickingWB_ || pickingSkin_ || local_.pickingRange || local_.spotTool.active ||
         editingComponent().has_value();
}

void DevelopModel::finishActiveTool() {
  // Crop mode keeps the crop drawn; the pickers end without a pick; a mask
  // layer being edited is deselected.
  if (cropMode_) setCropMode(false);
  // Called without a check because both setters do nothing when their picker is already off.
  setPickingWB(false);
  setPickingSkin(false);
  if (local_.pickingRange) setPickingRange(std::nullopt);
  if (local_.spotTool.active) setSpotToolActive(false);
  if (editingComponent()) {
    setEditingComponentID(std::nullopt);
    setSelectedMaskID(std::nullopt);
  }
}

void DevelopModel::pickWhiteBalanceAt(double x, double y, double width, double height) {
  pickWhiteBalance({x, y}, width, height);
}

void DevelopModel::pickSkinToneAt(double x, double y, double width, double height) {
  pickSkinTone({x, y}, width, height);
}

void DevelopModel::toggleZoomAt(double x, double y) { toggleZoom(Point2D{x, y}); }

QRectF DevelopModel::guideGridRect(double width, double height) const {
  const Rect2D r = zelto::guideGridRect(viewMapping(), viewScale_, width, height);
  return {r.x, r.y, r.width, r.height};
}

// Hands out the visible part of the last frame, or null when it would show more than the edited
// photo at fit: a comparison, crop mode, a hover preview, an overlay or a mask.
ImageRef DevelopModel::shownPicture() const {
  const bool plain = !showBefore_ && beforeAfter_ == BeforeAfterMode::off && !cropMode_ && !hoverRecipe_ &&
                     viewOverlays() == ViewOverlays::none() && !maskOverlay() &&
                     viewport_.zoom == Viewport::Zoom::relativeToFit(1);
  const auto map = viewMapping();
  // The plain test has to pass before the frame is used, and map is dereferenced only after this
  // line.
  if (shownFrame_.isNull() || !plain || !map) return nullptr;
  // A drag's frame is drawn smaller than the view.
  const double k = shownFrame_.width() / map->viewWidth;
  const Rect2D r = map->visibleRect();
  // k converts view pixels to frame pixels: a frame 1000 wide in a view of 2000 gives 0.5, so x
  // 200 becomes 100. toAlignedRect rounds outward and can pass the edge by a pixel, hence the
  // intersection.
  const QRect cut = QRectF(r.x * k, r.y * k, r.width * k, r.height * k).toAlignedRect().intersected(shownFrame_.rect());
  if (cut.isEmpty()) return nullptr;
  const QImage part = shownFrame_.copy(cut).convertToFormat(QImage::Format_RGBX8888);
  auto picture = Image::makeForOverwrite(part.width(), part.height());
  // Copied row by row, since the two images need not have the same row stride; RGBX8888 makes each
  // pixel 4 bytes.
  for (int y = 0; y < part.height(); ++y) std::memcpy(picture->row(y), part.constScanLine(y), std::size_t(part.width()) * 4);
  return picture;
}

}  // namespace zelto
