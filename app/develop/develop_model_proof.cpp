// app/develop/develop_model_proof.cpp: the soft-proof state, the display
// transform of each frame, and the tool state that the mask, range-pick
// and spot views read.
#include "app/develop/develop_model.h"
#include "app/develop/develop_model_inl.h"
#include "app/develop/logic/mask_panel_rules.h"

namespace zelto {

void DevelopModel::connectLocalToolViews() {
  // The list compiles only while the signals share one signature. Call this once per model, since
  // a second call would connect them again and send `localToolsChanged` twice for each.
  for (auto signal : {&DevelopModel::masksChanged, &DevelopModel::spotsChanged, &DevelopModel::recipeChanged}) {
    connect(this, signal, this, &DevelopModel::localToolsChanged);
  }
}

// An empty string means that no pick is running, so views can test for that and for the kind with
// one property.
QString DevelopModel::pickingRangeName() const {
  if (!local_.pickingRange) return {};
  return *local_.pickingRange == RangePick::color ? QStringLiteral("color") : QStringLiteral("luminance");
}

bool DevelopModel::selectedMaskNeedsPlacement() const {
  const auto layer = editingComponent();
  if (!layer) return false;
  // The edited id counts only when it names a component of the layer.
  const auto base = selectedMask();
  // `base` can be dereferenced because `editingComponent` gave a layer, which it does only when
  // `selectedMask` does. A stale component id counts as editing the layer itself.
  const bool editing = local_.editingComponentID &&
                       std::any_of(base->components.begin(), base->components.end(),
                                   [&](const MaskComponent& c) { return c.id == *local_.editingComponentID; });
  return MaskPanelRules::needsPlacement(*layer, editing);
}

void DevelopModel::applyRangePickAt(double x, double y, double width, double height) {
  beginRangePick({x, y}, width, height);
}

void DevelopModel::setSoftProof(const SoftProofSettings& s) {
  if (s == proof_.settings) return;
  proof_.settings = s;
  emit softProofChanged();
  changed();
}

void DevelopModel::setUseEDR(bool on) {
  if (on == proof_.useEDR) return;
  proof_.useEDR = on;
  emit softProofChanged();
  changed();
}

void DevelopModel::setScreen(std::shared_ptr<const ColorSpace> space, float headroom) {
  // The colour spaces are compared by pointer, so a new object with equal contents counts as
  // another screen.
  if (space == proof_.screen && headroom == proof_.screenHeadroom) return;
  proof_.screen = std::move(space);
  proof_.screenHeadroom = headroom;
  emit softProofChanged();
}

void DevelopModel::loadInstalledProfiles(std::function<void()> done) {
  inBackground([] { return ProofProfile::listInstalled(); },
               [this, done = std::move(done)](std::vector<ProofProfile> list) {
                 // An unchanged list sends no signal, but `done` runs either way, so a caller
                 // waiting for the listing is always answered when it ends.
                 if (list != proof_.installed) {
                   proof_.installed = std::move(list);
                   emit softProofChanged();
                 }
                 if (done) done();
               });
}

// Every input is read from `proof_`. A new setting that affects the display must be passed here as
// well, or changing it would not alter the transform.
std::optional<DisplayTransform> DevelopModel::displayTransform() const {
  return proof_.cache->transform(proof_.settings, proof_.useEDR, proof_.screen, proof_.screenHeadroom);
}

}  // namespace zelto
