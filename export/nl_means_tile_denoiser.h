// export/nl_means_tile_denoiser.h: the classical stand-in for the denoise model.
//
// Used by RawDenoiser when no model file is installed. It takes one tile
// exactly as the model would (three 512 x 512 planes of linear Rec.2020,
// plane after plane) and gives the same shape back. The planes are taken
// to their square roots, where photon noise is about as strong in the
// shadows as in the highlights, the tile's noise is measured there (the
// median of its finest Haar detail), and OpenCV's non-local means removes
// it from an 8-bit copy scaled to the tile's peak. Only what the filter
// took away is subtracted from the full-precision planes, so smooth
// gradients keep their precision. It is an estimate: patches that repeat
// are averaged, fine texture that looks like noise goes with it.
//
// Example:
//   std::vector<float> out(3 * 512 * 512);
//   nlMeansDenoiseTile(in.data(), out.data());
#pragma once

namespace zelto {

/// The identity of this stand-in's results (RawDenoiser::identity): a new
/// version of the filter takes a new one, so earlier results are not served.
inline constexpr const char* kStandInDenoiser = "nlmeans1";

/// Noise of a 512 x 512 x 3 tile in its square-root domain (units of the
/// square root of the linear value); 0 for a flat tile.
float tileNoiseSigma(const float* planes);
/// Denoises one tile; `in` and `out` each hold 3 x 512 x 512 floats and may not overlap.
void nlMeansDenoiseTile(const float* in, float* out);

}  // namespace zelto
