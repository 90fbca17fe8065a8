// render/render_engine.h: the one object through which photos are rendered on the GPU.
//
// An engine owns a GPU device (its own render thread and GL context unless
// one is given), the one command queue every command buffer of the engine
// comes from, the display pipeline, the shader library and the demosaic
// pipelines. Everything is built at creation; nothing of a half-built engine
// survives a failure. Its fields never change afterwards, so every member
// may be called from any thread; frames of one engine are serialised by the
// recipe runtime's lock.
//
// Textures made here are linear sRGB with a top-left origin. GPU work is
// never replaced by a CPU copy of it: where this machine has no GPU, Mesa's
// llvmpipe runs the same GL.
//
// Example:
//   auto engine = RenderEngine::create(PixelFormat::bgra8Unorm);   // throws RenderError
//   auto src = engine->makeTexture(w, h, samples);                // throws badInput
//   engine->draw(src, pass, std::nullopt, 0.0f, 100, 100, nullptr);
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/gpu/command_buffer.h"
#include "render/demosaic.h"
#include "render/memory_pressure_monitor.h"
#include "render/recipe_runtime.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"

namespace zelto {

struct RawMosaic;

// Mirrors `Uniforms` in render/shaders/display.glsl (std140).
struct DisplayUniforms {
  float exposureEV = 0;      // EV, applied in linear light
  float pad = 0;
  float scale[2] = {1, 1};   // aspect-fit scale of the quad in clip space
};
static_assert(sizeof(DisplayUniforms) == 16);
static_assert(offsetof(DisplayUniforms, scale) == 8);

/// The scale that fits an image of w x h into a target of W x H while
/// keeping its aspect: (1, b/a) when the image is wider (a = w/h > b = W/H),
/// else (a/b, 1); (1, 1) when any side is not above 0.
std::pair<float, float> aspectFitScale(double w, double h, double W, double H);

/// The GPU memory budget an engine of a process that may use `memory` keeps
/// to: a fifth of physical memory, at least 768 MiB and at most 3 GiB;
/// inside a memory limit at most a fifth of what the limit leaves caches
/// (the GPU's textures are the process's memory on a software renderer).
std::int64_t defaultMemoryBudget(const MemoryLimit& memory);
/// What the photo being edited may take (RecipeRuntime::setPhotoAllowance):
/// the budget, and inside a memory limit at least half of what the limit
/// leaves caches, since the caches keep to a fifth of it and the photo on
/// screen is the one thing that must fit.
std::int64_t defaultPhotoAllowance(const MemoryLimit& memory);

class RenderEngine {
 public:
  /// Builds an engine drawing into `pixelFormat` on `device` (absent: a new
  /// device of the machine's GPU). Throws RenderError::noDevice without a
  /// GL 4.5 context, shaderCompilation when a kernel does not compile or is
  /// missing. With `watchMemoryPressure` the engine relieves the system's
  /// memory pressure (render/memory_pressure_monitor.h) through `pressure`'s
  /// source; the application's engines watch, tests and tools need not.
  static std::shared_ptr<RenderEngine> create(PixelFormat pixelFormat = PixelFormat::bgra8Unorm,
                                              std::shared_ptr<Device> device = nullptr,
                                              bool watchMemoryPressure = false,
                                              MemoryPressureMonitor::Options pressure = {});
  ~RenderEngine();

  Device& device() const { return *device_; }
  const std::shared_ptr<Device>& sharedDevice() const { return device_; }
  CommandQueue& queue() const { return *queue_; }
  PixelFormat defaultPixelFormat() const { return defaultPixelFormat_; }
  const ShaderLibrary& library() const { return library_; }
  TexturePool& pool() const { return *pool_; }

  /// A w x h RGBA 16-bit normalised texture of interleaved 16-bit R, G, B
  /// samples, alpha 65535. Throws RenderError::badInput("expected N samples,
  /// got M") when samples.size() != w x h x 3, textureCreation when no
  /// texture can be made. Measured as "texture-upload".
  std::shared_ptr<Texture> makeTexture(int width, int height, std::span<const std::uint16_t> samples);
  /// The GPU upload behind makeTexture; the caller has checked the count.
  /// Throws RenderError::textureCreation.
  std::shared_ptr<Texture> uploadRGB16(int width, int height, std::span<const std::uint16_t> samples);

