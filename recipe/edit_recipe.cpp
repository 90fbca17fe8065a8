/*
 * Turns a recipe into JSON and back, derives the render cache keys from it, and edits its spot and
 * mask lists. Decoding checks the schema version first and then reads section by section, adding
 * the key path to errors on the way out. The render keys reuse the sections' JSON writers, but cut
 * the recipe up by stage and chain the hashes, so a change in one stage alters its key and the
 * later ones. The list operations look up an id first and call `edit()` only once the change is
 * certain, because `edit()` ends the sharing with other copies of the recipe.
 */
#include "recipe/edit_recipe.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fnv1a.h"
#include "platform/core/uuid.h"

namespace zelto {

using namespace recipe_json;

RecipeError::RecipeError(Case c, std::int64_t version)
    : Error("The recipe was written by a newer version of Zelto (schema version " +
            std::to_string(version) + ")"),
      kase(c),
      schemaVersion(version) {}

// The static is built on the first call and lives to the end of the program, so callers may keep
// the reference.
const EditRecipe& EditRecipe::plainRecipe() {
  static const EditRecipe plain;
  return plain;
}

// Differs from the plain recipe in `profile.source` alone; the lambda runs once, on the first
// call.
const EditRecipe& EditRecipe::defaultRecipe() {
  static const EditRecipe standard = [] {
    EditRecipe r;
    r.profile.source = ProfileSource{ProfileSource::Kind::builtin, "Standard"};
    return r;
  }();
  return standard;
}

bool EditRecipe::isDefault() const { return *this == plainRecipe() || *this == defaultRecipe(); }

// Only an exact match is replaced: a default recipe with exposure 0.5 keeps its "Standard" source
// in storage. A plain and a default recipe give the same stored form, so they can't be told apart
// after loading.
EditRecipe EditRecipe::storageForm() const {
  return *this == defaultRecipe() ? plainRecipe() : *this;
}

EditRecipe EditRecipe::loadedForm() const {
  return *this == plainRecipe() ? defaultRecipe() : *this;
}

// The keys are written in alphabetical order by hand, so a new field belongs at its sorted place,
// not at the end.
void EditRecipe::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("color"); color.writeJSON(w);
  w.key("curve"); curve.writeJSON(w);
  w.key("detail"); detail.writeJSON(w);
  w.key("exposure"); w.number(exposure);
  w.key("geometry"); geometry.writeJSON(w);
  // Written as "not equal to the default" so that a NaN, which equals nothing, still reaches the
  // writer and is reported instead of being left out. The same holds for `highlightRecovery != 0`
  // and the vignette.
  if (!(grain == Grain{})) { w.key("grain"); grain.writeJSON(w); }
  if (highlightRecovery != 0) { w.key("highlightRecovery"); w.number(highlightRecovery); }
  w.key("lens"); lens.writeJSON(w);
  // Unlike spots, masks are written even when the list is empty, as an empty array.
  w.key("masks");
  w.beginArray();
  for (const LocalAdjustment& m : masks) m.writeJSON(w);
  w.endArray();
  w.key("profile"); profile.writeJSON(w);
  w.key("schemaVersion"); w.integer(schemaVersion);
  if (!spots.empty()) {
    w.key("spots");
    w.beginArray();
    for (const HealSpot& s : spots) s.writeJSON(w);
    w.endArray();
  }
  w.key("tone"); tone.writeJSON(w);
  if (!(vignette == Vignette{})) { w.key("vignette"); vignette.writeJSON(w); }
  w.key("wb"); wb.writeJSON(w);
  w.endObject();
}

std::string EditRecipe::encodedJSON() const {
  JsonWriter w;
  writeJSON(w);
  return w.take();
}

Json EditRecipe::toJSON() const { return parseJSON(encodedJSON()); }

namespace {

// Reads one nested record, or gives `fallback` when `key` has no object. An error from inside gets
// `key` put in front of its path. No return follows the catch, so `rethrowWithPrefix` has to
// throw.
template <class T>
T section(const JsonValue& j, std::string_view key, const T& fallback) {
  const JsonValue* o = optionalObject(j, key);
  if (!o) return fallback;
  try {
    return T::fromJSON(*o);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, key);
  }
}

