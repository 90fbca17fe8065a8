// app/develop/panels/spot_panel_model.cpp: the spot controls over the develop model.
#include "app/develop/panels/spot_panel_model.h"

#include <algorithm>

#include "app/develop/develop_model.h"
#include "app/develop/logic/mask_panel_rules.h"
#include "app/develop/panels/slider_rows.h"

namespace zelto {
namespace {

// Any name other than "clone" counts as heal, the empty string included.
SpotMode modeNamed(const QString& m) { return m == "clone" ? SpotMode::clone : SpotMode::heal; }
QString modeName(SpotMode m) { return m == SpotMode::clone ? QStringLiteral("clone") : QStringLiteral("heal"); }

}  // namespace

// The develop model is kept by reference and must outlive this object. Its localToolsChanged is
// the one signal that drives the notifications here.
SpotPanelModel::SpotPanelModel(DevelopModel& develop, QObject* parent) : QObject(parent), develop_(develop) {
  connect(&develop_, &DevelopModel::localToolsChanged, this, &SpotPanelModel::bump);
}

// Every change moves the revision and emits changed(), but structureChanged() follows only when
// the selected spot's id differs from the last one. Dragging a slider of the same spot therefore
// emits changed() alone.
void SpotPanelModel::bump() {
  ++revision_;
  const HealSpot* s = selectedSpot();
  // The id is copied before any signal goes out, because a slot may change the recipe that `s`
  // points into.
  const QString next = s ? QString::fromStdString(s->id) : QString();
  emit changed();
  if (next != structure_) {
    structure_ = next;
    emit structureChanged();
  }
}

QVariantList SpotPanelModel::rows(const QString& block) const {
  if (block == "tool") return toolRows();
  if (block == "selected") return selectedRows();
  return {};
}

// Builds both row lists anew on each call, so the answer is current. The "spot." prefix keeps the
// keys apart: "size" is the tool's, "spot.size" the selected spot's.
QVariantMap SpotPanelModel::findRow(const QString& key) const { return SliderRows::find({toolRows(), selectedRows()}, key); }

double SpotPanelModel::sliderValue(const QString& key) const { return findRow(key).value("value").toDouble(); }
QString SpotPanelModel::sliderText(const QString& key) const { return findRow(key).value("text").toString(); }

// Null when nothing is selected, and also when the selected id is no longer among the recipe's
// spots. The pointer reaches into the recipe's list, so use it before the recipe changes and look
// it up again afterwards.
const HealSpot* SpotPanelModel::selectedSpot() const {
  const auto& id = develop_.selectedSpotID();
  if (!id) return nullptr;
  const auto& spots = develop_.recipe().spots;
  auto it = std::find_if(spots.begin(), spots.end(), [&](const HealSpot& s) { return s.id == *id; });
  return it == spots.end() ? nullptr : &*it;
}

void SpotPanelModel::editSelected(const std::function<void(HealSpot&)>& change) {
  const HealSpot* s = selectedSpot();
  if (!s) return;
  // Copied because the edit works on the recipe that `s` may point into; the spot is then found
  // again by this id.
  const std::string id = s->id;
  develop_.editRecipe([&](EditRecipe& r) { DevelopModel::updateSpot(r, id, change); });
}

bool SpotPanelModel::toolActive() const { return develop_.spotToolActive(); }
void SpotPanelModel::setToolActive(bool on) { develop_.setSpotToolActive(on); }
QString SpotPanelModel::mode() const { return modeName(develop_.spotTool().mode); }

// Copies the settings, changes one and hands all of them back, so the others keep their values.
void SpotPanelModel::setMode(const QString& m) {
  auto t = develop_.spotTool();
  t.mode = modeNamed(m);
  develop_.setSpotSettings(t);
}

QVariantList SpotPanelModel::toolRows() const {
  const auto& t = develop_.spotTool();
  // Feather is stored as a fraction and shown times 100, so 0.5 reads "50"; opacity is already on
  // a 0 to 100 scale and passes unscaled.
  return {SliderRows::row("size", "Size", "%.0f pt", 4, 150, t.radiusPoints), SliderRows::row("feather", "Feather", "%.0f", 0, 100, t.feather * 100),
          SliderRows::row("opacity", "Opacity", "%.0f%%", 0, 100, t.opacity)};
}

// The inverse of toolRows, so the two scales must change together. An unknown key hands the
// settings back as they were.
void SpotPanelModel::setToolSetting(const QString& key, double value) {
  auto t = develop_.spotTool();
  if (key == "size") t.radiusPoints = value;
  if (key == "feather") t.feather = float(value / 100);
  if (key == "opacity") t.opacity = float(value);
  develop_.setSpotSettings(t);
}

bool SpotPanelModel::hasSelected() const { return selectedSpot() != nullptr; }

QString SpotPanelModel::selectedMode() const {
  const HealSpot* s = selectedSpot();
  return s ? modeName(s->mode) : QString();
}

void SpotPanelModel::setSelectedMode(const QString& m) {
  editSelected([&](HealSpot& s) { s.mode = modeNamed(m); });
}

bool SpotPanelModel::selectedEnabled() const {
  const HealSpot* s = selectedSpot();
  return s && s->enabled;
}

QVariantList SpotPanelModel::selectedRows() const {
  const HealSpot* s = selectedSpot();
  if (!s) return {};
  // The radius is stored as a fraction and shown in thousandths: 0.02 reads "20", and the range 1
  // to 250 stands for 0.001 to 0.25.
  return {SliderRows::row("spot.size", "Spot size", "%.0f", 1, 250, s->radius * 1000),
          SliderRows::row("spot.feather", "Spot feather", "%.0f", 0, 100, s->feather * 100),
          SliderRows::row("spot.opacity", "Spot opacity", "%.0f%%", 0, 100, s->opacity)};
}

int SpotPanelModel::count() const { return int(develop_.recipe().spots.size()); }
QString SpotPanelModel::countText() const { return QString::fromStdString(MaskPanelRules::spotCount(std::size_t(count()))); }

// Call this before a run of setSelectedValue calls and endDrag after it, so that the run is taken
// as one continuous edit.
void SpotPanelModel::beginDrag() { develop_.beginContinuousEdit(); }
void SpotPanelModel::endDrag() { develop_.endContinuousEdit(); }

// Goes through setRecipe on a changed copy rather than through editSelected, which would make each
// movement of the slider an undo step of its own.
void SpotPanelModel::setSelectedValue(const QString& key, double value) {
  const HealSpot* s = selectedSpot();
  if (!s) return;
  EditRecipe next = develop_.recipe();
  // `s` still points at the model's own recipe while `next` is altered, so its id stays readable
  // during the update.
  DevelopModel::updateSpot(next, s->id, [&](HealSpot& spot) {
    if (key == "spot.size") spot.radius = float(value / 1000);
    if (key == "spot.feather") spot.feather = float(value / 100);
    if (key == "spot.opacity") spot.opacity = float(value);
  });
  develop_.setRecipe(next);
}

void SpotPanelModel::toggleSelectedEnabled() {
  editSelected([](HealSpot& s) { s.enabled = !s.enabled; });
}

void SpotPanelModel::repickSelected() {
  if (const HealSpot* s = selectedSpot()) develop_.resampleSpotSource(s->id);
}

void SpotPanelModel::deleteSelected() {
  // Passes a copy of the id, since the original belongs to the spot being removed.
  if (const HealSpot* s = selectedSpot()) develop_.removeSpot(std::string(s->id));
}

void SpotPanelModel::removeAll() {
  // With no spots the develop model is not called at all.
  if (count() > 0) develop_.removeAllSpots();
}

}  // namespace zelto

#include "moc_spot_panel_model.cpp"
