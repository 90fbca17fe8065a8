/*
 * Stands between the Qt interface of the adjustment panel and the develop model. Reads come
 * straight from the develop model's current recipe and state, and edits go back to it, so the
 * recipe is not kept here; its change signals are passed on for the interface to read again. What
 * this class keeps itself is the panel's own state: the workspace, the collapsed groups, the
 * histogram switch and the lens query, the first three also written to the user defaults when
 * there are any. Workspace and crop mode drive each other, which makes the order of steps in those
 * methods matter.
 */
#include "app/develop/panels/adjustment_panel_model.h"

#include <QColor>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "app/develop/develop_model.h"
#include "app/develop/logic/lens_detection.h"
#include "app/develop/panels/histogram_plot.h"
#include "app/develop/panels/mask_panel_model.h"
#include "app/develop/panels/recipe_field.h"
#include "app/presets/scope_sections.h"
#include "app/develop/logic/slider_entry.h"
#include "app/develop/panels/slider_spec.h"
#include "app/develop/panels/spot_panel_model.h"
#include "app/develop/panels/tool_group.h"
#include "app/qt_text.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

namespace {

constexpr const char* kWorkspaceKey = "develop.workspace";
constexpr const char* kCollapsedKey = "develop.collapsedSections";
constexpr const char* kHistogramKey = "edit.histogramExpanded";

// None for a name that is no tool group. The callers below then answer false or empty text, or do
// nothing.
std::optional<ToolGroup> group(const QString& raw) { return toolGroupFromRaw(raw.toStdString()); }

}  // namespace

// The develop model is held by reference and must outlive this object. The defaults may be null:
// the panel then works the same but remembers nothing.
AdjustmentPanelModel::AdjustmentPanelModel(DevelopModel& develop, std::shared_ptr<UserDefaults> defaults,
                                           QObject* parent)
    : QObject(parent),
      develop_(develop),
      defaults_(std::move(defaults)),
      masks_(std::make_unique<MaskPanelModel>(develop)),
      spots_(std::make_unique<SpotPanelModel>(develop)) {
  if (defaults_) {
    // Set directly and not through setWorkspace, so restoring the stored workspace switches no
    // tool on or off and writes nothing back.
    workspace_ = workspaceIndex(defaults_->stringOr(kWorkspaceKey, "adjust"));
    collapsedRaw_ = q(defaults_->stringOr(kCollapsedKey, kDefaultCollapsed));
    histogramExpanded_ = defaults_->boolOr(kHistogramKey, true);
  } else {
    collapsedRaw_ = kDefaultCollapsed;
  }
  // The starting value for followCropMode, so that a crop mode already on at this point is not
  // taken for one just switched on.
  wasCropMode_ = develop_.cropMode();
  connect(&develop_, &DevelopModel::recipeChanged, this, [this] {
    // The counter goes up before the signal, so a slot that reads it already sees the new number.
    ++revision_;
    emit recipeChanged();
  });
  for (auto signal : {&DevelopModel::textureChanged, &DevelopModel::isLoadingChanged, &DevelopModel::recipeKnownChanged}) {
    connect(&develop_, signal, this, &AdjustmentPanelModel::photoChanged);
  }
  connect(&develop_, &DevelopModel::histogramChanged, this, &AdjustmentPanelModel::histogramChanged);
  connect(&develop_, &DevelopModel::uprightStateChanged, this, &AdjustmentPanelModel::uprightChanged);
  connect(&develop_, &DevelopModel::profilesChanged, this, &AdjustmentPanelModel::profilesChanged);
  connect(&develop_, &DevelopModel::lensChanged, this, &AdjustmentPanelModel::lensChanged);
  connect(&develop_, &DevelopModel::clipboardChanged, this, &AdjustmentPanelModel::clipboardChanged);
  connect(&develop_, &DevelopModel::versionsChanged, this, &AdjustmentPanelModel::versionsChanged);
  connect(&develop_, &DevelopModel::denoiseChanged, this, &AdjustmentPanelModel::denoiseChanged);
  connect(&develop_, &DevelopModel::toolsChanged, this, [this] {
    // The workspace is brought in line first, so listeners of toolsChanged find it already
    // matching the crop mode.
    followCropMode();
    emit toolsChanged();
  });
}

// Defined here, where the headers of the two owned panel models are included, because unique_ptr
// needs the complete types to delete them.
AdjustmentPanelModel::~AdjustmentPanelModel() = default;

// The panel model stays the owner: the pointer is valid only as long as this object lives.
QObject* AdjustmentPanelModel::masks() const { return masks_.get(); }
QObject* AdjustmentPanelModel::spots() const { return spots_.get(); }

void AdjustmentPanelModel::setCanSync(bool v) {
  if (v == canSync_) return;
  canSync_ = v;
  emit canSyncChanged();
}

