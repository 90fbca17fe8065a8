/*
 * Drives a device through its public calls on a real GL context and checks the outcome on the CPU.
 * Command buffers are recorded through encoders or raw commands, committed and waited for, and
 * textures are then read back and compared with values worked out by hand. Waiting matters,
 * because handlers run on the render thread and write to locals of the test. Failure paths are
 * covered too, with a check afterwards that no GL error was left behind for later work. The last
 * test leaves the fixture aside, since it controls the device's lifetime itself.
 */
#include "platform/gpu/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_error.h"

namespace zelto {
namespace {

// Writes value.x + the pixel's x coordinate into red, y into green.
constexpr const char* kFill = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba32f) uniform writeonly image2D dst;
layout(std140, binding = 0) uniform U { vec4 value; };
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  imageStore(dst, p, vec4(value.x + float(p.x), float(p.y), value.z, 1.0));
}
)";

// Doubles its input: run after kFill in the same buffer, it proves the barrier.
constexpr const char* kDouble = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(p, imageSize(dst)))) return;
  imageStore(dst, p, 2.0 * texelFetch(src, p, 0));
}
)";

// A full-target quad whose uv has a top-left origin; shows the texture.
constexpr const char* kQuadVS = R"(#version 450
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
  uv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
// Source and target have the same size where this is used, so samples fall on texel centres: in a
// 4-pixel row the first pixel has uv.x = 0.125, the centre of texel 0. Filtering therefore cannot
// mix neighbouring colours.
constexpr const char* kShowFS = R"(#version 450
in vec2 uv;
layout(binding = 0) uniform sampler2D img;
layout(location = 0) out vec4 color;
void main() { color = texture(img, uv); }
)";
// The colour comes straight from uniform block 0, which setBytes at index 0 fills, so a draw's
// output is known exactly before blending.
constexpr const char* kConstFS = R"(#version 450
layout(std140, binding = 0) uniform U { vec4 c; };
layout(location = 0) out vec4 color;
void main() { color = c; }
)";

// GoogleTest builds a new fixture object for each test, so tests share neither a device nor a
// queue. Members initialise in declaration order, and device must stay above queue because queue
// is made from it.
class DeviceTest : public testing::Test {
 protected:
  std::shared_ptr<Device> device = Device::createDefault();
  std::shared_ptr<CommandQueue> queue = device->makeCommandQueue();

  // A null result is recorded as a failure but still returned, so the test goes on and may
  // dereference it.
  std::shared_ptr<Texture> texture(PixelFormat f, int w, int h, std::uint32_t usage) {
    auto t = device->makeTexture({f, w, h, usage, StorageMode::privateStorage});
    EXPECT_TRUE(t);
    return t;
  }
  // glGetError only means something where the context is current, hence the trip through run. The
  // start value 1 differs from GL_NO_ERROR, so a job that never ran would fail the check as well.
  void expectNoGLErrorPending() {
    GLenum e = 1;
    device->run([&] { e = glGetError(); });
    EXPECT_EQ(e, static_cast<GLenum>(GL_NO_ERROR));
  }
};

