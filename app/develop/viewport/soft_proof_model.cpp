// app/develop/viewport/soft_proof_model.cpp: the soft-proof menu over the develop model.
#include "app/develop/viewport/soft_proof_model.h"

namespace zelto {
namespace {

// The row order must match the numeric values of RenderingIntent: intent() uses the enum value as
// an index here, and setIntent() casts the row number back. Row 1, for example, ties
// "relativeColorimetric" to RenderingIntent(1).
constexpr std::pair<const char*, const char*> kIntents[] = {{"perceptual", "Perceptual"},
                                                            {"relativeColorimetric", "Relative Colorimetric"},
                                                            {"saturation", "Saturation"},
                                                            {"absoluteColorimetric", "Absolute Colorimetric"}};

/// The menu's profiles: the built-ins, then the installed ones of `develop`.
std::vector<ProofProfile> offeredProfiles(const DevelopModel* develop) {
  // profiles() keeps this order, so a single divider can separate the two groups in the menu.
  // Without a develop model the list is the built-ins alone.
  std::vector<ProofProfile> all = ProofProfile::builtins();
  if (develop) all.insert(all.end(), develop->installedProfiles().begin(), develop->installedProfiles().end());
  return all;
}

}  // namespace

SoftProofModel::SoftProofModel(QObject* parent) : QObject(parent) {}

void SoftProofModel::setDevelop(DevelopModel* d) {
  if (d == develop_) return;
  // Without this, a model that was replaced would go on triggering changed() here.
  if (develop_) disconnect(develop_, nullptr, this, nullptr);
  develop_ = d;
  if (develop_) connect(develop_, &DevelopModel::softProofChanged, this, &SoftProofModel::changed);
  emit changed();
}

// Returns a reference, so the fallback is a static object that outlives the call; the getters can
// then read defaults while no model is set.
const SoftProofSettings& SoftProofModel::settings() const {
  static const SoftProofSettings defaults;
  return develop_ ? develop_->softProof() : defaults;
}

// Edits a copy and hands it over whole, so the model can still compare it with its current
// settings. Nothing is emitted here: changed() follows from the model's softProofChanged.
void SoftProofModel::change(const std::function<void(SoftProofSettings&)>& f) {
  if (!develop_) return;
  SoftProofSettings s = develop_->softProof();
  f(s);
  develop_->setSoftProof(s);
}

void SoftProofModel::setEnabled(bool on) {
  change([&](SoftProofSettings& s) { s.enabled = on; });
}
void SoftProofModel::setGamutWarning(bool on) {
  change([&](SoftProofSettings& s) { s.gamutWarning = on; });
}
void SoftProofModel::setBlackPointCompensation(bool on) {
  change([&](SoftProofSettings& s) { s.blackPointCompensation = on; });
}
void SoftProofModel::setSimulatePaperAndInk(bool on) {
  change([&](SoftProofSettings& s) { s.simulatePaperAndInk = on; });
}

QString SoftProofModel::intent() const { return kIntents[int(settings().intent)].first; }

void SoftProofModel::setIntent(const QString& name) {
  for (int i = 0; i < 4; ++i) {
    // A name that matches no row leaves the settings as they are.
    if (name == kIntents[i].first) change([&](SoftProofSettings& s) { s.intent = RenderingIntent(i); });
  }
}

QVariantList SoftProofModel::intents() const {
  QVariantList out;
  for (const auto& [value, title] : kIntents) out.push_back(QVariantMap{{"value", value}, {"title", title}});
  return out;
}

QVariantList SoftProofModel::profiles() const {
  const std::vector<ProofProfile> all = offeredProfiles(develop_);
  // Titles are worked out from the whole list, because a name shared by two profiles gets its file
  // name added, as in "Same Name (coated.icc)". titles[i] belongs to all[i].
  const std::vector<std::string> titles = ProofProfile::menuTitles(all);
  QVariantList out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    out.push_back(QVariantMap{{"id", QString::fromStdString(all[i].id())},
                              {"name", QString::fromStdString(all[i].name)},
                              {"title", QString::fromStdString(titles[i])},
                              {"installed", all[i].kind == ProofProfile::Kind::installed}});
  }
  return out;
}

void SoftProofModel::refreshProfiles() {
  if (develop_) develop_->loadInstalledProfiles();
}

void SoftProofModel::setUseEDR(bool on) {
  if (develop_) develop_->setUseEDR(on);
}

void SoftProofModel::chooseProfile(const QString& id) {
  if (!develop_) return;
  const std::string key = id.toStdString();
  for (const ProofProfile& p : offeredProfiles(develop_)) {
    // The settings take a copy of the whole profile, not just its id, so they do not depend on
    // this temporary list. The return ends the search at the first match.
    if (p.id() == key) return change([&](SoftProofSettings& s) { s.profile = p; });
  }
}

}  // namespace zelto

#include "moc_soft_proof_model.cpp"