bool AdjustmentPanelModel::hasPhoto() const { return develop_.hasPhoto(); }
bool AdjustmentPanelModel::canEdit() const { return develop_.canEdit(); }
bool AdjustmentPanelModel::recipeKnown() const { return develop_.recipeKnown(); }

void AdjustmentPanelModel::refuseWhileEditsAreRead() {
  if (!develop_.recipeKnown()) develop_.refuseUnknownRecipe();
}
bool AdjustmentPanelModel::isDefault() const { return develop_.recipe().isDefault(); }
bool AdjustmentPanelModel::isMagicWorking() const { return develop_.isMagicWorking(); }

// An index out of range or the current one is ignored. The new index is in place before the tools
// are switched, because crop mode can come back here through toolsChanged and followCropMode; on
// entering the crop workspace that inner call then finds the index already current and returns.
// With the old index still set it would start a second switch.
void AdjustmentPanelModel::setWorkspace(int w) {
  if (w < 0 || w >= static_cast<int>(workspaces().size()) || w == workspace_) return;
  const int previous = workspace_;
  workspace_ = w;
  storeWorkspace();
  emit workspaceChanged();
  leaveAndEnter(previous, w);
}

void AdjustmentPanelModel::storeWorkspace() {
  // Stores the workspace's name and not its index, so a stored choice still fits when the list is
  // reordered. The constructor turns it back with workspaceIndex.
  if (defaults_) defaults_->set(kWorkspaceKey, workspaces()[static_cast<std::size_t>(workspace_)].raw);
}

// Switches off the tools of the workspace being left, then switches on crop mode if the next one
// has the geometry group. Leaving has to come first: with geometry in both, the other order would
// end with crop mode off. The pickers, the spot tool and the mask selection are only ended here,
// not started.
void AdjustmentPanelModel::leaveAndEnter(int previous, int next) {
  for (ToolGroup g : workspaces()[static_cast<std::size_t>(previous)].groups) {
    if (g == ToolGroup::colour) {
      develop_.setPickingWB(false);
      develop_.setPickingSkin(false);
    }
    if (g == ToolGroup::geometry) develop_.setCropMode(false);
    if (g == ToolGroup::retouch) develop_.setSpotToolActive(false);
    if (g == ToolGroup::masks) {
      develop_.setSelectedMaskID(std::nullopt);
      develop_.setPickingRange(std::nullopt);
    }
  }
  for (ToolGroup g : workspaces()[static_cast<std::size_t>(next)].groups) {
    if (g == ToolGroup::geometry) develop_.setCropMode(true);
  }
}

void AdjustmentPanelModel::followCropMode() {
  const bool now = develop_.cropMode();
  const bool became = now && !wasCropMode_;
  // Updated before setWorkspace, which can lead back into this method; with the old value the same
  // change would count as new again. Only the step from off to on moves the workspace, so ending
  // crop mode leaves the panel where it is.
  wasCropMode_ = now;
  if (became) setWorkspace(workspaceIndex("crop"));
}

void AdjustmentPanelModel::setHistogramExpanded(bool v) {
  if (v == histogramExpanded_) return;
  histogramExpanded_ = v;
  if (defaults_) defaults_->set(kHistogramKey, v);
  emit histogramExpandedChanged();
}

bool AdjustmentPanelModel::showClipping() const { return develop_.viewOverlays().clipping; }
void AdjustmentPanelModel::setShowClipping(bool v) { develop_.setShowClipping(v); }
bool AdjustmentPanelModel::hasHistogram() const { return develop_.histogram().has_value(); }
// Zero also stands for "no histogram"; hasHistogram tells the two apart.
double AdjustmentPanelModel::shadowClip() const {
  return develop_.histogram() ? develop_.histogram()->shadowClipFraction : 0.0;
}
double AdjustmentPanelModel::highlightClip() const {
  return develop_.histogram() ? develop_.histogram()->highlightClipFraction : 0.0;
}

QString AdjustmentPanelModel::wbMode() const {
  return develop_.recipe().wb.mode == WhiteBalance::Mode::custom ? "custom" : "asShot";
}

void AdjustmentPanelModel::setWbMode(const QString& mode) {
  // Any text other than "custom" means as shot.
  const auto m = mode == "custom" ? WhiteBalance::Mode::custom : WhiteBalance::Mode::asShot;
  develop_.editRecipe([m](EditRecipe& r) { r.wb.mode = m; });
}

bool AdjustmentPanelModel::bwEnabled() const { return develop_.recipe().color.bw.enabled; }
void AdjustmentPanelModel::setBwEnabled(bool on) {
  develop_.editRecipe([on](EditRecipe& r) { r.color.bw.enabled = on; });
}

