// export/naming/folder_template.h: the chain of folders below a destination
// root, as a template such as "{date:yyyy}/{date:yyyy-MM-dd}".
//
// The source is split at every "/" first and empty parts are dropped, so
// leading, trailing and doubled slashes do nothing, and a "/" inside a token
// cuts the token ("{date:yyyy/MM}" fails with unterminatedToken). Each part
// is a file-name template (same language). Rendering cleans each folder
// name, cuts it to 255 bytes and leaves out names that come out empty, so
// every name returned is free of "/", never starts with ".", and is never
// "." or "..": no value can climb out of the destination root.
//
// Example:
//   FolderTemplate::parse("{date:yyyy}/{date:yyyy-MM-dd}").render(ctx)
//       // {"2024", "2024-05-01"}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/naming/filename_template.h"

namespace zelto {

class FolderTemplate {
 public:
  /// Parses `source`; the empty text is valid and has no components.
  /// Throws the first component's TemplateError unchanged.
  static FolderTemplate parse(std::string_view source);
  explicit FolderTemplate(std::string_view source) : FolderTemplate(parse(source)) {}

  /// The template with empty source: files go straight into the root.
  static const FolderTemplate& empty();

  const std::string& source() const { return source_; }
  const std::vector<FilenameTemplate>& components() const { return components_; }
  const std::string& description() const { return source_; }

  /// The folder names, in order (possibly none). Never fails.
  std::vector<std::string> render(const TemplateContext& context) const;

  bool operator==(const FolderTemplate&) const = default;
  std::size_t hash() const;

 private:
  FolderTemplate(std::string source, std::vector<FilenameTemplate> components)
      : source_(std::move(source)), components_(std::move(components)) {}

  std::string source_;
  std::vector<FilenameTemplate> components_;
};

void to_json(Json& j, const FolderTemplate& t);

}  // namespace zelto

namespace nlohmann {
template <>
struct adl_serializer<zelto::FolderTemplate> {
  static zelto::FolderTemplate from_json(const zelto::Json& j);
  static void to_json(zelto::Json& j, const zelto::FolderTemplate& t) { zelto::to_json(j, t); }
};
}  // namespace nlohmann

template <>
struct std::hash<zelto::FolderTemplate> {
  std::size_t operator()(const zelto::FolderTemplate& t) const { return t.hash(); }
};