// Reads an array of records; an absent one gives an empty list. The first bad element ends the
// read, and nothing read before it is kept.
template <class T>
std::vector<T> list(const JsonValue& j, std::string_view key) {
  std::vector<T> out;
  const JsonValue* a = optionalArray(j, key);
  if (!a) return out;
  out.reserve(a->size());
  std::size_t i = 0;
  for (const JsonValue& element : *a) {
    try {
      out.push_back(T::fromJSON(element));
    } catch (const JsonError& e) {
      // `i` is still the index of the failing element, as it grows only after a successful read: a
      // bad opacity in the third mask is reported as "masks[2].opacity".
      rethrowWithPrefix(e, std::string(key) + "[" + std::to_string(i) + "]");
    }
    ++i;
  }
  return out;
}

}  // namespace

EditRecipe EditRecipe::fromJSON(const JsonValue& j) {
  requireObject(j, "recipe");
  // Missing sections fall back to the plain recipe, not the default one, so a recipe without a
  // profile comes back without a source until `loadedForm()` is applied.
  const EditRecipe& d = plainRecipe();
  EditRecipe r;
  r.schemaVersion = readInt(j, "schemaVersion", 1);
  r.wb = section(j, "wb", d.wb);
  r.exposure = readFloat(j, "exposure", 0);
  r.tone = section(j, "tone", d.tone);
  r.curve = section(j, "curve", d.curve);
  r.color = section(j, "color", d.color);
  r.detail = section(j, "detail", d.detail);
  r.lens = section(j, "lens", d.lens);
  r.geometry = section(j, "geometry", d.geometry);
  r.masks = list<LocalAdjustment>(j, "masks");
  r.profile = section(j, "profile", d.profile);
  r.vignette = section(j, "vignette", d.vignette);
  r.grain = section(j, "grain", d.grain);
  r.highlightRecovery = readFloat(j, "highlightRecovery", 0);
  r.spots = list<HealSpot>(j, "spots");
  return r;
}

// The temporary document lives until the end of this full expression, so the root stays valid for
// the entire read.
EditRecipe EditRecipe::fromJSON(const Json& j) { return fromJSON(JsonDocument::fromJson(j).root()); }

EditRecipe EditRecipe::decodedJSON(std::string_view bytes) {
  JsonDocument doc = JsonDocument::parse(bytes);
  const JsonValue& j = doc.root();
  requireObject(j, "recipe");
  // A newer version may have changed any section, so nothing else is read.
  std::int64_t version = readInt(j, "schemaVersion", 1);
  if (version >= 2) throw RecipeError(RecipeError::Case::unsupportedSchema, version);
  return fromJSON(j);
}

// Render keys.

