/*
 * Checks how a recipe is written to and read from JSON, what hand-written documents give or throw,
 * and which stage keys move when a field changes. One helper builds a richly filled recipe, and
 * another walks parsed JSON to check the order of its keys. Most tests push a recipe through
 * encodedJSON and decodedJSON and compare the result as a value, as exact text, or by the key
 * named in the exception. The fingerprint tests compare keys stage by stage and rebuild the whole
 * hash chain from the input bytes, so the byte format is pinned along with the values.
 */
#include "recipe/edit_recipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "platform/core/fnv1a.h"
#include "platform/core/uuid.h"

namespace zelto {
namespace {

// A recipe with every field and every nested record away from its default.
EditRecipe fullRecipe() {
  // The ids below come from newUUIDString, so two calls to this function give recipes that are not
  // equal. A test that needs two equal recipes must call it once and copy the result.
  EditRecipe r;
  r.wb = {WhiteBalance::Mode::custom, 6100, -7.5f};
  r.exposure = 0.35f;
  r.tone = {10, -20, 30, 5, -5};
  r.curve.addPoint(CurveChannel::rgb, 0.4f, 0.5f);
  r.curve.red = {{0, 0.1f}, {1, 0.9f}};
  r.color.vibrance = 12;
  r.color.saturation = -3;
  r.color.hsl.setBand(ColorBand::magenta, 1, 2, 3);
  r.color.grading.shadows = {200, 30, -10};
  r.color.grading.blend = 70;
  r.color.bw.enabled = true;
  r.color.bw.setWeight(ColorBand::blue, -30);
  r.color.skinTone.range = 40;
  r.color.skinTone.hueUniformity = 20;
  r.detail = {40, 1.5f, 10, 20, 30, 15, -5, 8, 50};
  r.lens.enabled = true;
  LensProfile p;
  p.source = LensProfile::Source::dng;
  p.lensMake = "Maker";
  // The quotes in the model name force the writer to escape them, so the round trip covers string
  // escaping as well.
  p.lensModel = "Lens 24-70 \"pro\"";
  p.focalLength = 35;
  p.aperture = 2.8f;
  p.distortion = LensDistortion{LensDistortion::Model::ptlens, {0.01f, -0.02f, 0.003f}};
  p.vignetting = LensVignetting{LensVignetting::Model::pa, {-0.3f, 0.1f, 0}};
  p.tca = LensTCA{LensTCA::Model::poly3, {1.0001f, 0, 0}, {0.9999f, 0, 0}};
  r.lens.profile = p;
  r.lens.vignetting = 50;
  r.geometry.crop = {0.1f, 0.2f, 0.7f, 0.6f};
  r.geometry.angle = -2.25f;
  r.geometry.orientation = Orientation::left;
  r.geometry.flipHorizontal = true;
  r.geometry.perspective.vertical = 12;
  r.geometry.perspective.scale = 105;
  LocalAdjustment linear;
  linear.id = newUUIDString();
  linear.name = "Sky";
  linear.shape = LinearGradient{{0.5f, 0.1f}, {0.5f, 0.6f}, 0.8f};
  linear.settings.exposure = -0.5f;
  // Both halves of the range are set here; the test for inverted ranges covers a range that has a
  // colour and no luminance.
  linear.range = RangeMask{LuminanceRange{0.2f, 0.9f, 0.1f}, ColorRange{210, 40, 0.5f}};
  LocalAdjustment radial;
  radial.id = newUUIDString();
  radial.enabled = false;
  radial.invert = true;
  radial.opacity = 60;
  radial.shape = RadialGradient{{0.4f, 0.5f}, 0.2f, 0.3f, 15, 0.5f, true};
  radial.settings.clarity = 20;
  BrushStroke stroke;
  stroke.points = {{0.1f, 0.2f}, {0.15f, 0.25f}};
  stroke.erase = true;
  // The two components differ in operation, shape type and last flag, so a reader that dropped any
  // of these would not give back an equal recipe.
  radial.components.push_back({newUUIDString(), MaskOp::subtract, BrushShape{{stroke}}, true});
  radial.components.push_back({newUUIDString(), MaskOp::intersect,
                               AIShape{AIMaskKind::sky, "img42-sky-v1", true, 0.1f, -0.2f}, false});
  r.masks = {linear, radial};
  r.profile = ProfileRef::user("ab12", "My look");
  r.vignette = {-20, 40, 60, 10};
  r.grain = {25, 30, 40};
  r.highlightRecovery = 45;
  // One spot of each mode, with the last flag false on one and true on the other, so neither value
  // can pass merely by being the default.
  HealSpot spot{newUUIDString(), SpotMode::clone, {0.3f, 0.3f}, {0.35f, 0.3f}, 0.03f, 0.5f, 80, false};
  HealSpot heal{newUUIDString(), SpotMode::heal, {0.6f, 0.6f}, {0.7f, 0.6f}, 0.02f, 0.4f, 100, true};
  r.spots = {spot, heal};
  return r;
}

// Whether every object, at every depth, lists its keys in ascending order.
bool keysSorted(const nlohmann::ordered_json& j) {
  // The ordered_json type keeps keys in the order of the text. Plain nlohmann::json sorts them
  // while parsing, which would let any input pass this check. A scalar holds no keys and ends the
  // recursion.
  if (!j.is_structured()) return true;
  std::string previous;
  bool first = true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (j.is_object()) {
      // Strings compare byte by byte, so "sharpenAmount" comes before "sharpenRadius". The first
      // key has nothing to be compared with, hence the flag.
      if (!first && !(previous < it.key())) return false;
      previous = it.key();
      first = false;
    }
    // Array elements have no keys of their own but are still visited, because masks, spots and
    // curves keep objects inside arrays.
    if (!keysSorted(*it)) return false;
  }
  return true;
}

TEST(EditRecipeJSON, EveryFieldRoundTripsWithSortedKeys) {
  for (const EditRecipe& r : {EditRecipe::plainRecipe(), EditRecipe::defaultRecipe(), fullRecipe()}) {
    std::string bytes = r.encodedJSON();
    // The trace prints the whole document when a check below fails, which also tells which of the
    // three recipes it was.
    SCOPED_TRACE(bytes);
    EXPECT_EQ(EditRecipe::decodedJSON(bytes), r);
    EXPECT_TRUE(keysSorted(nlohmann::ordered_json::parse(bytes)));
    // Embedded in a nlohmann document, the recipe reads back the same.
    EXPECT_EQ(EditRecipe::fromJSON(r.toJSON()), r);
    // The encoded text is pasted as it stands between an opening and a closing brace, so it must
    // be one complete JSON value for the result to parse.
    EXPECT_EQ(EditRecipe::fromJSON(parseJSON(R"({"recipe":)" + bytes + "}")["recipe"]), r);
  }
}

// The exact set is compared, so a new key that is written at its default value fails here, and so
// does one that is no longer written. Such a change alters the stored form of every untouched
// recipe.
TEST(EditRecipeJSON, PlainRecipeWritesOnlyTheAlwaysWrittenKeys) {
  Json j = parseJSON(EditRecipe::plainRecipe().encodedJSON());
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"color", "curve", "detail", "exposure", "geometry", "lens", "masks",
                                         "profile", "schemaVersion", "tone", "wb"}));
  // An empty mask list is written as [] and not left out, unlike spots, which appear only once
  // there is one.
  EXPECT_EQ(j["masks"], Json::array());
  // The comparison is on text, so a whole number must keep its ".0". Reading the value back as a
  // float would not notice the difference.
  EXPECT_EQ(dumpJSON(j["color"]), R"({"saturation":0.0,"vibrance":0.0})");
  // Of the detail fields only these are written at their defaults. The sharpening radius rests at
  // 1, not 0.
  EXPECT_EQ(dumpJSON(j["detail"]),
            R"({"chromaNoiseReduction":0.0,"lumaNoiseReduction":0.0,"sharpenAmount":0.0,"sharpenRadius":1.0})");
  EXPECT_EQ(dumpJSON(j["lens"]), R"({"enabled":false})");
  // The plain and the default recipe share the profile name "Standard"; the source object alone
  // tells them apart in JSON.
  EXPECT_EQ(dumpJSON(j["profile"]), R"({"name":"Standard"})");
  EXPECT_EQ(dumpJSON(parseJSON(EditRecipe::defaultRecipe().encodedJSON())["profile"]),
            R"({"name":"Standard","source":{"id":"Standard","kind":"builtin"}})");
}

