/*
 * Resolves a dotted key such as "tone.contrast" to the float it names inside an EditRecipe. A
 * table pairs each key with a function that returns a reference to the field, and it is built
 * once, on first use, then only read. Lookups scan it from the start and apply the function to the
 * caller's recipe, so the pointer handed out serves for both reading and writing. Reading from a
 * const recipe takes the same path through a copy.
 */
#include "app/develop/panels/recipe_field.h"

#include <functional>
#include <string>
#include <utility>

namespace zelto {

namespace {

using Access = std::function<float&(EditRecipe&)>;

// `access` must return a reference into the recipe it is given, because recipeField takes the
// address of the result. That is why the lambdas below spell out `-> float&`: without it they
// would return a copy of the value.
struct Field {
  std::string key;
  Access access;
};

// Adds one entry per member of a grading wheel. The prefix must end in its own dot, as nothing is
// put between it and the name: "grading.shadows." and "hue" make "grading.shadows.hue".
void addGroup(std::vector<Field>& out, const std::string& prefix,
              std::initializer_list<std::pair<const char*, float GradingWheel::*>> members,
              std::function<GradingWheel&(EditRecipe&)> wheel) {
  for (const auto& [name, member] : members) {
    // The wheel function and the member pointer are captured by value because the entry outlives
    // this call.
    out.push_back({prefix + name, [wheel, member](EditRecipe& r) -> float& { return wheel(r).*member; }});
  }
}

// The order of the calls here is the order recipeFieldKeys reports. Keys have to be unique, since
// a lookup stops at the first match and a second entry of the same name would never be reached.
std::vector<Field> buildFields() {
  std::vector<Field> f;
  auto add = [&](std::string key, Access a) { f.push_back({std::move(key), std::move(a)}); };
  add("exposure", [](EditRecipe& r) -> float& { return r.exposure; });
  add("highlightRecovery", [](EditRecipe& r) -> float& { return r.highlightRecovery; });
  // The first pair is spelled out to fix the element type of the list; the braces after it convert
  // to that type.
  for (const auto& [name, m] : {std::pair{"contrast", &ToneAdjustments::contrast}, {"highlights", &ToneAdjustments::highlights},
                                {"shadows", &ToneAdjustments::shadows}, {"whites", &ToneAdjustments::whites},
                                {"blacks", &ToneAdjustments::blacks}}) {
    // One side has to be a std::string, as two C strings cannot be joined with +.
    add(std::string("tone.") + name, [m](EditRecipe& r) -> float& { return r.tone.*m; });
  }
  add("wb.temperature", [](EditRecipe& r) -> float& { return r.wb.temperature; });
  add("wb.tint", [](EditRecipe& r) -> float& { return r.wb.tint; });
  add("color.vibrance", [](EditRecipe& r) -> float& { return r.color.vibrance; });
  add("color.saturation", [](EditRecipe& r) -> float& { return r.color.saturation; });
  // Four keys per band, with the band's name taken from toString: blue gives "hsl.blue.hue",
  // "hsl.blue.saturation", "hsl.blue.luminance" and "bw.blue". Renaming a band there renames its
  // keys.
  for (ColorBand band : allColorBands) {
    const std::string b = toString(band);
    for (const auto& [name, m] : {std::pair{"hue", &HSLBand::hue}, {"saturation", &HSLBand::saturation},
                                  {"luminance", &HSLBand::luminance}}) {
      add("hsl." + b + "." + name, [band, m](EditRecipe& r) -> float& { return r.color.hsl[band].*m; });
    }
    add("bw." + b, [band](EditRecipe& r) -> float& { return r.color.bw[band]; });
  }
  // The list's array lives as long as this variable, so the three calls below can share it.
  const std::initializer_list<std::pair<const char*, float GradingWheel::*>> wheel = {
      {"hue", &GradingWheel::hue}, {"saturation", &GradingWheel::saturation}, {"luminance", &GradingWheel::luminance}};
  addGroup(f, "grading.shadows.", wheel, [](EditRecipe& r) -> GradingWheel& { return r.color.grading.shadows; });
  addGroup(f, "grading.midtones.", wheel, [](EditRecipe& r) -> GradingWheel& { return r.color.grading.midtones; });
  addGroup(f, "grading.highlights.", wheel, [](EditRecipe& r) -> GradingWheel& { return r.color.grading.highlights; });
  add("grading.blend", [](EditRecipe& r) -> float& { return r.color.grading.blend; });
  add("grading.balance", [](EditRecipe& r) -> float& { return r.color.grading.balance; });
  for (const auto& [name, m] : {std::pair{"hueUniformity", &SkinTone::hueUniformity},
                                {"saturationUniformity", &SkinTone::saturationUniformity},
                                {"lightnessUniformity", &SkinTone::lightnessUniformity},
                                {"range", &SkinTone::range}, {"smoothness", &SkinTone::smoothness},
                                {"targetHue", &SkinTone::targetHue}}) {
    // Here the key is shorter than the path to the field: "skin.range" is color.skinTone.range.
    add(std::string("skin.") + name, [m](EditRecipe& r) -> float& { return r.color.skinTone.*m; });
  }
  for (const auto& [name, m] : {std::pair{"sharpenAmount", &Detail::sharpenAmount}, {"sharpenRadius", &Detail::sharpenRadius},
                                {"lumaNoiseReduction", &Detail::lumaNoiseReduction},
                                {"chromaNoiseReduction", &Detail::chromaNoiseReduction},
                                {"sharpenMasking", &Detail::sharpenMasking}, {"clarity", &Detail::clarity},
                                {"texture", &Detail::texture}, {"dehaze", &Detail::dehaze}, {"denoise", &Detail::denoise}}) {
    add(std::string("detail.") + name, [m](EditRecipe& r) -> float& { return r.detail.*m; });
  }
  for (const auto& [name, m] : {std::pair{"amount", &Vignette::amount}, {"midpoint", &Vignette::midpoint},
                                {"feather", &Vignette::feather}, {"roundness", &Vignette::roundness}}) {
    add(std::string("vignette.") + name, [m](EditRecipe& r) -> float& { return r.vignette.*m; });
  }
  for (const auto& [name, m] : {std::pair{"amount", &Grain::amount}, {"size", &Grain::size}, {"roughness", &Grain::roughness}}) {
    add(std::string("grain.") + name, [m](EditRecipe& r) -> float& { return r.grain.*m; });
  }
  add("geometry.angle", [](EditRecipe& r) -> float& { return r.geometry.angle; });
  for (const auto& [name, m] : {std::pair{"vertical", &Perspective::vertical}, {"horizontal", &Perspective::horizontal},
                                {"rotate", &Perspective::rotate}, {"aspect", &Perspective::aspect},
                                {"scale", &Perspective::scale}, {"offsetX", &Perspective::offsetX},
                                {"offsetY", &Perspective::offsetY}}) {
    // These keys leave out the geometry level, whereas "geometry.angle" above keeps it.
    add(std::string("perspective.") + name, [m](EditRecipe& r) -> float& { return r.geometry.perspective.*m; });
  }
  for (const auto& [name, m] : {std::pair{"distortion", &LensCorrection::distortion},
                                {"vignetting", &LensCorrection::vignetting},
                                {"chromaticAberration", &LensCorrection::chromaticAberration}}) {
    add(std::string("lens.") + name, [m](EditRecipe& r) -> float& { return r.lens.*m; });
  }
  return f;
}

// A function-local static is built on the first call, so the table does not depend on the order in
// which globals are initialised.
const std::vector<Field>& fields() {
  static const std::vector<Field> table = buildFields();
  return table;
}

}  // namespace

// Keys match exactly, case included. The pointer is into `recipe` and is good only as long as that
// object lives.
float* recipeField(EditRecipe& recipe, std::string_view key) {
  for (const Field& f : fields()) {
    if (f.key == key) return &f.access(recipe);
  }
  return nullptr;
}

// The accessors take a mutable recipe, hence the copy. The value is read out before the copy goes
// away, and an unknown key gives nullopt, which keeps it apart from a field that holds 0.
std::optional<float> readRecipeField(const EditRecipe& recipe, std::string_view key) {
  EditRecipe copy = recipe;  // cheap: lists are shared
  if (const float* v = recipeField(copy, key)) return *v;
  return std::nullopt;
}

// The views point into the static table's strings, so they stay valid after the call returns.
std::vector<std::string_view> recipeFieldKeys() {
  std::vector<std::string_view> keys;
  for (const Field& f : fields()) keys.emplace_back(f.key);
  return keys;
}

}  // namespace zelto
