// render/histogram.cpp: encoding the count and reading the counters back.
#include "render/histogram.h"

#include <cstring>

#include "platform/gpu/gl.h"
#include "render/render_error.h"

namespace zelto {

HistogramPass::HistogramPass(RenderEngine& engine)
    : engine_(engine), pipeline_(engine.library().computePipeline(engine.device(), "histogram_rgb")) {}

std::size_t HistogramPass::bufferCount() const {
  std::lock_guard g(lock_);
  return made_;
}

std::future<std::optional<Histogram>> HistogramPass::histogram(const std::shared_ptr<Texture>& image) {
  auto promise = std::make_shared<std::promise<std::optional<Histogram>>>();
  auto future = promise->get_future();
  std::shared_ptr<Buffer> buffer;
  {
    // The lock covers the pool alone. It is released before a buffer is allocated or a command
    // buffer made, so completion handlers can return theirs meanwhile.
    std::lock_guard g(lock_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  // Without an image nothing is allocated, and made_ counts only buffers that were really created,
  // 1026 * 4 = 4104 bytes each.
  if (!buffer && image) {
    buffer = engine_.device().makeBuffer(nullptr, kCounters * 4);
    if (buffer) {
      std::lock_guard g(lock_);
      ++made_;
    }
  }
  auto cb = image && buffer ? engine_.queue().makeCommandBuffer() : nullptr;
  if (!cb) {
    // A buffer already taken from the pool must go back here, since no completion handler will
    // return it.
    if (buffer) {
      std::lock_guard g(lock_);
      free_.push_back(std::move(buffer));
    }
    promise->set_value(std::nullopt);
    return future;
  }
  const unsigned name = buffer->glName();
  // A pooled buffer still holds the counts of its last run, so the clear is recorded ahead of the
  // dispatch.
  cb->addCommand([name](gpu_detail::GlState&) {
    const GLuint zero = 0;
    glClearNamedBufferData(name, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
  });
  ComputeEncoder enc = cb->makeComputeEncoder();
  enc.setPipeline(pipeline_);
  enc.setTexture(image, 0);
  enc.setBuffer(buffer, 0);
  enc.dispatchThreads(image->width(), image->height());
  enc.endEncoding();
  const std::int64_t pixels = std::int64_t{image->width()} * image->height();
  // The handler's shared pointer keeps the buffer alive until the counters are read. The captured
  // this means the pass must outlive its pending work.
  cb->addCompletedHandler([this, promise, buffer, pixels](CommandBuffer& done) {
    std::optional<Histogram> result;
    if (done.status() == CommandBufferStatus::completed) {
      const std::vector<std::uint8_t> bytes = buffer->contents();
      std::uint32_t c[kCounters];
      std::memcpy(c, bytes.data(), sizeof c);
      Histogram h;
      // Each table is 256 counters of 4 bytes, 1024 in all; after the four tables, c[1024] counts
      // shadows and c[1025] highlights.
      std::memcpy(h.red.data(), c, 1024);
      std::memcpy(h.green.data(), c + 256, 1024);
      std::memcpy(h.blue.data(), c + 512, 1024);
      std::memcpy(h.luma.data(), c + 768, 1024);
      h.pixelCount = pixels;
      if (pixels >= 1) {
        h.shadowClipFraction = static_cast<float>(c[1024]) / static_cast<float>(pixels);
        h.highlightClipFraction = static_cast<float>(c[1025]) / static_cast<float>(pixels);
      }
      result = h;
    }
    {
      // Returned on failure too, and before the promise is set, so a caller that has waited finds
      // the buffer free for its next call.
      std::lock_guard g(lock_);
      free_.push_back(buffer);
    }
    promise->set_value(result);
  });
  cb->commit();
  return future;
}

}  // namespace zelto
