// render/render_shaders.cpp: the engine's shader files, gathered into one list.
//
// Each file under render/shaders/ is embedded on its own (render/CMakeLists.txt);
// this joins them so the shader library sees one set of files.
#include <vector>

#include "render/shader_library.h"

namespace zelto {

#define ZELTO_RENDER_SHADERS(X) \
  X(common) X(display) X(demosaic) X(wb_exposure) X(tone_color) X(output_geometry) \
  ZELTO_DISPLAY_SHADERS(X) ZELTO_LOOK_SHADERS(X)
// Shaders of the display and periphery (view pass, histogram, X-Trans).
#define ZELTO_DISPLAY_SHADERS(X) X(histogram) X(view) X(xtrans)
// The look stages' kernels besides tone_color (render/noise_reduction_stage.h and its siblings).
#define ZELTO_LOOK_SHADERS(X) X(noise_reduction) X(clarity) X(spots) X(masks) X(local) X(optical)

#define ZELTO_DECLARE(name) std::span<const EmbeddedText> renderShader_##name();
ZELTO_RENDER_SHADERS(ZELTO_DECLARE)
#undef ZELTO_DECLARE

std::span<const EmbeddedText> renderShaderTexts() {
  static const std::vector<EmbeddedText> texts = [] {
    std::vector<EmbeddedText> all;
#define ZELTO_APPEND(name) for (const EmbeddedText& t : renderShader_##name()) all.push_back(t);
    ZELTO_RENDER_SHADERS(ZELTO_APPEND)
#undef ZELTO_APPEND
    return all;
  }();
  return texts;
}

}  // namespace zelto
