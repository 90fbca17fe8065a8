/*
 * Makes an OpenGL context without any window and reports GL errors as exceptions. Creation goes
 * step by step from the surfaceless display through the API choice to the context, and throws a
 * GpuError with an install hint at the first step that fails. The context is made current before
 * it is returned, since GL calls act on whichever context the calling thread has current. Display
 * and context handles live in one heap state that moves with the object.
 */
#include "platform/gpu/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_error.h"

namespace zelto {

// A moved-from EglContext holds no State, which is why the destructor tests the pointer before
// using the handles.
struct EglContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

namespace {

constexpr const char* kInstallHint =
    "install Mesa's OpenGL drivers (apt install libegl-mesa0 libgl1-mesa-dri)";

// The query on EGL_NO_DISPLAY lists client extensions and gives null where EGL does not support
// it. A missing function, list or platform all come back as EGL_NO_DISPLAY.
EGLDisplay surfacelessDisplay() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!getPlatformDisplay || !clientExtensions ||
      !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    return EGL_NO_DISPLAY;
  }
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

EglContext::EglContext(std::unique_ptr<State> s) : state_(std::move(s)) {}
EglContext::EglContext(EglContext&&) noexcept = default;
EglContext& EglContext::operator=(EglContext&&) noexcept = default;

EglContext::~EglContext() {
  if (!state_) return;
  // EGL puts off destroying a context while it is current, so it is released from this thread
  // first.
  eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (state_->context != EGL_NO_CONTEXT) eglDestroyContext(state_->display, state_->context);
  // The display is shared by every context of the process; it stays initialised.
}

EglContext EglContext::createHeadless() {
  auto s = std::make_unique<State>();
  s->display = surfacelessDisplay();
  if (s->display == EGL_NO_DISPLAY || !eglInitialize(s->display, nullptr, nullptr)) {
    throw GpuError(GpuError::Case::noDisplay,
                   std::string("No headless OpenGL display is available: ") + kInstallHint);
  }
  // EGL's default API is OpenGL ES, so desktop OpenGL must be chosen on this thread before the
  // context is created.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    throw GpuError(GpuError::Case::noContext,
                   std::string("The OpenGL API is not available through EGL: ") + kInstallHint);
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                               EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // No framebuffer config is needed because the context is never bound to a window surface.
  s->context = eglCreateContext(s->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (s->context == EGL_NO_CONTEXT) {
    throw GpuError(GpuError::Case::noContext,
                   std::string("This machine offers no OpenGL 4.5 core context: ") + kInstallHint);
  }
  EglContext ctx(std::move(s));
  ctx.makeCurrent();
  return ctx;
}

void EglContext::makeCurrent() const {
  if (!eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context)) {
    throw GpuError(GpuError::Case::noContext, "The OpenGL context could not be made current");
  }
}

void EglContext::releaseCurrent() const {
  eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string EglContext::renderer() const {
  // Reads from the context current on this thread, not from state_; a null answer becomes an empty
  // string.
  auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return s ? s : "";
}

std::string EglContext::version() const {
  auto* s = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return s ? s : "";
}

void checkGL(const char* operation) {
  GLenum first = glGetError();
  if (first == GL_NO_ERROR) return;
  // GL may hold several error flags at once. The first is reported and the rest are dropped here.
  while (glGetError() != GL_NO_ERROR) {
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", first);
  throw GpuError(GpuError::Case::glError,
                 std::string("OpenGL reported error ") + code + " after " + operation);
}

}  // namespace zelto
