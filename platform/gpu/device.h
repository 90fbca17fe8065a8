// platform/gpu/device.h: the GPU device, its textures, buffers and pipelines.
//
// A Metal-shaped layer over OpenGL 4.5 core. A `Device` owns one headless
// EGL context on a render thread of its own; every GL call of the device,
// its resources and its command buffers runs on that thread, in the order it
// was handed over, and no GL call is made anywhere else. Callers on any
// thread create resources (each creation is a synchronous job on the render
// thread) and encode command buffers (recorded on the caller's thread,
// executed on the render thread at commit).
//
// Conventions shared by everything here:
// - Origin top-left: texture row 0 is the top of the image for uploads,
//   read-backs, compute images (`imageStore(ivec2(x, y))`), sampling (t = 0)
//   and render targets (clip-space y = +1 draws row 0; the context is set up
//   with glClipControl(GL_UPPER_LEFT)).
// - Binding index i of an encoder is texture unit i, image unit i and
//   uniform (or storage) block binding i in GLSL; vertex and fragment
//   functions share binding points, as GL has one set per program.
// - Resources are shared_ptr; dropping the last reference deletes the GL
//   object on the render thread. A command buffer keeps what it uses alive
//   until it has completed.
// - Creation that the driver refuses (out of memory, beyond the largest
//   texture) returns nullptr and leaves no GL error pending.
//
// Example:
//   auto device = Device::createDefault();                  // throws GpuError
//   auto tex = device->makeTexture({PixelFormat::rgba16Float, 64, 48,
//                                   usageShaderRead | usageShaderWrite});
//   auto kernel = device->makeComputePipeline("fill", source);  // throws GpuError
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/pixel_format.h"

namespace zelto {

namespace gpu_detail {
struct RenderThread;
}
class CommandQueue;
class Device;

struct TextureDescriptor {
  PixelFormat format = PixelFormat::rgba16Float;
  int width = 1;   // pixels, >= 1
  int height = 1;  // pixels, >= 1
  std::uint32_t usage = usageShaderRead;  // TextureUsage bits
  StorageMode storage = StorageMode::shared;
  int mipLevels = 1;  // levels allocated, 1 to fullMipLevels(width, height)
  bool operator==(const TextureDescriptor&) const = default;
};

/// Levels of a full mip chain of w x h: 1 + floor(log2(max(w, h))).
int fullMipLevels(int width, int height);

class Texture {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return desc_.width; }
  int height() const { return desc_.height; }
  PixelFormat pixelFormat() const { return desc_.format; }
  std::uint32_t usage() const { return desc_.usage; }
  StorageMode storageMode() const { return desc_.storage; }
  const TextureDescriptor& descriptor() const { return desc_; }
  int mipLevels() const { return desc_.mipLevels; }
  /// Bytes of GPU memory the texture holds (every level's pixels).
  std::size_t allocatedSize() const;
  /// True when the texture was made by `device` (GL names mean nothing in
  /// another device's context).
  bool belongsTo(const Device& device) const;
  /// The GL texture name; use only inside render-thread jobs.
  unsigned glName() const { return name_; }

  /// Writes the whole of mip level 0 from `bytes`, in the texture's own pixel
  /// layout, rows `bytesPerRow` apart (top row first). Ordered after every
  /// command buffer committed before. Throws GpuError on a GL error.
  void replace(const void* bytes, std::size_t bytesPerRow);
  /// Every pixel in the texture's own layout, rows packed, top row first.
  /// Ordered after every command buffer committed before.
  std::vector<std::uint8_t> readBytes() const;
  /// Mip level 0 in the texture's own layout into `bytes` (rows packed, top
  /// row first), which holds `size` bytes: memory the caller keeps, so a
  /// frame read again and again costs the copy alone. Every format is copied
  /// in its own stored layout. Ordered like
  /// readBytes; throws GpuError::glError when `size` is below the level's size.
  void readInto(void* bytes, std::size_t size) const;
  /// The pixels of the rectangle at (x, y) of w x h in the texture's own
  /// layout, rows packed, top row first. Throws GpuError::glError when the
  /// rectangle is empty or reaches outside mip level 0.
  std::vector<std::uint8_t> readRegion(int x, int y, int w, int h) const;
  /// Writes the rectangle at (x, y) of w x h of mip level 0 from `bytes`,
  /// rows `bytesPerRow` apart. Ordered like replace; throws as readRegion.
  void replaceRegion(int x, int y, int w, int h, const void* bytes, std::size_t bytesPerRow);
  /// Every pixel as floats, the format's channels per pixel (unsigned
  /// normalised formats come back in [0, 1]); not for integer formats.
  std::vector<float> readFloats() const;

 private:
  friend class Device;
  Texture(std::weak_ptr<gpu_detail::RenderThread> thread, unsigned name, TextureDescriptor d)
      : thread_(std::move(thread)), name_(name), desc_(d) {}
  std::weak_ptr<gpu_detail::RenderThread> thread_;
  unsigned name_ = 0;
  TextureDescriptor desc_;
};

