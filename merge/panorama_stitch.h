// merge/panorama_stitch.h: overlapping RAW frames into one linear DNG panorama.
//
// `PanoramaStitch::stitch` takes the frames in sweep order (frame i is
// matched only with frame i + 1), loads them through a frame bank that keeps
// three decoded frames, registers each pair on the thumbnails (translation
// search, then a homography refinement), decides between a rotating camera
// (a focal length under which every pair is a rotation) and a flat mosaic,
// chains the pairs into one orientation per frame, centres the sweep and
// picks the projection. Rendering then fixes the output extent and scale,
// the exposure gains and the automatic crop, and renders the output in
// tiles of at most 1024 × 1024 from the frames' demosaiced windows, blending
// overlaps by feathering or by a two-band method, straight into a
// `LinearDNGWriter`. Progress: "Reading photos", "Reading <name>" (to 0.1),
// "Matching <a> and <b>" (0.1 to 0.3), "Blending" (0.3 to 1), "Done".
// Errors are MergeError; no file remains after a failure.
//
// Example:
//   PanoramaResult r = PanoramaStitch::stitch(frames, PanoramaOptions{}, "/p/Pano.dng", *control);
//   r.projection, r.focalLengthPixels, r.output.url
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge/linear_dng_writer.h"
#include "merge/merge_matrix.h"
#include "merge/merge_options.h"
#include "merge/merge_types.h"
#include "merge/registration.h"

namespace zelto {

/// One pair of consecutive frames.
struct PanoramaPairReport {
  double shiftX = 0;  // where frame i's centre lands in frame i + 1, sensor pixels from the centre
  double shiftY = 0;
  double rotationDegrees = 0;
  double overlap = 0;      // 0…1
  double correlation = 0;  // −1…1

  bool operator==(const PanoramaPairReport&) const = default;
};

struct PanoramaResult {
  MergeOutput output;
  PanoramaOptions::Projection projection = PanoramaOptions::Projection::rectilinear;  // never automatic
  double focalLengthPixels = 0;
  std::vector<PanoramaPairReport> pairs;               // one per consecutive pair
  std::vector<std::array<double, 3>> orientations;     // per frame (yaw, pitch, roll), degrees
  std::vector<double> gains;                           // per frame; all 1 without compensation
  bool cropped = false;
  std::int64_t referenceIndex = 0;                     // frame count / 2
  std::vector<std::array<double, 9>> rotations;        // frame to world; empty when planar
  double centreYaw = 0;                                // radians
  bool planar = false;
  double originX = 0;  // output-plane position of output pixel (0, 0), output pixels
  double originY = 0;
  double outputFocal = 0;  // output pixels

  bool operator==(const PanoramaResult&) const = default;
};

namespace PanoramaStitch {

struct PairMatch {
  MergeMatrix transform;  // normalised frame i → frame i + 1
  double coverage = 0;
  double correlation = -1;
  double ratio = 1;  // frame i + 1's brightness over frame i's
};

struct FocalEstimate {
  bool rotating = false;
  double focal = 2;  // normalised: focal × R sensor pixels
};

/// The alignment handed to rendering.
struct Alignment {
  PanoramaOptions::Projection projection = PanoramaOptions::Projection::rectilinear;
  double focal = 2;
  bool planar = false;
  double centreYaw = 0;
  std::vector<MergeMatrix> orientations;  // rotating model, centred
  std::vector<MergeMatrix> worldToFrame;
  std::vector<MergeMatrix> frameToWorld;
  std::vector<std::string> warnings;
};

PanoramaResult stitch(const std::vector<MergeFrame>& frames, const PanoramaOptions& options, const std::string& url,
                      MergeControl& control, std::shared_ptr<DngFileSystem> fileSystem = DngFileSystem::standard());

PairMatch matchPair(const FrameThumb& a, const FrameThumb& b, std::int64_t W, std::int64_t H);
FocalEstimate estimateFocal(const std::vector<MergeMatrix>& transforms, double prior);
/// One rotation per frame (reference r the identity); absent when a pair
/// transform is no proper rotation under focal f.
std::optional<std::vector<MergeMatrix>> orientations(const std::vector<MergeMatrix>& transforms,
                                                     std::size_t r, double f);
/// Decides the model, chains and centres the orientations and picks the
/// projection. Throws alignmentFailed.
Alignment align(const std::vector<MergeMatrix>& transforms, const PanoramaOptions& options,
                std::int64_t W, std::int64_t H, std::size_t r);

/// Plane position of a world ray under a projection at focal F; false when
/// the ray has none.
bool project(PanoramaOptions::Projection p, double F, const double d[3], double& X, double& Y);
/// The world direction of a plane position.
void direction(PanoramaOptions::Projection p, double F, double X, double Y, double d[3]);

}  // namespace PanoramaStitch
}  // namespace zelto
