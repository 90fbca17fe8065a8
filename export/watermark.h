// export/watermark.h: the watermark an export may carry, as a value with its
// stored JSON form, and the rule that places it in a picture (drawing it is
// the watermark compositor's work, export/watermarker.h).
//
// `size` is the width in percent of the picture's width, `opacity` percent,
// `margin` percent of the shorter side. `make` keeps them within 1-100,
// 0-100 and 0-25; JSON is read unchanged (a hand-edited preset may hold
// anything), so the layout and the compositor clamp again where they use
// a value.
//
// JSON: {"content": {"text": {"_0": "© Ann"}} or {"image": {"path": "/x.png"}},
//        "position": "bottomRight", "size": 20, "opacity": 60,
//        "margin": 3, "lightText": true, "fontName": "Sans"}; every key
// is written and required when read; other members are ignored.
//
// Example:
//   Watermark w;  w.content = Watermark::Text{"  "};
//   w.isEmpty()  // true: only white space
//   WatermarkLayout::rect(6000, 4000, mark, 4.0)  // {4680, 3580, 1200, 300} for size 20, margin 3
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

  /// A watermark with `size` clamped to 1...100, `opacity` to 0...100 and
  /// `margin` to 0...25.
  static Watermark make(Content content, Position position, double size, double opacity, double margin,
                        bool lightText, std::string fontName);

  /// True for a text that is empty after trimming white space and line
  /// breaks, or an image with an empty path; no other field is looked at.
  bool isEmpty() const;

  bool operator==(const Watermark&) const = default;
};

/// A rectangle in pixels, origin top-left, y down.
struct PixelRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct WatermarkLayout {
  /// Where `mark` of aspect `aspect` (width / height) goes in a picture of
  /// `width` x `height`: `size` percent of the width but at most half the
  /// height, at least 1 x 1, `margin` percent of the shorter side from the
  /// edges of its position, never outside the picture; whole pixels, a half
  /// pixel rounding right or down. Aspects of 0.01 or less count as 0.01.
  static PixelRect rect(std::int64_t width, std::int64_t height, const Watermark& mark, double aspect);
};

/// The position's case name: "topLeft" ... "bottomRight".
std::string_view toString(Watermark::Position position);

void to_json(Json& j, const Watermark& w);
/// Throws JsonError for a missing key, a wrong type or an unknown case.
void from_json(const Json& j, Watermark& w);

}  // namespace zelto
