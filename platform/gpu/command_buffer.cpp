/*
 * Records GPU work as closures and replays them on the render thread. Encoder methods check their
 * arguments and append a closure through addCommand; commit closes the list and posts execute.
 * That runs the closures in order, waits for the GPU, stores status and times, presents the
 * drawables and calls the completed handlers, and only then wakes waitUntilCompleted. mutex_
 * guards the state shared with callers, but execute walks commands_ without it, relying on
 * addCommand refusing anything after commit. Closures hold shared pointers to their textures,
 * buffers and pipelines, so callers may drop theirs after encoding.
 */
#include "platform/gpu/command_buffer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/gpu/egl_context.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/render_thread.h"

namespace zelto {
namespace {

// Image stores are incoherent in GL: everything that may read a dispatch's
// output next (another dispatch, a draw's texture fetch, a read-back or copy,
// a storage read) must wait for these bits.
constexpr GLbitfield kAfterDispatch = GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                                      GL_TEXTURE_UPDATE_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                                      GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT;

// GL guarantees uniform blocks of at least 16 KiB, so a block within this limit does not depend on
// the driver.
constexpr std::size_t kMaxUniformBlock = 16 * 1024;
// The index also subscripts gl.uniformBuffers and gl.storageBuffers, so raising this limit needs
// both to hold as many entries.
constexpr int kMaxBindings = 16;

void checkIndex(int index) {
  if (index < 0 || index >= kMaxBindings) {
    throw GpuError(GpuError::Case::glError, "binding index " + std::to_string(index) + " is out of range");
  }
}

GLenum glBlendOp(BlendOperation op) { return op == BlendOperation::max ? GL_MAX : GL_FUNC_ADD; }

GLenum glFactor(BlendFactor f) {
  switch (f) {
    case BlendFactor::zero: return GL_ZERO;
    case BlendFactor::one: return GL_ONE;
    case BlendFactor::sourceAlpha: return GL_SRC_ALPHA;
    case BlendFactor::oneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

// Integer textures cannot be filtered: with a linear sampler GL treats them as incomplete, so
// r16Uint needs the nearest one.
GLuint samplerFor(const gpu_detail::GlState& gl, const Texture& t) {
  return t.pixelFormat() == PixelFormat::r16Uint ? gl.nearestClampSampler : gl.linearClampSampler;
}

void bindUniformBytes(gpu_detail::GlState& gl, const std::vector<std::uint8_t>& bytes, int index) {
  // Re-specifying the store orphans the previous one, so work already queued
  // keeps the bytes it was encoded with.
  GLuint b = gl.uniformBuffers[index];
  glNamedBufferData(b, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
  glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), b, 0, static_cast<GLsizeiptr>(bytes.size()));
}

// Rounded up to whole 16-byte rows, so a 4-byte value fills a std140 block
// (GL refuses a bound range shorter than the block it feeds).
std::vector<std::uint8_t> copyBytes(const void* bytes, std::size_t length) {
  // Lengths 0 and 4 both give 16 bytes and 17 gives 32, with the padding zeroed. The minimum of
  // one row means there is never an empty range to bind.
  std::vector<std::uint8_t> v((std::max<std::size_t>(length, 1) + 15) / 16 * 16, 0);
  if (bytes && length) std::memcpy(v.data(), bytes, length);
  return v;
}

}  // namespace

void ComputeEncoder::setPipeline(std::shared_ptr<ComputePipeline> p) {
  // Kept beside the closure's own reference because dispatchThreads needs the work group size
  // while encoding.
  pipeline_ = p;
  cb_->addCommand([p](gpu_detail::GlState&) { glUseProgram(p->glProgram()); });
}

void ComputeEncoder::setTexture(std::shared_ptr<Texture> t, int index) {
  checkIndex(index);
  cb_->addCommand([t, index](gpu_detail::GlState& gl) {
    auto unit = static_cast<GLuint>(index);
    glBindTextureUnit(unit, t->glName());
    glBindSampler(unit, samplerFor(gl, *t));
    // The same index serves as texture unit and image unit, so a shader can either sample the
    // texture or load and store its level 0 there.
    glBindImageTexture(unit, t->glName(), 0, GL_FALSE, 0, GL_READ_WRITE, glInternalFormat(t->pixelFormat()));
  });
}

void ComputeEncoder::setBytes(const void* bytes, std::size_t length, int index) {
  checkIndex(index);
  // The limit is itself a multiple of 16, so the rounding in copyBytes cannot push an accepted
  // length past it.
  if (length > kMaxUniformBlock) {
    throw GpuError(GpuError::Case::glError,
                   "a uniform block of " + std::to_string(length) + " bytes exceeds 16 KiB; use storage");
  }
  // The bytes are copied now, since the closure runs after the caller's memory may have changed or
  // gone.
  cb_->addCommand([data = copyBytes(bytes, length), index](gpu_detail::GlState& gl) {
    bindUniformBytes(gl, data, index);
  });
}

// Shares its binding points with setBuffer, so for one index the later call of the two wins.
// Unlike setBytes it sets no upper limit on the length.
void ComputeEncoder::setStorageBytes(const void* bytes, std::size_t length, int index) {
  checkIndex(index);
  cb_->addCommand([data = copyBytes(bytes, length), index](gpu_detail::GlState& gl) {
    GLuint b = gl.storageBuffers[index];
    glNamedBufferData(b, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STREAM_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(index), b);
  });
}

void ComputeEncoder::setBuffer(std::shared_ptr<Buffer> b, int index) {
  checkIndex(index);
  cb_->addCommand([b, index](gpu_detail::GlState&) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(index), b->glName());
  });
}

