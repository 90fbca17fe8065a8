/*
 * Turns the metadata record into display texts and converts it to and from JSON. The record's text
 * methods pass their fields to MetadataFormat, where the optional-returning functions give nothing
 * for an absent value or one that cannot be shown. In JSON an absent optional field has no key,
 * and a number that is not finite is refused with a JsonError. Both conversions of the whole
 * record work on a local value and move it out last, so a throw leaves the target as it was.
 */
#include "metadata/photo_metadata.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/core/unicode.h"

namespace zelto {

// The range check must come before the cast: 0 or 9 would otherwise become an enum value with no
// meaning.
std::optional<PhotoOrientation> photoOrientation(std::int64_t value) {
  if (value < 1 || value > 8) return std::nullopt;
  return static_cast<PhotoOrientation>(value);
}

namespace {

// Absent and blank both become an empty string, so `cameraName` needs a single test for either.
std::string trimmedSpacesAndTabs(const std::optional<std::string>& s) {
  if (!s) return {};
  std::string_view v = *s;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

// `to_chars` ignores the locale and writes "." as the decimal point, which `number` relies on. The
// largest double has 309 digits before the point, so with a sign and the few decimals used here
// 400 characters suffice.
std::string fixed(double value, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string twoDigits(long long v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// Only the descriptive part can change. Without a sidecar the result is a plain copy.
PhotoMetadata PhotoMetadata::mergingDescriptive(const std::optional<DescriptiveMetadata>& sidecar) const {
  PhotoMetadata copy = *this;
  if (sidecar) copy.descriptive = descriptive.merging(*sidecar);
  return copy;
}

// Leaves out the make when the model already starts with it, ignoring case: "Acme" and "ACME X1"
// give "ACME X1". The whole make has to match, so "Acme Corp" and "Acme X1" give "Acme Corp Acme
// X1".
std::optional<std::string> PhotoMetadata::cameraName() const {
  const std::string make = trimmedSpacesAndTabs(cameraMake);
  const std::string model = trimmedSpacesAndTabs(cameraModel);
  if (make.empty() && model.empty()) return std::nullopt;
  if (model.empty()) return make;
  if (make.empty()) return model;
  const std::string lowerMake = lowerCased(make);
  // `rfind` with position 0 can match only at the start, which makes it a prefix test.
  if (lowerCased(model).rfind(lowerMake, 0) == 0) return model;
  return make + " " + model;
}

// Bit 0 of the Exif value tells whether the flash fired, and the higher bits hold other details:
// 16 is not fired, 25 is fired. `MetadataFormat::flash` tests the same bit.
std::optional<bool> PhotoMetadata::flashFired() const {
  if (!flash) return std::nullopt;
  return (*flash & 1) != 0;
}

std::optional<std::string> PhotoMetadata::shutterText() const { return MetadataFormat::shutter(shutterSpeed); }
std::optional<std::string> PhotoMetadata::apertureText() const { return MetadataFormat::aperture(aperture); }
std::optional<std::string> PhotoMetadata::focalLengthText() const { return MetadataFormat::focalLength(focalLength); }
std::optional<std::string> PhotoMetadata::isoText() const { return MetadataFormat::iso(iso); }
std::optional<std::string> PhotoMetadata::exposureBiasText() const { return MetadataFormat::exposureBias(exposureBias); }
std::optional<std::string> PhotoMetadata::flashText() const { return MetadataFormat::flash(flash); }
std::optional<std::string> PhotoMetadata::dimensionsText() const {
  return MetadataFormat::dimensions(pixelWidth, pixelHeight);
}
std::optional<std::string> PhotoMetadata::coordinateText() const {
  if (!gps) return std::nullopt;
  return MetadataFormat::coordinates(gps->latitude, gps->longitude);
}
std::optional<std::string> PhotoMetadata::captureDateText() const {
  if (!captureDate) return std::nullopt;
  return MetadataFormat::date(*captureDate, utcOffsetSeconds);
}

namespace MetadataFormat {

std::string number(double value, int decimals) {
  std::string s = fixed(value, decimals);
  // Zeros are cut only behind a decimal point: "4.0" becomes "4", while "100" formatted without
  // decimals must keep its zeros.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative value can round to zero: -0.04 at one decimal is "-0.0", then "-0", and is
  // shown as "0".
  if (s == "-0") s = "0";
  return s;
}

// `t` is in seconds. From 1 s up it is shown as a decimal; below that a fraction is used when it
// fits: 0.0025 gives 1 / 0.0025 = 400 and "1/400 s".
std::optional<std::string> shutter(std::optional<double> t) {
  if (!t || !std::isfinite(*t) || *t <= 0) return std::nullopt;
  if (*t >= 1) return number(*t, 1) + " s";
  // For an extremely small time this overflows to infinity, which the finite test below catches
  // before the cast.
  const double d = 1 / *t;
  const double r = std::round(d);
  // Above 10 the rounded fraction is close enough whatever the remainder: 0.07 gives 14.29 and
  // "1/14 s". Up to 10 it must lie near a whole number: 0.33 gives 3.03 and "1/3 s", but 0.4 gives
  // 2.5 and is shown as "0.4 s".
  if (d > 10 || std::fabs(d - r) < 0.05) {
    // 2^63 is exactly representable: anything at or above it does not fit.
    if (!std::isfinite(r) || r >= 9223372036854775808.0) return std::nullopt;
    return "1/" + std::to_string(static_cast<std::int64_t>(r)) + " s";
  }
  return number(*t, 1) + " s";
}

std::optional<std::string> aperture(std::optional<double> f) {
  if (!f || !std::isfinite(*f) || *f <= 0) return std::nullopt;
  return "f/" + number(*f, 1);
}

std::optional<std::string> focalLength(std::optional<double> mm) {
  if (!mm || !std::isfinite(*mm) || *mm <= 0) return std::nullopt;
  return number(*mm, 1) + " mm";
}

std::optional<std::string> iso(std::optional<std::int64_t> v) {
  if (!v || *v <= 0) return std::nullopt;
  return "ISO " + std::to_string(*v);
}

// Unlike the other exposure values, zero and negative numbers are valid here. The plus sign
// depends on the rounded text, so 0.33 gives "+0.3 EV" but 0.04 gives "0 EV" without a sign.
std::optional<std::string> exposureBias(std::optional<double> b) {
  if (!b || !std::isfinite(*b)) return std::nullopt;
  const std::string s = number(*b, 1);
  return (*b > 0 && s != "0" ? "+" + s : s) + " EV";
}

std::optional<std::string> flash(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return (*v & 1) ? "Flash fired" : "Flash did not fire";
}

std::optional<std::string> dimensions(std::optional<std::int64_t> w, std::optional<std::int64_t> h) {
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return std::to_string(*w) + " \u00D7 " + std::to_string(*h);
}

std::string coordinates(double latitude, double longitude) {
  auto part = [](double v, const char* negative, const char* positive) {
    return fixed(std::fabs(v), 4) + "\u00B0 " + (v < 0 ? negative : positive);
  };
  return part(latitude, "S", "N") + ", " + part(longitude, "W", "E");
}

std::string date(TimePoint instant, std::optional<std::int64_t> offset) {
  using namespace std::chrono;
  constexpr std::int64_t kMaxOffset = 18 * 3600;
  // An absent offset, or one beyond 18 hours either way, leaves the clock in UTC.
  const std::int64_t zone = offset && *offset >= -kMaxOffset && *offset <= kMaxOffset ? *offset : 0;
  // `floor` rounds towards the past also before 1970: half a second before the epoch is 23:59:59
  // of the day before, where a truncating cast would give 00:00:00.
  const auto local = floor<seconds>(instant) + seconds(zone);
  // Flooring to days keeps `local - day` between 0 and 24 hours for dates before 1970 too.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{local - day};
  std::string y = std::to_string(static_cast<int>(ymd.year()));
  while (y.size() < 4) y = "0" + y;
  std::string out = y + "-" + twoDigits(static_cast<unsigned>(ymd.month())) + "-" +
                    twoDigits(static_cast<unsigned>(ymd.day())) + " " + twoDigits(time.hours().count()) +
                    ":" + twoDigits(time.minutes().count()) + ":" + twoDigits(time.seconds().count());
  if (offset) {
    // The sign is split off first so that division and remainder work on a positive number: -19800
    // gives 19800 / 3600 = 5 and 1800 / 60 = 30, printed as " -05:30". A zero offset prints "
    // +00:00", while an absent one adds nothing.
    const std::int64_t a = *offset < 0 ? -*offset : *offset;
    out += std::string(" ") + (*offset < 0 ? "-" : "+") + twoDigits(a / 3600) + ":" + twoDigits(a % 3600 / 60);
  }
  return out;
}

}  // namespace MetadataFormat

// JSON -------------------------------------------------------------------

namespace {

// JSON has no notation for NaN or infinity, so such a value is refused with its key named.
Json finite(double v, const char* key) {
  if (!std::isfinite(v)) throw JsonError(JsonError::Case::notFinite, key, std::string(key) + " is not a finite number");
  return v;
}

}  // namespace

// Each to_json below fills a value of its own and hands it to `j` only
// once it is whole: a Json built from a record runs to_json inside its
// constructor, so what a throw left in `j` would never be freed.
void to_json(Json& j, const GPSLocation& g) {
  Json out{{"latitude", finite(g.latitude, "latitude")}, {"longitude", finite(g.longitude, "longitude")}};
  if (g.altitude) out["altitude"] = finite(*g.altitude, "altitude");
  j = std::move(out);
}

// Fills `g` in place, so a throw can leave it partly changed. The record's reader is not affected,
// as it obtains a fresh value through `get`.
void from_json(const Json& j, GPSLocation& g) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "gps", "gps is not an object");
  g.latitude = requireDouble(j, "latitude");
  g.longitude = requireDouble(j, "longitude");
  g.altitude = readOptionalDouble(j, "altitude");
}

void to_json(Json& out, const PhotoMetadata& m) {
  Json j = Json::object();
  // These helpers write a key only when the field has a value, so absence in the record is absence
  // in the JSON.
  auto text = [&](const char* key, const std::optional<std::string>& v) { if (v) j[key] = *v; };
  auto real = [&](const char* key, const std::optional<double>& v) { if (v) j[key] = finite(*v, key); };
  auto integer = [&](const char* key, const std::optional<std::int64_t>& v) { if (v) j[key] = *v; };
  text("cameraMake", m.cameraMake);
  text("cameraModel", m.cameraModel);
  text("lens", m.lens);
  real("focalLength", m.focalLength);
  real("focalLength35mm", m.focalLength35mm);
  real("aperture", m.aperture);
  real("shutterSpeed", m.shutterSpeed);
  integer("iso", m.iso);
  real("exposureBias", m.exposureBias);
  integer("flash", m.flash);
  if (m.captureDate) {
    // Whole seconds are written without a fraction. The remainder is negative for instants before
    // 1970, hence the comparison with zero by != and not by >.
    const bool fraction = m.captureDate->time_since_epoch() % std::chrono::seconds(1) != std::chrono::seconds(0);
    j["captureDate"] = formatISO8601(*m.captureDate, fraction);
  }
  integer("utcOffsetSeconds", m.utcOffsetSeconds);
  integer("pixelWidth", m.pixelWidth);
  integer("pixelHeight", m.pixelHeight);
  if (m.orientation) j["orientation"] = static_cast<int>(*m.orientation);
  if (m.gps) j["gps"] = *m.gps;
  // Written even when it holds nothing, because the reader requires this key.
  j["descriptive"] = m.descriptive;
  out = std::move(j);
}

void from_json(const Json& j, PhotoMetadata& m) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "photo metadata is not an object");
  PhotoMetadata r;
  r.cameraMake = readOptionalString(j, "cameraMake");
  r.cameraModel = readOptionalString(j, "cameraModel");
  r.lens = readOptionalString(j, "lens");
  r.focalLength = readOptionalDouble(j, "focalLength");
  r.focalLength35mm = readOptionalDouble(j, "focalLength35mm");
  r.aperture = readOptionalDouble(j, "aperture");
  r.shutterSpeed = readOptionalDouble(j, "shutterSpeed");
  r.iso = readOptionalInt(j, "iso");
  r.exposureBias = readOptionalDouble(j, "exposureBias");
  r.flash = readOptionalInt(j, "flash");
  if (auto text = readOptionalString(j, "captureDate")) {
    r.captureDate = parseISO8601(*text);
    // A date text that does not parse is an error here, not an absent field as when reading a
    // photo.
    if (!r.captureDate) throw JsonError(JsonError::Case::wrongType, "captureDate", "captureDate is not an ISO 8601 date");
  }
  r.utcOffsetSeconds = readOptionalInt(j, "utcOffsetSeconds");
  r.pixelWidth = readOptionalInt(j, "pixelWidth");
  r.pixelHeight = readOptionalInt(j, "pixelHeight");
  if (auto o = readOptionalInt(j, "orientation")) {
    r.orientation = photoOrientation(*o);
    // A number outside 1 to 8 also throws instead of leaving the field empty.
    if (!r.orientation) throw JsonError(JsonError::Case::wrongType, "orientation", "orientation is not 1 to 8");
  }
  if (auto g = readMember(j, "gps")) r.gps = g->get<GPSLocation>();
  r.descriptive = requireMember(j, "descriptive").get<DescriptiveMetadata>();
  // Reached only when every field was read, so a failed read never leaves `m` half filled.
  m = std::move(r);
}

}  // namespace zelto