QVariantList AdjustmentPanelModel::workspaceList() const {
  QVariantList out;
  for (const WorkspaceInfo& w : workspaces()) {
    out.append(QVariantMap{{"raw", w.raw}, {"title", w.title}, {"symbol", w.symbol}, {"help", w.help}});
  }
  return out;
}

// -1 says that there is no progress to show, since 0 is a real value at the start of a run.
double AdjustmentPanelModel::denoiseProgress() const { return develop_.denoiseProgress().value_or(-1.0); }
QString AdjustmentPanelModel::denoiseError() const { return q(develop_.denoiseError().value_or("")); }
QString AdjustmentPanelModel::denoiseNote() const {
  // Shown only while the recipe asks for denoising and the result is an estimate. The comparison
  // is negated so that a NaN amount also counts as off.
  if (!(develop_.recipe().detail.denoise > 0) || !develop_.denoiseIsEstimate()) return {};
  return "Denoise is an estimate by non-local means, not a trained model: no denoise model is installed.";
}
bool AdjustmentPanelModel::pickingWB() const { return develop_.pickingWB(); }
void AdjustmentPanelModel::setPickingWB(bool on) { develop_.setPickingWB(on); }
bool AdjustmentPanelModel::pickingSkin() const { return develop_.pickingSkin(); }
void AdjustmentPanelModel::setPickingSkin(bool on) { develop_.setPickingSkin(on); }

bool AdjustmentPanelModel::cropMode() const { return develop_.cropMode(); }
void AdjustmentPanelModel::setCropMode(bool on) { develop_.setCropMode(on); }
bool AdjustmentPanelModel::aspectLocked() const { return develop_.cropAspect().has_value(); }
bool AdjustmentPanelModel::showGuides() const { return develop_.showGuides(); }
void AdjustmentPanelModel::setShowGuides(bool on) { develop_.setShowGuides(on); }
bool AdjustmentPanelModel::hasCrop() const { return !(develop_.recipe().geometry.crop == CropRect::full()); }
bool AdjustmentPanelModel::perspectiveIdentity() const { return develop_.recipe().geometry.perspective.isIdentity(); }
bool AdjustmentPanelModel::uprightAnalyzing() const {
  return develop_.uprightState().kind == UprightState::Kind::analyzing;
}
QString AdjustmentPanelModel::uprightText() const {
  const UprightState& u = develop_.uprightState();
  // A running analysis has its own text and an idle state has none; in the other states the
  // develop model's message is shown.
  if (u.kind == UprightState::Kind::analyzing) return QString::fromUtf8("Analysing lines\u2026");
  return u.kind == UprightState::Kind::idle ? QString() : q(u.message);
}

QVariantList AdjustmentPanelModel::aspectButtons() const {
  // Ratio 0 is not a shape but the mark by which chooseAspect recognises the "Original" button.
  QVariantList out{QVariantMap{{"label", "Original"}, {"ratio", 0.0}, {"help", "The photo's own shape, uncropped"}}};
  const std::pair<const char*, float> ratios[] = {{"1:1", 1.0f},     {"5:4", 1.25f},          {"4:3", 4.0f / 3.0f},
                                                  {"3:2", 1.5f},     {"16:9", 16.0f / 9.0f},  {"Wide 2:1", 2.0f},
                                                  {"Ultra wide 21:9", 7.0f / 3.0f}, {"Panorama 3:1", 3.0f}};
  for (const auto& [label, ratio] : ratios) {
    out.append(QVariantMap{{"label", label},
                           {"ratio", static_cast<double>(ratio)},
                           {"help", QString("Lock the crop to %1. Portrait turns it on its side.").arg(QString::fromUtf8(label))}});
  }
  return out;
}

// With a ratio of 0 or less the crop goes back to the photo's own shape and `portrait` is ignored.
// Otherwise the ratio is locked, inverted for portrait: 3:2 is 1.5 and becomes 0.667.
void AdjustmentPanelModel::chooseAspect(double ratio, bool portrait) {
  if (ratio <= 0) {
    develop_.applyCropAspect(std::nullopt);
    std::optional<float> own = develop_.sourceAspect();
    const Orientation o = develop_.recipe().geometry.orientation;
    // These two orientations are quarter turns, which swap width and height: a source of 1.5 is
    // seen as 0.667. If the source's aspect is unknown, none is set and the crop stays free.
    if (own && (o == Orientation::right || o == Orientation::left)) own = 1.0f / *own;
    develop_.setCropAspect(own);
    return;
  }
  const float r = static_cast<float>(ratio);
  develop_.lockCropAspect(portrait ? 1.0f / r : r);
}

// Clears only the locked ratio, while clearCrop below goes through applyCropAspect as the
// "Original" button does.
void AdjustmentPanelModel::freeAspect() { develop_.setCropAspect(std::nullopt); }
void AdjustmentPanelModel::clearCrop() { develop_.applyCropAspect(std::nullopt); }
void AdjustmentPanelModel::rotate(bool clockwise) { develop_.rotate(clockwise); }
void AdjustmentPanelModel::flipHorizontally() {
  develop_.editRecipe([](EditRecipe& r) { r.geometry.flipHorizontal = !r.geometry.flipHorizontal; });
}

