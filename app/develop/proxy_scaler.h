// app/develop/proxy_scaler.h: scaling a source texture down on the GPU.
//
// The editor draws from a reduced copy of the photo while a slider moves
// and measures its histogram from it; the copy is made by two Lanczos-3
// passes (app/develop/shaders/proxy_scale.glsl), along x into an
// intermediate texture and along y into the result, on a command queue of
// the scaler's own so that it never waits behind the viewport's frames.
// Results are RGBA 16-bit float textures (shader read and write, private
// storage) of the asked size. `scale` blocks until the GPU has finished:
// call it off the GUI thread. Safe from any thread; scales are serialised.
//
// Example:
//   ProxyScaler scaler(engine->sharedDevice());        // throws RenderError
//   auto proxy = scaler.scale(source, 3840, 2560);     // nullptr on failure
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"

namespace zelto {

// Mirrors `ProxyScale` in app/develop/shaders/proxy_scale.glsl (std140).
struct ProxyScaleUniforms {
  float ratio = 1;  // source pixels per output pixel along the axis
  int axis = 0;     // 0: x, 1: y
  float pad[2] = {};
};
static_assert(sizeof(ProxyScaleUniforms) == 16);
static_assert(offsetof(ProxyScaleUniforms, axis) == 4);

class ProxyScaler {
 public:
  /// Compiles the kernel and makes the queue. Throws RenderError::shaderCompilation.
  explicit ProxyScaler(std::shared_ptr<Device> device);

  /// `source` scaled to width x height; nullptr when a texture or command
  /// buffer cannot be had or the GPU work fails.
  std::shared_ptr<Texture> scale(const std::shared_ptr<Texture>& source, int width, int height);

 private:
  std::shared_ptr<Device> device_;
  std::shared_ptr<CommandQueue> queue_;
  std::shared_ptr<ComputePipeline> pipeline_;
  std::mutex lock_;
};

}  // namespace zelto
