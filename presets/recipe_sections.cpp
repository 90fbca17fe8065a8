/*
 * Moves chosen sections of one edit recipe into another, either exactly or part of the way. Both
 * public routes start from a full copy of the receiving recipe, split the scope into single bits
 * and handle one section per bit, so fields outside the scope keep the receiver's values. The
 * exact copy and the blend each have their own switch over sections, and the two must list the
 * same fields for a section. Finding edited sections reuses the exact copy and compares whole
 * recipes. No state is kept between calls.
 */
#include "presets/recipe_sections.h"

#include <cmath>
#include <algorithm>

namespace zelto {

namespace {

// One section's fields from `s` onto `d`; masks are handled by the caller.
void copySection(PresetScope section, const EditRecipe& s, EditRecipe& d) {
  // `section` must be a single bit. A combination such as tone with curve equals none of the case
  // labels, falls to the default and copies nothing, which is why callers go through
  // forEachSection.
  switch (section.rawValue) {
    case PresetScope::whiteBalance.rawValue: d.wb = s.wb; break;
    case PresetScope::exposure.rawValue: d.exposure = s.exposure; break;
    case PresetScope::tone.rawValue: d.tone = s.tone; break;
    case PresetScope::curve.rawValue: d.curve = s.curve; break;
    // The fields of `color` are divided among vibrance, colorMixer, grading and bw. Assigning the
    // whole struct here would drag the other three sections along.
    case PresetScope::vibrance.rawValue:
      d.color.vibrance = s.color.vibrance;
      d.color.saturation = s.color.saturation;
      break;
    case PresetScope::colorMixer.rawValue:
      d.color.hsl = s.color.hsl;
      d.color.skinTone = s.color.skinTone;
      break;
    case PresetScope::grading.rawValue: d.color.grading = s.color.grading; break;
    case PresetScope::bw.rawValue: d.color.bw = s.color.bw; break;
    // `detail` is shared with the clarity section below, so its fields are copied one by one. A
    // field added to the struct has to be placed in one of the two lists, here and in
    // Blender::section, or it stays behind.
    case PresetScope::detail.rawValue:
      d.detail.sharpenAmount = s.detail.sharpenAmount;
      d.detail.sharpenRadius = s.detail.sharpenRadius;
      d.detail.lumaNoiseReduction = s.detail.lumaNoiseReduction;
      d.detail.chromaNoiseReduction = s.detail.chromaNoiseReduction;
      d.detail.sharpenMasking = s.detail.sharpenMasking;
      d.detail.denoise = s.detail.denoise;
      break;
    case PresetScope::clarity.rawValue:
      d.detail.clarity = s.detail.clarity;
      d.detail.texture = s.detail.texture;
      d.detail.dehaze = s.detail.dehaze;
      break;
    case PresetScope::vignette.rawValue: d.vignette = s.vignette; break;
    case PresetScope::grain.rawValue: d.grain = s.grain; break;
    case PresetScope::geometry.rawValue: d.geometry = s.geometry; break;
    case PresetScope::lens.rawValue: d.lens = s.lens; break;
    case PresetScope::masks.rawValue: d.masks = s.masks; break;
    case PresetScope::profile.rawValue: d.profile = s.profile; break;
    default: break;
  }
}

// Looks only at the first `count` masks, which lets the caller append to the same list while
// searching its old part. `count` must not exceed the list's size.
bool holdsID(const std::vector<LocalAdjustment>& masks, std::size_t count, const std::string& id) {
  return std::any_of(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](const LocalAdjustment& m) { return m.id == id; });
}

// Only the ids the target held before the copy count, so two source masks
// sharing an id the target lacks are both appended. Recipes hold a handful
// of masks: a scan beats building a set.
void appendMasks(const EditRecipe& source, EditRecipe& target) {
  const std::vector<LocalAdjustment>& held = target.masks.get();
  std::size_t count = held.size();
  // Looks for something to add before calling edit(), so a target that already holds every source
  // id is left without its list being opened for change.
  bool any = std::any_of(source.masks.begin(), source.masks.end(),
                         [&](const LocalAdjustment& m) { return !holdsID(held, count, m.id); });
  if (!any) return;
  std::vector<LocalAdjustment>& list = target.masks.edit();
  for (const LocalAdjustment& m : source.masks) {
    // push_back adds at the end, so the first `count` entries remain the ones held at the start.
    // With target {a, b} and source {b, c}, `count` is 2: b is found and skipped, c is appended,
    // giving {a, b, c} with the target's own b.
    if (!holdsID(list, count, m.id)) list.push_back(m);
  }
}

// Moves a recipe toward a preset in place: `c` is the current value and receives the result, `p`
// is the preset's. It is used for strengths strictly between 0 and 1.
struct Blender {
  float t;
  bool takePreset;  // the switched fields: strength at least 0.5

