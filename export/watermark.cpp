#include "export/watermark.h"

#include <array>

#include "platform/core/unicode.h"

namespace zelto {
namespace {

constexpr std::array<const char*, 9> positionNames = {
    "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"};

JsonError wrong(const std::string& key, const std::string& what) {
  return JsonError(JsonError::Case::wrongType, key, what);
}

}  // namespace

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
  if (!content.is_object() || content.size() != 1) {
    throw wrong("content", "watermark content must hold exactly one of text or image");
  }
  Watermark out;
  if (content.contains("text")) {
    out.content = Watermark::Text{requireString(requireMember(content, "text"), "_0")};
  } else if (content.contains("image")) {
    out.content = Watermark::Image{requireString(requireMember(content, "image"), "path")};
  } else {
    throw wrong("content", "watermark content must be text or image");
  }
  const std::string position = requireString(j, "position");
  bool found = false;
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
  if (!light.is_boolean()) throw wrong("lightText", "lightText must be true or false");
  out.lightText = light.get<bool>();
  out.fontName = requireString(j, "fontName");
  w = std::move(out);
}

}  // namespace zelto