void ComputeEncoder::dispatchThreads(int w, int h, int d) {
  if (!pipeline_) throw GpuError(GpuError::Case::glError, "dispatch without a compute pipeline");
  if (w <= 0 || h <= 0 || d <= 0) return;
  // Sizes are in threads and round up to whole groups: 100 threads in groups of 8 make (100 + 7) /
  // 8 = 13 groups, which run 104. The shader must therefore cope with positions beyond the
  // requested size.
  auto groups = [](int n, int size) { return static_cast<GLuint>((n + size - 1) / size); };
  GLuint gx = groups(w, pipeline_->workGroupSize(0));
  GLuint gy = groups(h, pipeline_->workGroupSize(1));
  GLuint gz = groups(d, pipeline_->workGroupSize(2));
  cb_->addCommand([gx, gy, gz](gpu_detail::GlState&) {
    glDispatchCompute(gx, gy, gz);
    glMemoryBarrier(kAfterDispatch);
  });
}

void RenderEncoder::setPipeline(std::shared_ptr<RenderPipeline> p) {
  if (!active_) return;
  // Checked while encoding, so the mistake surfaces at the caller instead of as a failed buffer
  // later.
  if (p->colorFormat() != target_) {
    throw GpuError(GpuError::Case::glError, std::string("a pipeline for ") + pixelFormatName(p->colorFormat()) +
                                                " cannot draw into " + pixelFormatName(target_));
  }
  pipeline_ = p;
  cb_->addCommand([p](gpu_detail::GlState&) {
    glUseProgram(p->glProgram());
    const BlendState& b = p->blend();
    if (b.enabled) {
      glEnablei(GL_BLEND, 0);
      glBlendEquationSeparatei(0, glBlendOp(b.rgbOperation), glBlendOp(b.alphaOperation));
      glBlendFuncSeparatei(0, glFactor(b.sourceRGB), glFactor(b.destinationRGB), glFactor(b.sourceAlpha),
                           glFactor(b.destinationAlpha));
    } else {
      // Blending stays on from an earlier pipeline in the same buffer unless it is switched off
      // here.
      glDisablei(GL_BLEND, 0);
    }
  });
}

void RenderEncoder::setBytes(const void* bytes, std::size_t length, int index) {
  if (!active_) return;
  checkIndex(index);
  if (length > kMaxUniformBlock) {
    throw GpuError(GpuError::Case::glError,
                   "a uniform block of " + std::to_string(length) + " bytes exceeds 16 KiB; use storage");
  }
  cb_->addCommand([data = copyBytes(bytes, length), index](gpu_detail::GlState& gl) {
    bindUniformBytes(gl, data, index);
  });
}

