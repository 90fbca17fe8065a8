/*
 * Builds a watermark value, places it in a picture and converts it to and from JSON. One table of
 * position names serves both directions of the conversion, and the enum's order also gives `rect`
 * its column and row. `make` clamps its numbers but reading JSON does not, so `rect` limits every
 * number it uses again.
 */
#include "export/watermark.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/core/unicode.h"

namespace zelto {
namespace {

// Indexed by the enum's value, so the order must match Position. Both run row by row through a 3 x
// 3 grid.
constexpr std::array<const char*, 9> positionNames = {
    "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"};

JsonError wrong(const std::string& key, const std::string& what) {
  return JsonError(JsonError::Case::wrongType, key, what);
}

}  // namespace

std::string_view toString(Watermark::Position position) {
  return positionNames[static_cast<std::size_t>(position)];
}

Watermark Watermark::make(Content content, Position position, double size, double opacity, double margin,
                          bool lightText, std::string fontName) {
  return {std::move(content),          position, std::clamp(size, 1.0, 100.0), std::clamp(opacity, 0.0, 100.0),
          std::clamp(margin, 0.0, 25.0), lightText, std::move(fontName)};
}

// Works out the size first, then the margin, then the corner, since right and bottom positions are
// measured back from the finished size.
PixelRect WatermarkLayout::rect(std::int64_t width, std::int64_t height, const Watermark& mark, double aspect) {
  const double W = width < 2 ? 1.0 : static_cast<double>(width);
  const double H = height < 2 ? 1.0 : static_cast<double>(height);
  // NaN fails every comparison, so it needs the isfinite test; A is then a positive number that
  // can be divided by.
  const double A = (aspect <= 0.01 || !std::isfinite(aspect)) ? 0.01 : aspect;
  const double S = std::isfinite(mark.size) ? std::clamp(mark.size, 1.0, 100.0) : 100.0;
  double tw = S * W / 100, th = tw / A;
  // Capping the height shrinks the width with it to keep the aspect: a square mark of size 100 in
  // 6000 x 4000 goes from 6000 x 6000 to 2000 x 2000.
  if (H * 0.5 < th) {
    th = H * 0.5;
    tw = A * H * 0.5;
  }
  if (W < tw) {
    th = W / A;
    tw = W;
  }
  const double w = std::max(1.0, std::round(tw)), h = std::max(1.0, std::round(th));
  const double M = std::isfinite(mark.margin) ? std::clamp(mark.margin, 0.0, 25.0) : 0.0;
  const double m = std::round(std::min(W, H) * M / 100);
  // bottomRight is 8, so column 2 and row 2. With a 1200 x 300 mark and a margin of 120 in 6000 x
  // 4000, x is 6000 - 1200 - 120 = 4680 and y is 3580.
  const int column = static_cast<int>(mark.position) % 3, row = static_cast<int>(mark.position) / 3;
  const double x = column == 0 ? m : column == 1 ? (W - w) / 2 : W - w - m;
  const double y = row == 0 ? m : row == 1 ? (H - h) / 2 : H - h - m;
  // The picture's bounds win over the margin: a mark as wide as the picture has no room, so x
  // becomes 0 at any position.
  auto place = [](double v, double room) { return std::min(room, std::max(0.0, std::round(v))); };
  return {place(x, W - w), place(y, H - h), w, h};
}

bool Watermark::isEmpty() const {
  if (const auto* t = std::get_if<Text>(&content)) return trimmedWhitespace(t->text).empty();
  return std::get<Image>(content).path.empty();
}

void to_json(Json& j, const Watermark& w) {
  Json content;
  if (const auto* t = std::get_if<Watermark::Text>(&w.content)) {
    content["text"] = {{"_0", t->text}};
  } else {
    content["image"] = {{"path", std::get<Watermark::Image>(w.content).path}};
  }
  j = {{"content", content},
       {"position", positionNames[static_cast<std::size_t>(w.position)]},
       {"size", w.size},
       {"opacity", w.opacity},
       {"margin", w.margin},
       {"lightText", w.lightText},
       {"fontName", w.fontName}};
}

void from_json(const Json& j, Watermark& w) {
  if (!j.is_object()) throw wrong("watermark", "a watermark must be an object");
  const Json& content = requireMember(j, "content");
  if (!content.is_object()) throw wrong("content", "watermark content must be an object");
  // Equal answers mean both keys or neither; exactly one must be present.
  if (content.contains("text") == content.contains("image")) {
    throw wrong("content", "Invalid number of keys found, expected one.");
  }
  // Everything is read into `out` and moved to `w` at the end, so a throw leaves the caller's
  // watermark as it was.
  Watermark out;
  if (content.contains("text")) {
    out.content = Watermark::Text{requireString(requireMember(content, "text"), "_0")};
  } else {
    out.content = Watermark::Image{requireString(requireMember(content, "image"), "path")};
  }
  const std::string position = requireString(j, "position");
  bool found = false;
  // The match is exact, including case: "TopLeft" is refused.
  for (std::size_t i = 0; i < positionNames.size(); ++i) {
    if (position == positionNames[i]) {
      out.position = static_cast<Watermark::Position>(i);
      found = true;
    }
  }
  if (!found) throw wrong("position", "unknown watermark position " + position);
  out.size = requireDouble(j, "size");
  out.opacity = requireDouble(j, "opacity");
  out.margin = requireDouble(j, "margin");
  const Json& light = requireMember(j, "lightText");
  // A number such as 1 or the string "true" is refused, not converted.
  if (!light.is_boolean()) throw wrong("lightText", "lightText must be true or false");
  out.lightText = light.get<bool>();
  out.fontName = requireString(j, "fontName");
  w = std::move(out);
}

}  // namespace zelto
