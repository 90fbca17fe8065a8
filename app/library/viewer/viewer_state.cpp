/*
 * Gives QML a view of the library model and a set of fixed values and pure decisions. The first
 * class keeps one piece of copied state, the cursor photo's marks; the rest it reads live from the
 * model, so any watched model signal leads to `refresh`, which rebuilds the marks and emits
 * `changed` for the bindings to read again. Clicks go the other way: they are turned into a value,
 * using the marks where the result depends on the present one, and handed to the model. The second
 * class is stateless and mostly converts between Qt types and the logic headers' own.
 */
#include "app/library/viewer/viewer_state.h"

#include <cmath>

#include "app/library/library_model.h"
#include "app/library/logic/cell_presentation.h"
#include "app/library/logic/native_key_text.h"
#include "app/library/logic/shortcut_table.h"
#include "app/library/logic/viewer_logic.h"
#include "app/library/logic/viewer_spring.h"
#include "app/qt_text.h"

namespace zelto {

namespace {

// Both arguments are fractions from 0 to 1, as `fromRgbF` expects; leaving out `alpha` gives an
// opaque grey.
QColor grey(double white, double alpha = 1) { return QColor::fromRgbF(white, white, white, alpha); }

// A key that is absent from the map reads as an invalid QVariant, whose `toBool` is false, and an
// absent or unknown `beforeAfter` becomes `off`. An empty map therefore means no tool at all, and
// QML need only pass the switches it has.
EditToolState toolsFrom(const QVariantMap& m) {
  EditToolState s;
  s.cropMode = m.value("cropMode").toBool();
  s.pickingWB = m.value("pickingWB").toBool();
  s.pickingSkin = m.value("pickingSkin").toBool();
  s.pickingRange = m.value("pickingRange").toBool();
  s.spotToolActive = m.value("spotToolActive").toBool();
  s.maskSelected = m.value("maskSelected").toBool();
  s.maskNeedsPlacement = m.value("maskNeedsPlacement").toBool();
  s.beforeAfter = beforeAfterModeFromRawValue(m.value("beforeAfter").toString().toStdString())
                      .value_or(BeforeAfterMode::off);
  s.showGuides = m.value("showGuides").toBool();
  return s;
}

}  // namespace

// ---- ViewerState ----------------------------------------------------------------------

ViewerState::ViewerState(QObject* parent) : QObject(parent) {}

// Setting the same model again does nothing, so connections are not doubled. The former model is
// disconnected first, otherwise its signals would go on refreshing this object. Null is accepted
// and leaves the getters at their defaults.
void ViewerState::setModel(LibraryModel* m) {
  if (model_ == m) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (model_) {
    // The list deduces one element type, so only signals with the same signature can stand in it;
    // one with other parameters needs its own `connect`. A getter that reads further model state
    // needs that state's signal here, or its bindings go stale.
    for (auto signal : {&LibraryModel::modeChanged, &LibraryModel::isEditingChanged, &LibraryModel::cursorChanged,
                        &LibraryModel::selectionChanged, &LibraryModel::idsChanged, &LibraryModel::minRatingChanged,
                        &LibraryModel::flagFilterChanged, &LibraryModel::sortKeyChanged,
                        &LibraryModel::summaryRevisionChanged}) {
      connect(model_, signal, this, &ViewerState::refresh);
    }
  }
  emit modelChanged();
  refresh();
}

// The marks are cleared before the lookup, so a cursor photo whose summary is not there yet shows
// no marks instead of the previous photo's.
void ViewerState::refresh() {
  summary_.reset();
  if (model_ && model_->cursor()) {
    const ImageID c = *model_->cursor();
    if (model_->isCached(c)) {
      if (auto s = model_->summary(c)) {
        summary_ = CursorMarks{static_cast<int>(s->rating), static_cast<int>(s->flag), static_cast<int>(s->label),
                               QString::fromStdString(zelto::damageNote(*s)),
                               QString::fromStdString(zelto::unreachableOriginalNote(*s))};
      }
    } else {
      model_->requestLoad(c);  // its summary arrives with summaryRevisionChanged
    }
  }
  // Emitted even when the marks are the same, because the stage, the counts, the filters and the
  // sort key share this signal and are not compared here.
  emit changed();
}

// Without a model the stage reads as the library, so a stage bar has a valid value from the start.
QString ViewerState::stage() const {
  if (!model_) return q(rawValue(WorkflowStage::library));
  return q(rawValue(currentStage(model_->mode(), model_->isEditing())));
}

QStringList ViewerState::toolbarGroups() const {
  QStringList out;
  if (!model_) return out;
  // The `zelto::` prefix is needed: inside the member, the bare name would find the member itself
  // and hide the free function. The same holds for the other wrappers that share a name with their
  // function.
  for (ToolbarGroup g : zelto::toolbarGroups(model_->mode(), model_->isEditing())) out << q(name(g));
  return out;
}

bool ViewerState::showsBackButton() const {
  return model_ && zelto::showsBackButton(model_->mode(), model_->isEditing());
}

bool ViewerState::filtersActive() const {
  // Without a cull model there is no review filter to narrow the list.
  return model_ && zelto::filtersActive(model_->minRating(), model_->flagFilter(), false);
}

int ViewerState::selectionCount() const { return model_ ? static_cast<int>(model_->selection().size()) : 0; }
int ViewerState::photoCount() const { return model_ ? static_cast<int>(model_->ids().size()) : 0; }

QString ViewerState::sortKey() const { return model_ ? q(toString(model_->sortKey())) : QString(); }

// Text that names no sort key is ignored. Nothing is emitted here; the property's update comes
// back through the model's `sortKeyChanged`.
void ViewerState::setSortKey(const QString& raw) {
  if (!model_) return;
  if (auto k = fromString<ImageSortKey>(raw.toStdString())) model_->setSortKey(*k);
}

void ViewerState::switchStage(const QString& stage) {
  if (!model_) return;
  if (auto s = workflowStageFromRawValue(stage.toStdString())) model_->switchStage(*s);
}

void ViewerState::backToGrid() {
  if (model_) model_->backToGrid();
}

void ViewerState::enterEdit() {
  if (model_) model_->enterEdit(std::nullopt, true);
}

// The new rating depends on the one held in the marks, so a click made before the summary has
// arrived is dropped.
void ViewerState::rate(int n) {
  if (model_ && summary_) model_->setRating(static_cast<int>(ratingAfterClick(summary_->rating, n)));
}

// `button` is cast straight to `Flag`, so the numbers used in QML must match the enum's. One flag
// is worked out from the cursor photo's and given to the model for all its targets, not toggled
// photo by photo.
void ViewerState::toggleFlag(int button) {
  if (!model_ || !summary_) return;
  model_->setFlagOnTargets(flagAfterClick(static_cast<Flag>(summary_->flag), static_cast<Flag>(button)));
}

void ViewerState::chooseLabel(int colour) {
  if (!model_ || !summary_) return;
  const auto item = static_cast<ColorLabel>(colour);
  // "No Label" is passed on directly, since it clears whatever the present label is; a colour is
  // first weighed against that label.
  model_->setLabel(item == ColorLabel::none ? ColorLabel::none
                                            : labelAfterClick(static_cast<ColorLabel>(summary_->label), item));
}

// Resets the same two settings that `filtersActive` looks at, so both must change together if
// another filter is added.
void ViewerState::clearFilters() {
  if (!model_) return;
  model_->setMinRating(0);
  model_->setFlagFilter(FlagFilter::all);
}

void ViewerState::stackSelection() {
  if (model_) model_->stackSelection();
}

void ViewerState::unstackSelection() {
  if (model_) model_->unstackSelection();
}

void ViewerState::autoStackBursts() {
  if (model_) model_->autoStackBursts(3.0);
}

// ---- ViewerLogic ----------------------------------------------------------------------

namespace {

// Worked out once, on first use. The curve and the duration both take it from here, which keeps
// them in step.
double springSeconds() {
  static const double seconds = springSettlingSeconds(kViewerSpring);
  return seconds;
}

// The spring along an animation of its settling time; at rest at the end.
qreal springAlong(qreal progress) {
  // The end is returned as exactly 1, because a spring at its settling time is only close to rest
  // and the view would stop slightly off. Before that, progress becomes seconds: with a settling
  // time of 0.6 s, progress 0.5 samples the spring at 0.3 s.
  return progress >= 1 ? 1.0 : springValue(kViewerSpring, progress * springSeconds());
}

}  // namespace

QEasingCurve ViewerLogic::spring() {
  QEasingCurve curve;
  // Qt takes a plain function pointer here, so the curve can carry no parameters of its own and
  // the spring is fixed in `springAlong`.
  curve.setCustomType(&springAlong);
  return curve;
}

// Rounded, not cut off: 0.4256 s gives 426 ms, where a bare cast would give 425.
int ViewerLogic::springDuration() { return static_cast<int>(std::lround(springSeconds() * 1000)); }

QColor ViewerLogic::canvas() { return grey(kCanvasWhite); }
QColor ViewerLogic::strip() { return grey(kStripWhite); }
// White at partial opacity, unlike the opaque greys around it, so the line takes its tone from
// what lies beneath.
QColor ViewerLogic::hairline() { return grey(1, kHairlineOpacity); }
QColor ViewerLogic::panel() { return grey(kPanelWhite); }
QColor ViewerLogic::grid(bool dark) { return grey(gridWhite(dark)); }

QVariantList ViewerLogic::beforeAfterModes() {
  QVariantList out;
  for (BeforeAfterMode m : kBeforeAfterModes) {
    // `value` is the raw text that `modeSymbol`, `showsBoth` and the tool map's `beforeAfter`
    // parse back.
    out.append(QVariantMap{{"value", q(rawValue(m))}, {"title", q(title(m))}, {"symbol", q(symbol(m))}});
  }
  return out;
}

QVariantList ViewerLogic::stages() {
  QVariantList out;
  for (WorkflowStage s : {WorkflowStage::library, WorkflowStage::edit}) {
    const QString key = nativeKeyText(shortcut(s));
    out.append(QVariantMap{{"value", q(rawValue(s))},
                           {"title", q(title(s))},
                           {"tooltip", QString::fromStdString(tooltip(s, key.toStdString()))}});
  }
  return out;
}

QVariantList ViewerLogic::shortcutSections() {
  // `keysText` gets the conversion as a callback, so the rows can be stored with portable keys and
  // written natively only here.
  auto native = [](std::string_view s) { return nativeKeyText(s).toStdString(); };
  QVariantList out;
  for (const ShortcutSection& section : zelto::shortcutSections()) {
    QVariantList rows;
    for (const ShortcutRow& r : section.rows) {
      rows.append(QVariantMap{{"keys", QString::fromStdString(keysText(r.keys, native))},
                              {"description", q(r.description)}});
    }
    out.append(QVariantMap{{"title", q(section.title)}, {"rows", rows}});
  }
  return out;
}

QVariantList ViewerLogic::ratingChoices() {
  QVariantList out;
  // Six rows, 0 to 5; 0 is the value `clearFilters` sets.
  for (int n = 0; n <= 5; ++n) out.append(QVariantMap{{"value", n}, {"text", QString::fromStdString(ratingChoiceText(n))}});
  return out;
}

QVariantList ViewerLogic::flagChoices() {
  QVariantList out;
  for (FlagFilter f : {FlagFilter::all, FlagFilter::picks, FlagFilter::unrejected, FlagFilter::rejects}) {
    out.append(QVariantMap{{"value", q(rawValue(f))}, {"text", q(rawValue(f))}});
  }
  return out;
}

QVariantList ViewerLogic::sortChoices() {
  // The captions are for display only. `value` is the key's own text, the same that `sortKey`
  // returns and `setSortKey` accepts, so a menu can find its current row by comparing the two.
  const std::pair<ImageSortKey, const char*> rows[] = {{ImageSortKey::captureTime, "Capture Time"},
                                                       {ImageSortKey::fileName, "File Name"},
                                                       {ImageSortKey::rating, "Rating"},
                                                       {ImageSortKey::importedAt, "Date Imported"}};
  QVariantList out;
  for (const auto& [key, text] : rows) out.append(QVariantMap{{"value", q(toString(key))}, {"text", text}});
  return out;
}

QString ViewerLogic::keyText(const QString& portable) { return nativeKeyText(portable.toStdString()); }

QString ViewerLogic::modeSymbol(const QString& raw) {
  return q(symbol(beforeAfterModeFromRawValue(raw.toStdString()).value_or(BeforeAfterMode::off)));
}

// Unknown text counts as not showing both, which agrees with `modeSymbol` falling back to `off`.
bool ViewerLogic::showsBoth(const QString& raw) {
  auto m = beforeAfterModeFromRawValue(raw.toStdString());
  return m && zelto::showsBoth(*m);
}

double ViewerLogic::dividerFraction(double x, double width) { return zelto::dividerFraction(x, width); }

QVariantMap ViewerLogic::activeToolInfo(const QVariantMap& tools) {
  auto info = zelto::activeToolInfo(toolsFrom(tools));
  if (!info) return {};
  return {{"title", QString::fromStdString(info->title)},
          {"hint", QString::fromStdString(info->hint)},
          {"symbol", QString::fromStdString(info->symbol)},
          {"accessibleText", QString::fromStdString(bannerAccessibleText(*info))}};
}

bool ViewerLogic::hasActiveTool(const QVariantMap& tools) { return zelto::hasActiveTool(toolsFrom(tools)); }

QStringList ViewerLogic::canvasLayers(const QVariantMap& tools) {
  QStringList out;
  for (CanvasLayer l : zelto::canvasLayers(toolsFrom(tools))) out << q(name(l));
  return out;
}

double ViewerLogic::canvasMargin(const QVariantMap& tools) { return zelto::canvasMargin(toolsFrom(tools)); }

QString ViewerLogic::zoomIndicatorText(double zoomRelativeToFit, double pixelScale) {
  return QString::fromStdString(zelto::zoomIndicatorText(zoomRelativeToFit, pixelScale));
}

QString ViewerLogic::starHelp(int n) { return QString::fromStdString(zelto::starHelp(n)); }
QString ViewerLogic::starAccessibleName(int n) { return QString::fromStdString(zelto::starAccessibleName(n)); }
QString ViewerLogic::flagHelp(int button) { return QString::fromStdString(zelto::flagHelp(static_cast<Flag>(button))); }

}  // namespace zelto

#include "moc_viewer_state.cpp"
