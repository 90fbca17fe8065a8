/*
 * Turns a sweep of frames into one panorama by explaining neighbouring pairs first and the whole
 * sweep after. stitch runs matchPair over consecutive thumbnails, and the transforms go to align,
 * which uses estimateFocal and orientations to settle on a turning camera or a flat plane. Both
 * models end as worldToFrame and frameToWorld matrices acting on the same kind of ray, so
 * rendering need not tell them apart. Positions are normalised: sensor pixels from the frame
 * centre divided by R, half the long edge, and focal lengths use the same unit.
 */
#include "merge/panorama_stitch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "merge/frame_bank.h"
#include "merge/hdr_merge.h"
#include "merge/panorama_render.h"

namespace zelto {

using Projection = PanoramaOptions::Projection;
using Blend = PanoramaOptions::Blend;

std::string PanoramaOptions::rawValue(Projection p) {
  switch (p) {
    case Projection::automatic: return "Automatic";
    case Projection::rectilinear: return "Perspective";
    case Projection::cylindrical: return "Cylindrical";
    case Projection::spherical: return "Spherical";
  }
  return {};
}

std::string PanoramaOptions::rawValue(Blend b) { return b == Blend::feather ? "Feather" : "Two-band (sharper seams)"; }

std::vector<Projection> PanoramaOptions::allProjections() {
  return {Projection::automatic, Projection::rectilinear, Projection::cylindrical, Projection::spherical};
}

// Inverse of rawValue by exact, case-sensitive comparison. "Perspective" gives rectilinear, while
// "Rectilinear" gives nothing because no text reads that way.
std::optional<Projection> PanoramaOptions::projectionFromRaw(const std::string& raw) {
  for (Projection p : allProjections()) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

std::optional<Blend> PanoramaOptions::blendFromRaw(const std::string& raw) {
  for (Blend b : allBlends()) {
    if (rawValue(b) == raw) return b;
  }
  return std::nullopt;
}

namespace PanoramaStitch {
namespace {

constexpr double deg = 180 / std::numbers::pi;
// A pair that covers this much of each other is one view taken twice: a
// sweep's neighbours overlap by a third to a half (shifts of 0.3 to 0.7 of a
// frame), and even a tight one leaves a tenth of each frame new.
constexpr double kSameViewCoverage = 0.9;

std::string percent2(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Runs of neighbours that show one view, said once per run in words:
// "A, B and C show one view (97% overlap or more): …".
class SameViewRuns {
 public:
  /// Pair `i` (frames i and i + 1) covers `coverage` of each other.
  void note(std::size_t i, double coverage) {
    // A pair extends the last run when it starts at the frame where that run ended, so pairs must
    // be noted in ascending order. Pairs 0, 1 and 3 give two runs: frames 0 to 2 and frames 3 to
    // 4.
    if (!runs_.empty() && runs_.back().last == i) {
      runs_.back().last = i + 1;
      // The smallest coverage of the run is kept, so "or more" in the warning holds for all its
      // pairs.
      runs_.back().least = std::min(runs_.back().least, coverage);
    } else {
      runs_.push_back({i, i + 1, coverage});
    }
  }
  void addWarnings(const std::vector<MergeFrame>& frames, std::vector<std::string>& warnings) const {
    for (const Run& run : runs_) {
      std::string names;
      for (std::size_t k = run.first; k <= run.last; ++k) {
        names += k == run.first ? "" : k == run.last ? " and " : ", ";
        names += frames[k].name;
      }
      const bool pair = run.last == run.first + 1;
      // The cast truncates, so a coverage of 0.979 is printed as 97% and the text never overstates
      // the overlap.
      warnings.push_back(names + " show one view (" + std::to_string(static_cast<std::int64_t>(run.least * 100)) +
                         (pair ? "% overlap): the second adds" : "% overlap or more): all but the first add") +
                         " almost nothing; a panorama's frames should overlap by about a third");
    }
  }

 private:
  struct Run {
    std::size_t first, last;
    double least;
  };
  std::vector<Run> runs_;
};

// Prepares a thumbnail for registration. The square root lifts the shadows so that bright areas do
// not dominate the differences, and the pyramid stops before its short side drops under 20 pixels.
// The gain scales the image but not the weight test, which looks at the thumbnail's own luma.
std::vector<PyramidLevel> pairInput(const FrameThumb& t, double gain) {
  std::vector<float> img(t.luma.size()), wgt(t.luma.size());
  for (std::size_t k = 0; k < t.luma.size(); ++k) {
    // A pixel counts fully or not at all: more than a fifth of its block clipped, or luma of 0.003
    // or less, removes it.
    wgt[k] = t.clip[k] <= 0.2f && t.luma[k] > 0.003f ? 1.0f : 0.0f;
    // Luma can be slightly negative after black subtraction, and the square root of that would be
    // NaN.
    img[k] = std::sqrt(std::max(0.0f, static_cast<float>(t.luma[k] * gain)));
  }
  return Registration::pyramid(img, wgt, t.w, t.h, 20, static_cast<double>(t.block));
}

// Levels shrink as the index grows, so the last hit is the coarsest level whose long edge is still
// at least 128. Long edges of 1000, 500, 250 and 125 give level 2, and level 0 is used when none
// qualifies.
std::size_t scoringLevel(const std::vector<PyramidLevel>& a) {
  std::size_t level = 0;
  for (std::size_t l = 0; l < a.size(); ++l) {
    if (std::max(a[l].w, a[l].h) >= 128) level = l;
  }
  return level;
}

// diag(1/c, 1/c, 1) · T / cbrt(det T) · diag(c, c, 1).
std::optional<MergeMatrix> conjugated(const MergeMatrix& T, double c) {
  // A homography is known only up to scale, so dividing by the cube root of the determinant brings
  // it to determinant 1, which a rotation has. If the pair really is a camera turn and c is its
  // focal length, the product is that rotation.
  double det = T.determinant();
  if (!(std::abs(det) > 1e-12)) return std::nullopt;
  return MergeMatrix::diagonal(1 / c, 1 / c, 1) * T.scaled(1 / std::cbrt(det)) *
         MergeMatrix::diagonal(c, c, 1);
}

// Mean squared distance of MᵀM from the identity over the pairs, which is zero when each pair is
// an exact rotation at focal c. A singular transform adds 100, far above the 0.005 that
// estimateFocal accepts.
double orthogonalityError(const std::vector<MergeMatrix>& transforms, double c) {
  if (transforms.empty()) return 0;
  double total = 0;
  for (const MergeMatrix& T : transforms) {
    auto M = conjugated(T, c);
    if (!M) {
      total += 100;
      continue;
    }
    MergeMatrix P = M->transposed() * *M;
    double e = 0;
    for (std::size_t i = 0; i < 9; ++i) {
      double d = P[i] - MergeMatrix::identity()[i];
      e += d * d;
    }
    total += e;
  }
  return total / static_cast<double>(transforms.size());
}

void rayAngles(const double d[3], double& yaw, double& pitch) {
  yaw = std::atan2(d[0], d[2]);
  pitch = std::atan2(d[1], std::hypot(d[0], d[2]));
}

}  // namespace

// The ray (0, 0, 1) lands at the origin in all projections, and apart from the cut-offs the length
// of d does not matter. With F = 1000 the ray (1, 0, 1) gives X = 1000 in perspective but about
// 785 on the cylinder and the sphere, where X follows the angle. Perspective refuses rays at or
// behind the camera plane, and the cylinder refuses those along its axis.
bool project(Projection p, double F, const double d[3], double& X, double& Y) {
  switch (p) {
    case Projection::automatic:
    case Projection::rectilinear:
      if (!(d[2] > 0.001)) return false;
      X = F * d[0] / d[2];
      Y = F * d[1] / d[2];
      return true;
    case Projection::cylindrical: {
      double h = std::hypot(d[0], d[2]);
      if (!(h > 1e-6)) return false;
      X = F * std::atan2(d[0], d[2]);
      Y = F * d[1] / h;
      return true;
    }
    case Projection::spherical:
      X = F * std::atan2(d[0], d[2]);
      Y = F * std::atan2(d[1], std::hypot(d[0], d[2]));
      return true;
  }
  return false;
}

// Undoes project for the same p and F. The perspective and cylindrical results are not unit
// vectors, so a caller that needs a length must normalise them.
void direction(Projection p, double F, double X, double Y, double d[3]) {
  double t = X / F, s = Y / F;
  switch (p) {
    case Projection::automatic:
    case Projection::rectilinear: d[0] = t, d[1] = s, d[2] = 1; return;
    case Projection::cylindrical: d[0] = std::sin(t), d[1] = s, d[2] = std::cos(t); return;
    case Projection::spherical:
      d[0] = std::cos(s) * std::sin(t), d[1] = std::sin(s), d[2] = std::cos(s) * std::cos(t);
      return;
  }
}

// Works in two stages because a homography refinement needs a start close to the answer: a
// translation search over unlimited shifts comes first, then eight free parameters from there. The
// brightness ratio is measured in between, once the shift says which pixels correspond.
PairMatch matchPair(const FrameThumb& ta, const FrameThumb& tb, std::int64_t W, std::int64_t H) {
  auto a = pairInput(ta, 1);
  auto b = pairInput(tb, 1);
  auto t1 = Registration::align(a, b, W, H, Registration::Model::translation, std::nullopt, true, 0.05,
                                std::numeric_limits<double>::infinity());
  double ratio = HDRMerge::measureRatio(ta, tb, t1.transform).value_or(1);
  // A difference above 0.03 stops, about 2%, rebuilds b at a's brightness, since refinement
  // compares pixel values directly. A ratio of 2 halves b's luma.
  if (std::abs(std::log2(ratio)) > 0.03) b = pairInput(tb, 1 / ratio);
  auto t2 = Registration::refine(a, b, W, H, Registration::Model::homography, t1.transform, 40, 0, true);
  std::size_t level = scoringLevel(a);
  auto s1 = Registration::score(a[level], b[level], W, H, t1.transform);
  auto s2 = Registration::score(a[level], b[level], W, H, t2.transform);
  // The homography is kept unless it correlates more than 0.005 worse than the plain shift: 0.950
  // against 0.954 keeps it, 0.950 against 0.960 falls back to the shift.
  if (s2.correlation >= s1.correlation - 0.005) return {t2.transform, s2.coverage, s2.correlation, ratio};
  return {t1.transform, s1.coverage, s1.correlation, ratio};
}

FocalEstimate estimateFocal(const std::vector<MergeMatrix>& transforms, double prior) {
  // The prior term is tiny, about 1e-5 at twice the prior, so it decides only when the transforms
  // say little. Identity transforms fit all focal lengths equally, and the prior then wins.
  auto cost = [&](double c) { return orthogonalityError(transforms, c) + 2e-5 * std::pow(std::log(c / prior), 2); };
  double best = 0.3, bestCost = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= 240; ++i) {
    // Geometric scan from 0.3 to 12, with steps of about 1.5%.
    double c = 0.3 * std::pow(40.0, i / 240.0);
    double v = cost(c);
    if (v < bestCost) {
      bestCost = v;
      best = c;
    }
  }
  const double g = 0.6180339887498949;
  // The bracket of 3% either way reaches nearly two scan steps past the best one. Forty
  // golden-section steps then narrow it by a factor of about 4e-9.
  double lo = best / 1.03, hi = best * 1.03;
  for (int step = 0; step < 40; ++step) {
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    if (cost(x1) < cost(x2)) {
      hi = x2;
    } else {
      lo = x1;
    }
  }
  double f = (lo + hi) / 2;
  double e = orthogonalityError(transforms, f);
  // A low error alone does not prove a turning camera. A pure sideways shift fits better the
  // longer the focal length, so the test also wants the error to rise when the focal is 1.3 times
  // too long or too short.
  bool fits = e < 0.005 && std::min(orthogonalityError(transforms, 1.3 * f), orthogonalityError(transforms, f / 1.3)) - e > 2e-4;
  return {fits, f};
}

std::optional<std::vector<MergeMatrix>> orientations(const std::vector<MergeMatrix>& transforms,
                                                     std::size_t r, double f) {
  std::vector<MergeMatrix> P;
  for (const MergeMatrix& T : transforms) {
    auto M = conjugated(T, f);
    if (!M) return std::nullopt;
    auto rotation = M->nearestRotation();
    if (!rotation) return std::nullopt;
    P.push_back(*rotation);
  }
  std::size_t n = transforms.size() + 1;
  std::vector<MergeMatrix> O(n);
  // P[k] takes frame k to frame k + 1, so its transpose carries orientations forward and P[k]
  // itself carries them back. O[r] is never assigned and must start as the identity. With five
  // frames and r = 2, frames 3 and 4 are filled here, then frames 1 and 0 below.
  for (std::size_t k = r; k + 1 < n; ++k) O[k + 1] = O[k] * P[k].transposed();
  for (std::size_t k = r; k-- > 0;) O[k] = O[k + 1] * P[k];
  return O;
}

Alignment align(const std::vector<MergeMatrix>& transforms, const PanoramaOptions& options,
                std::int64_t W, std::int64_t H, std::size_t r) {
  const double R = static_cast<double>(std::max(W, H)) / 2;
  const std::size_t n = transforms.size() + 1;
  Alignment out;
  // A 35 mm frame is 36 mm wide, so dividing by its half-width of 18 gives the normalised focal:
  // 50 mm becomes 2.78. The default of 2 stands for 36 mm.
  double prior = options.focalLength35mm ? *options.focalLength35mm / 18 : 2;
  bool rotating = true;
  // A focal length given in pixels skips the estimate and leaves rotating true, so the flat model
  // is not considered.
  if (options.focalLengthPixels) {
    out.focal = *options.focalLengthPixels / R;
  } else {
    FocalEstimate e = estimateFocal(transforms, prior);
    out.focal = e.focal;
    rotating = e.rotating;
  }
  const double f = out.focal;
  const MergeMatrix K = MergeMatrix::diagonal(f, f, 1);
  const MergeMatrix Kinv = MergeMatrix::diagonal(1 / f, 1 / f, 1);
  if (!rotating) {
    std::vector<MergeMatrix> U(n);
    // U[k] maps the reference frame to frame k. Later frames append their pair transform, and
    // earlier ones need its inverse.
    for (std::size_t k = r; k + 1 < n; ++k) U[k + 1] = transforms[k] * U[k];
    for (std::size_t k = r; k-- > 0;) {
      auto inv = transforms[k].inverse();
      if (!inv) throw MergeError::alignmentFailed("degenerate overlap");
      U[k] = *inv * U[k + 1];
    }
    for (const MergeMatrix& u : U) {
      auto inv = u.inverse();
      if (!inv) throw MergeError::alignmentFailed("degenerate overlap");
      // K turns a world ray into a position on the reference plane before U is applied, so flat
      // mosaics take the same rays as rotating sweeps.
      out.worldToFrame.push_back(u * K);
      out.frameToWorld.push_back(Kinv * *inv);
    }
    out.planar = true;
    out.projection = Projection::rectilinear;
    return out;
  }
  auto O = orientations(transforms, r, f);
  if (!O) throw MergeError::alignmentFailed("the overlaps are not consistent with a rotating camera");
  double xs = static_cast<double>(W) / (2 * R), ys = static_cast<double>(H) / (2 * R);
  double yawMin = std::numeric_limits<double>::infinity(), yawMax = -yawMin, pitchMin = yawMin, pitchMax = -yawMin;
  for (const MergeMatrix& o : *O) {
    // Corners and edge midpoints bound the view. The midpoints matter because pitch peaks at the
    // middle of the top or bottom edge, not in the corners, when the frame is level.
    for (double x : {-xs, 0.0, xs}) {
      for (double y : {-ys, 0.0, ys}) {
        if (x == 0 && y == 0) continue;
        double d[3] = {o[0] * x + o[1] * y + o[2] * f, o[3] * x + o[4] * y + o[5] * f, o[6] * x + o[7] * y + o[8] * f};
        double yaw, pitch;
        rayAngles(d, yaw, pitch);
        yawMin = std::min(yawMin, yaw);
        yawMax = std::max(yawMax, yaw);
        pitchMin = std::min(pitchMin, pitch);
        pitchMax = std::max(pitchMax, pitch);
      }
    }
  }
  out.centreYaw = (yawMin + yawMax) / 2;
  MergeMatrix centre = MergeMatrix::yawRotation(-out.centreYaw);
  // Multiplying on the left turns the whole world about the vertical, so the rotations between
  // frames stay as they were. A sweep from −10° to 70° is turned by −30° and then spans −40° to
  // 40°; pitch is not centred.
  for (MergeMatrix& o : *O) o = centre * o;
  double halfYaw = std::max(std::abs(yawMin - out.centreYaw), std::abs(yawMax - out.centreYaw)) * deg;
  double pitchReach = std::max(std::abs(pitchMin), std::abs(pitchMax)) * deg;
  double yawSpan = (yawMax - yawMin) * deg;
  out.projection = options.projection;
  if (out.projection == Projection::automatic) {
    if (halfYaw < 50 && pitchReach < 40) {
      out.projection = Projection::rectilinear;
    } else if (pitchReach < 55 && yawSpan < 340) {
      out.projection = Projection::cylindrical;
    } else {
      out.projection = Projection::spherical;
    }
  }
  // The automatic choice stays under 50° and 40°, so this replaces an explicit request for
  // perspective.
  if (out.projection == Projection::rectilinear && (halfYaw > 80 || pitchReach > 80)) {
    out.warnings.push_back("Perspective projection cannot show this field of view; using cylindrical");
    out.projection = Projection::cylindrical;
  }
  for (const MergeMatrix& o : *O) {
    // The transpose of a rotation is its inverse, which makes the two matrices pushed here
    // inverses of each other.
    out.worldToFrame.push_back(K * o.transposed());
    out.frameToWorld.push_back(o * Kinv);
  }
  out.orientations = *O;
  return out;
}

PanoramaResult stitch(const std::vector<MergeFrame>& frames, const PanoramaOptions& options, const std::string& url,
                      MergeControl& control, std::shared_ptr<DngFileSystem> fileSystem) {
  const std::size_t n = frames.size();
  if (n < 2) throw MergeError::needTwoFrames();
  control.report("Reading photos", 0);
  FrameBank bank(frames, 3, 1400);
  bank.preload(control, 0, 0.1);
  const FrameGeometry g = *bank.geometry();
  const double R = static_cast<double>(std::max(g.width, g.height)) / 2;
  // Chaining from the middle frame keeps the chains short, so pair errors add up over about half
  // the sweep. Five and four frames both give index 2.
  const std::size_t r = n / 2;

  PanoramaResult result;
  std::vector<MergeMatrix> transforms;
  std::vector<double> ratios;
  std::vector<std::string> warnings;
  SameViewRuns sameView;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    control.checkpoint();
    const std::string pair = frames[i].name + " and " + frames[i + 1].name;
    control.report("Matching " + pair, std::min(0.1 + 0.2 * static_cast<double>(i) / static_cast<double>(n - 1), 1.0));
    PairMatch m = matchPair(*bank.thumb(i), *bank.thumb(i + 1), g.width, g.height);
    // Below 8% overlap or a correlation of 0.4 the stitch ends here, before rendering starts. From
    // 0.4 up to 0.7 it goes on with a warning.
    if (m.coverage < 0.08 || m.correlation < 0.4) {
      throw MergeError::alignmentFailed(pair + " do not overlap enough (overlap " +
                                        std::to_string(static_cast<std::int64_t>(m.coverage * 100)) + "%, match " +
                                        percent2(m.correlation) + ")");
    }
    if (m.correlation < 0.7) {
      warnings.push_back(frames[i].name + " / " + frames[i + 1].name + ": weak match (" + percent2(m.correlation) +
                         "); expect visible seams");
    }
    // Frames of one view (a burst, or the same photo twice) still match, but
    // a later one adds nothing to the panorama's width.
    if (m.coverage >= kSameViewCoverage) sameView.note(i, m.coverage);
    transforms.push_back(m.transform);
    ratios.push_back(m.ratio);
    const MergeMatrix& T = m.transform;
    PanoramaPairReport report;
    // The third column of T is where the frame centre (0, 0, 1) lands, scaled by T[8]; R converts
    // it to sensor pixels. The shift stays 0 when the centre maps to infinity.
    if (std::abs(T[8]) > 1e-9) {
      report.shiftX = R * T[2] / T[8];
      report.shiftY = R * T[5] / T[8];
    }
    report.rotationDegrees = std::atan2(T[3], T[0]) * 180 / std::numbers::pi;
    report.overlap = m.coverage;
    report.correlation = m.correlation;
    result.pairs.push_back(report);
  }
  sameView.addWarnings(frames, warnings);
  Alignment alignment = align(transforms, options, g.width, g.height, r);
  warnings.insert(warnings.end(), alignment.warnings.begin(), alignment.warnings.end());
  // Pair warnings come first, then same-view runs, then those from align, and rendering receives
  // the joined list through the alignment.
  alignment.warnings = warnings;

  result.projection = alignment.projection;
  result.focalLengthPixels = R * alignment.focal;
  result.referenceIndex = static_cast<std::int64_t>(r);
  result.planar = alignment.planar;
  result.centreYaw = alignment.planar ? 0 : alignment.centreYaw;
  if (alignment.planar) {
    result.orientations.assign(n, {0, 0, 0});
  } else {
    result.orientations = MergeMatrix::angles(alignment.orientations);
    for (const MergeMatrix& o : alignment.orientations) result.rotations.push_back(o.m);
  }
  renderPanorama(bank, alignment, ratios, options, url, control, std::move(fileSystem), result);
  return result;
}

}  // namespace PanoramaStitch
}  // namespace zelto