void AdjustmentPanelModel::autoUpright(const QString& mode) {
  // Any mode other than "full" and "vertical" means level.
  const UprightMode m = mode == "full" ? UprightMode::full : mode == "vertical" ? UprightMode::vertical : UprightMode::level;
  develop_.autoUpright(m);
}

void AdjustmentPanelModel::fitCropToFrame() { develop_.fitCropToFrame(); }
void AdjustmentPanelModel::resetPerspective() { develop_.resetPerspective(); }

bool AdjustmentPanelModel::lensEnabled() const { return develop_.recipe().lens.enabled; }
void AdjustmentPanelModel::setLensEnabled(bool on) {
  develop_.editRecipe([on](EditRecipe& r) { r.lens.enabled = on; });
}
bool AdjustmentPanelModel::hasLensProfile() const { return develop_.recipe().lens.profile.has_value(); }

QVariantList AdjustmentPanelModel::profileChoices() const {
  QVariantList out{QVariantMap{{"tag", "neutral"}, {"title", "Neutral (matrix only)"}}};
  for (const char* look : {"Standard", "Vivid", "Portrait"}) {
    out.append(QVariantMap{{"tag", QString("builtin:") + look}, {"title", look}});
  }
  // An entry with empty tag and title sets the user's profiles apart from the built-in ones, and
  // is added only if there are some. Its tag fits no branch of setProfileTag, so choosing it
  // changes nothing.
  if (!develop_.userProfiles().empty()) out.append(QVariantMap{{"tag", ""}, {"title", ""}});
  for (const ProfileStore::Entry& e : develop_.userProfiles()) {
    out.append(QVariantMap{{"tag", q("user:" + e.id)}, {"title", q(e.name)}});
  }
  return out;
}

QString AdjustmentPanelModel::profileTag() const {
  const ProfileRef& p = develop_.recipe().profile;
  // Has to be tested first: the line below reads `source` without checking it and so relies on a
  // profile that is not neutral having one.
  if (p.isNeutral()) return "neutral";
  return q((p.source->kind == ProfileSource::Kind::builtin ? "builtin:" : "user:") + p.source->id);
}

// The reverse of profileTag. The prefix decides where the profile comes from and the rest is its
// id: "builtin:Vivid" gives the built-in "Vivid" and "user:abc" the user profile "abc". A tag of
// any other form leaves the recipe as it is.
void AdjustmentPanelModel::setProfileTag(const QString& tag) {
  std::optional<ProfileRef> chosen;
  if (tag == "neutral") {
    chosen = ProfileRef::builtin("Neutral");
  } else if (tag.startsWith("builtin:")) {
    chosen = ProfileRef::builtin(tag.mid(8).toStdString());
  } else if (tag.startsWith("user:")) {
    const std::string id = tag.mid(5).toStdString();
    // Kept as the name when no user profile with this id is in the list; the id is still written
    // to the recipe.
    std::string name = "Imported profile";
    for (const ProfileStore::Entry& e : develop_.userProfiles()) {
      if (e.id == id) name = e.name;
    }
    chosen = ProfileRef::user(id, name);
  }
  if (chosen) develop_.editRecipe([&](EditRecipe& r) { r.profile = *chosen; });
}

void AdjustmentPanelModel::importProfile(const QString& file) {
  const QUrl url(file);
  const QString path = url.isLocalFile() ? url.toLocalFile() : file;
  if (!path.isEmpty()) develop_.importProfile(path.toStdString());
}

QString AdjustmentPanelModel::lensStatus() const { return q(develop_.lensStatus()); }

QVariantList AdjustmentPanelModel::lensResults() const {
  QVariantList out;
  const std::vector<LensInfo>& lenses = develop_.lensResults();
  // Rows and lenses are joined by index, so resultRows has to return one row for each lens, in the
  // same order.
  const std::vector<LensDetection::ResultRow> rows = LensDetection::resultRows(lenses);
  for (std::size_t i = 0; i < lenses.size(); ++i) {
    out.append(QVariantMap{{"maker", q(lenses[i].maker)},
                           {"model", q(lenses[i].model)},
                           {"title", q(rows[i].title)},
                           {"detail", q(rows[i].detail)}});
  }
  return out;
}

void AdjustmentPanelModel::setLensQuery(const QString& query) {
  if (query == lensQuery_) return;
  lensQuery_ = query;
  emit lensQueryChanged();
}

void AdjustmentPanelModel::detectLens() { develop_.detectLens(); }
void AdjustmentPanelModel::searchLenses() { develop_.searchLenses(lensQuery_.toStdString()); }

