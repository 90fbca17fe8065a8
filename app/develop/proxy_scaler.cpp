// app/develop/proxy_scaler.cpp: the two resampling passes.
#include "app/develop/proxy_scaler.h"

#include <future>

#include "platform/core/embedded_text.h"
#include "render/render_error.h"
#include "render/shader_library.h"

namespace zelto {

std::span<const EmbeddedText> developShader_proxy_scale();

ProxyScaler::ProxyScaler(std::shared_ptr<Device> device) : device_(std::move(device)) {
  const ShaderLibrary library(developShader_proxy_scale(), {});
  pipeline_ = library.computePipeline(*device_, "proxy_lanczos");
  queue_ = device_->makeCommandQueue();
  // A scaler without a queue could do nothing, so construction fails here and scale may use queue_
  // unchecked.
  if (!queue_) throw RenderError::textureCreation();
}

std::shared_ptr<Texture> ProxyScaler::scale(const std::shared_ptr<Texture>& source, int width, int height) {
  if (!source || width < 1 || height < 1) return nullptr;
  // Held until the function returns, including the wait for the GPU, so a second caller starts
  // only after the first scale has ended.
  std::lock_guard g(lock_);
  const std::uint32_t usage = usageShaderRead | usageShaderWrite;
  // The intermediate already has the final width but still the source's height, since the first
  // pass shrinks x alone.
  auto across = device_->makeTexture({PixelFormat::rgba16Float, width, source->height(), usage,
                                      StorageMode::privateStorage});
  auto result = device_->makeTexture({PixelFormat::rgba16Float, width, height, usage, StorageMode::privateStorage});
  auto cb = across && result ? queue_->makeCommandBuffer() : nullptr;
  if (!cb) return nullptr;
  auto pass = [&](const std::shared_ptr<Texture>& from, const std::shared_ptr<Texture>& to, int axis) {
    ProxyScaleUniforms u;
    u.axis = axis;
    // Taken from the two textures of this pass: 6000 columns into 1920 gives a ratio of 3.125.
    u.ratio = axis == 0 ? float(from->width()) / float(to->width()) : float(from->height()) / float(to->height());
    ComputeEncoder enc = cb->makeComputeEncoder();
    enc.setPipeline(pipeline_);
    enc.setTexture(from, 0);
    enc.setTexture(to, 1);
    enc.setBytes(&u, sizeof u, 0);
    enc.dispatchThreads(to->width(), to->height());
    enc.endEncoding();
  };
  pass(source, across, 0);
  // Reads what the first pass wrote, so the two passes must be encoded in this order.
  pass(across, result, 1);
  // Shared with the handler so that the promise lives as long as either side needs it. The handler
  // is added before the commit, so completion cannot come ahead of it.
  auto done = std::make_shared<std::promise<bool>>();
  auto finished = done->get_future();
  cb->addCompletedHandler(
      [done](CommandBuffer& b) { done->set_value(b.status() == CommandBufferStatus::completed); });
  cb->commit();
  return finished.get() ? result : nullptr;
}

}  // namespace zelto
