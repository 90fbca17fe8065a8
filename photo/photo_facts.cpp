/*
 * Derives values from a photo's facts (extension, folder, minute of the day), converts the facts
 * to and from JSON, and hashes them. Reading checks the three required keys first, then takes the
 * optional ones through readMember, and reports a bad value through fail as a JsonError. Writing
 * leaves out absent optionals, and reading turns a missing key back into an absent one.
 */
#include "photo/photo_facts.h"

#include <ctime>
#include <filesystem>

namespace zelto {
namespace {

// The size check keeps a lone "/" from becoming empty: "/a//" gives "/a", but "//" gives "/". The
// result is a view into the caller's text and must not outlive it.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

[[noreturn]] void fail(JsonError::Case c, std::string_view key, const std::string& message) {
  throw JsonError(c, std::string(key), message);
}

// A missing or null member gives nullopt. When the value cannot become a T, get throws nlohmann's
// own exception, which is turned into a JsonError naming the key, so callers meet one error type.
template <typename T>
std::optional<T> optionalMember(const Json& j, std::string_view key) {
  auto v = readMember(j, key);
  if (!v) return std::nullopt;
  try {
    return v->get<T>();
  } catch (const nlohmann::json::exception&) {
    fail(JsonError::Case::wrongType, key,
         "The photo facts key \"" + std::string(key) + "\" has a value of the wrong type");
  }
}

// Text that is present but does not parse is an error, not an absent date; only a missing or null
// member gives nullopt.
std::optional<TimePoint> optionalDate(const Json& j, std::string_view key) {
  auto text = optionalMember<std::string>(j, key);
  if (!text) return std::nullopt;
  auto tp = parseISO8601(*text);
  if (!tp)
    fail(JsonError::Case::wrongType, key, "The capture date \"" + *text + "\" is not ISO 8601");
  return tp;
}

}  // namespace

std::string PhotoFacts::fileExtension() const {
  // As std::filesystem::path::extension has it, without building a path
  // (rule conditions ask for it per photo and rule): the text after the
  // last dot of the last component, none when that dot leads the name.
  std::string_view p = withoutTrailingSlashes(path);
  std::string_view name = p.substr(p.rfind('/') + 1);  // npos + 1 is 0
  std::size_t dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1));
  // Lower-cases ASCII letters only, whatever the locale; bytes of UTF-8 characters stay as they
  // are.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// The last slash splits the path. For "/x.nef" it is at 0, so the folder is "/"; "/" itself has no
// last component to drop and gives "". For "/a//b" the slash at 2 leaves "/a/", which is trimmed
// to "/a".
std::string PhotoFacts::folderPath() const {
  std::string_view p = withoutTrailingSlashes(path);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return p.size() > 1 ? "/" : "";
  return std::string(withoutTrailingSlashes(p.substr(0, slash)));
}

std::optional<std::int64_t> PhotoFacts::minuteOfDay(TimeZone zone) const {
  if (!captureDate) return std::nullopt;
  // Floors to whole seconds first, so that a time before 1970 with a fraction goes to the earlier
  // second instead of depending on how to_time_t rounds.
  std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*captureDate));
  std::tm tm{};
  bool ok = zone == TimeZone::utc ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  if (!ok) return 0;  // a component the calendar cannot supply counts as 0
  return tm.tm_hour * 60 + tm.tm_min;
}

std::string_view toString(PhotoFacts::Flag flag) {
  // There is no default label, so a compiler can warn about an enumerator added without a name
  // here.
  switch (flag) {
    case PhotoFacts::Flag::pick:
      return "pick";
    case PhotoFacts::Flag::reject:
      return "reject";
    case PhotoFacts::Flag::none:
      break;
  }
  return "none";
}

std::optional<PhotoFacts::Flag> flagFromString(std::string_view text) {
  if (text == "none") return PhotoFacts::Flag::none;
  if (text == "pick") return PhotoFacts::Flag::pick;
  if (text == "reject") return PhotoFacts::Flag::reject;
  return std::nullopt;
}