TEST(EditRecipeJSON, SparseKeysFollowTheirDefaults) {
  struct Case {
    const char* name;
    std::function<void(EditRecipe&)> change;
    const char* key;
    bool written;
  };
  // The two recovery rows show that the sign plays no part: -0.0 equals the default 0 and is left
  // out, while -0.5 differs from it and is written.
  const Case cases[] = {
      {"negative zero recovery", [](EditRecipe& r) { r.highlightRecovery = -0.0f; }, "highlightRecovery", false},
      {"negative recovery", [](EditRecipe& r) { r.highlightRecovery = -0.5f; }, "highlightRecovery", true},
      {"vignette roundness", [](EditRecipe& r) { r.vignette.roundness = 1; }, "vignette", true},
      {"grain size", [](EditRecipe& r) { r.grain.size = 26; }, "grain", true},
      {"one spot", [](EditRecipe& r) { r.addSpot({newUUIDString(), SpotMode::heal, {}, {}, 0.02f, 0.4f, 100, true}); },
       "spots", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditRecipe r;
    c.change(r);
    EXPECT_EQ(parseJSON(r.encodedJSON()).contains(c.key), c.written);
  }
  // One changed field brings in the whole vignette object, with the untouched fields at their
  // defaults (0, 50 and 50). The perspective record works differently and writes just the fields
  // that differ.
  EditRecipe r;
  r.vignette.roundness = 1;
  EXPECT_EQ(dumpJSON(parseJSON(r.encodedJSON())["vignette"]),
            R"({"amount":0.0,"feather":50.0,"midpoint":50.0,"roundness":1.0})");
}

TEST(EditRecipeJSON, HandWrittenDocuments) {
  // The first two outcomes are successful reads: "plain" gives the plain recipe, "other" one that
  // is not a default recipe. The last two are exceptions of different types, so that a document
  // from a newer schema can be told from a broken one.
  enum class Outcome { plain, other, jsonError, newerSchema };
  struct Case {
    const char* json;
    Outcome outcome;
    // The path to the failing value, with dots between records and brackets for array positions,
    // as in curve.rgb[0].y. For a crop without a height, the key "height" gains "crop" in
    // Geometry::fromJSON and "geometry" further out, giving geometry.crop.height.
    const char* failingKey = "";
  };
  // Several rows fix an order or a limit. Version 3 with a malformed "wb" must report the newer
  // schema, so the version is judged before the other fields. Null counts as absent, and so do
  // unknown keys. Versions 0 and -3 are read, the text "2" is a type error, and 1e300 is refused
  // because it does not fit a 32-bit float.
  const Case cases[] = {
      {"{}", Outcome::plain},
      {R"({"exposure":null,"unknown":[1,2],"masks":null})", Outcome::plain},
      {R"({"schemaVersion":0})", Outcome::other},
      {R"({"schemaVersion":-3})", Outcome::other},
      {R"({"schemaVersion":2})", Outcome::newerSchema},
      {R"({"schemaVersion":7,"exposure":1})", Outcome::newerSchema},
      {R"({"schemaVersion":3,"wb":5,"masks":{"new":"form"}})", Outcome::newerSchema},
      {R"({"schemaVersion":"2"})", Outcome::jsonError, "schemaVersion"},
      {R"({"exposure":"bright"})", Outcome::jsonError, "exposure"},
      {R"({"exposure":1e300})", Outcome::jsonError, "exposure"},
      {R"({"wb":{"mode":"asShot","temperature":5000}})", Outcome::jsonError, "wb.tint"},
      {R"({"wb":{"mode":"AsShot","temperature":5000,"tint":0}})", Outcome::jsonError, "wb.mode"},
      {R"({"tone":{"contrast":1}})", Outcome::jsonError, "tone.highlights"},
      {R"({"curve":{"rgb":[],"red":[],"green":[]}})", Outcome::jsonError, "curve.blue"},
      {R"({"curve":{"rgb":[{"x":0}],"red":[],"green":[],"blue":[]}})", Outcome::jsonError, "curve.rgb[0].y"},
      {R"({"geometry":{"orientation":45}})", Outcome::jsonError, "geometry.orientation"},
      {R"({"geometry":{"crop":{"x":0,"y":0,"width":1}}})", Outcome::jsonError, "geometry.crop.height"},
      {R"({"profile":{"source":{"kind":"User","id":"x"}}})", Outcome::jsonError, "profile.source.kind"},
      {R"({"lens":{"enabled":true,"profile":{"distortion":{"model":"poly7","k":[]}}}})", Outcome::jsonError,
       "lens.profile.distortion.model"},
      {R"({"masks":[{"name":"no id"}]})", Outcome::jsonError, "masks[0].id"},
      {R"({"masks":[{"id":"not-a-uuid"}]})", Outcome::jsonError, "masks[0].id"},
      {R"({"masks":[{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","range":{"invert":"yes"}}]})", Outcome::jsonError,
       "masks[0].range.invert"},
      {R"({"spots":[{"radius":"big"}]})", Outcome::jsonError, "spots[0].radius"},
      {R"({"color":{"hsl":{"red":{"hue":"x"}}}})", Outcome::jsonError, "color.hsl.red.hue"},
      {R"({"color":{"bw":{"weights":{"nonsense":"x"}}}})", Outcome::jsonError, "color.bw.weights.nonsense"},
      {R"({"wb":5})", Outcome::jsonError, "wb"},
      {R"({"exposure":1,)", Outcome::jsonError},
      {R"([1,2])", Outcome::jsonError, "recipe"},
      {"", Outcome::jsonError},
  };
  // The failures raised in this loop are non-fatal, so one bad row does not hide the rows after
  // it; the trace names the document concerned.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    switch (c.outcome) {
      case Outcome::plain: EXPECT_TRUE(EditRecipe::decodedJSON(c.json).isPlain()); break;
      case Outcome::other: {
        // The fields of these documents are all at their defaults, so it is the old version
        // number, kept as read, that stops the recipe from counting as default.
        EditRecipe r = EditRecipe::decodedJSON(c.json);
        EXPECT_FALSE(r.isDefault());
        break;
      }
      case Outcome::newerSchema:
        try {
          (void)EditRecipe::decodedJSON(c.json);
          // Reached only if decoding returned normally, which would mean that a document this code
          // cannot understand had been read.
          ADD_FAILURE() << "read a newer schema";
        } catch (const RecipeError& e) {
          EXPECT_EQ(e.kase, RecipeError::Case::unsupportedSchema);
          // The expected version is taken from the row's own text, so the exception has to carry
          // the number found in the document, such as 7, and not the highest one supported.
          EXPECT_EQ(e.schemaVersion, parseJSON(c.json)["schemaVersion"].get<std::int64_t>());
        }
        break;
      case Outcome::jsonError:
        try {
          (void)EditRecipe::decodedJSON(c.json);
          // Without this line a document that is wrongly accepted would pass in silence, since the
          // key is compared only in the handler. An exception of another type is not caught here
          // and fails the test.
          ADD_FAILURE() << "read bad input";
        } catch (const JsonError& e) {
          EXPECT_EQ(e.key, c.failingKey) << e.what();
        }
        break;
    }
  }
}

