#include "render/profile_stage.h"

#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {
namespace {

constexpr int kToneTableSize = 1024;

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
  const std::vector<float> none(4, 0.0f);
  if (look.hueSatMap && look.hueSatMap->isValid()) {
    const HueSatMap& m = *look.hueSatMap;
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
  if (auto tone = look.toneCurveTable(kToneTableSize); tone && tone->size() >= 2) {
    u.look[2] = 1, u.look[3] = static_cast<std::int32_t>(tone->size());
    t.tone = std::move(*tone);
  } else {
    t.tone = none;
  }
  return t;
}

bool encodeProfile(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out, const ProfileLook& look,
                   std::optional<std::span<const float>> cameraToSRGB) {
  const ProfileMath::Tables t = ProfileMath::tables(look, cameraToSRGB);
  // Only the tables in use are compiled in: some drivers (llvmpipe) run
  // both sides of a uniform branch.
  std::string defines = "#define PROFILE_STEPS\n";
  if (t.uniforms.hsm[0] != 0) defines += "#define PROFILE_HSM\n";
  if (t.uniforms.hsm2[1] != 0) defines += "#define PROFILE_LOOK\n";
  if (t.uniforms.look[2] != 0) defines += "#define PROFILE_TONE\n";
  std::shared_ptr<ComputePipeline> kernel;
  try {
    kernel = optical.pipeline("stage_profile", device, defines);
  } catch (const RenderError&) {
    return false;
  }
  // The encoder copies the tables into the command buffer, so they live
  // until its work has run.
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setBytes(&t.uniforms, sizeof t.uniforms, 0);
    e.setStorageBytes(t.hueSat.data(), t.hueSat.size() * sizeof(float), 1);
    e.setStorageBytes(t.look.data(), t.look.size() * sizeof(float), 2);
    e.setStorageBytes(t.tone.data(), t.tone.size() * sizeof(float), 3);
  });
  return true;
}

}  // namespace zelto
