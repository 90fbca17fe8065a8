/*
 * Converts between a preset and the bytes of its JSON envelope. decode checks size, syntax,
 * header, recipe schema and values in that order, and a stage that fails ends in a Failure, so a
 * preset that is returned has passed validatePreset. encode builds the envelope without those
 * checks, which leaves validation to its caller.
 */
#include "presets/preset_file.h"

#include "presets/json_fields.h"
#include "presets/preset_validation.h"

namespace zelto::PresetFile {

namespace {

std::string describe(Failure::Case c, std::int64_t version, const std::vector<std::string>& issues) {
  switch (c) {
    case Failure::Case::unsupportedFormatVersion: return "unsupportedFormatVersion(" + std::to_string(version) + ")";
    case Failure::Case::unsupportedRecipeSchema: return "unsupportedRecipeSchema(" + std::to_string(version) + ")";
    case Failure::Case::invalid: return "invalid(" + listText(issues) + ")";
    case Failure::Case::notAPresetFile: return "notAPresetFile";
    case Failure::Case::tooLarge: return "tooLarge";
  }
  return "notAPresetFile";
}

[[noreturn]] void notAPresetFile() { throw Failure(Failure::Case::notAPresetFile); }

}  // namespace

// The base is initialized before the members, so describe reads the list before it is moved into
// issues.
Failure::Failure(Case c, std::int64_t v, std::vector<std::string> list)
    : Error(describe(c, v, list)), kase(c), version(v), issues(std::move(list)) {}

std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    // Dumping each item as a JSON string escapes its quotes; the replace handler substitutes
    // invalid UTF-8 where the default one would throw.
    out += Json(items[i]).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return out + "]";
}

DevelopPreset decode(std::string_view bytes) {
  if (bytes.size() > maxBytes) throw Failure(Failure::Case::tooLarge);
  JsonDocument doc;
  try {
    doc = JsonDocument::parse(bytes);
  } catch (const JsonError&) {
    notAPresetFile();
  }
  const JsonValue& root = doc.root();
  // The header: a string "format" and an integer "formatVersion".
  const JsonValue* format = root.find("format");
  const JsonValue* version = root.find("formatVersion");
  if (!root.isObject() || !format || !format->isString() || !version || !version->isInteger()) notAPresetFile();
  if (format->string() != formatName) notAPresetFile();
  if (version->integer() > currentVersion) throw Failure(Failure::Case::unsupportedFormatVersion, version->integer());
  if (version->integer() != currentVersion) notAPresetFile();

  const JsonValue* preset = root.find("preset");
  if (!preset || preset->isNull()) notAPresetFile();
  const JsonValue* recipe = preset->find("recipe");
  // Looked up in the raw JSON because fromJSON could throw on a section whose shape has changed,
  // and a schema 2 recipe with a text "tone" would then end as notAPresetFile.
  if (recipe && recipe->isObject()) {
    const JsonValue* schema = recipe->find("schemaVersion");
    if (schema && schema->isInteger() && schema->integer() >= 2) {
      throw Failure(Failure::Case::unsupportedRecipeSchema, schema->integer());
    }
  }
  DevelopPreset p;
  try {
    p = DevelopPreset::fromJSON(*preset);
  } catch (const JsonError&) {
    notAPresetFile();
  }
  // Repeated on the decoded value, so that nothing from schema 2 up reaches validation, however
  // fromJSON read the field.
  if (p.recipe.schemaVersion >= 2) throw Failure(Failure::Case::unsupportedRecipeSchema, p.recipe.schemaVersion);
  std::vector<std::string> issues = validatePreset(p);
  if (!issues.empty()) throw Failure(Failure::Case::invalid, 0, std::move(issues));
  return p;
}

std::string encode(const DevelopPreset& preset) {
  Json envelope = Json::object();
  envelope["format"] = std::string(formatName);
  envelope["formatVersion"] = currentVersion;
  envelope["preset"] = preset.toJSON();
  return envelope.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace zelto::PresetFile