class Buffer {
 public:
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::size_t length() const { return length_; }
  unsigned glName() const { return name_; }
  /// The buffer's bytes, ordered after every command buffer committed before.
  std::vector<std::uint8_t> contents() const;

 private:
  friend class Device;
  Buffer(std::weak_ptr<gpu_detail::RenderThread> thread, unsigned name, std::size_t length)
      : thread_(std::move(thread)), name_(name), length_(length) {}
  std::weak_ptr<gpu_detail::RenderThread> thread_;
  unsigned name_ = 0;
  std::size_t length_ = 0;
};

/// A GLSL 4.50 compute program and its work-group size.
class ComputePipeline {
 public:
  ~ComputePipeline();
  ComputePipeline(const ComputePipeline&) = delete;
  ComputePipeline& operator=(const ComputePipeline&) = delete;
  const std::string& name() const { return name_; }
  unsigned glProgram() const { return program_; }
  /// The work group's x size: the dispatch unit along a row.
  int threadExecutionWidth() const { return local_[0]; }
  int maxTotalThreadsPerThreadgroup() const { return local_[0] * local_[1] * local_[2]; }
  int workGroupSize(int axis) const { return local_[axis]; }

 private:
  friend class Device;
  ComputePipeline(std::weak_ptr<gpu_detail::RenderThread> t, std::string name, unsigned p, const int local[3])
      : thread_(std::move(t)), name_(std::move(name)), program_(p), local_{local[0], local[1], local[2]} {}
  std::weak_ptr<gpu_detail::RenderThread> thread_;
  std::string name_;
  unsigned program_ = 0;
  int local_[3] = {1, 1, 1};
};

enum class BlendOperation { add, max };
enum class BlendFactor { zero, one, sourceAlpha, oneMinusSourceAlpha };

struct BlendState {
  bool enabled = false;
  BlendOperation rgbOperation = BlendOperation::add;
  BlendOperation alphaOperation = BlendOperation::add;
  BlendFactor sourceRGB = BlendFactor::one;
  BlendFactor destinationRGB = BlendFactor::zero;
  BlendFactor sourceAlpha = BlendFactor::one;
  BlendFactor destinationAlpha = BlendFactor::zero;
};

struct RenderPipelineDescriptor {
  std::string vertexName;  // names the shader in compile errors
  std::string vertexSource;
  std::string fragmentName;
  std::string fragmentSource;
  PixelFormat colorFormat = PixelFormat::bgra8Unorm;  // colour attachment 0
  BlendState blend;
};

/// A vertex and fragment program with the blending of colour attachment 0.
/// It draws into targets of `colorFormat()` only.
class RenderPipeline {
 public:
  ~RenderPipeline();
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;
  unsigned glProgram() const { return program_; }
  PixelFormat colorFormat() const { return format_; }
  const BlendState& blend() const { return blend_; }

 private:
  friend class Device;
  RenderPipeline(std::weak_ptr<gpu_detail::RenderThread> t, unsigned p, PixelFormat f, BlendState b)
      : thread_(std::move(t)), program_(p), format_(f), blend_(b) {}
  std::weak_ptr<gpu_detail::RenderThread> thread_;
  unsigned program_ = 0;
  PixelFormat format_;
  BlendState blend_;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  /// The machine's GPU (or llvmpipe) with its render thread started.
  /// Throws GpuError::noDisplay or noContext when no 4.5 core context exists.
  static std::shared_ptr<Device> createDefault();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  /// GL_RENDERER of the context ("llvmpipe (LLVM 15.0.6, 256 bits)").
  std::string name() const;
  int maxTextureSize() const { return maxTextureSize_; }

  /// A texture of `d`, contents undefined; nullptr when a side is not
  /// positive or beyond `maxTextureSize()`, or the driver refuses it.
  std::shared_ptr<Texture> makeTexture(const TextureDescriptor& d);
  /// A buffer holding `length` bytes copied from `bytes` (zeros when null);
  /// nullptr when the driver refuses it.
  std::shared_ptr<Buffer> makeBuffer(const void* bytes, std::size_t length);
  /// Compiles a compute program. Throws GpuError::shaderCompile or
  /// programLink naming `name`, with the driver's log.
  std::shared_ptr<ComputePipeline> makeComputePipeline(std::string_view name, std::string_view source);
  /// Compiles and links a render program; errors as for compute pipelines.
  std::shared_ptr<RenderPipeline> makeRenderPipeline(const RenderPipelineDescriptor& d);
  std::shared_ptr<CommandQueue> makeCommandQueue();

  /// Runs `job` on the render thread and waits for it, rethrowing what it
  /// throws; runs it at once when called on the render thread.
  void run(const std::function<void()>& job);
  /// Queues `job` on the render thread; it must not throw.
  void post(std::function<void()> job);
  bool isRenderThread() const;

  std::shared_ptr<gpu_detail::RenderThread> renderThread() const { return thread_; }

 private:
  explicit Device(std::shared_ptr<gpu_detail::RenderThread> t);
  std::shared_ptr<gpu_detail::RenderThread> thread_;
  int maxTextureSize_ = 0;
};

}  // namespace zelto
