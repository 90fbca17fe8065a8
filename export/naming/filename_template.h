// export/naming/filename_template.h: the template language that names the
// files Zelto writes (export, import, tethered capture).
//
// A template is text with tokens in braces: {name} {camera} {lens} {rating}
// {label} {id} {ext} {seq} {seq:N} (N = 1...12 digits, zero-padded) {date}
// {date:PATTERN} (a date pattern in the letters of Unicode TR 35, written
// in en_US_POSIX with the Gregorian calendar; the default is "yyyyMMdd").
// Token names ignore case; "{{" and "}}" are literal braces. Parsing is the
// only step that can fail (TemplateError); rendering always gives a usable
// name: every value is cleaned by PathSanitizer, an empty result falls back
// to the original name and then to "image", and the name is cut so that
// the whole file name leaves room for a numbered variant within 255 bytes.
//
// Templates are immutable values, parsed once and rendered per file from
// any thread. Stored in JSON as the one string of their source.
//
// Example:
//   auto t = FilenameTemplate::parse("{date:yyyy-MM-dd}_{seq:4}");
//   t.fileName(ctx)  // "2024-05-01_0007.jpg" for sequence 7, extension jpg
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/naming/template_context.h"
#include "export/naming/template_error.h"
#include "platform/core/json.h"

namespace zelto {

class FilenameTemplate {
 public:
  struct Segment {
    enum class Kind { literal, name, camera, lens, rating, label, id, ext, seq, date };
    Kind kind = Kind::literal;
    std::string text;  // literal: its text; date: the pattern; empty otherwise
    int width = 0;     // seq: 1...12; 0 otherwise

    static Segment literal(std::string text) { return {Kind::literal, std::move(text), 0}; }
    static Segment of(Kind kind) { return {kind, {}, 0}; }
    static Segment seq(int width) { return {Kind::seq, {}, width}; }
    static Segment date(std::string format) { return {Kind::date, std::move(format), 0}; }

    bool operator==(const Segment&) const = default;
  };

  /// Parses `source`. Throws TemplateError; nothing is ever half parsed.
  static FilenameTemplate parse(std::string_view source);
  explicit FilenameTemplate(std::string_view source) : FilenameTemplate(parse(source)) {}

  /// "{name}", parsed once: every file keeps its own name.
  static const FilenameTemplate& originalName();
  /// The pattern of a {date} token without argument.
  static constexpr std::string_view defaultDateFormat = "yyyyMMdd";

  const std::string& source() const { return source_; }
  const std::vector<Segment>& segments() const { return segments_; }
  /// The text form, which is `source`.
  const std::string& description() const { return source_; }

  /// The segments joined, each value cleaned, before whole-name cleaning.
  std::string render(const TemplateContext& context) const;
  /// The cleaned file name without extension; never empty.
  std::string baseName(const TemplateContext& context) const;
  /// The complete file name: base name (cut to leave room for a numbered
  /// variant), then "." and the context's extension when it is not empty.
  /// An extension the template already wrote is not written twice.
  std::string fileName(const TemplateContext& context) const;

  bool operator==(const FilenameTemplate&) const = default;
  std::size_t hash() const;

 private:
  FilenameTemplate(std::string source, std::vector<Segment> segments)
      : source_(std::move(source)), segments_(std::move(segments)) {}

  std::string source_;
  std::vector<Segment> segments_;
};

void to_json(Json& j, const FilenameTemplate& t);

}  // namespace zelto

namespace nlohmann {
template <>
struct adl_serializer<zelto::FilenameTemplate> {
  /// Parses the stored source again; throws JsonError::wrongType when the
  /// value is not a string and TemplateError when it no longer parses.
  static zelto::FilenameTemplate from_json(const zelto::Json& j);
  static void to_json(zelto::Json& j, const zelto::FilenameTemplate& t) { zelto::to_json(j, t); }
};
}  // namespace nlohmann

template <>
struct std::hash<zelto::FilenameTemplate> {
  std::size_t operator()(const zelto::FilenameTemplate& t) const { return t.hash(); }
};