namespace {

// One JSON piece: the writer's bytes for `write`, or none at all when a
// number in it is not finite (the other pieces of the stage still count).
template <class F>
void piece(JsonWriter& w, F&& write) {
  w.raw({});  // pieces follow each other without separators
  // Remembers where the piece starts, so that a failure halfway through leaves no partial bytes.
  // With a NaN exposure, the white balance bytes before it stay and the exposure adds nothing.
  std::size_t mark = w.size();
  try {
    write();
  } catch (const JsonError&) {
    w.truncate(mark);
  }
}

// Tags are plain words between the JSON pieces, not JSON strings.
void tag(JsonWriter& w, const char* word) { w.raw(word); }

// An inactive stage adds nothing to the hash chain, not even a separator, so its key equals the
// key of the stage before it. Stages that fall to `default` count even at neutral settings.
bool stageActive(const EditRecipe& r, RecipeStage s) {
  switch (s) {
    case RecipeStage::spots: return !r.spots.empty();
    case RecipeStage::clarity:
      return r.detail.clarity != 0 || r.detail.texture != 0 || r.detail.dehaze != 0;
    case RecipeStage::output:
      // The neutral radius is 1, not 0, so a changed radius makes the stage active even while the
      // sharpening amount is 0.
      return !(r.detail.sharpenAmount == 0 && r.detail.sharpenRadius == 1 &&
               r.detail.sharpenMasking == 0 && r.vignette == Vignette{} && r.grain == Grain{});
    default: return true;
  }
}

// Appends the stage's input to `w`; the stage must be active.
void writeStage(const EditRecipe& r, RecipeStage s, JsonWriter& w) {
  switch (s) {
    case RecipeStage::whiteBalance:
      piece(w, [&] { r.wb.writeJSON(w); });
      piece(w, [&] { w.number(r.exposure); });
      // Denoise belongs to this stage although it is stored in `Detail`, so changing it renews
      // this key and those that follow. The tag keeps the optional numbers apart: denoise 0.5 and
      // highlight recovery 0.5 would otherwise give the same bytes.
      if (r.detail.denoise != 0) {
        tag(w, "denoise");
        piece(w, [&] { w.number(r.detail.denoise); });
      }
      if (r.highlightRecovery != 0) {
        tag(w, "highlights");
        piece(w, [&] { w.number(r.highlightRecovery); });
      }
      break;
    case RecipeStage::lens: piece(w, [&] { r.lens.writeJSON(w); }); break;
    case RecipeStage::detail: {
      // Starts from a default `Detail` and copies just the fields this stage uses, so moving
      // clarity or sharpening leaves this key alone. The clarity and output stages do the same. A
      // new `Detail` field has to be written in some stage, or changing it would change no key.
      Detail d;
      d.lumaNoiseReduction = r.detail.lumaNoiseReduction;
      d.chromaNoiseReduction = r.detail.chromaNoiseReduction;
      piece(w, [&] { d.writeJSON(w); });
      break;
    }
    case RecipeStage::spots:
      tag(w, "spots");
      // The brackets and the spots form one piece, so a failure inside a spot also takes back the
      // opening bracket.
      piece(w, [&] {
        w.beginArray();
        for (const HealSpot& spot : r.spots) spot.writeJSON(w);
        w.endArray();
      });
      break;
    case RecipeStage::profile: piece(w, [&] { r.profile.writeJSON(w); }); break;
    case RecipeStage::toneColor:
      piece(w, [&] { r.tone.writeJSON(w); });
      piece(w, [&] { r.curve.writeJSON(w); });
      piece(w, [&] { r.color.writeJSON(w); });
      break;
    case RecipeStage::clarity: {
      tag(w, "clarity");
      Detail d;
      d.clarity = r.detail.clarity;
      d.texture = r.detail.texture;
      d.dehaze = r.detail.dehaze;
      piece(w, [&] { d.writeJSON(w); });
      break;
    }
    case RecipeStage::local:
      piece(w, [&] {
        w.beginArray();
        for (const LocalAdjustment& m : r.masks) m.writeJSON(w);
        w.endArray();
      });
      break;
    case RecipeStage::geometry: piece(w, [&] { r.geometry.writeJSON(w); }); break;
    case RecipeStage::output: {
      tag(w, "output");
      Detail d{};
      d.sharpenAmount = r.detail.sharpenAmount;
      d.sharpenRadius = r.detail.sharpenRadius;
      d.sharpenMasking = r.detail.sharpenMasking;
      // Three separate pieces: a number that is not finite in the grain leaves the sharpening and
      // vignette bytes in the key.
      piece(w, [&] { d.writeJSON(w); });
      piece(w, [&] { r.vignette.writeJSON(w); });
      piece(w, [&] { r.grain.writeJSON(w); });
      break;
    }
  }
}

}  // namespace

std::optional<std::string> EditRecipe::stageInputData(RecipeStage stage) const {
  // None means inactive. An active stage whose pieces were all dropped gives a string instead,
  // possibly an empty one.
  if (!stageActive(*this, stage)) return std::nullopt;
  JsonWriter w;
  writeStage(*this, stage, w);
  return w.take();
}