  // Keep this exact form. The tests compare results bit for bit with (1 - t) * c + t * p, and c +
  // t * (p - c) can round differently.
  float mix(float c, float p) const { return (1.0f - t) * c + t * p; }
  void blend(float& c, float p) const { c = mix(c, p); }
  template <class T>
  void pick(T& c, const T& p) const {
    if (takePreset) c = p;
  }

  void curveChannel(std::vector<CurvePoint>& c, const std::vector<CurvePoint>& p) const {
    // Points are paired by index, which has no meaning when the counts differ, so such a channel
    // switches whole. Each channel decides for itself: red may switch while rgb blends.
    if (c.size() != p.size()) {
      pick(c, p);
      return;
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
      blend(c[i].x, p[i].x);
      blend(c[i].y, p[i].y);
    }
  }

  // Reads and overwrites `c`, so it must run once per section. Blending 0 toward 100 at 0.5 gives
  // 50, and a second pass would give 75.
  void section(PresetScope section, const EditRecipe& p, EditRecipe& c) const {
    switch (section.rawValue) {
      case PresetScope::whiteBalance.rawValue:
        blend(c.wb.temperature, p.wb.temperature);
        blend(c.wb.tint, p.wb.tint);
        pick(c.wb.mode, p.wb.mode);
        break;
      case PresetScope::exposure.rawValue: blend(c.exposure, p.exposure); break;
      case PresetScope::tone.rawValue:
        blend(c.tone.contrast, p.tone.contrast);
        blend(c.tone.highlights, p.tone.highlights);
        blend(c.tone.shadows, p.tone.shadows);
        blend(c.tone.whites, p.tone.whites);
        blend(c.tone.blacks, p.tone.blacks);
        break;
      case PresetScope::curve.rawValue:
        curveChannel(c.curve.rgb, p.curve.rgb);
        curveChannel(c.curve.red, p.curve.red);
        curveChannel(c.curve.green, p.curve.green);
        curveChannel(c.curve.blue, p.curve.blue);
        break;
      case PresetScope::vibrance.rawValue:
        blend(c.color.vibrance, p.color.vibrance);
        blend(c.color.saturation, p.color.saturation);
        break;
      case PresetScope::colorMixer.rawValue: {
        for (std::size_t i = 0; i < c.color.hsl.bands.size(); ++i) {
          HSLBand& b = c.color.hsl.bands[i];
          const HSLBand& q = p.color.hsl.bands[i];
          blend(b.hue, q.hue);
          blend(b.saturation, q.saturation);
          blend(b.luminance, q.luminance);
        }
        SkinTone& s = c.color.skinTone;
        const SkinTone& q = p.color.skinTone;
        blend(s.hueUniformity, q.hueUniformity);
        blend(s.saturationUniformity, q.saturationUniformity);
        blend(s.lightnessUniformity, q.lightnessUniformity);
        blend(s.range, q.range);
        blend(s.smoothness, q.smoothness);
        // The targets switch at half strength while the amounts above blend, so below 0.5 the
        // recipe's own target is used with partly moved amounts.
        pick(s.targetHue, q.targetHue);
        pick(s.targetChroma, q.targetChroma);
        pick(s.targetLightness, q.targetLightness);
        break;
      }
      case PresetScope::grading.rawValue: {
        ColorGrading& g = c.color.grading;
        const ColorGrading& q = p.color.grading;
        // The wheels need their own function because their hue is an angle. A plain mix of 350 and
        // 10 at 0.5 would give 180, the opposite side of the circle.
        g.shadows = blendGradingWheel(g.shadows, q.shadows, t);
        g.midtones = blendGradingWheel(g.midtones, q.midtones, t);
        g.highlights = blendGradingWheel(g.highlights, q.highlights, t);
        blend(g.blend, q.blend);
        blend(g.balance, q.balance);
        break;
      }
      case PresetScope::bw.rawValue:
        for (std::size_t i = 0; i < c.color.bw.weights.size(); ++i) blend(c.color.bw.weights[i], p.color.bw.weights[i]);
        pick(c.color.bw.enabled, p.color.bw.enabled);
        break;
      case PresetScope::detail.rawValue:
        blend(c.detail.sharpenAmount, p.detail.sharpenAmount);
        blend(c.detail.sharpenRadius, p.detail.sharpenRadius);
        blend(c.detail.lumaNoiseReduction, p.detail.lumaNoiseReduction);
        blend(c.detail.chromaNoiseReduction, p.detail.chromaNoiseReduction);
        blend(c.detail.sharpenMasking, p.detail.sharpenMasking);
        blend(c.detail.denoise, p.detail.denoise);
        break;
      case PresetScope::clarity.rawValue:
        blend(c.detail.clarity, p.detail.clarity);
        blend(c.detail.texture, p.detail.texture);
        blend(c.detail.dehaze, p.detail.dehaze);
        break;
      case PresetScope::vignette.rawValue:
        blend(c.vignette.amount, p.vignette.amount);
        blend(c.vignette.midpoint, p.vignette.midpoint);
        blend(c.vignette.feather, p.vignette.feather);
        blend(c.vignette.roundness, p.vignette.roundness);
        break;
      case PresetScope::grain.rawValue:
        blend(c.grain.amount, p.grain.amount);
        blend(c.grain.size, p.grain.size);
        blend(c.grain.roughness, p.grain.roughness);
        break;
      case PresetScope::geometry.rawValue: {
        Geometry& g = c.geometry;
        const Geometry& q = p.geometry;
        // All four crop numbers use the same t, so the far edges, x + width and y + height, also
        // move in proportion between the two crops.
        blend(g.crop.x, q.crop.x);
        blend(g.crop.y, q.crop.y);
        blend(g.crop.width, q.crop.width);
        blend(g.crop.height, q.crop.height);
        blend(g.angle, q.angle);
        blend(g.perspective.vertical, q.perspective.vertical);
        blend(g.perspective.horizontal, q.perspective.horizontal);
        blend(g.perspective.rotate, q.perspective.rotate);
        blend(g.perspective.aspect, q.perspective.aspect);
        blend(g.perspective.scale, q.perspective.scale);
        blend(g.perspective.offsetX, q.perspective.offsetX);
        blend(g.perspective.offsetY, q.perspective.offsetY);
        pick(g.orientation, q.orientation);
        pick(g.flipHorizontal, q.flipHorizontal);
        break;
      }
      case PresetScope::lens.rawValue: pick(c.lens, p.lens); break;
      case PresetScope::masks.rawValue: pick(c.masks, p.masks); break;
      case PresetScope::profile.rawValue: pick(c.profile, p.profile); break;
      default: break;
    }
  }
};

// Calls `f` once for each section bit in the scope, lowest bit first. An empty scope makes no
// call.
template <class F>
void forEachSection(PresetScope scope, F&& f) {
  // Masking with `all` drops bits that name no section. `bits & (bits - 1)` clears the lowest set
  // bit, so the loop ends after one round per section.
  for (std::uint32_t bits = scope.rawValue & PresetScope::all.rawValue; bits != 0; bits &= bits - 1) {
    // ~bits + 1 is the unsigned negative, and the AND with it isolates the lowest set bit. For
    // binary 1010 the first call gets 0010 and the next 1000.
    f(PresetScope{bits & (~bits + 1)});
  }
}

}  // namespace