// Two dependent passes share one buffer. Covering 13 x 7 pixels with 8 x 8 groups takes 2 x 1
// groups, or 16 x 8 invocations; the kernels return early for the 3 extra columns and the extra
// row.
TEST_F(DeviceTest, DependentDispatchesCompleteInOrderWithHandlersAndTimes) {
  const int w = 13, h = 7;  // not a multiple of the 8x8 work group
  auto fill = device->makeComputePipeline("fill", kFill);
  auto twice = device->makeComputePipeline("double", kDouble);
  // Both numbers follow from the local size declared in kFill: 8 across, and 8 * 8 = 64 in a
  // group.
  EXPECT_EQ(fill->threadExecutionWidth(), 8);
  EXPECT_EQ(fill->maxTotalThreadsPerThreadgroup(), 64);
  auto a = texture(PixelFormat::rgba32Float, w, h, usageShaderRead | usageShaderWrite);
  auto b = texture(PixelFormat::rgba32Float, w, h, usageShaderRead | usageShaderWrite);

  auto cb = queue->makeCommandBuffer();
  // Fills the 16 bytes of the std140 vec4. The kernel reads only x and z, so the two zeros have no
  // effect.
  const float value[4] = {0.5f, 0, 3, 0};
  ComputeEncoder e1 = cb->makeComputeEncoder();
  e1.setPipeline(fill);
  e1.setTexture(a, 0);
  e1.setBytes(value, sizeof value, 0);
  e1.dispatchThreads(w, h);
  e1.endEncoding();
  ComputeEncoder e2 = cb->makeComputeEncoder();
  e2.setPipeline(twice);
  // Index 0 is an image in kFill but a sampler in kDouble, so the same texture is now read where
  // it was written before. Without a barrier between the passes this read could see old texels.
  e2.setTexture(a, 0);
  e2.setTexture(b, 1);
  e2.dispatchThreads(w, h);
  e2.endEncoding();

  // A plain vector is enough here: the handlers append on the render thread, and the test reads it
  // only after waitUntilCompleted returns.
  std::vector<int> order;
  std::atomic<bool> onCallerThread{false};
  // Taken outside the handler, where get_id would give the thread that runs the handler instead.
  const auto caller = std::this_thread::get_id();
  cb->addCompletedHandler([&](CommandBuffer& done) {
    EXPECT_EQ(done.status(), CommandBufferStatus::completed);
    onCallerThread = std::this_thread::get_id() == caller;
    order.push_back(1);
  });
  cb->addCompletedHandler([&](CommandBuffer&) { order.push_back(2); });
  EXPECT_EQ(cb->status(), CommandBufferStatus::notEnqueued);
  cb->commit();
  cb->waitUntilCompleted();

  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(onCallerThread);  // handlers run on the render thread
  EXPECT_GE(cb->gpuEndTime(), cb->gpuStartTime());
  // Two zero times would satisfy the comparison above, so this line also requires that a time was
  // really recorded.
  EXPECT_GT(cb->gpuEndTime(), 0.0);
  // For pixel (3, 2) the fill writes (3.5, 2, 3, 1) and the second pass doubles it to (7, 4, 6,
  // 2). Its floats start at (2 * 13 + 3) * 4 = 116.
  std::vector<float> out = b->readFloats();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float* px = &out[(y * w + x) * 4];
      ASSERT_FLOAT_EQ(px[0], 2 * (0.5f + x)) << x << "," << y;
      ASSERT_FLOAT_EQ(px[1], 2.0f * y);
      ASSERT_FLOAT_EQ(px[2], 6.0f);
    }
  }
  // A command buffer can be committed once; a second commit throws even after the first one
  // completed.
  EXPECT_THROW(cb->commit(), GpuError);
}

