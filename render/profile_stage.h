// render/profile_stage.h: the camera profile stage (`profile`).
//
// Takes linear sRGB into linear ProPhoto RGB (through the profile's forward
// matrix when the source's camera matrix is known), applies the profile's
// hue/saturation map, then its look table, then its tone curve, and returns
// to linear sRGB moving out-of-gamut colours toward grey at constant
// luminance. Kernel `stage_profile` in render/shaders/optical.glsl,
// compiled with the steps in use only. The tables travel in textures the
// sampler's linear filter interpolates (`mapTexels`); a map too large for
// a texture goes in a storage buffer (up to a million entries) and is
// interpolated by the kernel. The C++ reference in
// render/profile_stage_test.cpp evaluates the very same tables with
// HueSatMap::lookup. An invalid table counts as absent, so the kernel
// never indexes past the floats it was given.
//
// Example:
//   if (auto look = optical.look(recipe.profile, info->cameraNeutral))
//     encodeProfile(*cb, optical, device, in, out, *look, info->cameraToSRGB);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "profiles/profile_look.h"
#include "render/optical_stages.h"
#include "render/wb_exposure_stage.h"

namespace zelto {

// Mirrors `ProfileUniforms` in render/shaders/optical.glsl (std140).
struct ProfileUniforms {
  float p0[4] = {}, p1[4] = {}, p2[4] = {};  // linear sRGB -> ProPhoto, matrix correction included
  float b0[4] = {}, b1[4] = {}, b2[4] = {};  // ProPhoto -> linear sRGB
  std::int32_t hsm[4] = {0, 0, 1, 2};        // on, encoding, hue divisions, saturation divisions
  std::int32_t hsm2[4] = {1, 0, 0, 1};       // value divisions; look on, encoding, hue divisions
  std::int32_t look[4] = {2, 1, 0, 2};       // look saturation, value divisions; tone on, tone size
};
static_assert(sizeof(ProfileUniforms) == 144);
static_assert(offsetof(ProfileUniforms, b0) == 48);
static_assert(offsetof(ProfileUniforms, hsm) == 96);
static_assert(offsetof(ProfileUniforms, look) == 128);

/// The uniform binding of the white-balance block of a kernel compiled with
/// inputScaleDefines (render/wb_exposure_stage.h).
inline constexpr int kProfileInputScaleBinding = 1;

namespace ProfileMath {

/// Row-major, D50.
inline constexpr Matrix3 kSRGBToXYZ{0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                                    0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
inline constexpr Matrix3 kXYZToSRGB{3.1338561f, -1.6168667f, -0.4906146f, -0.9787684f, 1.9161415f,
                                    0.0334540f, 0.0719453f, -0.2289914f, 1.4052427f};
inline constexpr Matrix3 kProPhotoToXYZ{0.7976749f, 0.1351917f, 0.0313534f, 0.2880402f, 0.7118741f,
                                        0.0000857f, 0.0f, 0.0f, 0.8252100f};
inline constexpr Matrix3 kXYZToProPhoto{1.3459433f, -0.2556075f, -0.0511118f, -0.5445989f, 1.5081673f,
                                        0.0205351f, 0.0f, 0.0f, 1.2118129f};

/// Linear sRGB to ProPhoto: through the look's forward matrix when the
/// camera matrix (9 values) is given and invertible, else the plain change
/// of primaries.
Matrix3 toProPhoto(const ProfileLook& look, std::optional<std::span<const float>> cameraToSRGB);
Matrix3 fromProPhoto();

/// What `stage_profile` is sent: the uniforms and the floats of its three
/// tables (four zeros for an absent table).
struct Tables {
  ProfileUniforms uniforms;
  std::vector<float> hueSat, look, tone;
};
Tables tables(const ProfileLook& look, std::optional<std::span<const float>> cameraToSRGB);

/// A map's entries as RGBA texels (alpha 0): `saturationDivs` across and,
/// per value division, `hueDivs` + 1 rows, the last repeating the first so
/// that filtering between them wraps the hue circle.
std::vector<float> mapTexels(std::span<const float> entries, int hueDivs, int saturationDivs, int valueDivs);

}  // namespace ProfileMath

/// Encodes `stage_profile` with `tables`; false, nothing encoded, when the
/// kernel or a table texture cannot be made.
/// With `whiteBalance` the input is white-balanced and exposed as it is read
/// (render/wb_exposure_stage.h).
bool encodeProfile(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out, const ProfileMath::Tables& tables,
                   const std::optional<StageAUniforms>& whiteBalance = std::nullopt);

/// Encodes `stage_profile` from `in` into `out`; false, nothing encoded,
/// when the kernel cannot be built.
bool encodeProfile(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out, const ProfileLook& look,
                   std::optional<std::span<const float>> cameraToSRGB,
                   const std::optional<StageAUniforms>& whiteBalance = std::nullopt);

}  // namespace zelto