// Gives the same keys as calling `fingerprint` for each stage, but writes each stage once. Both
// loops must build the chain in the same way, or the two would disagree about the same stage.
std::array<std::uint64_t, 10> EditRecipe::allFingerprints() const {
  std::array<std::uint64_t, 10> keys{};
  std::uint64_t h = kFnv1a64OffsetBasis;
  JsonWriter w;
  for (RecipeStage s : allRecipeStages) {
    if (stageActive(*this, s)) {
      w.truncate(0);
      writeStage(*this, s, w);
      h = fnv1a64(w.text(), h);
      // The byte 0xFF does not occur in UTF-8 text, so it marks the end of a stage: "ab" then "c"
      // can't hash like "a" then "bc".
      h = fnv1a64("\xff", h);
    }
    // Stored for inactive stages too, which take over the hash so far. The enum value is the
    // index, so the stages must be numbered 0 to 9.
    keys[static_cast<std::size_t>(s)] = h;
  }
  return keys;
}

std::uint64_t EditRecipe::fingerprint(RecipeStage through) const {
  std::uint64_t h = kFnv1a64OffsetBasis;
  JsonWriter w;
  for (RecipeStage s : allRecipeStages) {
    // Stopping here relies on `allRecipeStages` listing the stages in ascending enum order.
    if (s > through) break;
    if (!stageActive(*this, s)) continue;
    w.truncate(0);
    writeStage(*this, s, w);
    h = fnv1a64(w.text(), h);
    h = fnv1a64("\xff", h);
  }
  return h;
}

std::uint64_t EditRecipe::sourceFingerprint() const {
  // Negated so that NaN counts as off, as zero and negative strengths do. The key depends on this
  // one setting, so an exposure change does not alter it.
  if (!(highlightRecovery > 0)) return 0;
  JsonWriter w;
  tag(w, "highlights");
  piece(w, [&] { w.number(highlightRecovery); });
  return fnv1a64("\xff", fnv1a64(w.text()));
}

// Spots.

bool EditRecipe::addSpot(const HealSpot& spot) {
  // Only the count is checked, not the id. With two spots of the same id, removing or updating
  // reaches the first one.
  if (spots.size() >= HealSpot::maxPerPhoto) return false;
  spots.push_back(spot.clamped());
  return true;
}

bool EditRecipe::removeSpot(std::string_view id) {
  auto it = std::find_if(spots.begin(), spots.end(), [&](const HealSpot& s) { return s.id == id; });
  if (it == spots.end()) return false;
  // The position is kept as an index because `edit()` may replace shared storage with a private
  // copy, which would leave `it` pointing into the old list.
  auto index = it - spots.begin();
  auto& list = spots.edit();
  list.erase(list.begin() + index);
  return true;
}

bool EditRecipe::updateSpot(const HealSpot& spot) {
  auto it = std::find_if(spots.begin(), spots.end(), [&](const HealSpot& s) { return s.id == spot.id; });
  if (it == spots.end()) return false;
  auto index = static_cast<std::size_t>(it - spots.begin());
  spots.edit()[index] = spot.clamped();
  return true;
}

std::vector<HealSpot> EditRecipe::activeSpots() const {
  std::vector<HealSpot> out;
  for (const HealSpot& s : spots) {
    // Counts the spots taken, not the spots looked at, so inactive ones use up no place: of 80
    // spots with the first 10 inactive, those at index 10 to 73 are returned.
    if (out.size() == HealSpot::maxPerPhoto) break;
    // Clamped again because spots read from JSON did not pass through `addSpot`.
    if (!s.isInactive()) out.push_back(s.clamped());
  }
  return out;
}

// Masks.

namespace {
// Linear search for the first match, used for layers as well as their components. It returns an
// index, which stays valid when `edit()` copies the list.
template <class List>
std::optional<std::size_t> indexOfID(const List& list, std::string_view id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) return i;
  }
  return std::nullopt;
}
}  // namespace

// The size before the append is the new layer's index. There is no upper limit here, unlike with
// spots.
std::int64_t EditRecipe::addMask(const LocalAdjustment& mask) {
  auto index = static_cast<std::int64_t>(masks.size());
  masks.push_back(mask.clamped());
  return index;
}

bool EditRecipe::updateMask(const LocalAdjustment& mask) {
  auto i = indexOfID(masks, mask.id);
  if (!i) return false;
  masks.edit()[*i] = mask.clamped();
  return true;
}

bool EditRecipe::removeMask(std::string_view id) {
  auto i = indexOfID(masks, id);
  if (!i) return false;
  auto& list = masks.edit();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
  return true;
}

