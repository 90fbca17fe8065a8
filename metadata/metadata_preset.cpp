/*
 * Fills in the tokens of preset texts, converts presets to and from JSON, and keeps the list of
 * presets in one file. The store's load, save, remove and write take the mutex and then work
 * through loadLocked and writeLocked, which expect it to be held. The mutex is not recursive, so
 * code that holds it must call the Locked methods and not the public ones. Ids are upper-cased
 * when read, written and compared, so either case finds the same preset.
 */
#include "metadata/metadata_preset.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>

#include "platform/core/unicode.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// `text` with every ASCII-case-insensitive occurrence of `token` replaced.
std::string replaceToken(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // The length test comes first so that the comparison cannot run past the end of `text`. The
    // token must not be empty: it would match without moving `i`.
    const bool match = text.size() - i >= token.size() &&
                       std::equal(token.begin(), token.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                                  [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) ==
                                           std::tolower(static_cast<unsigned char>(b));
                                  });
    if (match) {
      out += value;
      i += token.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Joins the words with single spaces, which also drops spaces at both ends. Tabs and line feeds
// count as parts of words.
std::string collapseBlanks(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    // After trailing spaces the word is empty and must not add a separator.
    if (end > i) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

// Trims horizontal white space (tab and the space separators), not line breaks.
std::string trimHorizontal(std::string_view text) {
  // Tests code points, not bytes, so a no-break space (category Zs) is trimmed as well.
  return trimmedWhere(text, [](std::int32_t cp) { return cp == '\t' || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS; });
}

std::string upperCased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

std::string MetadataPreset::resolveTokens(std::string_view text, const PresetTokenContext& context) {
  std::string out = replaceToken(text, "{year}", std::to_string(context.year));
  out = replaceToken(out, "{creator}", context.creator.value_or(""));
  // The collapse covers the whole text, not just the token's surroundings: "two  blanks {creator}"
  // gives "two blanks" here, but "two  blanks X" for the creator "X".
  if (!context.creator || context.creator->empty()) out = collapseBlanks(out);
  return trimHorizontal(out);
}

MetadataEdit MetadataPreset::resolvedEdit(const PresetTokenContext& context) const {
  // Resolving a copy keeps the preset's tokens for the next year or creator.
  MetadataEdit e = edit;
  // A text change missing from this list would keep its tokens unresolved.
  for (auto* change : {&e.title, &e.caption, &e.headline, &e.creator, &e.copyright, &e.city, &e.region,
                       &e.country, &e.location}) {
    if (*change && (*change)->kind == TextChange::Kind::set) (*change)->text = resolveTokens((*change)->text, context);
  }
  return e;
}

void to_json(Json& j, const MetadataPreset& p) {
  j = Json{{"id", upperCased(p.id)}, {"name", p.name}, {"edit", p.edit}};
}

void from_json(const Json& j, MetadataPreset& p) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "a preset is not an object");
  // Filled aside and moved at the end, so `p` is unchanged when a step throws.
  MetadataPreset r;
  r.id = requireString(j, "id");
  // Checked before upper-casing, so the message shows the id as it was read.
  if (!isUUIDString(r.id)) throw JsonError(JsonError::Case::wrongType, "id", "id is not a UUID: " + r.id);
  r.id = upperCased(r.id);
  r.name = requireString(j, "name");
  r.edit = requireMember(j, "edit").get<MetadataEdit>();
  p = std::move(r);
}

// The store -----------------------------------------------------------------

MetadataPresetStore::MetadataPresetStore(const fs::path& folder) : fileURL_(folder / "metadata-presets.json") {}

fs::path MetadataPresetStore::defaultFolder(const AppFolders& folders) { return folders.data / "MetadataPresets"; }

std::vector<MetadataPreset> MetadataPresetStore::loadLocked() const {
  std::string bytes;
  try {
    bytes = readFile(fileURL_);
  } catch (const FsError& e) {
    // Other read errors must pass on: taken as an empty list, they would let save replace all
    // presets with one.
    if (e.kase == FsError::Case::notFound) return {};
    throw;
  }
  const Json j = parseJSON(bytes);
  if (!j.is_array()) throw JsonError(JsonError::Case::wrongType, "", fileURL_.filename().string() + " is not a list of presets");
  std::vector<MetadataPreset> out;
  out.reserve(j.size());
  // One bad entry fails the whole load; skipping it would make the next save drop it.
  for (const Json& e : j) out.push_back(e.get<MetadataPreset>());
  return out;
}

void MetadataPresetStore::writeLocked(const std::vector<MetadataPreset>& presets) const {
  // The constructor makes no folder, so the first write has to.
  ensureFolder(fileURL_.parent_path());
  Json j = Json::array();
  for (const auto& p : presets) j.push_back(p);
  writeFileAtomically(fileURL_, j.dump(2) + "\n");
}

std::vector<MetadataPreset> MetadataPresetStore::load() {
  std::lock_guard guard(mutex_);
  return loadLocked();
}

void MetadataPresetStore::save(const MetadataPreset& preset) {
  std::lock_guard guard(mutex_);
  auto presets = loadLocked();
  auto same = std::find_if(presets.begin(), presets.end(),
                           [&](const MetadataPreset& p) { return upperCased(p.id) == upperCased(preset.id); });
  if (same != presets.end()) {
    *same = preset;
  } else {
    presets.push_back(preset);
  }
  writeLocked(presets);
}

void MetadataPresetStore::remove(const std::string& id) {
  std::lock_guard guard(mutex_);
  auto presets = loadLocked();
  const auto before = presets.size();
  presets.erase(std::remove_if(presets.begin(), presets.end(),
                               [&](const MetadataPreset& p) { return upperCased(p.id) == upperCased(id); }),
                presets.end());
  // The size tells whether anything matched; an unknown id thus creates no folder or file.
  if (presets.size() != before) writeLocked(presets);
}

void MetadataPresetStore::write(const std::vector<MetadataPreset>& presets) {
  // Unlike save and remove, this does not read the old list first, so it replaces whatever the
  // file held.
  std::lock_guard guard(mutex_);
  writeLocked(presets);
}

}  // namespace zelto
