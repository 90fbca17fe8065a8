/*
 * Brings a bracket to one output file in a fixed order: count checks, preload, reference choice,
 * exposure ratios, registration, peak radiance, and only then the writer and the pixel engine. A
 * FrameState per frame hands each step's result to the next: a first ratio from settings or
 * thumbnails evens out brightness for registration, the homography found there steers the pixel
 * measurement, and the measured ratio may replace the first one and cause one refinement. These
 * decisions rest on settings and thumbnails; mergeBands then receives the final homographies and
 * ratios. Findings that leave the merge usable become warnings, the others are thrown.
 */
#include "merge/hdr_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>

namespace zelto {

// alignmentFromRaw compares against these exact texts, so rewording one also changes what it
// accepts.
std::string HDROptions::rawValue(Alignment a) {
  switch (a) {
    case Alignment::none: return "Off";
    case Alignment::translation: return "Shift";
    case Alignment::rotation: return "Shift and Rotate";
  }
  return {};
}

// Inverts rawValue by trying each listed alignment. The match is case-sensitive, and an alignment
// missing from allAlignments() cannot be parsed.
std::optional<HDROptions::Alignment> HDROptions::alignmentFromRaw(const std::string& raw) {
  for (Alignment a : allAlignments()) {
    if (rawValue(a) == raw) return a;
  }
  return std::nullopt;
}

namespace HDRMerge {
namespace {

using std::size_t;

constexpr size_t maxFrames = 16;
constexpr std::int64_t thumbLongEdge = 1400;

// snprintf cuts off at the buffer size instead of overrunning it. A negative difference keeps its
// sign, as in "-0.5".
std::string formatEV(double ev) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ev);
  return text;
}

// The per-frame working state of one merge.
struct FrameState {
  std::optional<double> ev;
  std::optional<double> metadataRatio;
  // Brightness relative to the reference: 4 means the frame recorded four times as much light. It
  // stays 1 for the reference.
  double usedRatio = 1;
  std::optional<double> measuredRatio;
  MergeMatrix homography;
  double overlap = 1;
};

// Honours an index in range, otherwise takes the lower median by exposure. Shutters 0.01, 0.04 and
// 0.0025 sort to indices 2, 0, 1, so frame 0 wins; of two frames it is the darker. The stable sort
// keeps ties in input order, so four equal frames give index 1. The state must not be empty, or n
// - 1 wraps around.
size_t chooseReference(const std::vector<FrameState>& state, const std::optional<std::int64_t>& asked) {
  size_t n = state.size();
  if (asked && *asked >= 0 && *asked < static_cast<std::int64_t>(n)) return static_cast<size_t>(*asked);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Absent values count as 0; exposure values are finite by construction,
  // so the comparison is a strict weak ordering.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return state[a].ev.value_or(0) < state[b].ev.value_or(0); });
  return order[(n - 1) / 2];
}

// Registration of the frame against the reference; the overlap is the
// refinement's coverage.
void registerFrame(const FrameThumb& ref, const FrameThumb& frame, FrameState& s, const HDROptions& options,
                   FrameGeometry g, bool firstPass) {
  auto a = alignmentInput(ref, 1);
  // Dividing by the current ratio brings the frame to the reference's brightness, so a wrong ratio
  // also disturbs the registration.
  auto b = alignmentInput(frame, s.usedRatio);
  auto model = options.alignment == HDROptions::Alignment::rotation ? Registration::Model::rotation
                                                                   : Registration::Model::translation;
  MergeMatrix guess = firstPass ? MergeMatrix::identity() : s.homography;
  auto r = Registration::align(a, b, g.width, g.height, model, guess, firstPass, 0.15, 0.15);
  s.homography = r.transform;
  s.overlap = r.coverage;
}

}  // namespace

