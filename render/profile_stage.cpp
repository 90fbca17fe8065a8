/*
 * Prepares a camera profile for the GPU and encodes the kernel that applies it.
 * `ProfileMath::tables` turns a look into uniforms and plain float tables, and `encodeProfile`
 * turns those into textures or buffers, builds a kernel with matching defines and dispatches it.
 * Everything that can fail by returning false comes before the dispatch, so a caller that gets
 * false has an untouched command buffer.
 */
#include "render/profile_stage.h"

#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {
namespace {

// The number of samples taken from the tone curve, and so the usual width of its one-row texture.
constexpr int kToneTableSize = 1024;

// Spreads a row-major 3x3 matrix over three four-float rows, as the std140 block needs; the fourth
// float is padding and set to 0.
void rows(float (&r0)[4], float (&r1)[4], float (&r2)[4], const Matrix3& m) {
  float (*dst[3])[4] = {&r0, &r1, &r2};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) (*dst[r])[c] = m[r * 3 + c];
    (*dst[r])[3] = 0;
  }
}

}  // namespace

Matrix3 ProfileMath::toProPhoto(const ProfileLook& look, std::optional<std::span<const float>> cameraToSRGB) {
  const Matrix3 plain = ColorMath::multiply3x3(kXYZToProPhoto, kSRGBToXYZ);
  // The forward matrix expects camera RGB, which can only be reached by undoing the camera matrix,
  // so one without the other is of no use.
  if (!look.forwardMatrix || !cameraToSRGB) return plain;
  auto inv = ColorMath::invert3x3(*cameraToSRGB);
  if (!inv) return plain;
  // Back to white-balanced camera RGB, through the forward matrix to XYZ,
  // on to sRGB, then into ProPhoto with the plain matrix.
  return ColorMath::multiply3x3(plain,
                                ColorMath::multiply3x3(kXYZToSRGB, ColorMath::multiply3x3(*look.forwardMatrix, *inv)));
}

Matrix3 ProfileMath::fromProPhoto() { return ColorMath::multiply3x3(kXYZToSRGB, kProPhotoToXYZ); }

ProfileMath::Tables ProfileMath::tables(const ProfileLook& look, std::optional<std::span<const float>> cameraToSRGB) {
  Tables t;
  ProfileUniforms& u = t.uniforms;
  rows(u.p0, u.p1, u.p2, toProPhoto(look, cameraToSRGB));
  rows(u.b0, u.b1, u.b2, fromProPhoto());
  // An absent table still gets four floats, so its vector is never empty, while its "on" flag
  // keeps the default of 0.
  const std::vector<float> none(4, 0.0f);
  if (look.hueSatMap && look.hueSatMap->isValid()) {
    const HueSatMap& m = *look.hueSatMap;
    // Any encoding other than 1 is sent as 0, so the kernel sees just two cases.
    u.hsm[0] = 1, u.hsm[1] = m.encoding == 1 ? 1 : 0;
    u.hsm[2] = static_cast<std::int32_t>(m.hueDivs), u.hsm[3] = static_cast<std::int32_t>(m.satDivs);
    u.hsm2[0] = static_cast<std::int32_t>(m.valDivs);
    t.hueSat = m.data;
  } else {
    t.hueSat = none;
  }
  if (look.lookTable && look.lookTable->isValid()) {
    const HueSatMap& m = *look.lookTable;
    u.hsm2[1] = 1, u.hsm2[2] = m.encoding == 1 ? 1 : 0, u.hsm2[3] = static_cast<std::int32_t>(m.hueDivs);
    u.look[0] = static_cast<std::int32_t>(m.satDivs), u.look[1] = static_cast<std::int32_t>(m.valDivs);
    t.look = m.data;
  } else {
    t.look = none;
  }
  // A curve needs at least two samples to interpolate between; a shorter one is treated as absent.
  if (auto tone = look.toneCurveTable(kToneTableSize); tone && tone->size() >= 2) {
    // The size has to be read before the next line moves the vector away.
    u.look[2] = 1, u.look[3] = static_cast<std::int32_t>(tone->size());
    t.tone = std::move(*tone);
  } else {
    t.tone = none;
  }
  return t;
}

// Entries run by value, then hue, then saturation, three floats each. The caller must pass hueDivs
// * saturationDivs * valueDivs * 3 floats and at least one hue division, since the row is taken
// modulo that count.
std::vector<float> ProfileMath::mapTexels(std::span<const float> entries, int hueDivs, int saturationDivs,
                                          int valueDivs) {
  std::vector<float> texels;
  texels.reserve(static_cast<std::size_t>(saturationDivs) * (hueDivs + 1) * valueDivs * 4);
  for (int v = 0; v < valueDivs; ++v) {
    for (int row = 0; row <= hueDivs; ++row) {
      // The extra row wraps to hue 0 of the same value division. With 6 hues and 2 saturations, v
      // = 1 and row = 6 start at (6 + 0) * 2 * 3 = 36, the same place as row 0.
      const std::size_t first = (static_cast<std::size_t>(v) * hueDivs + row % hueDivs) * saturationDivs * 3;
      for (int s = 0; s < saturationDivs; ++s) {
        const float* e = &entries[first + static_cast<std::size_t>(s) * 3];
        texels.insert(texels.end(), {e[0], e[1], e[2], 0.0f});
      }
    }
  }
  return texels;
}

