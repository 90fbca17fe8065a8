/*
 * Finds a text by scanning the span in order, so the first of two entries with equal names wins.
 */
#include "platform/core/embedded_text.h"

#include <string>

#include "platform/core/error.h"

namespace zelto {

std::string_view findEmbeddedText(std::span<const EmbeddedText> texts, std::string_view name) {
  for (const EmbeddedText& t : texts) {
    if (t.name == name) return t.text;
  }
  throw Error("No embedded text named \"" + std::string(name) + "\" was built into Zelto");
}

}  // namespace zelto
