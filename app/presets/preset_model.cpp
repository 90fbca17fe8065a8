/*
 * Holds the shown preset list and the save form, and turns each save, delete or reload into a job
 * for the runner. The job works on captured copies and the store, then returns a closure that
 * applies the outcome to the model. A successful save or delete ends by queuing a reload, so the
 * list changes through a store listing and not by a direct edit.
 */
#include "app/presets/preset_model.h"

#include <algorithm>
#include <cmath>

#include "app/presets/scope_sections.h"
#include "app/qt_text.h"
#include "platform/core/uuid.h"
#include "presets/preset_store.h"

namespace zelto {

namespace {

QVariantMap presetRow(const DevelopPreset& p) {
  return {{"id", q(p.id)}, {"name", q(p.name)}, {"group", q(p.group)}, {"builtIn", p.isBuiltIn()}};
}

std::string trimSpacesAndTabs(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For "  Night  " the first kept index is 2 and the last is 6, so 5 characters are taken. The
  // second search cannot fail once the first has found something.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string presetErrorText(const std::exception& error) {
  if (const auto* e = dynamic_cast<const PresetStoreError*>(&error)) {
    switch (e->kase) {
      case PresetStoreError::Case::builtIn: return "built-in presets cannot be changed";
      case PresetStoreError::Case::notFound: return "the preset no longer exists";
      case PresetStoreError::Case::invalid: {
        std::string text = "the preset is not valid";
        // Issues "a" and "b" give "the preset is not valid (a, b)"; with no issues no bracket is
        // opened, so none is closed below.
        for (std::size_t i = 0; i < e->issues.size(); ++i) text += (i == 0 ? " (" : ", ") + e->issues[i];
        return e->issues.empty() ? text : text + ")";
      }
    }
  }
  return error.what();
}

PresetModel::PresetModel(std::shared_ptr<PresetStore> store, StoreRunner runner, QObject* parent)
    : QObject(parent),
      store_(store ? std::move(store) : std::make_shared<PresetStore>(PresetStore::defaultDirectory())),
      runner_(std::move(runner)),
      presets_(DevelopPreset::builtIns()) {
  // The runner must exist before the reload on the next line, which already queues a job through
  // it.
  if (!runner_) runner_ = serialJobRunner(this, runnerState_, "zelto.presets");
  reload();
}

// Gives up the default runner's state before any member is destroyed; with a runner passed in, the
// pointer is null and this does nothing.
PresetModel::~PresetModel() { runnerState_.reset(); }

// The pointer leads into the current list and is valid only until setPresets replaces that list.
const DevelopPreset* PresetModel::preset(const std::string& id) const {
  for (const DevelopPreset& p : presets_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

void PresetModel::setNewName(std::string name) {
  if (name == newName_) return;
  newName_ = std::move(name);
  emit newNameChanged();
}

void PresetModel::setSaveScope(PresetScope scope) {
  if (scope == saveScope_) return;
  saveScope_ = scope;
  emit saveScopeChanged();
}

void PresetModel::setStrength(double percent) {
  // NaN would pass through the clamp and never equal the stored value, so it has to be stopped
  // here. Infinities are ignored too rather than clamped.
  if (!std::isfinite(percent)) return;
  percent = std::clamp(percent, 0.0, 100.0);
  if (percent == strength_) return;
  strength_ = percent;
  emit strengthChanged();
}

void PresetModel::setMessage(std::optional<std::string> text) {
  if (text == message_) return;
  message_ = std::move(text);
  emit messageChanged();
}

void PresetModel::setPresets(std::vector<DevelopPreset> presets) {
  if (presets == presets_) return;
  presets_ = std::move(presets);
  emit presetsChanged();
}

void PresetModel::reload(std::function<void()> done) {
  // The number is taken when the reload is asked for, not when it answers. If reload 2 answers
  // first, newestShown_ becomes 2 and the late answer of reload 1 fails the test 1 > 2.
  const std::uint64_t serial = ++reloadsStarted_;
  runner_([this, store = store_, serial, done = std::move(done)]() -> std::function<void()> {
    PresetListing listing = store->listing();
    return [this, serial, presets = std::move(listing.presets), done]() mutable {
      if (serial > newestShown_) {
        newestShown_ = serial;
        setPresets(std::move(presets));
      }
      // Runs even when the listing was dropped as outdated, so a caller waiting for the end is
      // still told.
      if (done) done();
    };
  });
}

void PresetModel::save(const EditRecipe& recipe) {
  const std::string name = trimSpacesAndTabs(newName_);
  // Checked before the scope, so a blank name ends silently even when no section is chosen.
  if (name.empty()) return;
  if (saveScope_.isEmpty()) {
    setMessage("Choose at least one section to include.");
    return;
  }
  // The preset is built before the job is queued, so later changes to the recipe or the scope do
  // not reach it. The fresh id makes a second save under the same name a second preset.
  DevelopPreset preset = DevelopPreset::capturing(recipe, saveScope_, name, "User", newUUIDString());
  runner_([this, store = store_, preset = std::move(preset), name]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      store->save(preset);
    } catch (const std::exception& e) {
      failure = presetErrorText(e);
    }
    return [this, failure, name] {
      // A failure leaves the typed name in the form, ready for another try.
      if (failure) {
        setMessage("Could not save preset: " + *failure);
        return;
      }
      setNewName({});
      setMessage("Saved \u201C" + name + "\u201D.");
      reload();
    };
  });
}

void PresetModel::deletePreset(const DevelopPreset& preset, std::function<void()> done) {
  // Only the id is copied into the job, since the argument may refer to an element of presets_
  // that a reload replaces before the job runs.
  runner_([this, store = store_, id = preset.id, done = std::move(done)]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      store->remove(id);
    } catch (const std::exception& e) {
      failure = presetErrorText(e);
    }
    return [this, failure, done] {
      // On success the reload takes over the callback and calls it after its listing is handled;
      // on failure it is called below, after the message is set.
      if (!failure) return reload(done);
      setMessage("Could not delete preset: " + *failure);
      if (done) done();
    };
  });
}

