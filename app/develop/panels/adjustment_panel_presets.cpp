// The adjustment panel's presets section: the hover preview, applying a
// preset at the presets model's strength and saving the current look.
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/develop_model.h"
#include "app/presets/preset_model.h"

namespace zelto {

QString AdjustmentPanelModel::hoveredPreset() const {
  // The stored id counts only while the develop model still holds a hover recipe, so a preview
  // dropped elsewhere reads as none even with `hovered_` set.
  return hovered_ && develop_.hoverRecipe() ? QString::fromStdString(*hovered_) : QString();
}

void AdjustmentPanelModel::enterPreset(const QString& id) {
  const DevelopPreset* p = presets_ ? presets_->preset(id.toStdString()) : nullptr;
  if (!p) return;
  hovered_ = p->id;
  // Blends from the real recipe, not the previewed one, so passing over several presets never
  // stacks them; a strength of 40 becomes 0.4.
  develop_.setHoverRecipe(blendPreset(develop_.recipe(), p->recipe, p->scope, presets_->strength() / 100));
  emit hoveredPresetChanged();
}

void AdjustmentPanelModel::leavePreset(const QString& id) {
  if (hovered_ == id.toStdString()) hovered_.reset();
  develop_.setHoverRecipe(std::nullopt);
  emit hoveredPresetChanged();
}

void AdjustmentPanelModel::applyPreset(const QString& id) {
  const DevelopPreset* p = presets_ ? presets_->preset(id.toStdString()) : nullptr;
  // An unknown id, or no presets model, leaves recipe and preview untouched.
  if (!p) return;
  develop_.applyPreset(*p, presets_->strength() / 100);
  hovered_.reset();
  emit hoveredPresetChanged();
}

void AdjustmentPanelModel::saveCurrentLook() {
  // Takes the recipe itself, without a preset that is merely hovered.
  if (presets_) presets_->save(develop_.recipe());
}

}  // namespace zelto
