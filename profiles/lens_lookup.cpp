// profiles/lens_lookup.cpp: matching a photo's lens against the database
// and interpolating its calibration for one shot.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "profiles/lens_index.h"
#include "profiles/lens_library.h"

namespace zelto {
namespace {

using Sample = LensLibrary::Sample;

// The coefficients mean nothing without their model, so the two travel together. Both are copies,
// because the samples they come from are local to interpolateFocal and gone when it returns.
struct Interpolated {
  std::string model;
  std::vector<float> k;
};

// Samples sorted by focal length (stable), interpolated linearly between
// the two around `x` when they share model and layout, else the nearer
// one. A NaN focal length compares false everywhere and lands on a sample.
std::optional<Interpolated> interpolateFocal(std::vector<Sample> samples, float x) {
  if (samples.empty()) return std::nullopt;
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.focal < b.focal; });
  // Outside the measured range the end sample is used unchanged, with no extrapolation: for
  // samples at 24 and 70 mm, a shot at 18 mm gets the 24 mm coefficients.
  if (x <= samples.front().focal) return Interpolated{samples.front().model, samples.front().k};
  if (x >= samples.back().focal) return Interpolated{samples.back().model, samples.back().k};
  // Here x lies strictly between the first and last focal length, or is NaN. The search stops at
  // the first sample at or above x, so lo.focal < x <= hi.focal and the division below never has a
  // zero divisor. NaN fails each comparison, runs off the end and takes the last sample.
  std::size_t hiIndex = 1;
  while (hiIndex < samples.size() && !(samples[hiIndex].focal >= x)) ++hiIndex;
  if (hiIndex == samples.size()) return Interpolated{samples.back().model, samples.back().k};
  const Sample& hi = samples[hiIndex];
  const Sample& lo = samples[hiIndex - 1];
  if (x == hi.focal) return Interpolated{hi.model, hi.k};
  // For 47 mm between 24 and 70, t = 23 / 46 = 0.5, so k1 values of -0.02 and 0.01 give -0.005.
  const float t = (x - lo.focal) / (hi.focal - lo.focal);
  if (lo.model == hi.model && lo.k.size() == hi.k.size()) {
    Interpolated out{lo.model, lo.k};
    for (std::size_t i = 0; i < out.k.size(); ++i) out.k[i] = (1 - t) * lo.k[i] + t * hi.k[i];
    return out;
  }
  // Coefficients of different models cannot be averaged, so one sample is taken whole. At 40 mm
  // between 24 and 70, t is about 0.35 and the 24 mm sample wins; exactly 0.5 goes to the longer
  // focal length.
  return t < 0.5f ? Interpolated{lo.model, lo.k} : Interpolated{hi.model, hi.k};
}