std::optional<double> exposureValue(const FrameExposure& x) {
  // The negated comparison also rejects NaN, which a plain "shutter <= 0" would let through.
  if (!(x.shutter > 0) || !std::isfinite(x.shutter)) return std::nullopt;
  double e = x.shutter;
  if (x.iso > 0 && std::isfinite(x.iso)) e *= x.iso / 100;
  if (x.aperture > 0 && std::isfinite(x.aperture)) e /= x.aperture * x.aperture;
  // Extreme settings can overflow to infinity or underflow to 0; both count as absent, so the
  // callers' divisions and logarithms get a positive finite number.
  if (!std::isfinite(e) || !(e > 0)) return std::nullopt;
  return e;
}

// Pairs blocks by flat index without undoing any motion; the median keeps a minority of mismatched
// blocks from deciding the result.
double thumbnailRatio(const FrameThumb& a, const FrameThumb& b) {
  std::int64_t count = std::min(a.w * a.h, b.w * b.h);
  std::vector<float> samples;
  for (std::int64_t i = 0; i < count; ++i) {
    size_t k = static_cast<size_t>(i);
    if (a.clip[k] == 0 && b.clip[k] == 0 && a.luma[k] > 0.03f && b.luma[k] > 0.01f) samples.push_back(b.luma[k] / a.luma[k]);
  }
  if (samples.size() <= 100) return 1;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::vector<PyramidLevel> alignmentInput(const FrameThumb& t, double gain) {
  std::vector<float> value(t.luma.size()), weight(t.luma.size());
  for (size_t k = 0; k < t.luma.size(); ++k) {
    float l = t.luma[k];
    // The limits apply to the luma before the gain, because clipping and noise depend on the
    // frame's own exposure. With gain 4, luma 0.8 keeps weight 1 and becomes √0.2, the same as a
    // reference block of 0.2.
    weight[k] = t.clip[k] <= 0.01f && l >= 0.005f && l < 0.97f ? 1.0f : 0.0f;
    value[k] = std::sqrt(std::max(static_cast<float>(l / gain), 0.0f));
  }
  return Registration::pyramid(value, weight, t.w, t.h, 20, static_cast<double>(t.block));
}

std::optional<double> measureRatio(const FrameThumb& a, const FrameThumb& b, const MergeMatrix& m) {
  std::vector<std::int64_t> hist(2400, 0);
  std::int64_t samples = 0;
  HomographyMap map(m, a.geometry.width, a.geometry.height);
  auto ba = static_cast<double>(a.block), bb = static_cast<double>(b.block);
  for (std::int64_t j = 0; j < a.h; ++j) {
    for (std::int64_t k = 0; k < a.w; ++k) {
      size_t ia = static_cast<size_t>(j * a.w + k);
      float la = a.luma[ia];
      if (a.clip[ia] != 0 || !(la > 0.03f && la < 0.7f)) continue;
      double x, y;
      // Converts a block index to its centre in pixels: with 6-pixel blocks, block 0 covers pixels
      // 0 to 5 and gives 2.5. The next line inverts this for the other thumbnail and rounds to the
      // nearest block.
      if (!map.map((static_cast<double>(k) + 0.5) * ba - 0.5, (static_cast<double>(j) + 0.5) * ba - 0.5, x, y)) continue;
      double u = std::round((x + 0.5) / bb - 0.5), v = std::round((y + 0.5) / bb - 0.5);
      if (!(u >= 1 && u < static_cast<double>(b.w - 1) && v >= 1 && v < static_cast<double>(b.h - 1))) continue;
      size_t ib = static_cast<size_t>(static_cast<std::int64_t>(v) * b.w + static_cast<std::int64_t>(u));
      float lb = b.luma[ib];
      if (b.clip[ib] != 0 || !(lb > 0.004f && lb < 0.95f)) continue;
      // A ratio of 4 is 2 EV and lands in bin (2 + 12) × 100 = 1400; the return below turns 1400
      // back into 4.
      double bin = std::round((std::log2(static_cast<double>(lb) / la) + 12) * 100);
      if (bin >= 0 && bin <= 2399) {
        hist[static_cast<size_t>(bin)]++;
        samples++;
      }
    }
  }
  if (samples < 300) return std::nullopt;
  std::int64_t run = 0;
  for (size_t bin = 0; bin < hist.size(); ++bin) {
    run += hist[bin];
    // The first bin at which the running count reaches half of the samples is the median.
    if (2 * run >= samples) return std::exp2(static_cast<double>(bin) / 100 - 12);
  }
  return std::nullopt;
}

HDRResult merge(const std::vector<MergeFrame>& frames, const HDROptions& options, const std::string& url,
                MergeControl& control, std::shared_ptr<DngFileSystem> fileSystem) {
  const size_t n = frames.size();
  if (n < 2) throw MergeError::needTwoFrames();
  if (n > maxFrames) throw MergeError::incompatibleFrames("at most " + std::to_string(maxFrames) + " exposures");

  FrameBank bank(frames, static_cast<std::int64_t>(n), thumbLongEdge);
  control.report("Reading photos", 0);
  // Must come before the bank's geometry, thumbnails, models and metadata are used, since they are
  // dereferenced below without a check.
  bank.preload(control, 0, 0.1);

  std::vector<FrameState> state(n);
  for (size_t i = 0; i < n; ++i) state[i].ev = exposureValue(frames[i].exposure);
  const size_t ref = chooseReference(state, options.referenceIndex);
  const FrameGeometry g = *bank.geometry();
  const FrameThumb& refThumb = *bank.thumb(ref);

  for (size_t i = 0; i < n; ++i) {
    // Settings are used only if both frames have them: 0.04 s against 0.01 s gives 4. Otherwise
    // the thumbnails supply a starting ratio.
    if (state[i].ev && state[ref].ev && *state[ref].ev > 0) {
      state[i].metadataRatio = i == ref ? 1.0 : *state[i].ev / *state[ref].ev;
      state[i].usedRatio = *state[i].metadataRatio;
    } else if (i != ref) {
      state[i].usedRatio = thumbnailRatio(refThumb, *bank.thumb(i));
    }
  }

  std::vector<std::string> warnings;
  const bool align = options.alignment != HDROptions::Alignment::none;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == ref) continue;
    FrameState& s = state[i];
    const FrameThumb& thumb = *bank.thumb(i);
    control.checkpoint();
    control.report("Aligning " + frames[i].name,
                   std::min(0.1 + 0.2 * static_cast<double>(k) / static_cast<double>(n - 1), 1.0));
    ++k;
    if (align) registerFrame(refThumb, thumb, s, options, g, true);
    // Runs at most twice. If the measured ratio moves the used one by more than 0.04 EV, about 2.8
    // %, the registration saw unevenly scaled brightness, so it is refined from the current
    // homography and the ratio is measured again. Without useMeasuredRatios the measurement serves
    // only the report and the checks below.
    for (bool firstPass = true;; firstPass = false) {
      std::optional<double> measured = measureRatio(refThumb, thumb, s.homography);
      if (!measured) break;
      s.measuredRatio = measured;
      if (!options.useMeasuredRatios) break;
      double delta = std::log2(*measured / s.usedRatio);
      s.usedRatio = *measured;
      if (!(firstPass && std::abs(delta) > 0.04 && align)) break;
      registerFrame(refThumb, thumb, s, options, g, false);
    }
    if (align && s.overlap < 0.5) {
      warnings.push_back(frames[i].name + ": only " + std::to_string(static_cast<std::int64_t>(s.overlap * 100)) +
                         "% of the image could be aligned");
    }
    if (s.metadataRatio && s.measuredRatio) {
      double ev = std::log2(*s.measuredRatio / *s.metadataRatio);
      if (std::abs(ev) > 0.35) {
        warnings.push_back(frames[i].name + ": measured exposure differs from EXIF by " + formatEV(ev) +
                           " EV (flicker or auto ISO?)");
      }
    }
  }

  bool someUnknown = std::any_of(state.begin(), state.end(), [](const FrameState& s) { return !s.ev; });
  bool someUnmeasured = false;
  for (size_t i = 0; i < n; ++i) someUnmeasured = someUnmeasured || (i != ref && !state[i].measuredRatio);
  // Either gap alone is tolerable: known settings give ratios without measurement, and a
  // measurement replaces missing settings. The flags are gathered over the whole bracket, not per
  // frame.
  if (someUnknown && someUnmeasured) {
    throw MergeError::alignmentFailed(
        "exposure ratios are unknown: the photos have no shutter data and brightness could not be measured");
  }

  double rMin = state[0].usedRatio;
  for (const FrameState& s : state) rMin = std::min(rMin, s.usedRatio);
  const SensorModel& refModel = *bank.model(ref);
  // The darkest frame clips at the highest radiance, 1 / rMin in reference units. A ratio of 1/8
  // with headroom 2 gives a peak of 16 and a baseline of 4 EV.
  double peak = std::max(1 / rMin, 1.0) * refModel.colorHeadroom;
  if (peak > 32) {
    warnings.push_back(
        "Very wide bracket: the brightest highlights are clipped to keep the file within a 5 EV default exposure "
        "offset");
    peak = 32;
  }
  const double baseline = std::log2(peak);

  const FrameBank::FrameMeta& meta = *bank.meta(ref);
  DNGShootingInfo info;
  info.make = meta.make;
  info.model = meta.model;
  info.orientation = meta.orientation;
  info.captureDate = frames[ref].captureDate;
  info.shutter = frames[ref].exposure.shutter;
  info.iso = frames[ref].exposure.iso;
  info.aperture = frames[ref].exposure.aperture;
  info.focalLength = frames[ref].focalLength;

  // Created only after the checks that can refuse the bracket, so a refusal has no output to clean
  // up.
  LinearDNGWriter writer(url, refModel.width, refModel.height, info, baseline, std::move(fileSystem));
  std::vector<MergeMatrix> homographies;
  std::vector<double> ratios;
  for (const FrameState& s : state) {
    homographies.push_back(s.homography);
    ratios.push_back(s.usedRatio);
  }
  // Cancellation arrives here as an exception too; the output is dropped and the same exception
  // passes on.
  try {
    mergeBands(bank, ref, homographies, ratios, g.width, g.height, writer, control,
               static_cast<float>(65535.0 / peak), options.deghostStrength, 0.3);
  } catch (...) {
    writer.discard();
    throw;
  }
  std::string published = writer.finish();
  control.report("Done", 1);

  HDRResult result;
  // Homographies work in units of half the long edge, with the image centre at 0. The centre
  // therefore lands at (m[2], m[5]) / m[8], and S turns that into pixels.
  const double S = static_cast<double>(std::max(g.width, g.height)) / 2;
  for (size_t i = 0; i < n; ++i) {
    const FrameState& s = state[i];
    HDRFrameReport r;
    r.name = frames[i].name;
    r.metadataRatio = s.metadataRatio;
    r.measuredRatio = s.measuredRatio;
    r.usedRatio = s.usedRatio;
    r.alignmentOverlap = s.overlap;
    if (i != ref) {
      const MergeMatrix& m = s.homography;
      double d = m[8];
      if (std::abs(d) > 1e-9) {
        r.shiftX = m[2] / d * S;
        r.shiftY = m[5] / d * S;
      }
      r.rotationDegrees = std::atan2(m[3], m[0]) * 180 / std::numbers::pi;
    }
    result.frames.push_back(r);
  }
  result.output = {published, refModel.width, refModel.height, baseline, meta.make, meta.model, warnings};
  result.referenceIndex = static_cast<std::int64_t>(ref);
  result.peakRadiance = peak;
  return result;
}

}  // namespace HDRMerge
}  // namespace zelto
