// platform/gpu/egl_context.h: a headless OpenGL 4.5 core context.
//
// Each render engine owns one context on its own thread. The context has
// no window: it is made on EGL's surfaceless Mesa platform and draws only
// into textures and framebuffers, so it works the same with a GPU, with
// Mesa's llvmpipe on the CPU (CI), and with no display at all. A context is
// current on the thread that created it; call `makeCurrent` after handing it
// to another thread.
//
// Example:
//   EglContext gl = EglContext::createHeadless();   // throws GpuError
//   std::string r = gl.renderer();                  // "llvmpipe (LLVM 15.0.6, 256 bits)"
#pragma once

#include <memory>
#include <string>

namespace zelto {

class EglContext {
 public:
  /// A new headless 4.5 core context, current on the calling thread.
  /// Throws GpuError::noDisplay or noContext with what to install.
  static EglContext createHeadless();

  EglContext(EglContext&&) noexcept;
  EglContext& operator=(EglContext&&) noexcept;
  ~EglContext();

  void makeCurrent() const;
  void releaseCurrent() const;
  /// GL_RENDERER and GL_VERSION of the context.
  std::string renderer() const;
  std::string version() const;

 private:
  struct State;
  explicit EglContext(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

/// Throws GpuError::glError naming `operation` when GL has an error pending
/// (and clears every pending error, so none is left for the next caller).
void checkGL(const char* operation);

}  // namespace zelto