// Row 0 is the top everywhere: an upload's first row, sampled at uv.y = 0
// through a quad whose uv.y = 0 is at clip y = +1, lands in row 0 of the target.
TEST_F(DeviceTest, TopLeftOriginFromUploadThroughSamplingToRenderTarget) {
  const int w = 4, h = 4;
  auto src = texture(PixelFormat::rgba8Unorm, w, h, usageShaderRead);
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  for (int x = 0; x < w; ++x) {
    pixels[x * 4 + 0] = 255;                      // top row red
    // Row 3 begins at pixel 12, so its first blue byte is (12 + 0) * 4 + 2 = 50.
    pixels[((h - 1) * w + x) * 4 + 2] = 255;      // bottom row blue
  }
  // Alpha is every fourth byte starting at 3, which makes all 16 pixels opaque.
  for (int i = 3; i < w * h * 4; i += 4) pixels[i] = 255;
  src->replace(pixels.data(), w * 4);

  auto dst = texture(PixelFormat::rgba8Unorm, w, h, usageShaderRead | usageRenderTarget);
  RenderPipelineDescriptor d{"quad.vert", kQuadVS, "show.frag", kShowFS, PixelFormat::rgba8Unorm, {}};
  auto show = device->makeRenderPipeline(d);
  auto cb = queue->makeCommandBuffer();
  // The clear colour is green, with neither red nor blue in it, so a quad that draws nothing fails
  // the checks for 255 below.
  RenderEncoder enc = cb->makeRenderEncoder({dst, LoadAction::clear, {0, 1, 0, 1}, StoreAction::store});
  enc.setPipeline(show);
  enc.setFragmentTexture(src, 0);
  // No vertex buffer is bound: the shader turns vertex ids 0 to 3 into the corners (-1,-1),
  // (1,-1), (-1,1) and (1,1), which a strip joins into a full quad.
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  enc.endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  std::vector<std::uint8_t> out = dst->readBytes();
  // By GL's default convention clip y = +1 would end up in the last row of the texture. Red at
  // byte 0 shows that the device puts it in the first.
  EXPECT_EQ(out[0], 255);                     // row 0: red
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[((h - 1) * w) * 4 + 2], 255);  // last row: blue
  EXPECT_EQ(out[((h - 1) * w) * 4 + 0], 0);
}

TEST_F(DeviceTest, MaxBlendingKeepsTheLargerValueAndFormatsMustMatch) {
  // GL ignores the blend factors for the max operation; they are set to one only to fill the
  // struct.
  BlendState maxBlend{true, BlendOperation::max, BlendOperation::max, BlendFactor::one, BlendFactor::one,
                      BlendFactor::one, BlendFactor::one};
  auto p = device->makeRenderPipeline({"quad.vert", kQuadVS, "const.frag", kConstFS, PixelFormat::r16Float, maxBlend});
  auto mask = texture(PixelFormat::r16Float, 2, 2, usageShaderRead | usageRenderTarget);
  auto cb = queue->makeCommandBuffer();
  RenderEncoder enc = cb->makeRenderEncoder({mask, LoadAction::clear, {0, 0, 0, 0}, StoreAction::store});
  enc.setPipeline(p);
  // The larger value goes first on purpose. Plain overwriting would leave 0.25 and adding would
  // leave 1.0, while max(0.75, 0.25) keeps 0.75. Both values are exact in half floats.
  for (float v : {0.75f, 0.25f}) {
    const float c[4] = {v, 0, 0, v};
    // The bytes change between two draws of one encoder, so the first draw must keep its own 0.75.
    // If both saw the later bytes, the mask would end at 0.25.
    enc.setBytes(c, sizeof c, 0);
    enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  }
  enc.endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  for (float v : mask->readFloats()) EXPECT_FLOAT_EQ(v, 0.75f);

  auto other = texture(PixelFormat::rgba8Unorm, 2, 2, usageRenderTarget);
  auto cb2 = queue->makeCommandBuffer();
  RenderEncoder wrong = cb2->makeRenderEncoder({other});
  // The pipeline was built for r16Float and the target is rgba8Unorm; the mismatch is refused when
  // the pipeline is set, before anything is drawn.
  EXPECT_THROW(wrong.setPipeline(p), GpuError);
}