void EditRecipe::moveMask(std::int64_t from, std::int64_t to) {
  auto count = static_cast<std::int64_t>(masks.size());
  if (from < 0 || from >= count) return;
  auto& list = masks.edit();
  LocalAdjustment layer = std::move(list[static_cast<std::size_t>(from)]);
  list.erase(list.begin() + from);
  // `to` is the layer's final index, applied after the removal. Moving 0 to 2 in A B C D first
  // leaves B C D, then gives B C A D. The list is one shorter by now, so its size is the last
  // allowed position.
  std::int64_t at = std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(list.size()));
  list.insert(list.begin() + at, std::move(layer));
}

std::optional<std::string> EditRecipe::duplicateMask(std::string_view id) {
  auto i = indexOfID(masks, id);
  if (!i) return std::nullopt;
  LocalAdjustment copy = masks[*i];
  // Lookups take the first match and the copy stands after the original, so with the old id every
  // later edit of the copy would land on the original.
  copy.id = newUUIDString();
  for (MaskComponent& c : copy.components) c.id = newUUIDString();
  copy.name = copy.name.empty() ? "Copy" : copy.name + " copy";
  // Taken before `copy` is moved into the list, which may leave its id empty.
  std::string newID = copy.id;
  auto& list = masks.edit();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(*i) + 1, std::move(copy));
  return newID;
}

bool EditRecipe::masksAreInert() const {
  // True for an empty list, so a recipe without masks counts as inert.
  return std::all_of(masks.begin(), masks.end(), [](const LocalAdjustment& m) { return m.isInert(); });
}

bool EditRecipe::addComponent(const MaskComponent& component, std::string_view maskID) {
  auto i = indexOfID(masks, maskID);
  // Both checks come before `edit()`, so a refused component leaves the list shared.
  if (!i || masks[*i].components.size() >= MaskComponent::maxPerMask) return false;
  masks.edit()[*i].components.push_back(component.clamped());
  return true;
}

bool EditRecipe::removeComponent(std::string_view componentID, std::string_view maskID) {
  auto i = indexOfID(masks, maskID);
  if (!i) return false;
  auto c = indexOfID(masks[*i].components, componentID);
  if (!c) return false;
  auto& comps = masks.edit()[*i].components;
  // The layer itself stays, even when this was its last component.
  comps.erase(comps.begin() + static_cast<std::ptrdiff_t>(*c));
  return true;
}

bool EditRecipe::appendBrushPoint(std::string_view maskID, bool startNewStroke,
                                  const BrushStroke& brush, MaskPoint point) {
  auto i = indexOfID(masks, maskID);
  if (!i || !masks[*i].shape.as<BrushShape>()) return false;
  // Fetched again through `edit()`, because the shape tested above may belong to storage shared
  // with other recipes.
  BrushShape& shape = *masks.edit()[*i].shape.as<BrushShape>();
  if (startNewStroke || shape.strokes.empty()) {
    BrushStroke fresh = brush.clamped();
    // Only the brush's settings are wanted; points it already carries are dropped so that the
    // stroke begins with `point`.
    fresh.points.clear();
    shape.strokes.push_back(std::move(fresh));
  }
  return shape.strokes.back().appendPoint(point, std::nullopt, BrushStroke::maxPoints);
}

// Covers the same fields as `==`, so equal recipes hash alike. Unlike the render keys it includes
// `schemaVersion` and does not go through JSON. The list sizes go in before the elements, to mark
// where each list ends.
void EditRecipe::hashInto(Hasher& h) const {
  h.add(schemaVersion);
  wb.hashInto(h);
  h.add(exposure);
  tone.hashInto(h);
  curve.hashInto(h);
  color.hashInto(h);
  detail.hashInto(h);
  lens.hashInto(h);
  geometry.hashInto(h);
  h.add(static_cast<std::uint64_t>(masks.size()));
  for (const LocalAdjustment& m : masks) m.hashInto(h);
  profile.hashInto(h);
  vignette.hashInto(h);
  grain.hashInto(h);
  h.add(highlightRecovery);
  h.add(static_cast<std::uint64_t>(spots.size()));
  for (const HealSpot& s : spots) s.hashInto(h);
}

}  // namespace zelto