// Inverse-distance weighting of the nearest four samples in (log focal,
// log aperture, inverse distance) space.
std::optional<std::vector<float>> interpolateVignetting(const std::vector<Sample>& samples,
                                                        float focal, float aperture, float distance) {
  if (samples.empty()) return std::nullopt;
  // The floor of 0.1 keeps log2 defined for zero and negative input. A NaN passes through, since
  // std::max returns its first argument when the comparison is false, and is caught at delta.
  const float f = std::max(focal, 0.1f);
  const float a = std::max(aperture, 0.1f);
  // Inverse distance makes far distances nearly equal: 1000 becomes 0.001. At 0.05 and below the
  // value is held at 1 / 0.05 = 20, which also covers zero and negative distances.
  const float v = distance <= 0.05f ? 20.0f : 1 / distance;
  std::vector<std::pair<float, std::size_t>> byDelta;
  byDelta.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    // Doubling the focal length or the aperture number counts as 2, so one full stop, a factor of
    // about 1.4, counts as 1.
    const float df = 2 * std::log2(f / std::max(s.focal, 0.1f));
    const float da = 2 * std::log2(a / std::max(s.aperture, 0.1f));
    const float dv = v - 1 / std::max(s.distance, 0.05f);
    float delta = std::sqrt(df * df + da * da + dv * dv);
    // A NaN would break the ordering that the sort requires. As infinity it sorts last and later
    // gets a weight of 0.
    if (std::isnan(delta)) delta = std::numeric_limits<float>::infinity();
    byDelta.emplace_back(delta, i);
  }
  std::stable_sort(byDelta.begin(), byDelta.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // A shot that coincides with a sample gets the measured values exactly; the weighting below
  // would mix in a little of its neighbours.
  if (byDelta.front().first < 0.0001f) return samples[byDelta.front().second].k;
  float sum[3] = {0, 0, 0};
  float total = 0;
  for (std::size_t n = 0; n < std::min<std::size_t>(4, byDelta.size()); ++n) {
    const Sample& s = samples[byDelta[n].second];
    if (s.k.size() < 3) continue;
    const float d = byDelta[n].first;
    // The weight falls with the square of the delta, so a sample at 1 counts about four times as
    // much as one at 2. The added 0.001 limits the weight to 1000 for very near samples.
    const float w = 1 / (d * d + 0.001f);
    for (int i = 0; i < 3; ++i) sum[i] += w * s.k[static_cast<std::size_t>(i)];
    total += w;
  }
  // The total is 0 when no sample had three coefficients or all deltas were infinite, as with a
  // NaN focal length. Dividing would then give NaN coefficients.
  if (!(total > 0)) return std::nullopt;
  return std::vector<float>{sum[0] / total, sum[1] / total, sum[2] / total};
}

// Fills in the profile for one shot. The three corrections are worked out independently and each
// may be missing; with none of them there is no profile. A null camera is allowed and leaves the
// radius scale at 1.
std::optional<LensProfile> assemble(const LensLibrary::Lens& lens, const LensLibrary::Camera* camera,
                                    float focal, float aperture, std::optional<float> distance) {
  LensProfile p;
  p.source = LensProfile::Source::lensfun;
  p.lensMake = lens.maker;
  p.lensModel = lens.model;
  p.calibrationCropFactor = lens.cropFactor;
  // A lens measured at crop 1.6 and used on a camera of crop 1 gives 1.6. The checks keep a zero
  // or negative crop factor out of the division.
  p.radiusScale = camera && lens.cropFactor > 0 && camera->cropFactor > 0
                      ? lens.cropFactor / camera->cropFactor
                      : 1.0f;
  p.focalLength = focal;
  p.aperture = aperture;
  p.distance = distance.value_or(1000.0f);

  if (std::optional<Interpolated> d = interpolateFocal(lens.distortion, focal)) {
    // Takes the leading n coefficients, or fewer if the list is shorter, so the iterator never
    // passes the end. A model not matched below leaves the distortion unset.
    const auto first = [&](std::size_t n) {
      return std::vector<float>(d->k.begin(), d->k.begin() + static_cast<std::ptrdiff_t>(std::min(n, d->k.size())));
    };
    if (d->model == "poly3") {
      p.distortion = LensDistortion{LensDistortion::Model::poly3, first(1)};
    } else if (d->model == "poly5") {
      p.distortion = LensDistortion{LensDistortion::Model::poly5, first(2)};
    } else if (d->model == "ptlens") {
      p.distortion = LensDistortion{LensDistortion::Model::ptlens, first(3)};
    }
  }
  // Red uses k[0] to k[2] and blue k[3] to k[5], hence the minimum of six. The linear model needs
  // only the first of each group.
  if (std::optional<Interpolated> t = interpolateFocal(lens.tca, focal); t && t->k.size() >= 6) {
    const std::vector<float>& k = t->k;
    if (t->model == "poly3") {
      p.tca = LensTCA{LensTCA::Model::poly3, {k[0], k[1], k[2]}, {k[3], k[4], k[5]}};
    } else if (t->model == "linear") {
      p.tca = LensTCA{LensTCA::Model::linear, {k[0], 0, 0}, {k[3], 0, 0}};
    }
  }
  if (std::optional<std::vector<float>> v =
          interpolateVignetting(lens.vignetting, focal, aperture, p.distance)) {
    v->resize(std::min<std::size_t>(v->size(), 3));
    p.vignetting = LensVignetting{LensVignetting::Model::pa, std::move(*v)};
  }
  if (!p.distortion && !p.vignetting && !p.tca) return std::nullopt;
  return p;
}