void PresetModel::deletePreset(const QString& id) {
  // An id that is not in the current list is ignored without a message.
  if (const DevelopPreset* p = preset(id.toStdString())) deletePreset(*p);
}

QString PresetModel::sectionLabel(int bits) const { return q(sectionTitle(static_cast<std::uint32_t>(bits))); }

bool PresetModel::scopeHas(int scope, int bits) const {
  return hasSection(PresetScope{static_cast<std::uint32_t>(scope)}, static_cast<std::uint32_t>(bits));
}

// Works on the mask it is given and returns the changed one; saveScope_ stays as it is.
int PresetModel::scopeWith(int scope, int bits, bool on) const {
  return static_cast<int>(
      withSection(PresetScope{static_cast<std::uint32_t>(scope)}, static_cast<std::uint32_t>(bits), on).rawValue);
}

QVariantList PresetModel::presetRows() const {
  QVariantList out;
  for (const DevelopPreset& p : presets_) out.append(presetRow(p));
  return out;
}

QVariantList PresetModel::groupedRows() const {
  QVariantList out;
  for (const PresetGroup& g : groupedPresets()) {
    QVariantList rows;
    for (const DevelopPreset& p : g.presets) rows.append(presetRow(p));
    out.append(QVariantMap{{"name", q(g.name)}, {"presets", rows}});
  }
  return out;
}

QString PresetModel::messageText() const { return message_ ? q(*message_) : QString(); }
QString PresetModel::newNameText() const { return q(newName_); }

QVariantList PresetModel::orderedSectionRows() const { return sectionChecklistRows(); }

QVariantList sectionChecklistRows() {
  QVariantList out;
  for (std::uint32_t bit : scopeSections()) {
    out.append(QVariantMap{{"bits", static_cast<int>(bit)}, {"label", q(sectionTitle(bit))}});
  }
  return out;
}

}  // namespace zelto

#include "moc_preset_model.cpp"