void RenderEncoder::setFragmentTexture(std::shared_ptr<Texture> t, int index) {
  if (!active_) return;
  checkIndex(index);
  cb_->addCommand([t, index](gpu_detail::GlState& gl) {
    glBindTextureUnit(static_cast<GLuint>(index), t->glName());
    glBindSampler(static_cast<GLuint>(index), samplerFor(gl, *t));
  });
}

void RenderEncoder::drawPrimitives(PrimitiveType type, int vertexStart, int vertexCount) {
  if (!active_) return;
  if (!pipeline_) throw GpuError(GpuError::Case::glError, "draw without a render pipeline");
  GLenum mode = type == PrimitiveType::triangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
  // A core-profile context refuses to draw without a bound vertex array, even when the shader
  // reads no attributes.
  cb_->addCommand([mode, vertexStart, vertexCount](gpu_detail::GlState& gl) {
    glBindVertexArray(gl.vertexArray);
    glDrawArrays(mode, vertexStart, vertexCount);
  });
}

// Without a colour texture the encoder is inactive and its calls do nothing, so callers need no
// check of their own. Passes share one command list and one framebuffer, so finish encoding a pass
// before making the next encoder; later draws go to the newest target.
RenderEncoder CommandBuffer::makeRenderEncoder(const RenderPassDescriptor& pass) {
  std::shared_ptr<Texture> target = pass.colorTexture;
  if (!target) return RenderEncoder(this, false, PixelFormat::invalid);
  addCommand([pass](gpu_detail::GlState& gl) {
    const Texture& t = *pass.colorTexture;
    glNamedFramebufferTexture(gl.framebuffer, GL_COLOR_ATTACHMENT0, t.glName(), 0);
    glNamedFramebufferDrawBuffer(gl.framebuffer, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.framebuffer);
    glViewport(0, 0, t.width(), t.height());
    // With another load action the target keeps its earlier contents and the pass draws over them.
    if (pass.loadAction == LoadAction::clear) {
      float c[4] = {static_cast<float>(pass.clearColor[0]), static_cast<float>(pass.clearColor[1]),
                    static_cast<float>(pass.clearColor[2]), static_cast<float>(pass.clearColor[3])};
      // BGRA targets are stored as RGBA; the clear colour is given in RGBA.
      glClearNamedFramebufferfv(gl.framebuffer, GL_COLOR, 0, c);
    }
  });
  return RenderEncoder(this, true, target->pixelFormat());
}

// Reads the thread through device_ because d has been moved from by then, which relies on device_
// being declared before thread_.
CommandBuffer::CommandBuffer(std::shared_ptr<Device> d) : device_(std::move(d)), thread_(device_->renderThread()) {}

void CommandBuffer::addCommand(std::function<void(gpu_detail::GlState&)> command) {
  std::lock_guard lock(mutex_);
  if (status_ != CommandBufferStatus::notEnqueued) {
    throw GpuError(GpuError::Case::glError, "a command buffer cannot be encoded after commit");
  }
  commands_.push_back(std::move(command));
}

void CommandBuffer::addCompletedHandler(Handler h) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(h));
}

void CommandBuffer::present(Drawable d) {
  std::lock_guard lock(mutex_);
  drawables_.push_back(std::move(d));
}

void CommandBuffer::commit() {
  {
    std::lock_guard lock(mutex_);
    if (status_ != CommandBufferStatus::notEnqueued) {
      throw GpuError(GpuError::Case::glError, "a command buffer commits once");
    }
    // Set before the job is posted, so no command can be added while execute walks the list.
    status_ = CommandBufferStatus::committed;
  }
  // The caller's reference to the device, not the queued job, keeps the
  // device alive; its destructor drains the queue, this buffer included.
  std::shared_ptr<Device> device = std::move(device_);
  // The job owns a reference to the buffer, so the caller may drop its own right after commit.
  auto self = shared_from_this();
  thread_->post([self] { self->execute(self->thread_->gl); });
}

