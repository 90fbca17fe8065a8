// platform/core/embedded_text.h: text files compiled into the program.
//
// Shader sources are GLSL text files kept in the source tree and embedded
// at build time (cmake `zelto_embed_text(target SYMBOL fn FILES ...)`), so
// the engine compiles exactly the text that was built and never depends on
// an installed file. Each embedding target declares its own `fn` returning
// its files.
//
// Example:
//   std::span<const EmbeddedText> gpuProofTexts();  // generated
//   std::string_view src = findEmbeddedText(gpuProofTexts(), "scale_offset.comp");
#pragma once

#include <span>
#include <string_view>

namespace zelto {

struct EmbeddedText {
  std::string_view name;  // the file's name, without its folder
  std::string_view text;
};

/// The text of the file `name` in `texts`. Throws `Error` naming the file
/// when it was not embedded, since that is a build fault.
std::string_view findEmbeddedText(std::span<const EmbeddedText> texts, std::string_view name);

}  // namespace zelto
