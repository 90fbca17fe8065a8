/*
 * Converts tether settings to and from JSON, picks the default folder and turns a tether file-name
 * template into one the export engine can parse. For a template, substitute() rewrites the tether
 * tokens, compile() parses the result, and the constructor stores it for fileName() to use per
 * frame. Parse failures leave as TetherError, while bad settings leave as JsonError.
 */
#include "tether/core/tether_settings.h"

#include <array>
#include <utility>

#include "platform/fs/app_folders.h"
#include "platform/fs/safe_path.h"

namespace zelto {

namespace {

// These strings are what settingsToJSON stores. Changing one makes settingsFromJSON reject values
// saved earlier, and a new policy needs a row here as well as an entry in allPairPolicies().
constexpr std::array<std::pair<TetherSettings::PairPolicy, std::string_view>, 3> kPolicies{{
    {TetherSettings::PairPolicy::both, "both"},
    {TetherSettings::PairPolicy::rawOnly, "rawOnly"},
    {TetherSettings::PairPolicy::jpegOnly, "jpegOnly"}}};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Skipping the inserted text keeps the loop finite when `to` contains `from`, as in "{" to
    // "{{". `from` must not be empty.
    at += to.size();
  }
}

struct Substituted {
  std::string text;
  bool usesCounter = false;
};

Substituted substitute(std::string_view source, std::string_view session) {
  std::string name(session);
  // Braces mark tokens in the template language, so those in the session name are doubled before
  // it is inserted: "A{1}" becomes "A{{1}}".
  replaceAll(name, "{", "{{");
  replaceAll(name, "}", "}}");
  std::string text(source);
  replaceAll(text, "{session}", name);
  Substituted out;
  // Has to be read before the replacements below, which remove the text it looks for.
  out.usesCounter = text.find("{counter") != std::string::npos;
  // The engine knows the counter as seq. "{counter}" becomes "{seq:4}", while "{counter:2}" keeps
  // its own width and becomes "{seq:2}".
  replaceAll(text, "{counter}", "{seq:4}");
  replaceAll(text, "{counter:", "{seq:");
  out.text = std::move(text);
  return out;
}

}  // namespace

std::filesystem::path TetherSettings::defaultFolder(std::string_view session) {
  const std::filesystem::path base = AppFolders::fromEnvironment().pictures / "Zelto Tether";
  // The name must be usable as a single path component. "Studio" passes, while "a/b" would add a
  // level and ".." would climb out, so both fall back to "Session".
  const bool plain = !session.empty() && session != "." && session != ".." &&
                     session.find('/') == std::string_view::npos &&
                     session.find('\0') == std::string_view::npos;
  return joinInside(base, plain ? session : std::string_view("Session"));
}

std::string_view rawValue(TetherSettings::PairPolicy p) {
  // A value outside the table yields an empty view. The views returned point at string literals,
  // so they never dangle.
  for (const auto& [v, raw] : kPolicies)
    if (v == p) return raw;
  return {};
}

std::optional<TetherSettings::PairPolicy> pairPolicyFromRaw(std::string_view text) {
  for (const auto& [v, raw] : kPolicies)
    if (raw == text) return v;
  return std::nullopt;
}

const std::vector<TetherSettings::PairPolicy>& allPairPolicies() {
  static const std::vector<TetherSettings::PairPolicy> all{
      TetherSettings::PairPolicy::both, TetherSettings::PairPolicy::rawOnly,
      TetherSettings::PairPolicy::jpegOnly};
  return all;
}

Json settingsToJSON(const TetherSettings& s) {
  Json j = Json::object();
  j["sessionName"] = s.sessionName;
  j["folder"] = s.folder.string();
  j["filenameTemplate"] = s.filenameTemplate;
  j["startCounter"] = s.startCounter;
  j["pairPolicy"] = std::string(rawValue(s.pairPolicy));
  j["captureDelay"] = s.captureDelay;
  j["pairWindow"] = s.pairWindow;
  return j;
}

