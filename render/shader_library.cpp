/*
 * Indexes shader files by the `#ifdef` names that open their sections and assembles a full program
 * text for a requested name. The constructor fills the index, `source` joins the pieces, and the
 * pipeline methods compile the result, turning GPU errors into `RenderError`. File and prelude
 * texts are held as views, so they must outlive the library.
 */
#include "render/shader_library.h"

#include "platform/gpu/gpu_error.h"
#include "render/render_error.h"

namespace zelto {

ShaderLibrary ShaderLibrary::builtIn() {
  return ShaderLibrary(renderShaderTexts(), findEmbeddedText(renderShaderTexts(), "common.glsl"));
}

ShaderLibrary::ShaderLibrary(std::span<const EmbeddedText> files, std::string_view prelude) : prelude_(prelude) {
  constexpr std::string_view marker = "#ifdef ";
  for (const EmbeddedText& f : files) {
    // The prelude is recognised by address, not content, so its own `#ifdef` lines name no
    // kernels.
    if (f.text.data() == prelude.data()) continue;
    std::size_t at = 0;
    while ((at = f.text.find(marker, at)) != std::string_view::npos) {
      if (at == 0 || f.text[at - 1] == '\n') {
        std::size_t begin = at + marker.size();
        // For "#ifdef math_probe" at offset 0, begin is 7 and end 17. Without a delimiter,
        // `substr` stops at the text's end.
        std::size_t end = f.text.find_first_of(" \r\n", begin);
        // `emplace` keeps the first file that defines a name; later duplicates are ignored.
        functions_.emplace(std::string(f.text.substr(begin, end - begin)), f.text);
      }
      at += marker.size();
    }
  }
}

std::string ShaderLibrary::source(std::string_view name, std::string_view defines) const {
  auto it = functions_.find(name);
  if (it == functions_.end()) throw RenderError::shaderCompilation("missing " + std::string(name));
  std::string text = "#version 450\n#define ";
  text += name;
  text += " 1\n";
  // `defines` must end with a newline, or the prelude's first line would join its last.
  text += defines;
  text += prelude_;
  // Restarts numbering, so compile errors in the kernel's file carry that file's own line numbers.
  text += "\n#line 1 1\n";
  text += it->second;
  return text;
}

std::shared_ptr<ComputePipeline> ShaderLibrary::computePipeline(Device& device, std::string_view name,
                                                               std::string_view defines) const {
  std::string text = source(name, defines);
  try {
    return device.makeComputePipeline(name, text);
  } catch (const GpuError& e) {
    throw RenderError::shaderCompilation(e.what());
  }
}

std::shared_ptr<RenderPipeline> ShaderLibrary::renderPipeline(Device& device, std::string_view vertex,
                                                              std::string_view fragment, PixelFormat format,
                                                              const BlendState& blend,
                                                              std::string_view defines) const {
  // Both stages get the same `defines`.
  RenderPipelineDescriptor d{std::string(vertex), source(vertex, defines), std::string(fragment),
                             source(fragment, defines), format, blend};
  try {
    return device.makeRenderPipeline(d);
  } catch (const GpuError& e) {
    throw RenderError::shaderCompilation(e.what());
  }
}

}  // namespace zelto