// A colour-range layer that changes everything but its colour keeps the
// range-only form (an inverted empty shape) and inverts its range; the key
// is written only then, so every other layer's range reads and writes as before.
TEST(EditRecipeJSON, AnInvertedRangeWritesItsKeyAndReadsBack) {
  EditRecipe r;
  // The shape is left at its default and the layer inverted: an inverted empty shape covers the
  // whole photo, and the range alone then narrows it.
  LocalAdjustment l;
  l.id = newUUIDString();
  l.invert = true;
  l.range = RangeMask{std::nullopt, ColorRange{29, 30, 0.5f}};
  l.settings.saturation = -100;
  r.masks = {l};
  // With the flag at false the "invert" key must be absent, so the text is the same as for a range
  // that has never known the key.
  EXPECT_EQ(dumpJSON(parseJSON(r.encodedJSON())["masks"][0]["range"]),
            R"({"color":{"hue":29.0,"smoothness":0.5,"tolerance":30.0}})");
  // Taken before the flag changes, to show at the end that the flag takes part in the hash.
  const std::size_t plainHash = std::hash<EditRecipe>{}(r);
  l.range->invert = true;
  // The recipe holds a copy of the layer, so a change to the local variable has no effect until
  // the list is assigned again.
  r.masks = {l};
  const std::string bytes = r.encodedJSON();
  EXPECT_EQ(dumpJSON(parseJSON(bytes)["masks"][0]["range"]),
            R"({"color":{"hue":29.0,"smoothness":0.5,"tolerance":30.0},"invert":true})");
  EXPECT_TRUE(keysSorted(nlohmann::ordered_json::parse(bytes)));
  const EditRecipe back = EditRecipe::decodedJSON(bytes);
  EXPECT_EQ(back, r);
  // The range and the layer each have an invert flag. Both are checked, because a reader that
  // mixed them up could still give a plausible layer.
  EXPECT_TRUE(back.masks[0].range->invert);
  EXPECT_TRUE(back.masks[0].invert) << "still the range-only form";
  EXPECT_NE(std::hash<EditRecipe>{}(r), plainHash);
}