void AdjustmentPanelModel::applyLens(int index) {
  const std::vector<LensInfo>& results = develop_.lensResults();
  // The index comes from the interface and may belong to an earlier result list, so it is checked
  // against the current one.
  if (index < 0 || index >= static_cast<int>(results.size())) return;
  develop_.applyLens(results[static_cast<std::size_t>(index)]);
}

bool AdjustmentPanelModel::showCopySheet() const { return develop_.showCopySheet(); }
void AdjustmentPanelModel::setShowCopySheet(bool v) { develop_.setShowCopySheet(v); }

QVariantList AdjustmentPanelModel::copySections() const {
  QVariantList out;
  for (std::uint32_t bit : scopeSections()) {
    // The interface handles section bits as int. scopeHas, scopeWith and copySettings cast them
    // back to the unsigned type, so the bit pattern survives the round trip.
    out.append(QVariantMap{{"bits", static_cast<int>(bit)}, {"title", q(sectionTitle(bit))}});
  }
  return out;
}

QVariantList AdjustmentPanelModel::quickScopes() const {
  QVariantList out;
  for (const QuickScope& s : zelto::quickScopes()) {
    out.append(QVariantMap{{"title", s.title}, {"bits", static_cast<int>(s.raw)}});
  }
  return out;
}

bool AdjustmentPanelModel::scopeHas(int scope, int bits) const {
  return hasSection(PresetScope{static_cast<std::uint32_t>(scope)}, static_cast<std::uint32_t>(bits));
}

// Computes the new scope and returns it. Nothing is stored here, so the caller has to keep the
// result and pass it to copySettings.
int AdjustmentPanelModel::scopeWith(int scope, int bits, bool on) const {
  return static_cast<int>(
      withSection(PresetScope{static_cast<std::uint32_t>(scope)}, static_cast<std::uint32_t>(bits), on).rawValue);
}

void AdjustmentPanelModel::copySettings(int scope) {
  // With no section chosen there is nothing to copy, so what was copied before is left alone.
  if (scope == 0) return;
  develop_.copySettings(PresetScope{static_cast<std::uint32_t>(scope)});
}

QVariantList AdjustmentPanelModel::versions() const {
  QVariantList out;
  for (const VersionInfo& v : develop_.versions()) {
    out.append(QVariantMap{{"id", static_cast<qint64>(v.id.rawValue)},
                           {"name", q(v.name)},
                           {"isDefault", v.isDefault},
                           {"active", develop_.activeVersionID() == v.id}});
  }
  return out;
}

QVariantList AdjustmentPanelModel::snapshots() const {
  QVariantList out;
  for (const SnapshotInfo& s : develop_.snapshots()) {
    out.append(QVariantMap{{"id", static_cast<qint64>(s.id.rawValue)}, {"name", q(s.name)}});
  }
  return out;
}