// Fills a local object and returns it only at the end, so a throw on the way leaves the caller
// with no half-read settings. The key names must match those written by settingsToJSON.
TetherSettings settingsFromJSON(const Json& j) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "tether settings: not an object");
  TetherSettings s;
  s.sessionName = requireString(j, "sessionName");
  s.folder = requireString(j, "folder");
  s.filenameTemplate = requireString(j, "filenameTemplate");
  s.startCounter = requireInt(j, "startCounter");
  const std::string policy = requireString(j, "pairPolicy");
  const auto parsed = pairPolicyFromRaw(policy);
  if (!parsed)
    throw JsonError(JsonError::Case::wrongType, "pairPolicy", "pairPolicy: unknown value \"" + policy + "\"");
  s.pairPolicy = *parsed;
  s.captureDelay = requireDouble(j, "captureDelay");
  s.pairWindow = requireDouble(j, "pairWindow");
  return s;
}

// Carries the results of one compile() call, so the public constructor can delegate and initialize
// all members from a single parse.
struct TetherTemplate::Parts {
  std::string source;
  FilenameTemplate compiled;
  bool usesCounter;
};

TetherTemplate::Parts TetherTemplate::compile(std::string_view source, std::string_view session) {
  const Substituted s = substitute(source, session);
  try {
    // Keeps the source as the user typed it, with {session} still in place; only the compiled form
    // has the name filled in.
    return Parts{std::string(source), FilenameTemplate::parse(s.text), s.usesCounter};
  } catch (const TemplateError& e) {
    throw TetherError::invalidTemplate(errorText(e));
  }
}

TetherTemplate::TetherTemplate(std::string_view source, std::string_view session)
    : TetherTemplate(compile(source, session)) {}

TetherTemplate::TetherTemplate(Parts parts)
    : source_(std::move(parts.source)), compiled_(std::move(parts.compiled)),
      usesCounter_(parts.usesCounter) {}

std::string TetherTemplate::fileName(std::int64_t counter, const IncomingFile& original,
                                     std::string_view camera,
                                     std::chrono::system_clock::time_point fallbackDate,
                                     const TemplateTimeZone& timeZone) const {
  TemplateContext context;
  context.originalName = original.stem();
  context.captureDate = original.captureDate;
  context.fallbackDate = fallbackDate;
  context.camera = std::string(camera);
  // The engine takes an int here, so the counter must fit in one.
  context.sequence = static_cast<int>(counter);
  context.fileExtension = original.fileExtension();
  context.timeZone = timeZone;
  std::string name = compiled_.fileName(context);
  const std::string lowerExt = original.fileExtension();
  if (!lowerExt.empty()) {
    const std::string ending = "." + lowerExt;
    // The dot is part of the comparison, so a name that merely ends in the same letters is left
    // alone, as is a template that produces another extension.
    if (name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      // Takes the camera's spelling from the end of the original name: for DSC_0001.NEF,
      // "Studio_0007.nef" becomes "Studio_0007.NEF". Both spellings have the same length, so the
      // rest of the name does not move.
      const std::string cameraExt = original.name.substr(original.name.size() - lowerExt.size());
      name.replace(name.size() - lowerExt.size(), lowerExt.size(), cameraExt);
    }
  }
  return name;
}

std::string TetherTemplate::errorText(const TemplateError& error) {
  // Without a default label, compilers can warn when a new case is not handled; until then such a
  // case reaches describe() below.
  switch (error.kase) {
    case TemplateError::Case::unknownToken: return "unknown token {" + error.token + "}";
    case TemplateError::Case::invalidArgument:
      return "bad argument \u201C" + error.argument + "\u201D for {" + error.token + "}";
    case TemplateError::Case::emptyTemplate: return "it is empty";
    case TemplateError::Case::unterminatedToken: return "a { has no closing }";
    case TemplateError::Case::unexpectedClosingBrace: return "unexpected }";
  }
  return describe(error);
}

}  // namespace zelto
