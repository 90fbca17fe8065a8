// export/watermark.h: the watermark an export may carry, as a value with its
// stored JSON form (drawing it is the GPU renderer's work).
//
// JSON: {"content": {"text": {"_0": "© Ann"}} or {"image": {"path": "/x.png"}},
//        "position": "bottomRight", "size": 0.05, "opacity": 0.6,
//        "margin": 0.02, "lightText": true, "fontName": "Sans"}; every key
// is written and required when read.
//
// Example:
//   Watermark w;  w.content = Watermark::Text{"  "};
//   w.isEmpty()  // true: only white space
#pragma once

#include <string>
#include <variant>

#include "platform/core/json.h"

namespace zelto {

struct Watermark {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    std::string path;
    bool operator==(const Image&) const = default;
  };
  using Content = std::variant<Text, Image>;
  enum class Position { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

  Content content = Text{};
  Position position = Position::bottomRight;
  double size = 0;
  double opacity = 1;
  double margin = 0;
  bool lightText = true;
  std::string fontName;

  /// True for a text that is empty after trimming white space and line
  /// breaks, or an image with an empty path; no other field is looked at.
  bool isEmpty() const;

  bool operator==(const Watermark&) const = default;
};

void to_json(Json& j, const Watermark& w);
/// Throws JsonError for a missing key, a wrong type or an unknown case.
void from_json(const Json& j, Watermark& w);

}  // namespace zelto