TEST(EditRecipeJSON, OldAndLenientForms) {
  // Gathers input that must be read without an error: empty records, missing fields, nulls, and
  // names this code does not know. Compare the previous table, where a wrong "wb.mode" or a
  // missing mask id is refused.
  EditRecipe r = EditRecipe::decodedJSON(
      R"({"lens":{},"color":{},"detail":{"sharpenAmount":20},"geometry":{"orientation":270},)"
      R"("masks":[{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","opacity":null,)"
      R"("shape":{"type":"ai","kind":"faces","blob":"k"},)"
      R"("components":[{"op":"Subtract","shape":{"type":"Brush"}}]}],)"
      R"("spots":[{"mode":"Clone"},{"mode":"clone","center":{"x":0.2}}]})");
  EXPECT_EQ(r.lens, LensCorrection{});
  EXPECT_EQ(r.color, ColorAdjustments{});
  // An absent radius reads as 1, the same default that the writer uses.
  EXPECT_EQ(r.detail.sharpenRadius, 1);
  EXPECT_EQ(r.detail.sharpenAmount, 20);
  // The raw value is in degrees, and orientationFromRaw maps 270 to left.
  EXPECT_EQ(r.geometry.orientation, Orientation::left);
  // An ASSERT and not an EXPECT, because the lines below index the first mask and must not run on
  // an empty list.
  ASSERT_EQ(r.masks.size(), 1u);
  // The id was given in small letters and comes back in capitals, so two spellings of one id
  // compare equal after reading.
  EXPECT_EQ(r.masks[0].id, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  EXPECT_EQ(r.masks[0].opacity, 100);
  // The unknown kind "faces" falls back to subject instead of failing the whole document.
  EXPECT_EQ(r.masks[0].shape.as<AIShape>()->kind, AIMaskKind::subject);
  // Names are matched with their case: "Subtract" is not "subtract" and falls back to add. In the
  // same way "Brush" gives the empty shape and the mode "Clone" gives heal.
  EXPECT_EQ(r.masks[0].components[0].op, MaskOp::add);
  EXPECT_EQ(r.masks[0].components[0].shape, LocalShape::empty());
  // A component without an id receives a new one, whereas a mask without an id is an error.
  EXPECT_TRUE(isUUIDString(r.masks[0].components[0].id));
  EXPECT_EQ(r.spots[0].mode, SpotMode::heal);
  EXPECT_EQ(r.spots[1].mode, SpotMode::clone);
  // Only x was given, so y reads as 0. A curve point that lacks its y is refused instead.
  EXPECT_EQ(r.spots[1].center, (MaskPoint{0.2f, 0}));
  // Neither spot had an id in the text; each must get its own, not a shared placeholder.
  EXPECT_NE(r.spots[0].id, r.spots[1].id);
}

