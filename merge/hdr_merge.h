// merge/hdr_merge.h: an exposure bracket of RAW photos into one linear DNG.
//
// `HDRMerge::merge` loads 2 to 16 frames through a frame bank (all kept
// resident), works out each frame's exposure ratio against a reference
// frame (from the capture settings, measured from the thumbnails where asked
// or needed), aligns every frame to the reference by registration of the
// thumbnails (off, shift, or shift and rotation), picks the peak radiance
// that 65535 stands for (at most 32: a baseline exposure of at most 5 EV)
// and has `mergeBands` stream the merged image into a `LinearDNGWriter`.
// The result's pixel values are scene radiance in units of the reference
// exposure. Progress: "Reading photos" (0), "Reading <name>" (to 0.1),
// "Aligning <name>" (0.1 to below 0.3), "Merging" (0.3 to 1), "Done" (1).
// Errors: MergeError as documented per step; a frame's decoder error and
// the writer's errors pass unchanged. On any failure no file is left.
//
// `mergeBands` works in bands of 96 rows: per band it demosaics only the
// part of each frame that maps into the band, resamples every frame onto the
// reference's grid, weighs each pixel by its distance from clipping and its
// expected noise, rejects frames that disagree with the reference (moving
// subjects) and writes the rows at their final place in the file. Parallel
// units are fixed (8-row tiles, 4096-pixel chunks, 16-row and 128-column
// strips), so results never depend on thread timing. With the environment
// variable DUZADAVO_PROFILE set, a successful run prints one line of stage
// timings to standard output.
//
// Example:
//   auto control = MergeControl::make(onProgress);
//   HDRResult r = HDRMerge::merge(frames, HDROptions{}, "/photos/HDR.dng", *control);
//   r.output.url, r.output.baselineExposureEV, r.frames[1].usedRatio
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge/frame_bank.h"
#include "merge/linear_dng_writer.h"
#include "merge/merge_matrix.h"
#include "merge/merge_options.h"
#include "merge/merge_types.h"
#include "merge/registration.h"

namespace zelto {

struct HDRFrameReport {
  std::string name;
  std::optional<double> metadataRatio;  // from capture settings; absent when either frame lacks them
  std::optional<double> measuredRatio;  // from the pixels; absent for the reference or on failure
  double usedRatio = 1;
  double shiftX = 0;  // where the reference centre lands in the frame, minus the centre, sensor pixels
  double shiftY = 0;
  double rotationDegrees = 0;
  double alignmentOverlap = 1;  // 0…1

  bool operator==(const HDRFrameReport&) const = default;
};

struct HDRResult {
  MergeOutput output;
  std::int64_t referenceIndex = 0;
  std::vector<HDRFrameReport> frames;  // input order
  double peakRadiance = 1;             // radiance, in reference units, of the sample 65535

  bool operator==(const HDRResult&) const = default;
};

namespace HDRMerge {

/// The merge. Blocks for its whole length; keep it off the GUI thread.
/// `fileSystem` is the writer's system-call layer (tests inject failures).
HDRResult merge(const std::vector<MergeFrame>& frames, const HDROptions& options, const std::string& url,
                MergeControl& control, std::shared_ptr<DngFileSystem> fileSystem = DngFileSystem::standard());

/// Exposure value (shutter × ISO/100 / aperture²) from capture settings;
/// absent without a positive, finite shutter. A missing or non-finite ISO or
/// aperture drops out.
std::optional<double> exposureValue(const FrameExposure& e);

/// Median of lumaB / lumaA over unclipped blocks (A above 0.03, B above
/// 0.01) of two unaligned thumbnails; 1 with 100 usable blocks or fewer.
double thumbnailRatio(const FrameThumb& a, const FrameThumb& b);

/// The registration pyramid of a thumbnail: √(luma / gain), weight 1 where
/// unclipped and 0.005 ≤ luma < 0.97.
std::vector<PyramidLevel> alignmentInput(const FrameThumb& thumb, double gain);

/// Median of per-block brightness ratios B / A through the homography, on a
/// 0.01 EV histogram from −12 to +12 EV; absent with fewer than 300 samples.
std::optional<double> measureRatio(const FrameThumb& a, const FrameThumb& b,
                                   const MergeMatrix& homography);

/// T = exp(s ln 6 + (1 − s) ln 400): 400 at 0, 6 at 1.
float ghostTolerance(double strength);

/// The pixel engine: writes rows 0…H − 1 into `writer` (created for W × H)
/// and its preview, reporting "Merging" from `base` to 1. Throws cancelled
/// at the start of a band, writeFailed, or the bank's errors.
void mergeBands(FrameBank& bank, std::size_t reference,
                const std::vector<MergeMatrix>& homographies, const std::vector<double>& ratios,
                std::int64_t W, std::int64_t H, LinearDNGWriter& writer, MergeControl& control,
                float scale, double strength, double base);

}  // namespace HDRMerge
}  // namespace zelto