// Runs on the render thread and blocks it until the GPU has finished this buffer. A failure inside
// a command ends up in error_ instead of leaving the function, so the waiting, the clean-up and
// the handlers still happen.
void CommandBuffer::execute(gpu_detail::GlState& gl) {
  GLuint queries[2] = {};
  glGenQueries(2, queries);
  glQueryCounter(queries[0], GL_TIMESTAMP);
  std::string failure;
  try {
    for (auto& c : commands_) {
      c(gl);
      // Checking after each command stops the replay at the first one that fails; the rest are
      // skipped.
      checkGL("a GPU command");
    }
  } catch (const std::exception& e) {
    failure = e.what();
    // GL can hold several error flags; any left set would be blamed on the next buffer's first
    // command.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  glQueryCounter(queries[1], GL_TIMESTAMP);
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Waits in steps of one second, given in nanoseconds, for as long as the fence is pending. The
  // flush bit makes sure the fence reaches the GPU, without which the wait might not end. Past it,
  // the two time queries can be read without a further stall.
  while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
  }
  glDeleteSync(fence);
  GLuint64 t0 = 0, t1 = 0;
  glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &t0);
  glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &t1);
  glDeleteQueries(2, queries);
  // The pass state must not leak into the next buffer.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // A texture deleted while still attached would keep its storage alive, so it is detached here.
  glNamedFramebufferTexture(gl.framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
  glDisablei(GL_BLEND, 0);

  // Moved out under the lock and called without it, so a handler can call status() or error(),
  // which lock mutex_ themselves.
  std::vector<Handler> handlers;
  std::vector<Drawable> drawables;
  {
    std::lock_guard lock(mutex_);
    commands_.clear();  // releases the resources the work held
    // GL timestamps are in nanoseconds and are stored as seconds: 2500000000 becomes 2.5.
    start_ = static_cast<double>(t0) / 1e9;
    end_ = static_cast<double>(t1) / 1e9;
    error_ = failure;
    status_ = failure.empty() ? CommandBufferStatus::completed : CommandBufferStatus::error;
    handlers.swap(handlers_);
    drawables.swap(drawables_);
  }
  // After a failure the drawables are dropped unpresented, but the handlers below still run and
  // can read the error.
  if (failure.empty()) {
    for (Drawable& d : drawables) {
      if (d.presented) d.presented(d.texture);
    }
  }
  for (Handler& h : handlers) h(*this);
  // Whatever the handlers captured is released before waiters wake, so it is gone by the time
  // waitUntilCompleted returns.
  handlers.clear();
  drawables.clear();
  {
    std::lock_guard lock(mutex_);
    handlersDone_ = true;
  }
  done_.notify_all();
}

void CommandBuffer::waitUntilCompleted() {
  // execute needs this very thread to set handlersDone_, so waiting on it would block forever.
  if (thread_->onThread()) {
    throw GpuError(GpuError::Case::glError, "waitUntilCompleted on the render thread would never return");
  }
  std::unique_lock lock(mutex_);
  // Waits for the handlers, not just for the status, which changes before they run. A buffer that
  // was never committed returns at once.
  done_.wait(lock, [&] { return handlersDone_ || status_ == CommandBufferStatus::notEnqueued; });
}

// May report completed while the handlers are still running; waitUntilCompleted is the call that
// covers them.
CommandBufferStatus CommandBuffer::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::string CommandBuffer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Seconds on GL's own timestamp clock, so it is meaningful against gpuEndTime and not as a time of
// day.
double CommandBuffer::gpuStartTime() const {
  std::lock_guard lock(mutex_);
  return start_;
}

double CommandBuffer::gpuEndTime() const {
  std::lock_guard lock(mutex_);
  return end_;
}

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
  // The buffer must be owned by a shared_ptr, because commit calls shared_from_this.
  return std::shared_ptr<CommandBuffer>(new CommandBuffer(device_));
}

}  // namespace zelto
