/*
 * Builds a list of file-name templates from one source and renders it into folder names. Parsing
 * does all the work that can be refused, so rendering only cleans, cuts and filters. The source is
 * kept beside the parts because JSON stores that string and reading parses it again.
 */
#include "export/naming/folder_template.h"

#include "export/naming/path_sanitizer.h"

namespace zelto {

FolderTemplate FolderTemplate::parse(std::string_view source) {
  std::vector<FilenameTemplate> components;
  std::size_t start = 0;
  // For "a/" the second pass starts at 2, the size, finds an empty part and moves to 3, which ends
  // the loop.
  while (start <= source.size()) {
    std::size_t slash = source.find('/', start);
    if (slash == std::string_view::npos) slash = source.size();
    if (slash > start) components.push_back(FilenameTemplate::parse(source.substr(start, slash - start)));
    start = slash + 1;
  }
  return FolderTemplate(std::string(source), std::move(components));
}

const FolderTemplate& FolderTemplate::empty() {
  static const FolderTemplate t = parse("");
  return t;
}

std::vector<std::string> FolderTemplate::render(const TemplateContext& ctx) const {
  std::vector<std::string> names;
  for (const FilenameTemplate& component : components_) {
    std::string name = PathSanitizer::truncateUTF8(PathSanitizer::cleanComponent(component.render(ctx)),
                                                   PathSanitizer::maxComponentBytes);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::size_t FolderTemplate::hash() const {
  std::size_t h = std::hash<std::string>{}(source_);
  for (const FilenameTemplate& c : components_) h ^= c.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

void to_json(Json& j, const FolderTemplate& t) { j = t.source(); }

}  // namespace zelto

zelto::FolderTemplate nlohmann::adl_serializer<zelto::FolderTemplate>::from_json(
    const zelto::Json& j) {
  // Checked first, so that a wrong type gives JsonError and not the JSON library's own exception.
  if (!j.is_string()) {
    throw zelto::JsonError(zelto::JsonError::Case::wrongType, "",
                           "a folder template must be a string");
  }
  return zelto::FolderTemplate::parse(j.get<std::string>());
}
