// render/shader_library.h: the engine's GLSL kernels, found by function name.
//
// Kernels live in text files under render/shaders/, embedded at build time.
// One file holds the kernels of one stage, each in its own `#ifdef <name>`
// section, so that a function name selects its section the way a function
// of a compiled library is picked by name. A program is compiled from
// "#version 450", "#define <name>", render/shaders/common.glsl and the
// file. Compilation happens when the engine starts (pipelines are created
// then), so a broken kernel is reported before any frame.
//
// Example:
//   ShaderLibrary lib = ShaderLibrary::builtIn();
//   auto p = lib.computePipeline(*device, "stage_wb_exposure");   // throws RenderError
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/embedded_text.h"
#include "platform/gpu/device.h"

namespace zelto {

/// The shader files compiled into the render library (generated).
std::span<const EmbeddedText> renderShaderTexts();

class ShaderLibrary {
 public:
  /// The library of the engine's own shader files.
  static ShaderLibrary builtIn();
  /// A library of `files` with the shared math of `prelude` before each kernel.
  ShaderLibrary(std::span<const EmbeddedText> files, std::string_view prelude);

  bool hasFunction(std::string_view name) const { return functions_.count(std::string(name)) != 0; }
  /// The full GLSL text of function `name`. Throws
  /// RenderError::shaderCompilation("missing <name>") when no file defines it.
  /// `defines` (lines of "#define X") go before the shared math.
  std::string source(std::string_view name, std::string_view defines = {}) const;
  /// The compute pipeline of kernel `name`. Throws RenderError::shaderCompilation:
  /// "missing <name>", or the GPU layer's description of a compile error.
  std::shared_ptr<ComputePipeline> computePipeline(Device& device, std::string_view name,
                                                   std::string_view defines = {}) const;
  /// The render pipeline of `vertex` and `fragment` drawing into `format`; errors as above.
  std::shared_ptr<RenderPipeline> renderPipeline(Device& device, std::string_view vertex, std::string_view fragment,
                                                 PixelFormat format, const BlendState& blend = {},
                                                 std::string_view defines = {}) const;

 private:
  std::map<std::string, std::string_view, std::less<>> functions_;  // name -> its file's text
  std::string_view prelude_;
};

}  // namespace zelto
