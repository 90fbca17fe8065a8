// recipe/edit_recipe.h: the develop recipe of one photo and its JSON form.
//
// `EditRecipe` is a value: copied, compared and hashed memberwise; its
// lists (masks, spots) are shared between copies until one changes them.
// Nothing here clamps a setting, except the spot and mask operations below,
// which store the `clamped()` form of what they are given.
//
// Stored form. `encodedJSON` is the one persistent format of a recipe: one
// object whose keys are the field names, sorted at every depth, compact,
// 32-bit floats in shortest round-trip form (recipe/json_writer.h), sparse
// sections left out at their defaults (vignette, grain, highlightRecovery,
// spots; inside sections as each record documents). Reading takes absent or
// null keys as defaults and ignores unknown keys; a wrong type fails the
// whole read with JsonError naming the key path; a `schemaVersion` of 2 or
// more fails with RecipeError::unsupportedSchema, the stored text being left
// to the caller untouched.
//
// Two forms of "unedited": `plainRecipe()` (no profile source) is what the
// catalog stores; `defaultRecipe()` (built-in "Standard" look) is what a new
// or reset photo shows. `storageForm()` before writing and `loadedForm()`
// after reading map one to the other.
//
// Example:
//   EditRecipe r = EditRecipe::defaultRecipe();
//   r.exposure = 0.5f;
//   std::string bytes = r.storageForm().encodedJSON();
//   EditRecipe back = EditRecipe::decodedJSON(bytes).loadedForm();  // == r
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/json.h"
#include "recipe/develop_settings.h"
#include "recipe/geometry.h"
#include "recipe/heal_spot.h"
#include "recipe/lens_correction.h"
#include "recipe/local_adjustment.h"
#include "recipe/profile_ref.h"
#include "recipe/recipe_stage.h"
#include "recipe/shared_list.h"
#include "recipe/tone_curve.h"

namespace zelto {

/// A recipe that this version cannot take. `unsupportedSchema`: written by
/// a newer version (`schemaVersion` 2 or more); callers show the photo but
/// must not save over its stored recipe. Damaged data is JsonError instead.
class RecipeError : public Error {
 public:
  enum class Case { unsupportedSchema };
  RecipeError(Case c, std::int64_t schemaVersion);
  Case kase;
  std::int64_t schemaVersion;
};

struct EditRecipe {
  std::int64_t schemaVersion = 1;
  WhiteBalance wb;
  float exposure = 0;  // EV
  ToneAdjustments tone;
  ToneCurve curve;
  ColorAdjustments color;
  Detail detail;
  LensCorrection lens;
  Geometry geometry;
  SharedList<LocalAdjustment> masks;  // stacking order; index 0 applied first
  ProfileRef profile;
  Vignette vignette;
  Grain grain;
  float highlightRecovery = 0;  // RAW highlight recovery strength; 0 is off
  SharedList<HealSpot> spots;   // drawing order

  /// Built once, shared read-only. Profile "Standard" without a source.
  static const EditRecipe& plainRecipe();
  /// Built once. The plain recipe with the built-in "Standard" look.
  static const EditRecipe& defaultRecipe();
  /// Equal to either constant: the test for an unedited photo.
  bool isDefault() const;
  bool isPlain() const { return *this == plainRecipe(); }
  /// The plain recipe for the default one, else unchanged. Apply before storing.
  EditRecipe storageForm() const;
  /// The default recipe for the plain one, else unchanged. Apply after reading.
  EditRecipe loadedForm() const;

  /// Compact, sorted JSON. Throws JsonError::notFinite when any number is
  /// NaN or infinite (nothing is written).
  std::string encodedJSON() const;
  /// Throws JsonError for malformed text or a wrong value (its `key` is the
  /// path, e.g. "masks[2].opacity"), RecipeError for schemaVersion >= 2;
  /// the version is checked before any other member is read, so a newer
  /// recipe is told apart from damaged data whatever its sections hold.
  static EditRecipe decodedJSON(std::string_view bytes);
  /// The recipe as a member of a larger document (presets), same key rules,
  /// no schema check. `toJSON` is the recipe's text parsed by nlohmann: dumped
  /// again it may differ in rare number digits from `encodedJSON`, so hash
  /// `encodedJSON` (or the writer's bytes), never a re-dumped document.
  void writeJSON(JsonWriter& w) const;
  Json toJSON() const;
  static EditRecipe fromJSON(const Json& j);
  static EditRecipe fromJSON(const JsonValue& j);

  // Render keys (see recipe/recipe_stage.h for the stage table).
  /// The stage's input bytes, or none when the stage is inactive.
  std::optional<std::string> stageInputData(RecipeStage stage) const;
  /// FNV-1a over the input of every active stage up to `through`, each
  /// followed by 0xFF. Keys the render engine's per-stage cache.
  std::uint64_t fingerprint(RecipeStage through) const;
  /// All ten stage keys at once, in stage order (one pass over the stages).
  std::array<std::uint64_t, 10> allFingerprints() const;
  /// Key of the RAW highlight-recovery source; 0 when recovery is off.
  std::uint64_t sourceFingerprint() const;
  /// `fingerprint(output)`. The catalog stores the hash of the stored form:
  /// compare `storageForm().recipeHash()` with a stored hash, never the
  /// hash of the loaded (default) form.
  std::uint64_t recipeHash() const { return fingerprint(RecipeStage::output); }

  // Spots. Every stored spot is clamped; at most 64 through addSpot.
  bool addSpot(const HealSpot& spot);
  bool appendSpot(const HealSpot& spot) { return addSpot(spot); }
  bool removeSpot(std::string_view id);
  bool updateSpot(const HealSpot& spot);
  /// Enabled spots with opacity above 0, the first 64, clamped.
  std::vector<HealSpot> activeSpots() const;

  // Masks: layers and components are found by id (the first match).
  /// Appends the clamped layer; returns its position.
  std::int64_t addMask(const LocalAdjustment& mask);
  std::int64_t appendMask(const LocalAdjustment& mask) { return addMask(mask); }
  bool updateMask(const LocalAdjustment& mask);
  bool removeMask(std::string_view id);
  /// Nothing when `from` is out of range; `to` is limited to 0...count-1.
  void moveMask(std::int64_t from, std::int64_t to);
  /// A copy with new ids (layer and components), named "<name> copy" or
  /// "Copy", inserted after the original; none when there is no such layer.
  std::optional<std::string> duplicateMask(std::string_view id);
  bool masksAreInert() const;
  /// False when the layer is missing or already holds 8 components.
  bool addComponent(const MaskComponent& component, std::string_view maskID);
  bool addMaskComponent(const MaskComponent& component, std::string_view maskID) {
    return addComponent(component, maskID);
  }
  bool removeComponent(std::string_view componentID, std::string_view maskID);
  bool removeMaskComponent(std::string_view componentID, std::string_view maskID) {
    return removeComponent(componentID, maskID);
  }
  /// Paints `point` into the layer's brush shape (a new stroke with the
  /// clamped settings of `brush` when `startNewStroke` or there is none);
  /// false when the layer is missing, is not a brush, or the point is too
  /// close to the last one.
  bool appendBrushPoint(std::string_view maskID, bool startNewStroke, const BrushStroke& brush,
                        MaskPoint point);

  bool operator==(const EditRecipe&) const = default;
  void hashInto(Hasher& h) const;
};

}  // namespace zelto

template <>
struct std::hash<zelto::EditRecipe> {
  std::size_t operator()(const zelto::EditRecipe& r) const { return zelto::RecordHash{}(r); }
};
