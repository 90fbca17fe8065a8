/*
 * Gives each device one thread that owns its GL context and a first-in, first-out job queue, and
 * funnels all GL work through it. `run` hands over a job and waits for its result or exception,
 * while `post` returns at once. Resources refer to that thread weakly: their reads and writes
 * throw once it is gone, and their destructors hand the GL deletion to it. Startup does not return
 * until the context is ready or has failed, and destroying the device lets the queued jobs finish
 * before the context goes.
 */
#include "platform/gpu/device.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>

#include "platform/gpu/command_buffer.h"
#include "platform/gpu/egl_context.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_program.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/render_thread.h"

namespace zelto {
namespace gpu_detail {

void RenderThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
  }
  // Notified after the lock is released, so the woken thread does not at once block on the mutex.
  wake.notify_one();
}

// Queueing from the render thread itself would deadlock, as the thread would wait for a job only
// it can run, so such a call runs in place. Otherwise the promise carries completion or the
// exception back, and blocking on it keeps `job` and `done` valid for the lambda's references.
void RenderThread::run(const std::function<void()>& job) {
  if (onThread()) {
    job();
    return;
  }
  std::promise<void> done;
  post([&] {
    try {
      job();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

namespace {

// Render threads whose device was destroyed on the thread itself, which
// cannot join itself. They are joined when the process exits, so that none
// still tears down its context while the driver's and the C++ runtime's
// statics are destroyed. First used once a context exists, so it is
// destroyed before what the driver registered for exit.
class Orphans {
 public:
  ~Orphans() {
    std::lock_guard lock(mutex_);
    for (std::thread& t : threads_) t.join();
  }
  // Locked because several render threads can hand themselves over at the same time.
  void adopt(std::thread t) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(t));
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

Orphans& orphans() {
  static Orphans o;
  return o;
}

void createSharedObjects(GlState& gl) {
  glCreateFramebuffers(1, &gl.framebuffer);
  glCreateVertexArrays(1, &gl.vertexArray);
  glCreateSamplers(1, &gl.linearClampSampler);
  glSamplerParameteri(gl.linearClampSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(gl.linearClampSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(gl.linearClampSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(gl.linearClampSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCreateSamplers(1, &gl.nearestClampSampler);
  glSamplerParameteri(gl.nearestClampSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(gl.nearestClampSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(gl.nearestClampSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(gl.nearestClampSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCreateBuffers(16, gl.uniformBuffers);
  glCreateBuffers(16, gl.storageBuffers);
  // Top-left origin everywhere: clip-space y = +1 is row 0 of the target,
  // the same row that uploads write first and compute images index as y = 0.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Rows are tightly packed in both directions. With GL's default alignment of 4, a 5-pixel-wide
  // r8Unorm row would be stepped as 8 bytes instead of 5.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

}  // namespace

std::shared_ptr<RenderThread> startRenderThread() {
  auto state = std::make_shared<RenderThread>();
  std::promise<void> ready;
  auto started = ready.get_future();
  // The thread holds its own reference to the state, so its mutex and queue outlive whatever the
  // caller drops. `ready` can be captured by reference because the caller waits on it before
  // leaving.
  state->handle = std::thread([state, &ready]() mutable {
    state->id = std::this_thread::get_id();
    // Lives on this thread's stack, so the context is created and destroyed on the thread that
    // uses it, also when setup fails.
    std::optional<EglContext> context;
    try {
      context.emplace(EglContext::createHeadless());
      state->renderer = context->renderer();
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state->maxTextureSize);
      createSharedObjects(state->gl);
      checkGL("setting up the render context");
      ready.set_value();
    } catch (...) {
      ready.set_exception(std::current_exception());
      return;
    }
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(state->mutex);
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        // Leaves only when the queue is empty, even after `stopping` is set: a stop with three
        // jobs queued still runs those three first.
        if (state->jobs.empty()) break;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
      }
      // Runs unlocked, so a job may post further jobs, as may the destructors of what it captured.
      // An exception escaping here would end the process, which is why `run` catches inside its
      // own job.
      job();
    }
    // Destroying the context frees every GL object still alive.
  });
  try {
    started.get();
  } catch (...) {
    // The thread has already left its function, but a std::thread destroyed while joinable
    // terminates the process.
    state->handle.join();
    throw;
  }
  // Called only for its side effect: it constructs the static now, after the context exists, which
  // fixes its place in the exit order.
  orphans();
  return state;
}

void stopRenderThread(const std::shared_ptr<RenderThread>& t) {
  {
    std::lock_guard lock(t->mutex);
    // Set under the mutex, so the change cannot fall between the thread's check of the condition
    // and its sleep and be missed.
    t->stopping = true;
  }
  t->wake.notify_one();
  // True when a job or its captures dropped the last reference to the device. The thread still has
  // to return from that job and drain its queue.
  if (t->onThread()) {
    orphans().adopt(std::move(t->handle));
  } else if (t->handle.joinable()) {
    t->handle.join();
  }
}

}  // namespace gpu_detail

namespace {

struct Transfer {
  GLenum format;
  GLenum type;
  int channels;
};

// Client-side layout that matches the stored one, so bytes pass through unconverted. The integer
// format needs GL_RED_INTEGER, as GL refuses plain GL_RED for integer textures.
Transfer transferOf(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8Unorm: return {GL_RED, GL_UNSIGNED_BYTE, 1};
    case PixelFormat::r16Uint: return {GL_RED_INTEGER, GL_UNSIGNED_SHORT, 1};
    case PixelFormat::r16Float: return {GL_RED, GL_HALF_FLOAT, 1};
    case PixelFormat::r32Float: return {GL_RED, GL_FLOAT, 1};
    case PixelFormat::rg16Float: return {GL_RG, GL_HALF_FLOAT, 2};
    case PixelFormat::rgba8Unorm: return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case PixelFormat::bgra8Unorm: return {GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case PixelFormat::rgba16Unorm: return {GL_RGBA, GL_UNSIGNED_SHORT, 4};
    case PixelFormat::rgba16Float: return {GL_RGBA, GL_HALF_FLOAT, 4};
    case PixelFormat::rgba32Float: return {GL_RGBA, GL_FLOAT, 4};
    case PixelFormat::invalid: break;
  }
  return {0, 0, 0};
}

// GL may hold several error flags and each call returns and clears one, hence the loop.
void clearGLErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace

int fullMipLevels(int width, int height) {
  int levels = 1;
  // Counts halvings, rounding down: 5 x 3 goes 5, 2, 1, which gives 3 levels.
  for (int side = std::max(width, height); side > 1; side /= 2) ++levels;
  return levels;
}

// Sides halve separately and stop at 1: 4 x 2 with 3 levels is 8 + 2 + 1 = 11 pixels.
std::size_t Texture::allocatedSize() const {
  std::size_t bytes = 0;
  int w = desc_.width, h = desc_.height;
  for (int level = 0; level < desc_.mipLevels; ++level) {
    bytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytesPerPixel(desc_.format);
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  return bytes;
}

Texture::~Texture() {
  // Copied out because the job may run after this object is gone.
  unsigned name = name_;
  gpu_detail::postIfAlive(thread_, [name] { glDeleteTextures(1, &name); });
}

void Texture::replace(const void* bytes, std::size_t bytesPerRow) {
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The texture's device is gone");
  t->run([&] {
    Transfer tr = transferOf(desc_.format);
    // GL wants the stride in pixels: 512 bytes per row at 4 bytes per pixel is 128. The division
    // drops a remainder, so the stride must be a whole number of pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / bytesPerPixel(desc_.format)));
    glTextureSubImage2D(name_, 0, 0, 0, desc_.width, desc_.height, tr.format, tr.type, bytes);
    // The row length is context-wide state that would skew later uploads. It is reset before the
    // error check, which may throw.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    checkGL("writing a texture");
  });
}

std::vector<std::uint8_t> Texture::readBytes() const {
  std::vector<std::uint8_t> out(allocatedSize());
  readInto(out.data(), out.size());
  return out;
}

void Texture::readInto(void* bytes, std::size_t size) const {
  const std::size_t need = static_cast<std::size_t>(desc_.width) * static_cast<std::size_t>(desc_.height) *
                           bytesPerPixel(desc_.format);
  if (size < need) {
    throw GpuError(GpuError::Case::glError,
                   "A read of " + std::to_string(need) + " bytes does not fit " + std::to_string(size));
  }
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The texture's device is gone");
  t->run([&] {
    Transfer tr = transferOf(desc_.format);
    // GL gets `need`, not `size`, as its limit, so bytes of a larger destination beyond level 0
    // stay untouched.
    glGetTextureImage(name_, 0, tr.format, tr.type, static_cast<GLsizei>(need), bytes);
    checkGL("reading a texture");
  });
}

namespace {

void checkRegion(const TextureDescriptor& d, int x, int y, int w, int h) {
  // Subtracting the size, rather than adding it to the position, avoids integer overflow for huge
  // values. In a texture 64 wide, a region 16 wide may start at x = 48 at most.
  if (w < 1 || h < 1 || x < 0 || y < 0 || x > d.width - w || y > d.height - h) {
    throw GpuError(GpuError::Case::glError, "A texture region of " + std::to_string(w) + " x " +
                                                std::to_string(h) + " at " + std::to_string(x) + ", " +
                                                std::to_string(y) + " lies outside the texture");
  }
}

}  // namespace

// An expired texture locks to null, which equals no live device's thread.
bool Texture::belongsTo(const Device& device) const { return thread_.lock() == device.renderThread(); }

std::vector<std::uint8_t> Texture::readRegion(int x, int y, int w, int h) const {
  checkRegion(desc_, x, y, w, h);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                bytesPerPixel(desc_.format));
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The texture's device is gone");
  t->run([&] {
    Transfer tr = transferOf(desc_.format);
    glGetTextureSubImage(name_, 0, x, y, 0, w, h, 1, tr.format, tr.type, static_cast<GLsizei>(out.size()),
                         out.data());
    checkGL("reading a texture region");
  });
  return out;
}

// `bytes` points at the region's first pixel, not the texture's, and the stride may exceed the
// region's width.
void Texture::replaceRegion(int x, int y, int w, int h, const void* bytes, std::size_t bytesPerRow) {
  checkRegion(desc_, x, y, w, h);
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The texture's device is gone");
  t->run([&] {
    Transfer tr = transferOf(desc_.format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / bytesPerPixel(desc_.format)));
    glTextureSubImage2D(name_, 0, x, y, w, h, tr.format, tr.type, bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    checkGL("writing a texture region");
  });
}

std::vector<float> Texture::readFloats() const {
  Transfer tr = transferOf(desc_.format);
  std::vector<float> out(static_cast<std::size_t>(desc_.width) * desc_.height * tr.channels);
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The texture's device is gone");
  t->run([&] {
    // Asking for GL_FLOAT instead of the stored type makes GL convert, so an 8-bit 255 comes back
    // as 1.0.
    glGetTextureImage(name_, 0, tr.format, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)),
                      out.data());
    checkGL("reading a texture");
  });
  return out;
}

Buffer::~Buffer() {
  unsigned name = name_;
  gpu_detail::postIfAlive(thread_, [name] { glDeleteBuffers(1, &name); });
}

std::vector<std::uint8_t> Buffer::contents() const {
  std::vector<std::uint8_t> out(length_);
  auto t = thread_.lock();
  if (!t) throw GpuError(GpuError::Case::noContext, "The buffer's device is gone");
  t->run([&] {
    glGetNamedBufferSubData(name_, 0, static_cast<GLsizeiptr>(length_), out.data());
    checkGL("reading a buffer");
  });
  return out;
}

ComputePipeline::~ComputePipeline() {
  unsigned p = program_;
  gpu_detail::postIfAlive(thread_, [p] { glDeleteProgram(p); });
}

RenderPipeline::~RenderPipeline() {
  unsigned p = program_;
  gpu_detail::postIfAlive(thread_, [p] { glDeleteProgram(p); });
}

Device::Device(std::shared_ptr<gpu_detail::RenderThread> t) : thread_(std::move(t)) {
  maxTextureSize_ = thread_->maxTextureSize;
}

// Jobs still queued run before this returns, unless it is called on the render thread, where they
// run after the current job.
Device::~Device() { gpu_detail::stopRenderThread(thread_); }

std::shared_ptr<Device> Device::createDefault() {
  return std::shared_ptr<Device>(new Device(gpu_detail::startRenderThread()));
}

std::string Device::name() const { return thread_->renderer; }

void Device::run(const std::function<void()>& job) { thread_->run(job); }
void Device::post(std::function<void()> job) { thread_->post(std::move(job)); }
bool Device::isRenderThread() const { return thread_->onThread(); }

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& d) {
  if (d.width <= 0 || d.height <= 0 || d.width > maxTextureSize_ || d.height > maxTextureSize_ ||
      glInternalFormat(d.format) == 0 || d.mipLevels < 1 || d.mipLevels > fullMipLevels(d.width, d.height)) {
    return nullptr;
  }
  GLuint name = 0;
  run([&] {
    // Errors left by earlier work would otherwise be taken for a failure of this creation.
    clearGLErrors();
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, d.mipLevels, glInternalFormat(d.format), d.width, d.height);
    if (glGetError() != GL_NO_ERROR) {
      clearGLErrors();
      glDeleteTextures(1, &name);
      name = 0;
    }
  });
  if (name == 0) return nullptr;
  return std::shared_ptr<Texture>(new Texture(thread_, name, d));
}

std::shared_ptr<Buffer> Device::makeBuffer(const void* bytes, std::size_t length) {
  GLuint name = 0;
  run([&] {
    clearGLErrors();
    glCreateBuffers(1, &name);
    // A length of 0 still gets one byte of storage, while the `Buffer` reports 0.
    glNamedBufferData(name, static_cast<GLsizeiptr>(std::max<std::size_t>(length, 1)), nullptr, GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      clearGLErrors();
      glDeleteBuffers(1, &name);
      name = 0;
      return;
    }
    if (bytes) {
      glNamedBufferSubData(name, 0, static_cast<GLsizeiptr>(length), bytes);
    } else {
      // A one-byte pattern repeats over the whole store, so the length need not be a multiple of
      // 4.
      const std::uint8_t zero = 0;
      glClearNamedBufferData(name, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &zero);
    }
  });
  if (name == 0) return nullptr;
  return std::shared_ptr<Buffer>(new Buffer(thread_, name, length));
}

std::shared_ptr<ComputePipeline> Device::makeComputePipeline(std::string_view name, std::string_view source) {
  std::shared_ptr<ComputePipeline> result;
  run([&] {
    GlProgram program = GlProgram::compute(name, source);
    GLint local[3] = {1, 1, 1};
    glGetProgramiv(program.id(), GL_COMPUTE_WORK_GROUP_SIZE, local);
    checkGL("creating a compute pipeline");
    // Ownership of the program moves only after the checks above have passed, so until then
    // `program` still holds it.
    result.reset(new ComputePipeline(thread_, std::string(name), program.release(), local));
  });
  return result;
}

std::shared_ptr<RenderPipeline> Device::makeRenderPipeline(const RenderPipelineDescriptor& d) {
  std::shared_ptr<RenderPipeline> result;
  run([&] {
    GlProgram program = GlProgram::graphics(d.vertexName, d.vertexSource, d.fragmentName, d.fragmentSource);
    result.reset(new RenderPipeline(thread_, program.release(), d.colorFormat, d.blend));
  });
  return result;
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue() {
  // The queue shares ownership, so a device lives at least as long as its queues.
  return std::make_shared<CommandQueue>(shared_from_this());
}

}  // namespace zelto