TEST_F(DeviceTest, FailedCommandEndsInErrorStatusAndLeavesDeviceUsable) {
  auto cb = queue->makeCommandBuffer();
  bool later = false;
  cb->addCommand([](gpu_detail::GlState&) { glEnable(0x1234); });  // GL_INVALID_ENUM
  // Must be skipped: once a command fails, the rest of its buffer does not run.
  cb->addCommand([&](gpu_detail::GlState&) { later = true; });
  bool handled = false;
  // Handlers run for a failed buffer too, and the error status is already set when they do.
  cb->addCompletedHandler([&](CommandBuffer& b) { handled = b.status() == CommandBufferStatus::error; });
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_TRUE(handled);
  EXPECT_FALSE(later);
  // 0x0500 is GL_INVALID_ENUM, in the four-digit hex form that checkGL prints.
  EXPECT_NE(cb->error().find("0x0500"), std::string::npos) << cb->error();
  // GL keeps an error flag until someone reads it, so a leftover would be blamed on the next
  // operation that checks.
  expectNoGLErrorPending();

  // Refused creations return nothing and leave no error either.
  EXPECT_FALSE(device->makeTexture({PixelFormat::rgba16Float, device->maxTextureSize() + 1, 4}));
  EXPECT_FALSE(device->makeTexture({PixelFormat::rgba16Float, 0, 4}));
  expectNoGLErrorPending();
  try {
    (void)device->makeComputePipeline("broken.comp", "#version 450\nlayout(local_size_x=1) in;\nvoid main(){ x; }\n");
    ADD_FAILURE() << "compiled";
  } catch (const GpuError& e) {
    // The exception carries the kind, the shader's name in its text and the driver's log as a
    // separate field.
    EXPECT_EQ(e.kase, GpuError::Case::shaderCompile);
    EXPECT_NE(std::string(e.what()).find("broken.comp"), std::string::npos);
    EXPECT_FALSE(e.log.empty());
  }
  expectNoGLErrorPending();
  // An ordinary creation still succeeds after all the failures above.
  EXPECT_TRUE(device->makeTexture({PixelFormat::rgba16Float, 4, 4}));
}

TEST_F(DeviceTest, ResourcesOutliveTheirLastReferenceOnAnyThread) {
  auto t = texture(PixelFormat::r16Uint, 3, 2, usageShaderRead);
  const std::uint16_t v[6] = {1, 2, 3, 4, 5, 65535};
  // Rows are 3 * 2 = 6 bytes with no padding. GL's default unpack alignment of 4 would step 8
  // bytes per row, so the upload has to handle tight rows.
  t->replace(v, 6);
  std::vector<std::uint8_t> bytes = t->readBytes();
  EXPECT_EQ(bytes.size(), 12u);
  // The sixth texel sits in bytes 10 and 11, low byte first: 255 | (255 << 8) = 65535, the top of
  // the 16-bit range.
  EXPECT_EQ(bytes[10] | (bytes[11] << 8), 65535);
  // A handler that drops the last reference to a texture deletes it on the
  // render thread without deadlock.
  auto cb = queue->makeCommandBuffer();
  // Moving t into the closure leaves the handler with the test's only reference. The lambda is
  // mutable because reset changes the captured pointer.
  cb->addCompletedHandler([held = std::move(t)](CommandBuffer&) mutable { held.reset(); });
  cb->commit();
  cb->waitUntilCompleted();
  expectNoGLErrorPending();
}

TEST_F(DeviceTest, ReadIntoCopiesLevelZeroInEachByteOrderAndRefusesAShortBuffer) {
  // One pixel stored as R=1, G=2, B=3, A=4 through each format's own layout.
  auto rgba = texture(PixelFormat::rgba8Unorm, 2, 1, usageShaderRead);
  auto bgra = texture(PixelFormat::bgra8Unorm, 2, 1, usageShaderRead);
  // Both arrays describe the same two colours; the second swaps bytes 0 and 2 of each pixel, so
  // {7, 6, 5, 8} is R=5, G=6, B=7, A=8.
  const std::uint8_t inRGBA[8] = {1, 2, 3, 4, 5, 6, 7, 8}, inBGRA[8] = {3, 2, 1, 4, 7, 6, 5, 8};
  rgba->replace(inRGBA, 8);
  bgra->replace(inBGRA, 8);
  std::uint8_t out[9];
  // A marker one byte past the 2 * 1 * 4 = 8 bytes of the level, to show an overrun.
  out[8] = 0xee;
  rgba->readInto(out, 9);
  EXPECT_TRUE(std::equal(inRGBA, inRGBA + 8, out));
  EXPECT_EQ(out[8], 0xee) << "nothing past the level is written";
  bgra->readInto(out, 8);
  EXPECT_TRUE(std::equal(inBGRA, inBGRA + 8, out));
  EXPECT_THROW(rgba->readInto(out, 7), GpuError);
  expectNoGLErrorPending();
}