  /// Demosaics `mosaic` into an upright source texture and waits for the GPU.
  /// Throws RenderError::badInput("not a valid Bayer or X-Trans mosaic"),
  /// textureCreation (also when the GPU work fails, or when the mosaic and
  /// its images would exceed the photo allowance), shaderCompilation.
  /// `highlights` asks for the highlight-preserving path where one exists
  /// (Bayer: half floats with clip flags, render/demosaic.h). With
  /// `averagedTo` (upright width and height) a fast standard Bayer source is
  /// made averaged down to that size in the demosaic itself (see
  /// demosaic_detail::encodeSource); other sources ignore it.
  SourceResult makeSource(const MosaicView& mosaic, DemosaicQuality quality, bool highlights = false,
                          std::pair<std::int64_t, std::int64_t> averagedTo = {0, 0});
  /// The same for a decoded Bayer or X-Trans mosaic; the placeholder of an
  /// unhandled sensor is invalid. Registers the source's colour facts with
  /// the optical stages, as half floats exactly for the highlight path.
  SourceResult makeSource(const RawMosaic& mosaic, DemosaicQuality quality, bool highlights = false,
                          std::pair<std::int64_t, std::int64_t> averagedTo = {0, 0});
  /// Gets the engine ready for makeSource of a Bayer mosaic of width x
  /// height in EXIF `orientation` with `quality` and `highlights`, and for
  /// the first stage of a look over it: compiles the demosaic's kernels and
  /// makes its textures and one stage texture ahead into the pool
  /// (render/demosaic.h, demosaic_detail::prepareSource). Meant for the
  /// time while the mosaic is being decoded, whose size the file's metadata
  /// gives first. Blocks until done. False, with nothing else done, when the source would not
  /// fit the photo allowance or a side is not in 4...kMaxMosaicSide; false
  /// too when a texture could not be made. Throws
  /// RenderError::shaderCompilation.
  bool prepareSource(std::int64_t width, std::int64_t height, std::int64_t orientation, DemosaicQuality quality,
                     bool highlights);
  /// The same without blocking: the future is ready when the GPU has
  /// finished, holding the texture or the error. The mosaic's arrays are
  /// read before this returns.
  std::future<std::shared_ptr<Texture>> makeSourceAsync(const MosaicView& mosaic, DemosaicQuality quality,
                                                        bool highlights = false);

  /// Draws `t` aspect-fit into `pass` with `exposureEV` applied and sRGB
  /// encoding, presents `drawable` when given, and calls `completion` with
  /// the GPU time in seconds. Reports nothing; draws nothing when the pass
  /// texture's format is not the engine's pixel format.
  void draw(const std::shared_ptr<Texture>& t, const RenderPassDescriptor& pass, std::optional<Drawable> drawable,
            float exposureEV, double drawableWidth, double drawableHeight,
            std::function<void(double)> completion);
  /// Applies only the pass's load action, then presents and commits.
  void clear(const RenderPassDescriptor& pass, std::optional<Drawable> drawable);

  /// Renders one frame of a recipe (render/recipe_runtime.h); false when the
  /// frame failed and nothing was committed.
  bool render(const RenderRequest& request) { return runtime_->render(request); }
  /// The natural output size of `recipe` for `source`: its crop, turned.
  std::pair<std::int64_t, std::int64_t> outputSize(const Texture& source, const EditRecipe& recipe) const;
  /// The runtime's statistics, texture allocations read from the pool.
  RenderStats stats() const { return runtime_->stats(); }
  void resetStats() { runtime_->resetStats(); }
  void purgeCaches() { runtime_->purgeCaches(); }
  /// The user's camera-profile library; every look is resolved and every stage rendered again.
  void setProfileStore(std::optional<ProfileStore> store) { runtime_->setProfileStore(std::move(store)); }
  /// Profiles on disk changed: every look is resolved and every stage rendered again.
  void reloadProfiles() { runtime_->reloadProfiles(); }
  /// Negative counts as 0; see RecipeRuntime::setMemoryBudget.
  void setMemoryBudget(std::int64_t bytes) { runtime_->setMemoryBudget(bytes); }
  std::int64_t memoryBudget() const { return runtime_->memoryBudget(); }
  /// See RecipeRuntime::setPhotoAllowance.
  void setPhotoAllowance(std::int64_t bytes) { runtime_->setPhotoAllowance(bytes); }
  std::int64_t photoAllowance() const { return runtime_->photoAllowance(); }
  /// Whether a source of a width x height mosaic fits the photo allowance.
  bool fitsSourceBudget(std::int64_t width, std::int64_t height) const;
  MemoryFootprint memoryFootprint() const { return runtime_->memoryFootprint(); }
  /// A warning keeps the latest frame's final stage output and the cached
  /// source; critical keeps neither (RecipeRuntime::relieveMemoryPressure).
  void handleMemoryPressure(MemoryPressureLevel level) {
    runtime_->relieveMemoryPressure(level == MemoryPressureLevel::critical);
  }
  const MemoryPressureMonitor& pressureMonitor() const { return pressureMonitor_; }
  RecipeRuntime& runtime() const { return *runtime_; }

 private:
  RenderEngine() = default;
  std::shared_ptr<RenderPipeline> displayPipeline(PixelFormat f);
  /// Throws RenderError::textureCreation when a source of `m` would not fit the photo allowance.
  void checkSourceBudget(const MosaicView& m) const;

  std::shared_ptr<Device> device_;
  std::shared_ptr<CommandQueue> queue_;
  ShaderLibrary library_ = ShaderLibrary::builtIn();
  std::shared_ptr<TexturePool> pool_;  // shared so that handlers hold it weakly
  std::unique_ptr<DemosaicRuntimeBox> demosaic_;
  std::unique_ptr<RecipeRuntime> runtime_;
  PixelFormat defaultPixelFormat_ = PixelFormat::bgra8Unorm;
  std::shared_ptr<RenderPipeline> pipeline_;  // display pipeline in defaultPixelFormat_
  MemoryPressureMonitor pressureMonitor_;     // last: its thread stops before the runtime goes
};

}  // namespace zelto