TEST(EditRecipeJSON, NonFiniteNumbersCannotBeWritten) {
  // JSON has no literal for NaN or infinity, so the writer must throw rather than produce text
  // that no reader accepts.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EditRecipe r;
    r.exposure = bad;
    EXPECT_THROW((void)r.encodedJSON(), JsonError);
    EditRecipe s = fullRecipe();
    // The bad value sits in the second spot of an otherwise valid recipe, which shows that the
    // check reaches nested records and not just the top-level fields.
    s.spots.edit()[1].radius = bad;
    EXPECT_THROW((void)s.encodedJSON(), JsonError);
  }
}

TEST(EditRecipe, PlainAndDefaultForms) {
  const EditRecipe& plain = EditRecipe::plainRecipe();
  const EditRecipe& standard = EditRecipe::defaultRecipe();
  // Both forms count as default although they are not equal: they differ in the profile, which is
  // neutral in one and not in the other.
  EXPECT_TRUE(plain.isDefault());
  EXPECT_TRUE(standard.isDefault());
  EXPECT_TRUE(plain.profile.isNeutral());
  EXPECT_FALSE(standard.profile.isNeutral());
  // storageForm leads to the plain recipe and loadedForm to the standard one. Each leaves its own
  // result unchanged, so applying either twice does no harm.
  EXPECT_EQ(standard.storageForm(), plain);
  EXPECT_EQ(plain.storageForm(), plain);
  EXPECT_EQ(plain.loadedForm(), standard);
  EXPECT_EQ(standard.loadedForm(), standard);
  EXPECT_EQ(EditRecipe::decodedJSON("{}").loadedForm(), standard);
  EditRecipe changed = standard;
  // The version alone is enough to lose the default status, as is a single flag in a nested
  // record.
  changed.schemaVersion = 0;
  EXPECT_FALSE(changed.isDefault());
  changed = standard;
  changed.geometry.flipHorizontal = true;
  EXPECT_FALSE(changed.isDefault());
}