namespace {

// Returns a pointer into `list`, valid only while that list exists unchanged, or null when no
// entry has the id. The version and snapshot methods below use it to drop ids that are no longer
// listed, so a late click on a removed entry does nothing.
template <class Info, class Id>
const Info* findByID(const std::vector<Info>& list, Id id) {
  for (const Info& i : list) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

}  // namespace

void AdjustmentPanelModel::switchVersion(qint64 id) {
  if (const auto* v = findByID(develop_.versions(), VersionID{id})) develop_.switchVersion(*v);
}
void AdjustmentPanelModel::makeDefaultVersion(qint64 id) {
  if (const auto* v = findByID(develop_.versions(), VersionID{id})) develop_.makeDefaultVersion(*v);
}
void AdjustmentPanelModel::deleteVersion(qint64 id) {
  if (const auto* v = findByID(develop_.versions(), VersionID{id})) develop_.deleteVersion(*v);
}
void AdjustmentPanelModel::newVirtualCopy() { develop_.newVirtualCopy(""); }
void AdjustmentPanelModel::takeSnapshot(const QString& name) { develop_.takeSnapshot(name.toStdString()); }
void AdjustmentPanelModel::restoreSnapshot(qint64 id) {
  // Snapshots are restored and deleted only with a catalog present.
  if (!develop_.catalog()) return;
  if (const auto* s = findByID(develop_.snapshots(), SnapshotID{id})) develop_.restoreSnapshot(*s);
}
void AdjustmentPanelModel::deleteSnapshot(qint64 id) {
  if (!develop_.catalog()) return;
  if (const auto* s = findByID(develop_.snapshots(), SnapshotID{id})) develop_.deleteSnapshot(*s);
}

void AdjustmentPanelModel::autoNoiseReduction() {
  if (const auto& file = develop_.currentURL()) develop_.autoNoiseReduction(*file);
}

QString AdjustmentPanelModel::denoiseLabel(double progress) const {
  // Cut off and not rounded, so 0.999 reads 99 percent and 100 appears only when progress reaches
  // 1.
  return QStringLiteral("Denoising, %1 percent").arg(static_cast<long long>(std::trunc(progress * 100)));
}

// ---- sliders --------------------------------------------------------------------

QVariantList AdjustmentPanelModel::sliders(const QString& block, const QString& variant) const {
  QVariantList out;
  for (const SliderSpec& s : blockSliders(block.toStdString(), variant.toStdString())) {
    out.append(QVariantMap{{"label", q(s.label)},     {"key", q(s.key)},         {"lower", s.lower},
                           {"upper", s.upper},        {"format", q(s.format)},   {"neutral", s.neutral},
                           {"help", q(s.help)}});
  }
  return out;
}

double AdjustmentPanelModel::value(const QString& key) const {
  // An unknown key reads as 0, just like a field that holds 0.
  return readRecipeField(develop_.recipe(), key.toStdString()).value_or(0.0f);
}

QString AdjustmentPanelModel::formatValue(const QString& format, double v) const {
  return q(formatSliderValue(format.toStdString(), v));
}

QString AdjustmentPanelModel::entryText(double v) const { return q(sliderEntryText(v)); }

bool AdjustmentPanelModel::isChanged(double v, double neutral) const {
  // Recipe fields are floats, so both sides are narrowed before they are compared. A stored 0.1f
  // widened to double is about 0.1000000015 and would otherwise differ from a neutral value of
  // 0.1.
  return sliderValueChanged(static_cast<float>(v), static_cast<float>(neutral));
}

namespace {

// Straighten and keystone: edits after which the crop is kept on the photo.
bool movesGeometry(const QString& key) {
  return key == "geometry.angle" || key.startsWith("perspective.");
}

}  // namespace

// Opens the continuous edit that endDrag closes; the dragTo calls belong between the two.
void AdjustmentPanelModel::beginDrag() { develop_.beginContinuousEdit(); }

// Changes a copy of the recipe and hands it over whole, so an unknown key leaves the develop model
// untouched. It uses setRecipe, not editRecipe as setField does, because beginDrag has already
// opened the edit that all the moves share.
void AdjustmentPanelModel::dragTo(const QString& key, double v) {
  EditRecipe r = develop_.recipe();
  float* field = recipeField(r, key.toStdString());
  if (!field) return;
  *field = static_cast<float>(v);
  develop_.setRecipe(movesGeometry(key) ? develop_.withCropOnPhoto(r) : r);
}

void AdjustmentPanelModel::endDrag() { develop_.endContinuousEdit(); }

// False means that the text is no number and nothing was changed. True means only that it could be
// read: the value stored is the one clampSliderValue gives for the slider's range, and an unknown
// key is passed over by setField.
bool AdjustmentPanelModel::commitTyped(const QString& key, const QString& text, double lower, double upper) {
  const std::optional<double> typed = parseSliderEntry(text.toStdString());
  if (!typed) return false;
  setField(key, clampSliderValue(*typed, lower, upper));
  return true;
}

void AdjustmentPanelModel::resetField(const QString& key, double neutral) { setField(key, neutral); }

void AdjustmentPanelModel::stepTo(const QString& key, double v, double lower, double upper) {
  setField(key, clampSliderValue(v, lower, upper));
}

void AdjustmentPanelModel::setField(const QString& key, double v) {
  const std::string k = key.toStdString();
  develop_.editRecipe([&](EditRecipe& r) {
    if (float* field = recipeField(r, k)) *field = static_cast<float>(v);
    // Runs after the field is written, because the crop has to be fitted to the new angle or
    // perspective and not to the old one.
    if (movesGeometry(key)) r = develop_.withCropOnPhoto(r);
  });
}

// ---- tone curve ----------------------------------------------------------------------------

namespace {

CurveChannel channelOf(const QString& name) {
  // An unknown channel name falls back to the combined rgb curve, so the curve methods never have
  // to handle a missing channel.
  return curveChannelFromString(name.toStdString()).value_or(CurveChannel::rgb);
}

}  // namespace

QVariantList AdjustmentPanelModel::curvePoints(const QString& channel) const {
  QVariantList out;
  // The list is flat, x and y in turn: the points (0, 0) and (1, 1) come out as 0, 0, 1, 1.
  for (const CurvePoint& p : develop_.recipe().curve.points(channelOf(channel))) {
    out.append(p.x);
    out.append(p.y);
  }
  return out;
}

QVariantList AdjustmentPanelModel::curveSamples(const QString& channel) const {
  QVariantList out;
  const ToneCurve& curve = develop_.recipe().curve;
  // 129 samples, so that both ends are included: i = 64 is exactly 0.5 and i = 128 exactly 1.
  for (int i = 0; i <= 128; ++i) out.append(curve.value(channelOf(channel), static_cast<float>(i) / 128.0f));
  return out;
}

bool AdjustmentPanelModel::isCurveIdentity(const QString& channel) const {
  return develop_.recipe().curve.isIdentity(channelOf(channel));
}

// Begins a drag on the curve: it takes hold of a point within 0.05 of the press, or adds one
// there. The index returned is meant for the curveMove calls that follow, and curveRelease must
// end the edit opened here.
int AdjustmentPanelModel::curvePress(const QString& channel, double x, double y) {
  develop_.beginContinuousEdit();
  const CurveChannel c = channelOf(channel);
  EditRecipe r = develop_.recipe();
  const auto hit = r.curve.nearestPoint(c, static_cast<float>(x), static_cast<float>(y), 0.05f);
  const std::int64_t index = hit ? *hit : r.curve.addPoint(c, static_cast<float>(x), static_cast<float>(y));
  // The recipe must be stored before curveMove, which starts from the develop model's recipe and
  // would not find a point just added. The move then puts a point that was hit slightly off its
  // centre right under the pointer.
  develop_.setRecipe(r);
  curveMove(channel, static_cast<int>(index), x, y);
  return static_cast<int>(index);
}

void AdjustmentPanelModel::curveMove(const QString& channel, int index, double x, double y) {
  EditRecipe r = develop_.recipe();
  r.curve.movePoint(index, channelOf(channel), static_cast<float>(x), static_cast<float>(y));
  develop_.setRecipe(r);
}

void AdjustmentPanelModel::curveRelease() { develop_.endContinuousEdit(); }

void AdjustmentPanelModel::curveRemoveNear(const QString& channel, double x, double y) {
  const CurveChannel c = channelOf(channel);
  // Uses the same reach of 0.05 as curvePress, so a point that can be grabbed can also be found
  // here. Without a hit no edit is started.
  const auto hit = develop_.recipe().curve.nearestPoint(c, static_cast<float>(x), static_cast<float>(y), 0.05f);
  if (!hit) return;
  develop_.editRecipe([&](EditRecipe& r) { r.curve.removePoint(*hit, c); });
}

void AdjustmentPanelModel::curveReset(const QString& channel) {
  const CurveChannel c = channelOf(channel);
  develop_.editRecipe([&](EditRecipe& r) { r.curve.resetChannel(c); });
}

// ---- groups and workspaces ----------------------------------------------------------

QStringList AdjustmentPanelModel::groupsOf(int w) const {
  QStringList out;
  // An index out of range gives an empty list, so the interface may ask before a workspace is
  // known.
  if (w < 0 || w >= static_cast<int>(workspaces().size())) return out;
  for (ToolGroup g : workspaces()[static_cast<std::size_t>(w)].groups) out.append(toolGroupInfo(g).raw);
  return out;
}

QString AdjustmentPanelModel::groupTitle(const QString& raw) const {
  const auto g = group(raw);
  return g ? QString::fromUtf8(toolGroupInfo(*g).title) : QString();
}

bool AdjustmentPanelModel::isEdited(const QString& raw) const {
  const auto g = group(raw);
  return g && isGroupEdited(*g, develop_.recipe());
}

bool AdjustmentPanelModel::isWorkspaceEdited(int w) const {
  if (w < 0 || w >= static_cast<int>(workspaces().size())) return false;
  for (ToolGroup g : workspaces()[static_cast<std::size_t>(w)].groups) {
    // One edited group is enough to mark the workspace.
    if (isGroupEdited(g, develop_.recipe())) return true;
  }
  return false;
}

bool AdjustmentPanelModel::isCollapsed(const QString& raw) const {
  const auto g = group(raw);
  return g && isGroupCollapsed(collapsedRaw_.toStdString(), *g);
}

void AdjustmentPanelModel::setCollapsed(const QString& raw, bool collapsed) {
  const auto g = group(raw);
  if (!g) return;
  // The collapsed groups live in one string, which setGroupCollapsed returns with this group's
  // state changed. The same string is what the defaults store and the constructor reads.
  collapsedRaw_ = q(setGroupCollapsed(collapsedRaw_.toStdString(), *g, collapsed));
  if (defaults_) defaults_->set(kCollapsedKey, collapsedRaw_.toStdString());
  emit collapsedChanged();
}

bool AdjustmentPanelModel::hasSyncScope(const QString& raw) const {
  const auto g = group(raw);
  return g && toolGroupInfo(*g).scope.has_value();
}

void AdjustmentPanelModel::resetGroup(const QString& raw) {
  const auto g = group(raw);
  // The presets group cannot be reset.
  if (!g || *g == ToolGroup::presets) return;
  if (*g == ToolGroup::masks) {
    // The layers go: so do their selection and a pick still waiting for a click on the photo.
    develop_.setSelectedMaskID(std::nullopt);
    develop_.setPickingRange(std::nullopt);
  }
  // The qualifier is needed because this method has the same name and hides the free function.
  const EditRecipe reset = zelto::resetGroup(*g, develop_.recipe());
  // A group already at its defaults adds no undo step. When there is a change, the old recipe is
  // pushed before the new one replaces it, as afterwards it could no longer be read from the
  // develop model.
  if (reset == develop_.recipe()) return;
  develop_.pushUndo(develop_.recipe());
  develop_.setRecipe(reset);
}

void AdjustmentPanelModel::sync(const QString& raw) {
  const auto g = group(raw);
  // The scope is checked because syncAll passes nullopt for "everything": a group without a scope
  // would otherwise sync all settings instead of none.
  if (g && onSync && toolGroupInfo(*g).scope) onSync(toolGroupInfo(*g).scope);
}

void AdjustmentPanelModel::syncAll() {
  if (onSync) onSync(std::nullopt);
}

bool AdjustmentPanelModel::isSubsectionActive(const QString& name) const {
  const ColorAdjustments& c = develop_.recipe().color;
  if (name == "mixer") return !c.hsl.isNeutral();
  if (name == "grading") return !(c.grading == ColorGrading{});
  if (name == "bw") return c.bw.enabled;
  // Only the three uniformity amounts count. A changed target colour alone does not make the
  // section active, though it may matter to skinIsDefault.
  if (name == "skin") return c.skinTone.hueUniformity != 0 || c.skinTone.saturationUniformity != 0 ||
                             c.skinTone.lightnessUniformity != 0;
  return false;
}

bool AdjustmentPanelModel::skinIsDefault() const { return develop_.recipe().color.skinTone.isDefault(); }

void AdjustmentPanelModel::resetSkin() {
  develop_.editRecipe([](EditRecipe& r) { r.color.skinTone = SkinTone{}; });
}

// Converts the skin target from OKLCh to linear RGB and then to a "#rrggbb" text for display.
QString AdjustmentPanelModel::skinTargetColour() const {
  const SkinTone& s = develop_.recipe().color.skinTone;
  const LinearRGB c = SkinTone::linearFromOKLCh({s.targetLightness, s.targetChroma, s.targetHue});
  auto encode = [](float v) {
    // A target in OKLCh can lie outside the RGB range. Without the clamp a channel could leave 0
    // to 255, and QColor would be invalid. The line below is the sRGB curve: 0.5 becomes about
    // 0.735, which gives 188.
    v = std::clamp(v, 0.0f, 1.0f);
    const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(e * 255));
  };
  return QColor(encode(c.red), encode(c.green), encode(c.blue)).name();
}

