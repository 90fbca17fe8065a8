/*
 * Checks the context and the program wrapper with raw GL calls, without the device layer. One test
 * runs a small compute shader over half-float textures and compares each channel with the same
 * formula on the CPU; the other checks what a failed compile reports. Both create the context
 * first, because compiling and all other GL calls need one current.
 */
#include "platform/gpu/egl_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>

#include "platform/core/embedded_text.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_program.h"
#include "platform/gpu/gpu_error.h"

namespace zelto {

std::span<const EmbeddedText> gpuTestShaders();

namespace {

float scaleOffsetReference(float in, float scale, float offset) { return in * scale + offset; }

// Storage is immutable with a single level. With null data the texels stay undefined, which suits
// a texture that is about to be written.
GLuint makeTexture(int w, int h, const float* rgba) {
  GLuint tex = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  glTextureStorage2D(tex, 1, GL_RGBA16F, w, h);
  if (rgba) glTextureSubImage2D(tex, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, rgba);
  return tex;
}

TEST(EglContext, ComputeShaderOverRGBA16FMatchesReference) {
  EglContext gl = EglContext::createHeadless();
  EXPECT_FALSE(gl.renderer().empty());
  EXPECT_NE(gl.version().find("4."), std::string::npos) << gl.version();

  const int w = 13, h = 7;  // not a multiple of the 8x8 work group
  std::vector<float> input(w * h * 4);
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> dist(0.0f, 4.0f);
  for (float& v : input) v = dist(rng);

  // Declared after gl and so destroyed before it, while the context can still delete the program.
  GlProgram program =
      GlProgram::compute("scale_offset.comp", findEmbeddedText(gpuTestShaders(), "scale_offset.comp"));
  GLuint src = makeTexture(w, h, input.data());
  GLuint dst = makeTexture(w, h, nullptr);
  const float scale = 0.5f, offset[4] = {0.25f, -0.25f, 1.0f, 0.0f};
  glUseProgram(program.id());
  glUniform1f(program.uniformLocation("scale"), scale);
  glUniform4fv(program.uniformLocation("offset"), 1, offset);
  glBindImageTexture(0, src, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA16F);
  glBindImageTexture(1, dst, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
  // Rounds up to whole groups: (13 + 7) / 8 = 2 and (7 + 7) / 8 = 1.
  glDispatchCompute((w + 7) / 8, (h + 7) / 8, 1);
  // Image writes are not ordered with later texture read-backs by themselves; this barrier makes
  // them visible to glGetTextureImage.
  glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
  // Results lie between -0.25 and 3, so a float the read-back missed stands out as -99.
  std::vector<float> out(w * h * 4, -99.0f);
  glGetTextureImage(dst, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)),
                    out.data());
  checkGL("the scale-offset dispatch");

  for (size_t i = 0; i < out.size(); ++i) {
    // Input and output are stored as halves: 11 significant bits each way.
    float stored = input[i];
    float expected = scaleOffsetReference(stored, scale, offset[i % 4]);
    // The allowance grows with the values: input 4 on channel 0 expects 2.25 and may differ by
    // 0.0045 + 0.004 = 0.0085.
    ASSERT_NEAR(out[i], expected, 2e-3f * std::max(1.0f, std::fabs(expected)) + std::fabs(stored) * 1e-3f)
        << "pixel " << i / 4 << " channel " << i % 4;
  }
  // The comparison can fail: a wrong scale is caught.
  EXPECT_GT(std::fabs(out[0] - scaleOffsetReference(input[0], 0.6f, offset[0])), 1e-2f);

  glDeleteTextures(1, &src);
  glDeleteTextures(1, &dst);
}

TEST(GlProgram, CompileErrorNamesTheShaderAndCarriesTheLog) {
  EglContext gl = EglContext::createHeadless();
  try {
    (void)GlProgram::compute("broken.comp", "#version 450\nlayout(local_size_x = 1) in;\nvoid main() { nope; }\n");
    ADD_FAILURE() << "compiled";
  } catch (const GpuError& e) {
    EXPECT_EQ(e.kase, GpuError::Case::shaderCompile);
    EXPECT_NE(std::string(e.what()).find("broken.comp"), std::string::npos);
    EXPECT_FALSE(e.log.empty());
  }
  EXPECT_NO_THROW(checkGL("a failed compile"));  // no GL error left pending
}

}  // namespace
}  // namespace zelto