TEST(EditRecipe, CopiesAreIndependentAndHashLikeEqualValues) {
  EditRecipe a = fullRecipe();
  EditRecipe b = a;
  // Writing goes through edit(), and a write to the copy must not show in the original, even if
  // the two share storage until then.
  b.spots.edit()[0].radius = 0.1f;
  EXPECT_NE(a.spots[0].radius, b.spots[0].radius);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(std::hash<EditRecipe>{}(a), std::hash<EditRecipe>{}(b));
  // Zero and negative zero compare equal but have different bits. A hash taken over the raw bits
  // would give equal recipes different hashes and break their use as keys in unordered containers.
  b.exposure = -0.0f;
  a.exposure = 0.0f;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<EditRecipe>{}(a), std::hash<EditRecipe>{}(b));
  a.exposure = std::numeric_limits<float>::quiet_NaN();
  // NaN is not equal to itself, so a recipe that holds one differs even from itself. An equality
  // operator with a shortcut for identical addresses would fail here.
  EXPECT_NE(a, a);
}

// Stage keys: a change to a field must change the key of the stage that
// reads it and of every later stage, and no earlier one.
TEST(RecipeFingerprint, FieldChangesInvalidateTheirStageAndLaterOnes) {
  struct Case {
    const char* field;
    std::function<void(EditRecipe&)> change;
    // The earliest stage whose input contains the field. Later keys change too, because each key
    // is chained on the stages before it.
    RecipeStage firstChanged;
    bool none = false;  // an equal recipe: no key may change
  };
  // Fields of one record need not share a stage. Those of "detail" are spread over four: denoise
  // goes with white balance, luma and chroma noise reduction with detail, clarity and dehaze with
  // clarity, and the sharpening fields with output.
  const Case cases[] = {
      {"wb.tint", [](EditRecipe& r) { r.wb.tint = 3; }, RecipeStage::whiteBalance},
      {"exposure", [](EditRecipe& r) { r.exposure = 1; }, RecipeStage::whiteBalance},
      {"detail.denoise", [](EditRecipe& r) { r.detail.denoise = 10; }, RecipeStage::whiteBalance},
      {"highlightRecovery negative", [](EditRecipe& r) { r.highlightRecovery = -0.3f; }, RecipeStage::whiteBalance},
      {"lens.enabled", [](EditRecipe& r) { r.lens.enabled = true; }, RecipeStage::lens},
      {"detail.lumaNoiseReduction", [](EditRecipe& r) { r.detail.lumaNoiseReduction = 5; }, RecipeStage::detail},
      {"detail.chromaNoiseReduction", [](EditRecipe& r) { r.detail.chromaNoiseReduction = 5; }, RecipeStage::detail},
      {"first spot", [](EditRecipe& r) { r.addSpot({newUUIDString(), SpotMode::heal, {}, {}, 0.02f, 0.4f, 100, true}); },
       RecipeStage::spots},
      {"profile source", [](EditRecipe& r) { r.profile = ProfileRef::builtin("Vivid"); }, RecipeStage::profile},
      {"tone.whites", [](EditRecipe& r) { r.tone.whites = 4; }, RecipeStage::toneColor},
      {"curve.blue", [](EditRecipe& r) { r.curve.blue = {}; }, RecipeStage::toneColor},
      {"color.skinTone.range", [](EditRecipe& r) { r.color.skinTone.range = 40; }, RecipeStage::toneColor},
      {"detail.clarity", [](EditRecipe& r) { r.detail.clarity = 5; }, RecipeStage::clarity},
      {"detail.dehaze", [](EditRecipe& r) { r.detail.dehaze = -5; }, RecipeStage::clarity},
      {"masks", [](EditRecipe& r) { r.addMask({.id = newUUIDString()}); }, RecipeStage::local},
      {"geometry.angle", [](EditRecipe& r) { r.geometry.angle = 1; }, RecipeStage::geometry},
      {"detail.sharpenAmount", [](EditRecipe& r) { r.detail.sharpenAmount = 30; }, RecipeStage::output},
      {"detail.sharpenRadius", [](EditRecipe& r) { r.detail.sharpenRadius = 2; }, RecipeStage::output},
      {"detail.sharpenMasking", [](EditRecipe& r) { r.detail.sharpenMasking = 2; }, RecipeStage::output},
      {"vignette.roundness", [](EditRecipe& r) { r.vignette.roundness = 5; }, RecipeStage::output},
      {"grain.amount", [](EditRecipe& r) { r.grain.amount = 5; }, RecipeStage::output},
      {"schemaVersion", [](EditRecipe& r) { r.schemaVersion = 0; }, RecipeStage::output, true},
      {"negative zero exposure", [](EditRecipe& r) { r.exposure = -0.0f; }, RecipeStage::output, true},
  };
  // The plain base has inactive stages and the full one has most fields set, so a change is tried
  // both where it switches a stage on and where it alters one already in use.
  for (const EditRecipe& base : {EditRecipe::plainRecipe(), fullRecipe()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.field);
      EditRecipe changed = base;
      c.change(changed);
      // Skip a change that is a no-op on this base, or (for the cases that
      // must change nothing) one that changes a value on this base.
      if ((changed == base) != c.none) continue;
      auto before = base.allFingerprints();
      auto after = changed.allFingerprints();
      for (RecipeStage s : allRecipeStages) {
        SCOPED_TRACE(static_cast<int>(s));
        // This relies on the enumerators being declared in processing order. Moving a stage in the
        // enum changes what counts as later.
        bool expectChange = !c.none && s >= c.firstChanged;
        EXPECT_EQ(before[static_cast<std::size_t>(s)] != after[static_cast<std::size_t>(s)], expectChange);
        // The key asked for singly must match the one from the batch, since callers may use
        // either.
        EXPECT_EQ(changed.fingerprint(s), after[static_cast<std::size_t>(s)]);
      }
    }
  }
}

