// app/develop/panels/mask_panel_model.cpp: the Masks group over the develop model.
#include "app/develop/panels/mask_panel_model.h"

#include <algorithm>
#include <cmath>

#include "app/develop/develop_model.h"
#include "app/develop/logic/mask_panel_rules.h"
#include "app/develop/panels/slider_rows.h"
#include "app/qt_text.h"
#include "recipe/mask_bitmap.h"

namespace zelto {
namespace {

// Adapts the develop model's mask state to the maps and lists QML binds to, and turns panel
// actions back into develop model calls. Static tables tie the string keys used by QML to enum
// values and settings fields, so reading and writing share one vocabulary. Nothing about the masks
// is cached: each getter asks the develop model afresh, and its signals run bump(), which makes
// the bindings read again. The one derived value kept is the structure string, which separates a
// change of values from a change in which rows exist. Slider keys must match between the row
// builders and setSlider, which undoes the scaling the shape and brush rows apply.
struct LocalRow {
  const char* key;
  const char* label;
  float LocalSettings::*field;
};
// Screen order: temperature and tint before saturation and vibrance.
constexpr LocalRow kLocalRows[] = {
    {"exposure", "Exposure", &LocalSettings::exposure},       {"contrast", "Contrast", &LocalSettings::contrast},
    {"highlights", "Highlights", &LocalSettings::highlights}, {"shadows", "Shadows", &LocalSettings::shadows},
    {"whites", "Whites", &LocalSettings::whites},             {"blacks", "Blacks", &LocalSettings::blacks},
    {"temperature", "Temperature", &LocalSettings::temperature}, {"tint", "Tint", &LocalSettings::tint},
    {"saturation", "Saturation", &LocalSettings::saturation}, {"vibrance", "Vibrance", &LocalSettings::vibrance},
    {"clarity", "Clarity", &LocalSettings::clarity},          {"texture", "Texture", &LocalSettings::texture},
    {"dehaze", "Dehaze", &LocalSettings::dehaze},
};

// newLayerMenu picks entries from this table by position, so inserting or reordering one means
// updating the index lists there. The names are also what addLayer and addComponent accept.
constexpr std::pair<const char*, MaskKind> kKinds[] = {
    {"linear", MaskKind::linear},         {"radial", MaskKind::radial},
    {"brush", MaskKind::brush},           {"colorRange", MaskKind::colorRange},
    {"luminanceRange", MaskKind::luminanceRange}, {"subject", MaskKind::subject},
    {"background", MaskKind::background}, {"people", MaskKind::people},
    {"sky", MaskKind::sky},
};

// The match is exact and case-sensitive. An unknown name gives nullopt, which callers treat as "do
// nothing" instead of falling back to some default kind.
std::optional<MaskKind> kindNamed(const QString& name) {
  for (const auto& [n, k] : kKinds) {
    if (name == n) return k;
  }
  return std::nullopt;
}

// Read in both directions: opNamed turns a name from QML into the enum, opName turns the enum into
// the name that selection() reports.
constexpr std::pair<const char*, MaskOp> kOps[] = {
    {"add", MaskOp::add}, {"subtract", MaskOp::subtract}, {"intersect", MaskOp::intersect}};

std::optional<MaskOp> opNamed(const QString& name) {
  for (const auto& [n, op] : kOps) {
    if (name == n) return op;
  }
  return std::nullopt;
}

const char* opName(MaskOp op) {
  for (const auto& [n, o] : kOps) {
    if (o == op) return n;
  }
  // Reached only for a value absent from kOps, so an operation added to the enum shows as "add"
  // until it gets a table entry.
  return "add";
}

// Builds one selectable menu entry. `header` is false here and true on section titles, which lets
// a single QML delegate tell the two apart in one flat list.
QVariantMap kindItem(MaskKind kind, const char* name) {
  const MaskKindLabel label = MaskPanelRules::kindLabel(kind);
  return {{"header", false},
          {"kind", name},
          {"title", q(label.title)},
          {"symbol", q(label.symbol)},
          {"ai", MaskLayers::aiKind(kind).has_value()}};
}

// The returned pointer points into the layer's own component list, so it must be used before that
// list is changed. Null means the component is gone.
MaskComponent* findComponent(LocalAdjustment& l, const std::string& id) {
  for (MaskComponent& c : l.components) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace

MaskPanelModel::MaskPanelModel(DevelopModel& develop, QObject* parent) : QObject(parent), develop_(develop) {
  // The loop works because the three signals share one member pointer type; a signal with other
  // parameters would need its own connect call.
  for (auto signal : {&DevelopModel::localToolsChanged, &DevelopModel::toolsChanged, &DevelopModel::textureChanged}) {
    connect(&develop_, signal, this, &MaskPanelModel::bump);
  }
}

// Runs on each develop model signal. The revision goes up before changed() is emitted, so bindings
// that run from the signal already see the new number.
void MaskPanelModel::bump() {
  ++revision_;
  const QVariantMap limits = rangeLimits();
  // The key joins layer id, shape kind, edited component and the two range switches. Layer "a"
  // with a radial shape, no edited component and only the luminance limit on gives "a|radial||10".
  // Dragging its feather leaves that string alone, while switching the colour limit on makes it
  // "a|radial||11". Anything new that adds or removes slider rows has to be included here, or the
  // rows will not be rebuilt.
  const QString next = selectedID() + "|" + shapeEditor().value("kind").toString() + "|" +
                       q(develop_.editingComponentID().value_or("")) + "|" +
                       QString::number(limits.value("luminanceOn").toBool()) +
                       QString::number(limits.value("colorOn").toBool());
  emit changed();
  if (next != structure_) {
    // Stored before the signal, because the property getter returns structure_ and listeners read
    // it during the emit.
    structure_ = next;
    emit structureChanged();
  }
}

// An unknown block gives an empty list, and so does a block whose entry is missing from its map,
// since an absent value converts to an empty list.
QVariantList MaskPanelModel::rows(const QString& block) const {
  if (block == "opacity") return {opacityRow()};
  if (block == "adjustments") return adjustments();
  if (block == "shape") return shapeEditor().value("sliders").toList();
  if (block == "luminance" || block == "color") return rangeLimits().value(block).toList();
  return {};
}

// Searches the rows of all blocks at once, so keys have to be unique across them. The prefixes
// "local.", "shape.", "brush.", "lum." and "col." keep them apart; "shape.feather" serves several
// shapes, but only one shape is in the editor at a time.
QVariantMap MaskPanelModel::findRow(const QString& key) const {
  const QVariantMap limits = rangeLimits();
  return SliderRows::find({rows("opacity"), adjustments(), shapeEditor().value("sliders").toList(),
                           limits.value("luminance").toList(), limits.value("color").toList()},
                          key);
}

double MaskPanelModel::sliderValue(const QString& key) const { return findRow(key).value("value").toDouble(); }
QString MaskPanelModel::sliderText(const QString& key) const { return findRow(key).value("text").toString(); }

// Returns the stored id even when no layer has it any more. Callers that need a real layer check
// selectedMask() as well.
std::string MaskPanelModel::selected() const { return develop_.selectedMaskID().value_or(""); }

// The check comes first so that a remembered id whose layer is gone never starts an edit.
void MaskPanelModel::updateSelected(const std::function<void(LocalAdjustment&)>& change) {
  if (develop_.selectedMask()) develop_.updateMask(selected(), change);
}

// ---- the list ---------------------------------------------------------------------

QVariantList MaskPanelModel::layers() const {
  QVariantList out;
  const auto& masks = develop_.recipe().masks;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    const LocalAdjustment& l = masks[i];
    // The position is passed to maskTitle along with the layer, so a title can depend on where the
    // layer stands; `name` carries the stored text unchanged.
    out.push_back(QVariantMap{{"id", q(l.id)},
                              {"title", q(DevelopModel::maskTitle(l, i))},
                              {"name", q(l.name)},
                              {"enabled", l.enabled},
                              {"components", int(l.components.size())},
                              {"index", int(i)},
                              {"last", i + 1 == masks.size()},
                              {"selected", develop_.selectedMaskID() == l.id}});
  }
  return out;
}

QVariantList MaskPanelModel::newLayerMenu() const {
  QVariantList out;
  // The numbers are positions in kKinds: 0 to 2 are the drawn shapes, 3 and 4 the ranges, 5 to 8
  // the on-device kinds. A kind added to the table stays out of the menu until its index is listed
  // in a section.
  const auto section = [&](const char* title, std::initializer_list<std::size_t> kinds) {
    out.push_back(QVariantMap{{"header", true}, {"title", title}});
    for (std::size_t k : kinds) out.push_back(kindItem(kKinds[k].second, kKinds[k].first));
  };
  section("Shape", {0, 1, 2});
  section("Range", {3, 4});
  section("On-device selection", {5, 6, 7, 8});
  return out;
}

QString MaskPanelModel::selectedID() const { return q(selected()); }
bool MaskPanelModel::hasSelection() const { return develop_.selectedMask().has_value(); }
// A selected id that names no layer (all removed by a reset or an undo, kept
// for a redo) has nothing to deselect.
bool MaskPanelModel::showDeselect() const { return hasSelection() || develop_.pickingRange().has_value(); }
QString MaskPanelModel::pickingRange() const { return develop_.pickingRangeName(); }
QString MaskPanelModel::aiProgress() const { return q(develop_.aiProgress().value_or("")); }
QString MaskPanelModel::aiError() const { return q(develop_.aiError().value_or("")); }
bool MaskPanelModel::showMaskOverlay() const { return develop_.showMaskOverlay(); }
void MaskPanelModel::setShowMaskOverlay(bool on) { develop_.setShowMaskOverlay(on); }

void MaskPanelModel::addLayer(const QString& kind) {
  if (auto k = kindNamed(kind)) develop_.addMask(*k);
}

// Clears both states that showDeselect tests, so a waiting eyedropper is cancelled together with
// the selection.
void MaskPanelModel::deselect() {
  develop_.setSelectedMaskID(std::nullopt);
  develop_.setPickingRange(std::nullopt);
}

void MaskPanelModel::toggleSelection(const QString& id) {
  const std::string s = id.toStdString();
  // Selecting the layer that is already selected clears the selection; any other id replaces it.
  // An empty selection never equals an id, so the first click always selects.
  develop_.setSelectedMaskID(develop_.selectedMaskID() == s ? std::nullopt : std::optional(s));
}

void MaskPanelModel::setEnabled(const QString& id, bool on) {
  develop_.updateMask(id.toStdString(), [&](LocalAdjustment& l) { l.enabled = on; });
}

void MaskPanelModel::rename(const QString& id, const QString& name) {
  develop_.updateMask(id.toStdString(), [&](LocalAdjustment& l) { l.name = name.toStdString(); });
}

void MaskPanelModel::duplicate(const QString& id) { develop_.duplicateMask(id.toStdString()); }
void MaskPanelModel::move(const QString& id, int offset) { develop_.moveMask(id.toStdString(), offset); }
void MaskPanelModel::remove(const QString& id) { develop_.removeMask(id.toStdString()); }

// ---- the detail ---------------------------------------------------------------------

// A range-only layer's shapes select the whole photo, so its "Invert
// selection" is that of its range: everything but the picked colour or tones.
bool MaskPanelModel::invert() const {
  const auto l = develop_.selectedMask();
  if (!l) return false;
  // A range-only layer may have no range stored, which reads as not inverted.
  return l->isRangeOnly() ? l->range && l->range->invert : l->invert;
}

// Writes to the same place invert() reads from, so the two must keep the same range-only test;
// otherwise the switch would not show what it had just set.
void MaskPanelModel::setInvert(bool on) {
  updateSelected([&](LocalAdjustment& l) {
    if (!l.isRangeOnly()) {
      l.invert = on;
      return;
    }
    // Starts from the existing range so its luminance and colour limits survive; a default one is
    // made only when none is stored.
    RangeMask r = l.range.value_or(RangeMask{});
    r.invert = on;
    l.range = r;
  });
}

QVariantMap MaskPanelModel::opacityRow() const {
  const auto l = develop_.selectedMask();
  // The row exists even without a selected layer and then shows 100. Opacity is stored on the 0 to
  // 100 scale, so unlike the shape values it is not multiplied.
  return SliderRows::row("opacity", "Layer opacity", "%.0f%%", 0, 100, l ? l->opacity : 100);
}

QVariantList MaskPanelModel::adjustments() const {
  QVariantList out;
  const auto l = develop_.selectedMask();
  if (!l) return out;
  for (const LocalRow& r : kLocalRows) {
    // Exposure is the one setting in stops: it runs from -5 to 5 with two decimals, so 1 reads
    // "+1.00 EV". The others run from -100 to 100 as whole signed numbers, so 20 reads "+20".
    const bool ev = r.field == &LocalSettings::exposure;
    out.push_back(SliderRows::row((std::string("local.") + r.key).c_str(), r.label, ev ? "%+.2f EV" : "%+.0f", ev ? -5 : -100,
                      ev ? 5 : 100, l->settings.*r.field));
  }
  return out;
}

QVariantMap MaskPanelModel::selection() const {
  const auto l = develop_.selectedMask();
  if (!l) return {};
  const auto& editing = develop_.editingComponentID();
  QVariantList components;
  // Stays false when the edited id is empty or belongs to no component of this layer; in both
  // cases editingBase reports the layer's own shape as the one being edited.
  bool editingOne = false;
  for (const MaskComponent& c : l->components) {
    const bool isEdited = editing == c.id;
    editingOne = editingOne || isEdited;
    components.push_back(QVariantMap{{"id", q(c.id)},
                                     {"op", opName(c.op)},
                                     {"title", q(MaskPanelRules::shapeTitle(c.shape))},
                                     {"invert", c.invert},
                                     {"isAI", c.shape.as<AIShape>() != nullptr},
                                     {"editing", isEdited}});
  }
  // canAdd holds up to seven existing components, so the last addition it allows makes eight.
  return {{"baseTitle", q(MaskPanelRules::shapeTitle(l->shape))},
          {"baseIsAI", l->shape.as<AIShape>() != nullptr},
          {"editingBase", !editingOne},
          {"canAdd", l->components.size() <= 7},
          {"components", components}};
}

// Describes the shape being edited, which is either the layer's own or that of the chosen
// component. With nothing to edit the map holds only an empty kind, and its absent sliders read as
// an empty list.
QVariantMap MaskPanelModel::shapeEditor() const {
  const auto edited = develop_.editingComponent();
  if (!edited) return {{"kind", ""}};
  const LocalShape& s = edited->shape;
  QVariantList sliders;
  QVariantMap out;
  if (const auto* ai = s.as<AIShape>()) {
    out["kind"] = "ai";
    // True when the shared registry holds no bitmap for this shape's blob, so the selection has no
    // pixels to show.
    out["missing"] = !MaskBitmapRegistry::shared().bitmap(ai->blob).has_value();
    out["sky"] = ai->kind == AIMaskKind::sky;
    out["aiKind"] = toString(ai->kind);
    out["invert"] = ai->invert;
    sliders = {SliderRows::row("shape.feather", "Feather", "%.0f", 0, 100, ai->feather * 100),
               SliderRows::row("shape.grow", "Grow / shrink", "%+.0f", -100, 100, ai->expand * 100)};
  } else if (s.as<BrushShape>()) {
    // A range-only layer carries a brush shape that stands for the whole photo, so brush controls
    // are hidden for it. Once a component is being edited the test no longer applies and its brush
    // controls appear.
    if (edited->isRangeOnly() && !develop_.editingComponentID()) return {{"kind", ""}};
    // These rows show the settings of the brush tool, not values stored in the layer, so they are
    // the same whichever brush shape is edited.
    const auto& brush = develop_.brush();
    out["kind"] = "brush";
    out["erase"] = brush.erase;
    sliders = {SliderRows::row("brush.size", "Brush size", "%.0f pt", 5, 300, brush.sizePoints),
               SliderRows::row("brush.feather", "Brush feather", "%.0f", 0, 100, brush.feather * 100),
               SliderRows::row("brush.flow", "Brush flow", "%.0f", 1, 100, brush.flow * 100)};
  } else if (const auto* r = s.as<RadialGradient>()) {
    out["kind"] = "radial";
    out["invert"] = r->invert;
    // Radii are stored as fractions, and the factor 200 shows the full extent as a percentage: a
    // radiusX of 0.25 gives a width of 50. setSlider divides by 200 to get back to 0.25.
    sliders = {SliderRows::row("shape.feather", "Feather", "%.0f", 0, 100, r->feather * 100),
               SliderRows::row("shape.angle", "Angle", "%+.0f°", -180, 180, r->angle),
               SliderRows::row("shape.width", "Width", "%.0f", 1, 200, r->radiusX * 200),
               SliderRows::row("shape.height", "Height", "%.0f", 1, 200, r->radiusY * 200)};
  } else if (const auto* g = s.as<LinearGradient>()) {
    out["kind"] = "linear";
    sliders = {SliderRows::row("shape.feather", "Feather", "%.0f", 0, 100, g->feather * 100)};
  }
  out["sliders"] = sliders;
  return out;
}

// Without a selected layer the map is empty, and both "On" entries then read as false in bump().
QVariantMap MaskPanelModel::rangeLimits() const {
  const auto l = develop_.selectedMask();
  if (!l) return {};
  QVariantMap out;
  // The conditional mixes an optional with nullopt and so yields a temporary copy; binding it to a
  // const reference keeps that copy alive to the end of the function.
  const auto& lum = l->range ? l->range->luminance : std::nullopt;
  const auto& col = l->range ? l->range->color : std::nullopt;
  out["luminanceOn"] = lum.has_value();
  out["colorOn"] = col.has_value();
  if (lum) {
    out["luminance"] = QVariantList{SliderRows::row("lum.min", "From", "%.0f", 0, 100, lum->min * 100),
                                    SliderRows::row("lum.max", "To", "%.0f", 0, 100, lum->max * 100),
                                    SliderRows::row("lum.smooth", "Smoothness", "%.0f", 0, 100, lum->smoothness * 100)};
  }
  if (col) {
    out["color"] = QVariantList{SliderRows::row("col.hue", "Hue", "%.0f°", 0, 360, col->hue),
                                SliderRows::row("col.tol", "Tolerance", "%.0f°", 1, 180, col->tolerance),
                                SliderRows::row("col.smooth", "Smoothness", "%.0f", 0, 100, col->smoothness * 100)};
    out["swatch"] = q(MaskPanelRules::hueSwatch(col->hue));
  }
  return out;
}

void MaskPanelModel::beginDrag() { develop_.beginContinuousEdit(); }
void MaskPanelModel::endDrag() { develop_.endContinuousEdit(); }

// Tries the key against one group after another and returns at the first match, so only shape
// keys, or unknown ones, reach the in-place edit at the end. Values arrive in the units the rows
// display.
void MaskPanelModel::setSlider(const QString& key, double value) {
  const std::string id = selected();
  const float v = float(value);
  if (key == "opacity") return develop_.setMaskOpacity(id, v);
  for (const LocalRow& r : kLocalRows) {
    if (key == QString("local.") + r.key) return develop_.setMaskSetting(id, r.field, v);
  }
  static const std::pair<const char*, RangeLimit> limits[] = {
      {"lum.min", RangeLimit::luminanceMin},       {"lum.max", RangeLimit::luminanceMax},
      {"lum.smooth", RangeLimit::luminanceSmoothness}, {"col.hue", RangeLimit::colorHue},
      {"col.tol", RangeLimit::colorTolerance},     {"col.smooth", RangeLimit::colorSmoothness}};
  for (const auto& [name, limit] : limits) {
    // The number is passed on as displayed: with "From" at 40, setRangeLimit receives 40, while
    // rangeLimits shows a stored 0.4 as 40. Dividing here as well would scale it twice.
    if (key == name) return develop_.setRangeLimit(id, limit, v);
  }
  auto brush = develop_.brush();
  if (key == "brush.size") brush.sizePoints = value;
  if (key == "brush.feather") brush.feather = v / 100;
  if (key == "brush.flow") brush.flow = v / 100;
  // Returns before the layer edit because brush settings belong to the tool. Changing them leaves
  // the recipe's masks alone.
  if (key.startsWith("brush.")) return develop_.setBrush(brush);
  // Each branch checks the shape type before the key, so a key that does not fit the shape changes
  // nothing. The divisors mirror the factors in shapeEditor: a feather of 35 is stored as 0.35,
  // and a grow of -10 as an expand of -0.1.
  develop_.editMaskInPlace(id, [&](LocalAdjustment& l) {
    if (auto* g = l.shape.as<LinearGradient>(); g && key == "shape.feather") g->feather = v / 100;
    if (auto* r = l.shape.as<RadialGradient>()) {
      if (key == "shape.feather") r->feather = v / 100;
      if (key == "shape.angle") r->angle = v;
      if (key == "shape.width") r->radiusX = v / 200;
      if (key == "shape.height") r->radiusY = v / 200;
    }
    if (auto* a = l.shape.as<AIShape>()) {
      if (key == "shape.feather") a->feather = v / 100;
      if (key == "shape.grow") a->expand = v / 100;
    }
  });
}

void MaskPanelModel::setComponentOp(const QString& componentID, const QString& op) {
  const auto o = opNamed(op);
  // Leaves before editRecipe, so an unknown operation name does not open an edit at all.
  if (!o) return;
  develop_.editRecipe([&](EditRecipe& r) {
    for (LocalAdjustment& l : r.masks.edit()) {
      // Component ids are looked up only inside the selected layer; an id from another layer
      // matches nothing and no operation is changed.
      if (l.id != selected()) continue;
      if (MaskComponent* c = findComponent(l, componentID.toStdString())) c->op = *o;
    }
  });
}

void MaskPanelModel::setComponentInvert(const QString& componentID, bool on) {
  develop_.editRecipe([&](EditRecipe& r) {
    for (LocalAdjustment& l : r.masks.edit()) {
      if (l.id != selected()) continue;
      if (MaskComponent* c = findComponent(l, componentID.toStdString())) c->invert = on;
    }
  });
}

// The empty string from QML becomes nullopt, the model's way of saying that the layer's own shape
// is edited.
void MaskPanelModel::editComponent(const QString& componentID) {
  develop_.setEditingComponentID(componentID.isEmpty() ? std::nullopt : std::optional(componentID.toStdString()));
}

void MaskPanelModel::removeComponent(const QString& componentID) {
  const std::string id = componentID.toStdString();
  develop_.removeMaskComponent(selected(), id);
  // Without this the editor could keep pointing at a component that no longer exists. The
  // comparison leaves the edit alone when a different component was removed.
  if (develop_.editingComponentID() == id) develop_.setEditingComponentID(std::nullopt);
}

void MaskPanelModel::addComponent(const QString& op, const QString& kind) {
  const auto o = opNamed(op);
  const auto k = kindNamed(kind);
  // Both names must be known and a real layer selected, otherwise nothing is added. The check uses
  // selectedMask() because selected() can still return the id of a removed layer.
  if (!o || !k || !develop_.selectedMask()) return;
  develop_.addAIMask(selected(), *k, *o);
}

// Only radial and AI shapes have an inversion of their own; for linear and brush shapes both
// lookups give null and the layer stays as it was.
void MaskPanelModel::setShapeInvert(bool on) {
  updateSelected([&](LocalAdjustment& l) {
    if (auto* r = l.shape.as<RadialGradient>()) r->invert = on;
    if (auto* a = l.shape.as<AIShape>()) a->invert = on;
  });
}

void MaskPanelModel::setBrushErase(bool on) {
  auto brush = develop_.brush();
  brush.erase = on;
  develop_.setBrush(brush);
}

void MaskPanelModel::clearStrokes() {
  updateSelected([](LocalAdjustment& l) {
    // A fresh BrushShape replaces the old one, dropping its strokes. The type check keeps a
    // gradient or AI shape from being turned into an empty brush.
    if (l.shape.as<BrushShape>()) l.shape = BrushShape{};
  });
}

void MaskPanelModel::recompute() {
  const auto edited = develop_.editingComponent();
  // `edited` is a named local so that the pointer into its shape stays valid through the call.
  // Only the kind is passed on, and nothing happens when the edited shape is not an AI one.
  if (const auto* ai = edited ? edited->shape.as<AIShape>() : nullptr) develop_.recomputeAIMask(ai->kind);
}

void MaskPanelModel::setLuminanceLimit(bool on) {
  updateSelected([&](LocalAdjustment& l) {
    RangeMask r = l.range.value_or(RangeMask{});
    // Switching off discards the limit's values, so switching on again starts from these defaults,
    // not from the last setting. The rest of the range, its colour limit and inversion, is carried
    // over in `r`.
    r.luminance = on ? std::optional(LuminanceRange{0, 1, 0.1f}) : std::nullopt;
    l.range = r;
  });
}

void MaskPanelModel::setColorLimit(bool on) {
  updateSelected([&](LocalAdjustment& l) {
    RangeMask r = l.range.value_or(RangeMask{});
    // Works like the luminance switch, on the other half of the range. The starting values show as
    // hue 0°, tolerance 30° and smoothness 50.
    r.color = on ? std::optional(ColorRange{0, 30, 0.5f}) : std::nullopt;
    l.range = r;
  });
}

void MaskPanelModel::toggleRangePick(const QString& kind) {
  // Any name other than "color" counts as luminance. Asking for the other eyedropper while one is
  // waiting switches straight to it, since only an equal pick is cleared.
  const RangePick pick = kind == "color" ? RangePick::color : RangePick::luminance;
  develop_.setPickingRange(develop_.pickingRange() == pick ? std::nullopt : std::optional(pick));
}

}  // namespace zelto

#include "moc_mask_panel_model.cpp"