TEST_F(DeviceTest, RegionsReadAndWriteOnlyTheirRectangleAndRefuseOutside) {
  auto t = texture(PixelFormat::r16Uint, 4, 3, usageShaderRead);
  std::uint16_t all[12];
  for (int i = 0; i < 12; ++i) all[i] = static_cast<std::uint16_t>(i);
  t->replace(all, 8);
  // A 2 x 2 patch from a source row pitch wider than the patch.
  const std::uint16_t patch[6] = {100, 101, 999, 102, 103, 999};
  // The pitch of 6 bytes is three 16-bit values, so each 999 is padding that must be stepped over
  // and never stored.
  t->replaceRegion(1, 1, 2, 2, patch, 6);
  std::vector<std::uint8_t> r = t->readRegion(0, 1, 4, 2);
  ASSERT_EQ(r.size(), 16u);
  std::vector<int> got;
  for (std::size_t i = 0; i < r.size(); i += 2) got.push_back(r[i] | (r[i + 1] << 8));
  // Rows 1 and 2 held 4 5 6 7 and 8 9 10 11. The patch replaces only columns 1 and 2, so the outer
  // columns keep their old values.
  EXPECT_EQ(got, (std::vector<int>{4, 100, 101, 7, 8, 102, 103, 11}));
  // Column 3 plus width 2 reaches 5 in a texture 4 wide. An empty rectangle and a negative origin
  // are refused in the same way.
  EXPECT_THROW(t->readRegion(3, 0, 2, 1), GpuError);
  EXPECT_THROW(t->readRegion(0, 0, 0, 1), GpuError);
  EXPECT_THROW(t->replaceRegion(-1, 0, 1, 1, patch, 2), GpuError);
  expectNoGLErrorPending();
  EXPECT_TRUE(t->belongsTo(*device));
  EXPECT_FALSE(t->belongsTo(*Device::createDefault()));
}

// Dropping the device while a committed buffer is still queued: the device
// is destroyed on the caller's thread, which runs the buffer and its handler
// and joins the render thread before returning.
TEST(DeviceTeardown, RunsCommittedBuffersBeforeItIsGone) {
  auto device = Device::createDefault();
  // A weak pointer, so that the test itself does not keep the render thread's state alive.
  std::weak_ptr<gpu_detail::RenderThread> thread = device->renderThread();
  std::promise<void> open;
  // Blocks the render thread, which keeps the buffer committed below waiting in the queue. The
  // future is shared because std::function needs a copyable callable.
  device->post([gate = open.get_future().share()] { gate.wait(); });
  std::atomic<bool> handled{false};
  {
    auto cb = device->makeCommandQueue()->makeCommandBuffer();
    cb->addCompletedHandler([&](CommandBuffer&) { handled = true; });
    cb->commit();
  }
  std::promise<bool> destroyed;
  auto handledWhenDestroyed = destroyed.get_future();
  // The reset needs its own thread: it blocks until the gate opens, and only this test's thread
  // opens it.
  std::thread destroyer([&] {
    device.reset();
    // Sampled right after reset returns: the handler must have run and the thread's state must be
    // freed by then.
    destroyed.set_value(handled.load() && thread.expired());
  });
  // A device that drains stays blocked until the render thread is let go.
  handledWhenDestroyed.wait_for(std::chrono::milliseconds(200));
  // The gate was closed during the wait, so a device that returned without draining had time to
  // record false, and opening it now cannot change that result.
  open.set_value();
  destroyer.join();
  EXPECT_TRUE(handledWhenDestroyed.get());
}

}  // namespace
}  // namespace zelto