// ---- header ---------------------------------------------------------------------------

void AdjustmentPanelModel::magic() {
  // The signal is sent twice: at once, so the interface can show that work has begun, and again
  // from the callback when it ends. The callback's result is not used here.
  develop_.magicEdit([this](bool) { emit magicChanged(); });
  emit magicChanged();
}

void AdjustmentPanelModel::resetAll() {
  // A recipe that is already the default would only add an undo step without effect.
  if (develop_.recipe() == EditRecipe::defaultRecipe()) return;
  develop_.pushUndo(develop_.recipe());
  develop_.setRecipe(EditRecipe::defaultRecipe());
}

QVariantList AdjustmentPanelModel::histogramOutlines(double width, double height) const {
  QVariantList out;
  const auto& h = develop_.histogram();
  if (!h) return out;
  const std::vector<std::uint32_t> r(h->red.begin(), h->red.end()), g(h->green.begin(), h->green.end()),
      b(h->blue.begin(), h->blue.end());
  // One peak for all three channels, so their heights can be compared; a peak for each would
  // stretch a weak channel to full height. The result holds three lists, red, green and blue, each
  // with x and y in turn, and is empty without a histogram.
  const std::uint32_t peak = histogramPeak(r, g, b);
  for (const auto* channel : {&r, &g, &b}) {
    QVariantList xy;
    for (const PlotPoint& p : histogramOutline(*channel, peak, width, height)) {
      xy.append(p.x);
      xy.append(p.y);
    }
    out.append(QVariant(xy));
  }
  return out;
}

QString AdjustmentPanelModel::clippingHelp(double fraction) const {
  return q(zelto::clippingHelp(static_cast<float>(fraction)));
}

bool AdjustmentPanelModel::clippingNoticeable(double fraction) const {
  return zelto::clippingNoticeable(static_cast<float>(fraction));
}

// Ends crop mode and both colour pickers, but leaves the spot tool and the mask selection alone.
// The workspace stays too, since followCropMode reacts only to crop mode being switched on.
void AdjustmentPanelModel::endTools() {
  develop_.setCropMode(false);
  develop_.setPickingWB(false);
  develop_.setPickingSkin(false);
}

}  // namespace zelto

#include "moc_adjustment_panel_model.cpp"