// The focal range comes from the samples of all three corrections, not from the lens name, and
// stays unset without samples. profileForLens compares whole LensInfo values built here, so a
// change to these fields also changes which entry it selects.
LensInfo infoOf(const LensLibrary::Lens& lens) {
  LensInfo info{lens.maker, lens.model, lens.mounts, lens.cropFactor, std::nullopt};
  for (const auto* list : {&lens.distortion, &lens.vignetting, &lens.tca}) {
    for (const Sample& s : *list) {
      if (!info.focalRange) {
        info.focalRange = LensInfo::Range{s.focal, s.focal};
      } else {
        info.focalRange->lowerBound = std::min(info.focalRange->lowerBound, s.focal);
        info.focalRange->upperBound = std::max(info.focalRange->upperBound, s.focal);
      }
    }
  }
  return info;
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Crop factor and focal range are left out, so two calibrations of one lens share an id. Without
// mounts it ends in the bar, as in "M|X|".
std::string LensInfo::id() const { return maker + "|" + model + "|" + joined(mounts, ','); }

// database() is called for its effect: index_ has to be filled before it is dereferenced.
const lens_detail::LensIndex& LensLibrary::index() {
  (void)database();
  return *index_;
}

// Finds the camera first, since its mount decides which lenses may compete, then takes the
// best-scoring calibrated lens and hands it to assemble. An unknown camera is not an error: the
// mount filter is simply left out.
std::optional<LensProfile> LensLibrary::profile(std::string_view cameraMake,
                                                std::string_view cameraModel,
                                                std::string_view lensModel, float focalLength,
                                                float aperture, std::optional<float> distance) {
  const Database& db = database();
  const lens_detail::LensIndex& keys = index();
  if (db.lenses.empty()) return std::nullopt;

  const std::ptrdiff_t cameraIndex = keys.findCamera(cameraMake, cameraModel);
  const Camera* camera = cameraIndex >= 0 ? &db.cameras[static_cast<std::size_t>(cameraIndex)] : nullptr;
  // Unset means no filtering, which differs from an empty set: that would reject every lens.
  std::optional<std::set<std::string>> fitting;
  if (camera && !camera->mount.empty()) {
    fitting.emplace();
    fitting->insert(camera->mount);
    // Only mounts listed directly for the camera's mount are added; their own compatible mounts
    // are not followed.
    if (const auto it = db.compat.find(camera->mount); it != db.compat.end()) {
      fitting->insert(it->second.begin(), it->second.end());
    }
  }

  const lens_text::Normalised q = lens_text::normalised(lensModel);
  const std::vector<std::string> u = lens_text::tokens(lensModel);
  const std::string make = lens_text::normalised(cameraMake).text;

  const Lens* best = nullptr;
  float bestScore = 0;
  for (std::uint32_t i : keys.candidates(q, u)) {
    const Lens& lens = db.lenses[i];
    // Skipped before scoring, so that a perfect name match without measurements cannot push out a
    // lens that has them.
    if (!lens.hasCalibration()) continue;
    // A lens with no mounts at all is rejected too whenever the filter is set, because none_of is
    // true for an empty list.
    if (fitting && std::none_of(lens.mounts.begin(), lens.mounts.end(),
                                [&](const std::string& m) { return fitting->count(m) > 0; })) {
      continue;
    }
    float score = keys.score(i, q, u);
    // The bonus is part of the score compared with acceptScore, so it can decide whether a lens is
    // accepted as well as which one wins.
    if (!cameraMake.empty() && lens_text::contains(keys.lenses[i].maker, make)) score += 0.5f;
    // The first lens needs a score above 0 and later ones must be strictly better, so a tie keeps
    // the earlier candidate.
    if (best ? score > bestScore : score > 0) {
      best = &lens;
      bestScore = score;
    }
  }
  if (!best || bestScore < lens_detail::acceptScore) return std::nullopt;
  return assemble(*best, camera, focalLength, aperture, distance);
}

// Lists the lenses in which every query word begins some token, so "ef 50" needs one token
// starting with "ef" and one starting with "50". Unlike profile, it applies no mount filter or
// acceptance score and also lists uncalibrated lenses. An empty query matches everything.
std::vector<LensInfo> LensLibrary::search(std::string_view query, std::size_t limit) {
  const Database& db = database();
  const lens_detail::LensIndex& keys = index();
  const std::vector<std::string> u = lens_text::tokens(query);
  const lens_text::Normalised q = lens_text::normalised(query);

  struct Ranked {
    float rank;
    std::string order;  // maker immediately followed by model
    std::size_t lens;
  };
  std::vector<Ranked> listed;
  for (std::size_t i = 0; i < db.lenses.size(); ++i) {
    const std::vector<std::string>& t = keys.lenses[i].searchTokens;
    const bool all = std::all_of(u.begin(), u.end(), [&](const std::string& word) {
      // Tokens are sorted, so those starting with `word` follow its lower bound.
      const auto it = std::lower_bound(t.begin(), t.end(), word);
      return it != t.end() && it->starts_with(word);
    });
    if (!all) continue;
    const Lens& lens = db.lenses[i];
    // The 10 points put a calibrated lens above an uncalibrated one unless their scores differ by
    // at least that much.
    const float rank = (lens.hasCalibration() ? 10.0f : 0.0f) + keys.score(i, q, u);
    listed.push_back({rank, lens.maker + lens.model, i});
  }
  // Equal ranks are ordered by maker and model, and entries equal in both keep their database
  // order.
  std::stable_sort(listed.begin(), listed.end(), [](const Ranked& a, const Ranked& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.order < b.order;
  });
  std::vector<LensInfo> out;
  for (std::size_t n = 0; n < std::min(limit, listed.size()); ++n) {
    out.push_back(infoOf(db.lenses[listed[n].lens]));
  }
  return out;
}

// The lens was chosen explicitly, so neither mount nor score is checked. A lens without
// calibration is still found, but assemble then returns nothing.
std::optional<LensProfile> LensLibrary::profileForLens(const LensInfo& lens,
                                                       std::string_view cameraMake,
                                                       std::string_view cameraModel,
                                                       float focalLength, float aperture,
                                                       std::optional<float> distance) {
  const Database& db = database();
  const lens_detail::LensIndex& keys = index();
  // Lenses of one identity may differ in their calibration (measured with
  // cameras of different crop): the entry equal in every field is the one
  // chosen; else the first of the same identity.
  const std::string wanted = lens.id();
  const Lens* chosen = nullptr;
  for (const Lens& candidate : db.lenses) {
    const LensInfo info = infoOf(candidate);
    if (info == lens) {
      chosen = &candidate;
      break;
    }
    // Only the first entry of the same identity is remembered, and the loop goes on because a
    // fully equal one may follow.
    if (!chosen && info.id() == wanted) chosen = &candidate;
  }
  if (!chosen) return std::nullopt;
  const Camera* camera = nullptr;
  if (!cameraModel.empty()) {
    const std::ptrdiff_t c = keys.findCamera(cameraMake, cameraModel);
    if (c >= 0) camera = &db.cameras[static_cast<std::size_t>(c)];
  }
  return assemble(*chosen, camera, focalLength, aperture, distance);
}

}  // namespace zelto
