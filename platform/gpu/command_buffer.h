// platform/gpu/command_buffer.h: command queues, command buffers and encoders.
//
// Work is recorded on any thread into a `CommandBuffer` and runs on the
// device's render thread at `commit`, command buffers of one device in
// commit order. Once GL has finished a buffer's work (a fence has
// signalled), its GPU start and end times are read from timer queries, its
// status becomes `completed` (or `error`), its completion handlers run on the
// render thread in the order they were added, and `waitUntilCompleted`
// returns. Handlers must not wait for other GPU work.
//
// A buffer holds its device only until `commit`: the render thread never
// owns the last reference to a device, so a device is always destroyed on a
// caller's thread, which runs every committed buffer and its handlers first.
//
// Every compute dispatch is followed by the memory barrier that makes its
// image and storage writes visible to later dispatches, draws, texture
// fetches and read-backs, so dependent passes need nothing more.
//
// A command that fails (a GL error) ends the buffer with status `error` and
// the error's text; the remaining commands are skipped and no GL error is
// left pending. A buffer dropped without `commit` runs nothing.
//
// Example:
//   auto cb = queue->makeCommandBuffer();
//   ComputeEncoder enc = cb->makeComputeEncoder();
//   enc.setPipeline(kernel); enc.setTexture(in, 0); enc.setTexture(out, 1);
//   enc.setBytes(&uniforms, sizeof uniforms, 0);
//   enc.dispatchThreads(out->width(), out->height());
//   enc.endEncoding();
//   cb->addCompletedHandler([](CommandBuffer& b) { use(b.gpuEndTime() - b.gpuStartTime()); });
//   cb->commit();
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/device.h"

namespace zelto {

namespace gpu_detail {
struct GlState;
}
class CommandBuffer;

enum class CommandBufferStatus { notEnqueued, committed, completed, error };

enum class LoadAction { dontCare, load, clear };
enum class StoreAction { dontCare, store };

/// Colour attachment 0 of a render pass. A pass without a texture draws
/// nothing (its encoder records no work).
struct RenderPassDescriptor {
  std::shared_ptr<Texture> colorTexture;
  LoadAction loadAction = LoadAction::clear;
  std::array<double, 4> clearColor{0, 0, 0, 1};
  StoreAction storeAction = StoreAction::store;
};

/// A target that is shown once the work drawing it has completed: there is
/// no window system here, so presenting calls `presented` (when set) with
/// the drawn texture, on the render thread.
struct Drawable {
  std::shared_ptr<Texture> texture;
  std::function<void(const std::shared_ptr<Texture>&)> presented;
};

class ComputeEncoder {
 public:
  void setPipeline(std::shared_ptr<ComputePipeline> p);
  /// Binds `t` as texture unit `index` (clamp-to-edge sampler, linear except
  /// for integer formats, which GL samples only with nearest filtering) and
  /// as image unit `index` in its own format, read and write.
  void setTexture(std::shared_ptr<Texture> t, int index);
  /// Copies `length` bytes into the uniform block at binding `index`
  /// (std140). Blocks are at most 16 KiB; larger data goes in storage.
  /// Throws GpuError::glError beyond that.
  void setBytes(const void* bytes, std::size_t length, int index);
  /// Copies `length` bytes into the shader storage block at binding `index` (std430).
  void setStorageBytes(const void* bytes, std::size_t length, int index);
  /// Binds `b` as the shader storage block at binding `index`.
  void setBuffer(std::shared_ptr<Buffer> b, int index);
  /// Runs the pipeline over exactly w x h x d threads: whole work groups
  /// cover the grid, so kernels return for positions outside it.
  void dispatchThreads(int w, int h, int d = 1);
  void endEncoding() {}

 private:
  friend class CommandBuffer;
  explicit ComputeEncoder(CommandBuffer* cb) : cb_(cb) {}
  CommandBuffer* cb_;
  std::shared_ptr<ComputePipeline> pipeline_;
};

enum class PrimitiveType { triangle, triangleStrip };

class RenderEncoder {
 public:
  /// Throws GpuError::glError when the pipeline's colour format is not the
  /// pass texture's format.
  void setPipeline(std::shared_ptr<RenderPipeline> p);
  /// Uniform block at binding `index` for both the vertex and fragment functions.
  void setBytes(const void* bytes, std::size_t length, int index);
  void setFragmentTexture(std::shared_ptr<Texture> t, int index);
  void drawPrimitives(PrimitiveType type, int vertexStart, int vertexCount);
  void endEncoding() {}

 private:
  friend class CommandBuffer;
  RenderEncoder(CommandBuffer* cb, bool active, PixelFormat target)
      : cb_(cb), active_(active), target_(target) {}
  CommandBuffer* cb_;
  bool active_;
  PixelFormat target_;
  std::shared_ptr<RenderPipeline> pipeline_;
};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
 public:
  using Handler = std::function<void(CommandBuffer&)>;

  ComputeEncoder makeComputeEncoder() { return ComputeEncoder(this); }
  /// Starts a render pass: binds the pass texture as the target, applies the
  /// load action and sets the viewport to the whole texture.
  RenderEncoder makeRenderEncoder(const RenderPassDescriptor& pass);
  void addCompletedHandler(Handler h);
  /// Presents `d` after the buffer's work has completed.
  void present(Drawable d);
  /// Queues the work on the render thread; a buffer commits once.
  void commit();
  /// Returns once the buffer has completed and its handlers have run; at
  /// once for a buffer never committed. Throws GpuError on the render
  /// thread, where it could never return.
  void waitUntilCompleted();

  CommandBufferStatus status() const;
  /// The failure's text when the status is `error`, else empty.
  std::string error() const;
  /// GPU times in seconds on the GPU's clock; both 0 until completed.
  double gpuStartTime() const;
  double gpuEndTime() const;

  /// Records one raw job, run in order with the encoded commands.
  void addCommand(std::function<void(gpu_detail::GlState&)> command);

 private:
  friend class CommandQueue;
  explicit CommandBuffer(std::shared_ptr<Device> d);
  void execute(gpu_detail::GlState& gl);

  std::shared_ptr<Device> device_;  // until commit
  std::shared_ptr<gpu_detail::RenderThread> thread_;
  std::vector<std::function<void(gpu_detail::GlState&)>> commands_;
  std::vector<Handler> handlers_;
  std::vector<Drawable> drawables_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
  bool handlersDone_ = false;
  std::string error_;
  double start_ = 0, end_ = 0;
};

class CommandQueue {
 public:
  explicit CommandQueue(std::shared_ptr<Device> d) : device_(std::move(d)) {}
  std::shared_ptr<CommandBuffer> makeCommandBuffer();
  Device& device() const { return *device_; }

 private:
  std::shared_ptr<Device> device_;
};

}  // namespace zelto
