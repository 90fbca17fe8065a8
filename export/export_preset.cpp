/*
 * Holds the built-in presets, the JSON form of a preset and a folder store with one file per
 * preset. Ids are brought to upper case on writing, on reading and in file names, so the three
 * agree. Loading, saving and removing hold `lock_` throughout their file access and use helpers
 * that take no lock themselves.
 */
#include "export/export_preset.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/core/collation.h"
#include "platform/core/uuid.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

// Changes a to f only, the letters a UUID can hold: `0a1f` becomes `0A1F`, whatever the locale.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

ExportPreset builtIn(const char* id, const char* name, ExportFormat format,
                     std::optional<std::int64_t> limit, ExportColorSpace space,
                     OutputSharpening sharpening, MetadataPolicy::Mode mode) {
  ExportSettings settings{format, limit, space, sharpening, MetadataPolicy{mode, {}, {}, {}}, {}};
  return ExportPreset{id, name, settings, ExportNaming{}};
}

// A file that cannot be read or parsed gives no preset instead of an exception, so `loadAll`
// passes over it and still returns the others.
std::optional<ExportPreset> decodeFile(const std::filesystem::path& path) {
  try {
    return parseJSON(readFile(path)).get<ExportPreset>();
  } catch (const Error&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

const std::vector<ExportPreset>& ExportPreset::builtIns() {
  using M = MetadataPolicy::Mode;
  // Built on first use and kept for the process, so the returned reference stays valid.
  static const std::vector<ExportPreset> presets = {
      builtIn("00000000-0000-0000-0000-0000000000A1", "Full-size JPEG", ExportFormat::jpeg(92),
              std::nullopt, ExportColorSpace::sRGB, OutputSharpening::none, M::keepAll),
      builtIn("00000000-0000-0000-0000-0000000000A2", "Web 2048px", ExportFormat::jpeg(85), 2048,
              ExportColorSpace::sRGB, OutputSharpening::screen, M::stripLocation),
      builtIn("00000000-0000-0000-0000-0000000000A3", "Print 16-bit TIFF",
              ExportFormat::tiff(ExportBitDepth::sixteen), std::nullopt, ExportColorSpace::adobeRGB,
              OutputSharpening::print, M::keepAll),
  };
  return presets;
}

void to_json(Json& j, const ExportPreset& p) {
  j = {{"id", upper(p.id)}, {"name", p.name}, {"settings", p.settings}, {"naming", p.naming}};
}

void from_json(const Json& j, ExportPreset& p) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "a preset must be an object");
  const std::string id = requireString(j, "id");
  if (!isUUIDString(id)) throw JsonError(JsonError::Case::wrongType, "id", "not a UUID: " + id);
  // The preset is built in full before the assignment, so a missing or wrong member throws and
  // leaves `p` as it was.
  p = ExportPreset{upper(id), requireString(j, "name"),
                   requireMember(j, "settings").get<ExportSettings>(),
                   requireMember(j, "naming").get<ExportNaming>()};
}

std::filesystem::path ExportPresetStore::defaultDirectory() {
  return AppFolders::fromEnvironment().data / "ExportPresets";
}

std::filesystem::path ExportPresetStore::fileFor(const std::string& id) const {
  return directory_ / (upper(id) + ".json");
}

std::vector<ExportPreset> ExportPresetStore::loadAll() const {
  std::lock_guard guard(lock_);
  std::vector<ExportPreset> presets;
  std::error_code ec;
  // The error_code forms report instead of throwing: a missing folder gives an empty list, and an
  // error midway ends the scan with the presets read so far.
  for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".json" || path.stem().empty()) continue;
    // Kept apart from `ec`, which would end the scan over one entry whose type cannot be read.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (auto preset = decodeFile(path)) presets.push_back(std::move(*preset));
  }
  // Directory order is unspecified, so the list is sorted by name for display.
  std::stable_sort(presets.begin(), presets.end(), [](const ExportPreset& a, const ExportPreset& b) {
    return localizedStandardCompare(a.name, b.name) < 0;
  });
  return presets;
}

std::optional<ExportPreset> ExportPresetStore::load(const std::string& id) const {
  std::lock_guard guard(lock_);
  return decodeFile(fileFor(id));
}

void ExportPresetStore::save(const ExportPreset& preset) const {
  std::lock_guard guard(lock_);
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create folder", directory_);
  // With `replace`, invalid UTF-8 in a name is written as U+FFFD instead of making `dump` throw.
  writeFileAtomically(fileFor(preset.id),
                      Json(preset).dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void ExportPresetStore::remove(const std::string& id) const {
  std::lock_guard guard(lock_);
  const auto path = fileFor(id);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // A preset that is already gone counts as removed.
  if (ec && ec != std::errc::no_such_file_or_directory) throw FsError::fromErrno(ec.value(), "remove", path);
}

}  // namespace zelto