TEST(RecipeFingerprint, StageInputsOfThePlainRecipe) {
  const EditRecipe& plain = EditRecipe::plainRecipe();
  std::set<RecipeStage> inactive;
  for (RecipeStage s : allRecipeStages) {
    // An empty optional means that the stage has nothing to do for this recipe and adds nothing to
    // the chain.
    if (!plain.stageInputData(s)) inactive.insert(s);
  }
  // The local stage is not among these: it gives "[]" for an empty mask list and so still takes
  // part in the hash.
  EXPECT_EQ(inactive, (std::set<RecipeStage>{RecipeStage::spots, RecipeStage::clarity, RecipeStage::output}));
  // The exposure follows the white-balance object directly, with no separator or name: the final
  // 0.0 is the exposure.
  EXPECT_EQ(*plain.stageInputData(RecipeStage::whiteBalance), R"({"mode":"asShot","temperature":5500.0,"tint":0.0}0.0)");
  EXPECT_EQ(*plain.stageInputData(RecipeStage::local), "[]");
  EXPECT_EQ(plain.sourceFingerprint(), 0u);

  // Golden: the chain is FNV-1a over each present stage's bytes and 0xFF.
  std::uint64_t h = kFnv1a64OffsetBasis;
  for (RecipeStage s : allRecipeStages) {
    // The inner call folds in the stage's bytes and the outer one the closing 0xFF. That byte
    // never occurs in UTF-8 text, so bytes cannot move from one stage to the next and leave the
    // hash the same.
    if (auto bytes = plain.stageInputData(s)) h = fnv1a64("\xff", fnv1a64(*bytes, h));
  }
  EXPECT_EQ(plain.recipeHash(), h);

  EditRecipe r;
  r.detail.denoise = 12.5f;
  r.highlightRecovery = 30;
  // Denoise and recovery carry their names in the input, so a value of one cannot be taken for the
  // other when just one is present.
  EXPECT_EQ(*r.stageInputData(RecipeStage::whiteBalance),
            R"({"mode":"asShot","temperature":5500.0,"tint":0.0}0.0denoise12.5highlights30.0)");
  // Denoise is set as well but does not enter the source fingerprint, which covers the recovery
  // piece alone.
  EXPECT_EQ(r.sourceFingerprint(), fnv1a64("\xff", fnv1a64("highlights30.0")));
  r.highlightRecovery = -0.3f;
  // A negative recovery gives 0, the same as no recovery at all, although the table above expects
  // it to change the white-balance key.
  EXPECT_EQ(r.sourceFingerprint(), 0u);
}

TEST(RecipeFingerprint, WorkedHashValuesAndNonFinitePieces) {
  EXPECT_EQ(fnv1a64("abc"), 0xe71fa2190541574bULL);
  // The second argument is the state to continue from, so this equals hashing the four bytes of
  // "abc" and 0xFF in one go.
  EXPECT_EQ(fnv1a64("\xff", fnv1a64("abc")), 0xfc182483ee0806dcULL);
  EXPECT_EQ(fnv1a64("\xff"), 0xaf64724c8602eb6eULL);
  // A NaN exposure drops only its own piece from the white-balance input.
  EditRecipe r;
  r.exposure = std::numeric_limits<float>::quiet_NaN();
  // The exposure text is simply missing after the closing brace. Fingerprints can thus be taken of
  // a recipe that encodedJSON refuses to write.
  EXPECT_EQ(*r.stageInputData(RecipeStage::whiteBalance), R"({"mode":"asShot","temperature":5500.0,"tint":0.0})");
}

}  // namespace
}  // namespace zelto