EditRecipe copyRecipeSections(PresetScope scope, const EditRecipe& source, const EditRecipe& target,
                              MaskApplication masks) {
  EditRecipe out = target;
  forEachSection(scope, [&](PresetScope s) {
    // The append mode concerns the masks section alone; the other sections are overwritten in
    // either mode.
    if (s == PresetScope::masks && masks == MaskApplication::append) {
      appendMasks(source, out);
    } else {
      copySection(s, source, out);
    }
  });
  return out;
}

GradingWheel blendGradingWheel(const GradingWheel& current, const GradingWheel& preset, float t) {
  GradingWheel out;
  out.saturation = (1.0f - t) * current.saturation + t * preset.saturation;
  out.luminance = (1.0f - t) * current.luminance + t * preset.luminance;
  // The current wheel is tested first, so when both wheels are without colour the preset's hue is
  // taken.
  if (current.saturation <= 0) {
    out.hue = preset.hue;  // a wheel without colour has no hue worth keeping
  } else if (preset.saturation <= 0) {
    out.hue = current.hue;
  } else {
    // The difference lies between -360 and 360 and is folded to at most half a turn. From 350 to
    // 10 it is -340, which becomes 20; half of that reaches 360, stored as 0. A difference of
    // exactly 180 is not folded and keeps its sign.
    float d = std::fmod(preset.hue - current.hue, 360.0f);
    if (d > 180) {
      d -= 360;
    } else if (d < -180) {
      d += 360;
    }
    // fmod keeps the sign of its first argument, so a step below zero needs a full turn added.
    // From 10 toward 350 at 0.75 the sum is -5, which becomes 355.
    float h = std::fmod(current.hue + d * t, 360.0f);
    if (h < 0) h += 360;
    out.hue = h;
  }
  return out;
}

