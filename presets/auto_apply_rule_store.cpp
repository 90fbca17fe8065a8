/*
 * Loads and saves the list of auto-apply rules as one JSON file. Both directions go through
 * read(), which separates a missing file from one that cannot be read, and through refuseNewer(),
 * which stops at version 2 or above. Loading then decodes every rule or fails as a whole. Saving
 * makes these checks before it touches the disk and replaces the file in a single last step.
 */
#include "presets/auto_apply_rule_store.h"

#include "photo/catalog_locator.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "presets/json_fields.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;

// The "version" of a document that has one as a number; none otherwise.
std::optional<std::int64_t> versionOf(const JsonValue& root) {
  if (!root.isObject()) return std::nullopt;
  const JsonValue* v = root.find("version");
  if (!v || !v->isNumber()) return std::nullopt;
  if (v->isInteger()) return v->integer();
  double d = v->number();
  // Limits the value first, because casting an out-of-range double is undefined: 1e30 becomes
  // INT64_MAX and still counts as newer.
  return d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(d);
}

// A document without a numeric version passes, as do 0 and negative versions. load() therefore
// checks separately that the key exists.
void refuseNewer(const JsonValue& root) {
  std::optional<std::int64_t> version = versionOf(root);
  if (version && *version >= 2) {
    throw AutoApplyRuleStore::StoreError(
        AutoApplyRuleStore::StoreError::Case::newerVersion, *version,
        "The rules file was written by a newer version of Zelto (version " + std::to_string(*version) + ")");
  }
}

}  // namespace

AutoApplyRuleStore::StoreError::StoreError(Case c, std::int64_t v, const std::string& description)
    : Error(description), kase(c), version(v) {}

fs::path AutoApplyRuleStore::defaultURL(const std::optional<fs::path>& folder) {
  return (folder ? *folder : CatalogLocator::applicationSupportDirectory()) / "auto-apply-rules.json";
}

// Only notFound may become an empty result, since save() takes that to mean there is no file to
// protect.
std::optional<std::string> AutoApplyRuleStore::read() const {
  try {
    return reader ? reader(url) : readFile(url);
  } catch (const FsError& e) {
    if (e.kase == FsError::Case::notFound) return std::nullopt;
    throw StoreError(StoreError::Case::unreadable, 0, e.what());
  }
}

std::vector<AutoApplyRule> AutoApplyRuleStore::load() const {
  std::optional<std::string> bytes = read();
  if (!bytes) return {};
  JsonDocument doc = JsonDocument::parse(*bytes);
  const JsonValue& root = doc.root();
  json_fields::requireObject(root, "rules file");
  // Called only for its check: a missing version throws JsonError here.
  json_fields::integer(root, "version");
  // Must stay ahead of the rule decoding, or a newer file with an unknown kind would be reported
  // as malformed instead of newer.
  refuseNewer(root);
  std::vector<AutoApplyRule> rules;
  std::size_t i = 0;
  for (const JsonValue& r : json_fields::array(root, "rules")) {
    try {
      rules.push_back(AutoApplyRule::fromJSON(r));
    } catch (const JsonError& e) {
      recipe_json::rethrowWithPrefix(e, "rules[" + std::to_string(i) + "]");
    }
    ++i;
  }
  return rules;
}

void AutoApplyRuleStore::save(const std::vector<AutoApplyRule>& rules) const {
  if (std::optional<std::string> bytes = read()) {
    try {
      JsonDocument doc = JsonDocument::parse(*bytes);
      // The StoreError thrown here is not a JsonError, so it passes the catch below and ends the
      // save.
      refuseNewer(doc.root());
    } catch (const JsonError&) {
      // Not a rules file at all: it is replaced.
    }
  }
  std::error_code ec;
  fs::create_directories(url.parent_path(), ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the folder", url.parent_path());
  Json list = Json::array();
  for (const AutoApplyRule& r : rules) list.push_back(r.toJSON());
  Json file = Json::object();
  file["version"] = 1;
  file["rules"] = std::move(list);
  // All rules were converted above, so a number that cannot be written throws before the old file
  // is touched. The replace handler turns invalid UTF-8 into U+FFFD instead of throwing.
  writeFileAtomically(url, file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace zelto