namespace {

// A table's texture of `texels` (floats per texel given by the format);
// none when the device refuses it.
std::shared_ptr<Texture> tableTexture(Device& device, PixelFormat format, int width, int height,
                                      const std::vector<float>& texels) {
  auto t = device.makeTexture({format, width, height, usageShaderRead, StorageMode::shared});
  // The second argument is the bytes in one row: a tone table of 1024 floats and height 1 gives
  // 4096.
  if (t) t->replace(texels.data(), texels.size() * sizeof(float) / static_cast<std::size_t>(height));
  return t;
}

// How one map reaches the kernel: a texture when it fits one, else the
// buffer of its entries at `bufferIndex`.
struct MapBinding {
  std::string name;  // "HSM" or "LOOK"
  bool on, encoded;
  int hueDivs, satDivs, valDivs;
  // Borrowed from the `Tables` passed to `encodeProfile`, which must outlive this binding.
  const std::vector<float>* entries;
  int textureIndex, bufferIndex;

  bool fits(const Device& device) const {
    // Counts the repeated hue row of each value division, in 64 bits so that large divisions
    // cannot overflow before the comparison.
    const std::int64_t rows = (static_cast<std::int64_t>(hueDivs) + 1) * valDivs;
    return satDivs <= device.maxTextureSize() && rows <= device.maxTextureSize();
  }
  std::string defines(const Device& device) const {
    // These two macros are defined as 1 or 0 in each case, whereas the plain map name is defined
    // only when the map is on.
    const auto flag = [&](const char* what, bool value) {
      return "#define PROFILE_" + name + what + (value ? " 1\n" : " 0\n");
    };
    std::string d = flag("_ENCODED", on && encoded) + flag("_BUFFER", on && !fits(device));
    if (on) d += "#define PROFILE_" + name + "\n";
    return d;
  }
  // Its texture when it is on and fits one; none also when the device refuses it.
  std::shared_ptr<Texture> texture(Device& device) const {
    if (!on || !fits(device)) return nullptr;
    return tableTexture(device, PixelFormat::rgba32Float, satDivs, (hueDivs + 1) * valDivs,
                        ProfileMath::mapTexels(*entries, hueDivs, satDivs, valDivs));
  }
  // A map that is on but has no texture is one too large to fit, because `encodeProfile` has
  // already returned if a fitting texture could not be made. The buffer receives the raw entries,
  // three floats each and without the repeated hue row.
  void bind(ComputeEncoder& e, const std::shared_ptr<Texture>& texture) const {
    if (texture) {
      e.setTexture(texture, textureIndex);
    } else if (on) {
      e.setStorageBytes(entries->data(), entries->size() * sizeof(float), bufferIndex);
    }
  }
};

}  // namespace

bool encodeProfile(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out, const ProfileMath::Tables& t,
                   const std::optional<StageAUniforms>& whiteBalance) {
  const ProfileUniforms& u = t.uniforms;
  // Unpacks the uniforms filled by `ProfileMath::tables`; the last two numbers are the texture and
  // buffer slots, which must agree with the kernel.
  const MapBinding maps[] = {
      {"HSM", u.hsm[0] != 0, u.hsm[1] == 1, u.hsm[2], u.hsm[3], u.hsm2[0], &t.hueSat, 2, 1},
      {"LOOK", u.hsm2[1] != 0, u.hsm2[2] == 1, u.hsm2[3], u.look[0], u.look[1], &t.look, 3, 2}};
  // Only the steps in use are compiled in: some drivers (llvmpipe) run
  // both sides of a uniform branch.
  std::string defines;
  std::shared_ptr<Texture> textures[2];
  for (int i = 0; i < 2; ++i) {
    defines += maps[i].defines(device);
    textures[i] = maps[i].texture(device);
    // A missing texture is an error only if the map should have had one; maps that are off or go
    // in a buffer have none by design.
    if (maps[i].on && maps[i].fits(device) && !textures[i]) return false;
  }
  std::shared_ptr<Texture> tone;
  if (u.look[2] != 0) {
    defines += "#define PROFILE_TONE\n";
    tone = tableTexture(device, PixelFormat::r32Float, u.look[3], 1, t.tone);
    if (!tone) return false;
  }
  if (whiteBalance) defines += inputScaleDefines(kProfileInputScaleBinding);
  std::shared_ptr<ComputePipeline> kernel;
  try {
    kernel = optical.pipeline("stage_profile", device, defines);
  } catch (const RenderError&) {
    // Only a `RenderError` becomes false; other exceptions pass through to the caller.
    return false;
  }
  // The encoder copies buffers into the command buffer and keeps the
  // textures, so the tables live until its work has run.
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setBytes(&u, sizeof u, 0);
    // Uses the textures made in the loop above, so the defines and the bindings describe the same
    // choice for each map.
    for (int i = 0; i < 2; ++i) maps[i].bind(e, textures[i]);
    if (tone) e.setTexture(tone, 4);
    if (whiteBalance) e.setBytes(&*whiteBalance, sizeof *whiteBalance, kProfileInputScaleBinding);
  });
  return true;
}

bool encodeProfile(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out, const ProfileLook& look,
                   std::optional<std::span<const float>> cameraToSRGB,
                   const std::optional<StageAUniforms>& whiteBalance) {
  // The tables are computed anew on each call; a caller that applies one look repeatedly can keep
  // the `Tables` and use the other overload.
  return encodeProfile(cb, optical, device, in, out, ProfileMath::tables(look, cameraToSRGB), whiteBalance);
}

}  // namespace zelto