EditRecipe blendPreset(const EditRecipe& recipe, const EditRecipe& preset, PresetScope scope, double strength) {
  if (!(strength > 0)) return recipe;  // NaN, zero and negative strengths
  // Strengths above 1 must not reach the blend, where they would overshoot: 0 toward 100 at 1.5
  // would give 150.
  if (strength >= 1) return copyRecipeSections(scope, preset, recipe, MaskApplication::replace);
  // The switch is decided on the double, before narrowing. A strength a hair under 0.5 may round
  // to 0.5f for the mix and still leave the switched fields alone.
  Blender b{static_cast<float>(strength), strength >= 0.5};
  EditRecipe out = recipe;
  forEachSection(scope, [&](PresetScope s) { b.section(s, preset, out); });
  return out;
}

PresetScope PresetScope::editedSections(const EditRecipe& recipe) {
  const EditRecipe& plain = EditRecipe::plainRecipe();
  const EditRecipe& standard = EditRecipe::defaultRecipe();
  PresetScope edited;
  forEachSection(PresetScope::all, [&](PresetScope s) {
    // Everything but section `s` comes from the reference itself, so a difference can only lie in
    // that section. It counts as edited when it differs from both references; matching either one
    // is enough to leave it out.
    if (copyRecipeSections(s, recipe, plain, MaskApplication::replace) == plain) return;
    if (copyRecipeSections(s, recipe, standard, MaskApplication::replace) == standard) return;
    edited |= s;
  });
  return edited;
}

}  // namespace zelto