void to_json(Json& j, const PhotoFacts& f) {
  // Replaces whatever j held, so no key of an earlier value remains.
  j = Json::object();
  j["path"] = f.path;
  j["rating"] = f.rating;
  j["flag"] = toString(f.flag);
  if (f.id) j["id"] = *f.id;
  if (f.make) j["make"] = *f.make;
  if (f.model) j["model"] = *f.model;
  if (f.lens) j["lens"] = *f.lens;
  if (f.iso) j["iso"] = *f.iso;
  if (f.shutter) j["shutter"] = *f.shutter;
  if (f.aperture) j["aperture"] = *f.aperture;
  if (f.focalLength) j["focalLength"] = *f.focalLength;
  if (f.captureDate) {
    // A time equal to its own floor has no fraction and is written without milliseconds;
    // 07:15:00.250 floors to 07:15:00, differs, and keeps them.
    bool whole = std::chrono::floor<std::chrono::seconds>(*f.captureDate) == *f.captureDate;
    j["captureDate"] = formatISO8601(*f.captureDate, !whole);
  }
}

void from_json(const Json& j, PhotoFacts& f) {
  if (!j.is_object()) fail(JsonError::Case::wrongType, "", "Photo facts must be a JSON object");
  // Runs before the type checks, so the at() calls below cannot meet a missing key, and a null
  // counts as missing too.
  for (std::string_view key : {"path", "rating", "flag"}) {
    if (!j.contains(key) || j.at(std::string(key)).is_null()) {
      fail(JsonError::Case::missingKey, key,
           "The photo facts lack the key \"" + std::string(key) + "\"");
    }
  }
  // Filled aside and moved into f at the end, so a throw on the way leaves f as it was.
  PhotoFacts out;
  const Json& path = j.at("path");
  const Json& rating = j.at("rating");
  const Json& flag = j.at("flag");
  if (!path.is_string()) fail(JsonError::Case::wrongType, "path", "The photo path must be text");
  // Checked by hand because get<std::int64_t> would accept 1.5 and cut it to 1. The ISO below is
  // checked for the same reason.
  if (!rating.is_number_integer()) {
    fail(JsonError::Case::wrongType, "rating", "The rating must be a whole number");
  }
  auto parsedFlag = flag.is_string() ? flagFromString(flag.get<std::string>()) : std::nullopt;
  if (!parsedFlag) {
    fail(JsonError::Case::wrongType, "flag", "The flag must be \"none\", \"pick\" or \"reject\"");
  }
  out.path = path.get<std::string>();
  out.rating = rating.get<std::int64_t>();
  out.flag = *parsedFlag;
  if (auto id = readMember(j, "id")) out.id = id->get<ImageID>();
  out.make = optionalMember<std::string>(j, "make");
  out.model = optionalMember<std::string>(j, "model");
  out.lens = optionalMember<std::string>(j, "lens");
  if (auto iso = readMember(j, "iso")) {
    if (!iso->is_number_integer())
      fail(JsonError::Case::wrongType, "iso", "The ISO must be a whole number");
    out.iso = iso->get<std::int64_t>();
  }
  // Pairs each key with the field of out it fills. Whole numbers are accepted too: 50 is stored as
  // 50.0.
  for (auto [key, field] :
       {std::pair{"shutter", &out.shutter}, std::pair{"aperture", &out.aperture},
        std::pair{"focalLength", &out.focalLength}}) {
    if (auto v = readMember(j, key)) {
      if (!v->is_number()) {
        fail(JsonError::Case::wrongType, key,
             "The key \"" + std::string(key) + "\" must be a number");
      }
      *field = v->get<double>();
    }
  }
  out.captureDate = optionalDate(j, "captureDate");
  f = std::move(out);
}

}  // namespace zelto

// Has to agree with the defaulted ==: equal facts must give equal hashes. A field added to the
// struct joins == by itself, but enters the hash only when it is added here.
std::size_t std::hash<zelto::PhotoFacts>::operator()(const zelto::PhotoFacts& f) const noexcept {
  std::size_t h = 0;
  // Folds the hash so far into each step, so order counts: the same text as make or as model
  // normally gives different results.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto opt = [&mix](const auto& o) {
    using T = typename std::decay_t<decltype(o)>::value_type;
    // An absent field still mixes in a fixed value, so it takes its place in the sequence instead
    // of being skipped.
    mix(o ? std::hash<T>{}(*o) : 0x51ed27);
  };
  opt(f.id);
  mix(std::hash<std::string>{}(f.path));
  opt(f.make);
  opt(f.model);
  opt(f.lens);
  opt(f.iso);
  opt(f.shutter);
  opt(f.aperture);
  opt(f.focalLength);
  mix(f.captureDate ? std::hash<std::int64_t>{}(f.captureDate->time_since_epoch().count())
                    : 0x51ed27);
  mix(std::hash<std::int64_t>{}(f.rating));
  mix(static_cast<std::size_t>(f.flag));
  return h;
}
