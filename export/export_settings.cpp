/*
 * Converts export settings and naming rules to and from JSON, and normalises settings that come
 * from user input. Three name tables drive both directions for the enums, so a name that is
 * written can be read back. Each composite reader checks that it has an object, reads its members
 * through the readers of their own types and assigns its target last, so a throw leaves the target
 * unchanged. Clamping and dropping of values happens only in ExportSettings::make, which the JSON
 * readers do not call.
 */
#include "export/export_settings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelto {
namespace {

// Matches the whole text, case included: "srgb" finds nothing in the colour space table. The
// caller decides whether a miss is an error.
template <class E, std::size_t N>
std::optional<E> fromName(const std::array<std::pair<E, const char*>, N>& table, std::string_view text) {
  for (const auto& [value, name] : table) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// A value with no row is given the name in the first row, so the order of a table matters and a
// new enum case needs its own row to survive a round trip. The view returned points at a string
// literal and stays valid after the call.
template <class E, std::size_t N>
std::string_view toName(const std::array<std::pair<E, const char*>, N>& table, E value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return table[0].second;
}

// These names are the stored form: changing one makes JSON written with the old name unreadable.
constexpr std::array<std::pair<ExportColorSpace, const char*>, 3> colorSpaces = {
    {{ExportColorSpace::sRGB, "sRGB"},
     {ExportColorSpace::displayP3, "displayP3"},
     {ExportColorSpace::adobeRGB, "adobeRGB"}}};
constexpr std::array<std::pair<OutputSharpening, const char*>, 3> sharpenings = {
    {{OutputSharpening::none, "none"}, {OutputSharpening::screen, "screen"}, {OutputSharpening::print, "print"}}};
constexpr std::array<std::pair<MetadataPolicy::Mode, const char*>, 3> modes = {
    {{MetadataPolicy::Mode::keepAll, "keepAll"},
     {MetadataPolicy::Mode::stripLocation, "stripLocation"},
     {MetadataPolicy::Mode::stripAll, "stripAll"}}};

JsonError wrongType(std::string key, const std::string& what) {
  return JsonError(JsonError::Case::wrongType, std::move(key), what);
}

// A value that is not a string and a string that names no case end in the same error, which quotes
// the offending JSON. The argument `what` serves as both the error's key and the noun in its
// message.
template <class E, std::size_t N>
E readCase(const Json& j, const std::array<std::pair<E, const char*>, N>& table, const char* what) {
  if (j.is_string()) {
    if (auto v = fromName(table, j.get<std::string>())) return *v;
  }
  throw wrongType(what, std::string("not a valid ") + what + ": " + j.dump());
}

// An absent member gives none, but a present one of another type, such as the number 5, throws
// instead of being ignored.
std::optional<std::string> optionalString(const Json& j, std::string_view key) {
  if (auto m = readMember(j, key)) {
    if (!m->is_string()) throw wrongType(std::string(key), std::string(key) + " must be a string");
    return m->get<std::string>();
  }
  return std::nullopt;
}

void requireObject(const Json& j, const char* what) {
  if (!j.is_object()) throw wrongType(what, std::string(what) + " must be an object");
}

}  // namespace

// Compares rather than casts, because casting 12 would give an enum value that matches neither
// case.
std::optional<ExportBitDepth> exportBitDepthFromInt(std::int64_t bits) {
  if (bits == 8) return ExportBitDepth::eight;
  if (bits == 16) return ExportBitDepth::sixteen;
  return std::nullopt;
}

std::string_view ExportFormat::fileExtension() const {
  switch (kind) {
    case Kind::jpeg: return "jpg";
    case Kind::tiff: return "tif";
    case Kind::png: return "png";
  }
  // Reached only if kind holds a value outside the enum's cases, since each case above returns.
  return "jpg";
}

std::string_view ExportFormat::typeIdentifier() const {
  switch (kind) {
    case Kind::jpeg: return "public.jpeg";
    case Kind::tiff: return "public.tiff";
    case Kind::png: return "public.png";
  }
  return "public.jpeg";
}

std::string_view toString(ExportColorSpace space) { return toName(colorSpaces, space); }
std::optional<ExportColorSpace> exportColorSpaceFromString(std::string_view text) {
  return fromName(colorSpaces, text);
}
std::string_view toString(OutputSharpening s) { return toName(sharpenings, s); }
std::optional<OutputSharpening> outputSharpeningFromString(std::string_view text) {
  return fromName(sharpenings, text);
}
std::string_view toString(MetadataPolicy::Mode mode) { return toName(modes, mode); }
std::optional<MetadataPolicy::Mode> metadataModeFromString(std::string_view text) {
  return fromName(modes, text);
}

// Quality is clamped for JPEG only, as the other kinds do not use it: -5 becomes 1 and 92 stays.
// The final braces fill the struct by position, so they must follow the order in which
// ExportSettings declares its fields.
ExportSettings ExportSettings::make(ExportFormat format, std::optional<std::int64_t> longEdgeLimit,
                                    ExportColorSpace colorSpace, OutputSharpening sharpening,
                                    MetadataPolicy metadata, std::optional<Watermark> watermark) {
  if (format.kind == ExportFormat::Kind::jpeg) {
    format.quality = std::min<std::int64_t>(std::max<std::int64_t>(format.quality, 1), 100);
  }
  if (longEdgeLimit && *longEdgeLimit < 1) longEdgeLimit.reset();
  if (watermark && watermark->isEmpty()) watermark.reset();
  return {format, longEdgeLimit, colorSpace, sharpening, std::move(metadata), std::move(watermark)};
}

// The enumerators' own values are the bit counts, so the cast writes 8 or 16.
void to_json(Json& j, ExportBitDepth depth) { j = static_cast<int>(depth); }
void from_json(const Json& j, ExportBitDepth& depth) {
  // The type is tested before the conversion, so 16.0 and "16" are refused just as 12 is.
  const auto d = j.is_number_integer() ? exportBitDepthFromInt(j.get<std::int64_t>()) : std::nullopt;
  if (!d) throw wrongType("bitDepth", "bit depth must be 8 or 16, not " + j.dump());
  depth = *d;
}

void to_json(Json& j, const ExportFormat& f) {
  switch (f.kind) {
    // The doubled braces make a nested object, as in {"jpeg": {"quality": 92}}; a single pair
    // {"quality", 92} would become a two-element array.
    case ExportFormat::Kind::jpeg: j = {{"jpeg", {{"quality", f.quality}}}}; break;
    case ExportFormat::Kind::tiff: j = {{"tiff", {{"bitDepth", f.bitDepth}}}}; break;
    case ExportFormat::Kind::png: j = {{"png", {{"bitDepth", f.bitDepth}}}}; break;
  }
}

void from_json(const Json& j, ExportFormat& f) {
  requireObject(j, "format");
  // Counts keys by presence, whatever their value: {"jpeg": {"quality": 92}, "tiff": null} counts
  // two and throws, as does {} with none. A key outside these three is not counted, so it may
  // stand beside a valid one.
  const int keys = static_cast<int>(j.contains("jpeg")) + static_cast<int>(j.contains("tiff")) +
                   static_cast<int>(j.contains("png"));
  if (keys != 1) throw wrongType("format", "Invalid number of keys found, expected one.");
  if (j.contains("jpeg")) {
    const Json& body = j.at("jpeg");
    requireObject(body, "jpeg");
    f = ExportFormat::jpeg(requireInt(body, "quality"));
    return;
  }
  const bool tiff = j.contains("tiff");
  const Json& body = j.at(tiff ? "tiff" : "png");
  requireObject(body, tiff ? "tiff" : "png");
  // An unsupported depth throws inside the ExportBitDepth reader, before f is assigned.
  const auto depth = requireMember(body, "bitDepth").get<ExportBitDepth>();
  f = tiff ? ExportFormat::tiff(depth) : ExportFormat::png(depth);
}

void to_json(Json& j, ExportColorSpace s) { j = std::string(toString(s)); }
void from_json(const Json& j, ExportColorSpace& s) { s = readCase(j, colorSpaces, "colorSpace"); }
void to_json(Json& j, OutputSharpening s) { j = std::string(toString(s)); }
void from_json(const Json& j, OutputSharpening& s) { s = readCase(j, sharpenings, "sharpening"); }

// Fields that hold nothing leave no key behind, which optionalString reads back as none.
void to_json(Json& j, const MetadataPolicy& p) {
  j = {{"mode", std::string(toString(p.mode))}};
  if (p.copyright) j["copyright"] = *p.copyright;
  if (p.creator) j["creator"] = *p.creator;
  if (p.software) j["software"] = *p.software;
}

void from_json(const Json& j, MetadataPolicy& p) {
  requireObject(j, "metadata");
  // Filled as a local so that a bad later member, such as a numeric creator, cannot leave p with a
  // new mode and old texts.
  MetadataPolicy out;
  out.mode = readCase(requireMember(j, "mode"), modes, "mode");
  out.copyright = optionalString(j, "copyright");
  out.creator = optionalString(j, "creator");
  out.software = optionalString(j, "software");
  p = std::move(out);
}

void to_json(Json& j, const ExportSettings& s) {
  // These four are always written because the reader requires them; the two optional members
  // follow only when set.
  j = {{"format", s.format},
       {"colorSpace", s.colorSpace},
       {"sharpening", s.sharpening},
       {"metadata", s.metadata}};
  if (s.longEdgeLimit) j["longEdgeLimit"] = *s.longEdgeLimit;
  if (s.watermark) j["watermark"] = *s.watermark;
}

void from_json(const Json& j, ExportSettings& s) {
  requireObject(j, "settings");
  ExportSettings out;
  out.format = requireMember(j, "format").get<ExportFormat>();
  if (auto limit = readMember(j, "longEdgeLimit")) {
    if (!limit->is_number_integer()) throw wrongType("longEdgeLimit", "longEdgeLimit must be an integer");
    // Kept as read: a stored 0 stays a present limit of 0, whereas make would turn it into none.
    out.longEdgeLimit = limit->get<std::int64_t>();
  }
  out.colorSpace = requireMember(j, "colorSpace").get<ExportColorSpace>();
  out.sharpening = requireMember(j, "sharpening").get<OutputSharpening>();
  out.metadata = requireMember(j, "metadata").get<MetadataPolicy>();
  // An empty watermark is likewise kept here, not dropped.
  if (auto w = readMember(j, "watermark")) out.watermark = w->get<Watermark>();
  s = std::move(out);
}

void to_json(Json& j, const ExportNaming& n) {
  j = {{"filename", n.filename}, {"folder", n.folder}, {"collision", n.collision}};
}

void from_json(const Json& j, ExportNaming& n) {
  requireObject(j, "naming");
  // Filled by position in the order filename, folder, collision. Braced initialisers are evaluated
  // left to right, so when several members are bad the first in this order decides the error.
  n = ExportNaming{requireMember(j, "filename").get<FilenameTemplate>(),
                   requireMember(j, "folder").get<FolderTemplate>(),
                   requireMember(j, "collision").get<CollisionPolicy>()};
}

}  // namespace zelto
