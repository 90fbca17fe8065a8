/*
 * Converts between the flat fields of an export form and the structured export preset, and words
 * the texts shown around an export. makePreset builds a preset from the fields and appliedPreset
 * writes one back over them; templateError tells beforehand whether the name templates parse,
 * since makePreset lets that exception through. The remaining functions estimate output size,
 * recognise a full disk, phrase progress and result lines, and order the chosen photos. Nothing
 * here keeps state between calls apart from constant tables, so each result follows from the
 * arguments.
 */
#include "app/export/export_fields.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <unordered_set>

#include "platform/core/byte_count.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Indexed by the enumerator's numeric value in both directions, so the order here must match the
// declaration order of FormatKind; the same holds for the watermark names and WatermarkKind below.
constexpr std::array<std::string_view, 3> kFormatRaw = {"JPEG", "TIFF", "PNG"};
constexpr std::array<std::string_view, 3> kWatermarkRaw = {"None", "Text", "Image"};

// The position of the matching entry becomes the enumerator. The match is exact, including case:
// "TIFF" gives index 1, while "tiff" gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::string_view, N>& raw, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (raw[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// An empty form field means that no value was given, which the metadata policy expresses as
// nullopt; appliedPreset turns it back into an empty string.
std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

ExportFormat formatOf(const ExportFields& f) {
  const ExportBitDepth depth = f.sixteenBit ? ExportBitDepth::sixteen : ExportBitDepth::eight;
  switch (f.formatKind) {
    // The fraction is cut off, not rounded: a quality of 92.7 becomes 92.
    case FormatKind::jpeg: return ExportFormat::jpeg(static_cast<std::int64_t>(std::trunc(f.quality)));
    case FormatKind::tiff: return ExportFormat::tiff(depth);
    case FormatKind::png: return ExportFormat::png(depth);
  }
  // Reached only if formatKind holds a value outside the three named cases.
  return ExportFormat::jpeg(92);
}

// Space separators and tab: the white space a preset name loses, unlike
// line breaks.
bool isBlank(std::int32_t cp) { return cp == '\t' || cp == ' ' || cp == 0xA0 || cp == 0x1680 ||
                                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
                                       cp == 0x3000; }

}  // namespace

std::string_view rawValue(FormatKind kind) { return kFormatRaw[static_cast<std::size_t>(kind)]; }
std::string_view rawValue(WatermarkKind kind) { return kWatermarkRaw[static_cast<std::size_t>(kind)]; }
std::optional<FormatKind> formatKindFromRawValue(std::string_view text) {
  return fromRaw<FormatKind>(kFormatRaw, text);
}
std::optional<WatermarkKind> watermarkKindFromRawValue(std::string_view text) {
  return fromRaw<WatermarkKind>(kWatermarkRaw, text);
}

// Gives nullopt both when the kind is none and when the chosen content counts as empty by
// Watermark::isEmpty, so a preset doesn't carry a watermark with nothing to draw.
std::optional<Watermark> currentWatermark(const ExportFields& f) {
  if (f.watermarkKind == WatermarkKind::none) return std::nullopt;
  Watermark::Content content = f.watermarkKind == WatermarkKind::text
                                   ? Watermark::Content{Watermark::Text{f.watermarkText}}
                                   : Watermark::Content{Watermark::Image{f.watermarkImagePath}};
  Watermark w;
  w.content = std::move(content);
  w.position = f.watermarkPosition;
  w.size = f.watermarkSize;
  w.opacity = f.watermarkOpacity;
  w.margin = f.watermarkMargin;
  w.lightText = f.watermarkLightText;
  w.fontName = std::string(kWatermarkFont);
  if (w.isEmpty()) return std::nullopt;
  return w;
}

// Both parse calls can throw TemplateError, which passes to the caller; check the fields with
// templateError first.
ExportPreset makePreset(const ExportFields& f, std::string id, std::string name, const std::string& software) {
  MetadataPolicy metadata{f.metadataMode, nonEmpty(f.copyright), nonEmpty(f.creator), software};
  std::optional<std::int64_t> limit;
  // The long edge stays in the form while the limit is off, but reaches the settings only when the
  // limit is on.
  if (f.limitSize) limit = f.longEdge;
  ExportSettings settings =
      ExportSettings::make(formatOf(f), limit, f.colorSpace, f.sharpening, std::move(metadata), currentWatermark(f));
  ExportNaming naming{FilenameTemplate::parse(f.filenameTemplate), FolderTemplate::parse(f.folderTemplate),
                      f.collision};
  return ExportPreset{std::move(id), std::move(name), std::move(settings), std::move(naming)};
}

ExportFields appliedPreset(ExportFields f, const ExportPreset& p) {
  const ExportSettings& s = p.settings;
  switch (s.format.kind) {
    case ExportFormat::Kind::jpeg:
      f.formatKind = FormatKind::jpeg;
      f.quality = static_cast<double>(s.format.quality);
      break;
    case ExportFormat::Kind::tiff:
    case ExportFormat::Kind::png:
      f.formatKind = s.format.kind == ExportFormat::Kind::tiff ? FormatKind::tiff : FormatKind::png;
      f.sixteenBit = s.format.bitDepth == ExportBitDepth::sixteen;
      break;
  }
  f.limitSize = s.longEdgeLimit.has_value();
  if (s.longEdgeLimit) f.longEdge = *s.longEdgeLimit;
  f.colorSpace = s.colorSpace;
  f.sharpening = s.sharpening;
  f.metadataMode = s.metadata.mode;
  f.copyright = s.metadata.copyright.value_or("");
  f.creator = s.metadata.creator.value_or("");
  if (!s.watermark) {
    f.watermarkKind = WatermarkKind::none;
  } else {
    const Watermark& w = *s.watermark;
    if (const auto* text = std::get_if<Watermark::Text>(&w.content)) {
      f.watermarkKind = WatermarkKind::text;
      f.watermarkText = text->text;
    } else {
      f.watermarkKind = WatermarkKind::image;
      f.watermarkImagePath = std::get<Watermark::Image>(w.content).path;
    }
    f.watermarkPosition = w.position;
    f.watermarkSize = w.size;
    f.watermarkOpacity = w.opacity;
    f.watermarkMargin = w.margin;
    f.watermarkLightText = w.lightText;
  }
  f.filenameTemplate = p.naming.filename.source();
  f.folderTemplate = p.naming.folder.source();
  f.collision = p.naming.collision;
  return f;
}

// Parses only to see whether it throws and discards the results. The filename is tried first, so
// when both templates are wrong its error is the one reported.
std::optional<std::string> templateError(const ExportFields& f) {
  try {
    (void)FilenameTemplate::parse(f.filenameTemplate);
    (void)FolderTemplate::parse(f.folderTemplate);
  } catch (const TemplateError& e) {
    return describe(e);
  }
  return std::nullopt;
}

std::string softwareTag(std::string_view version) {
  if (version.empty()) return "Zelto";
  return "Zelto " + std::string(version);
}

std::string trimmedPresetName(std::string_view name) { return trimmedWhere(name, isBlank); }

std::string presetName(const std::vector<ExportPreset>& presets, const std::string& id) {
  for (const ExportPreset& p : presets) {
    if (p.id == id) return p.name;
  }
  return "Custom";
}

bool isBuiltInPreset(const std::string& id) {
  for (const ExportPreset& p : ExportPreset::builtIns()) {
    if (p.id == id) return true;
  }
  return false;
}

std::string resultLine(const ExportProgress& p) {
  std::string line = "Exported " + std::to_string(p.completed);
  if (p.skipped >= 1) line += ", skipped " + std::to_string(p.skipped);
  if (p.failed >= 1) line += ", " + std::to_string(p.failed) + " failed";
  if (p.cancelled >= 1) line += ", " + std::to_string(p.cancelled) + " cancelled";
  return line;
}

// A rough size from fixed bytes per pixel, not from image content. Example: a 6000 x 4000 photo as
// JPEG with a long edge of 3000 has scale 0.5, so 24,000,000 x 0.25 x 0.25 gives 1,500,000 bytes.
std::int64_t estimatedExportBytes(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes,
                                  const ExportSettings& settings) {
  const ExportFormat& f = settings.format;
  const double perPixel = f.kind == ExportFormat::Kind::jpeg ? 0.25
                          : f.kind == ExportFormat::Kind::png ? (f.isSixteenBit() ? 3.0 : 1.5)
                                                              : (f.isSixteenBit() ? 6.0 : 3.0);
  double total = 0;
  for (const auto& [width, height] : sizes) {
    // Photos of unknown size add nothing to the total; skipping them also keeps the divisor below
    // above zero.
    if (width <= 0 || height <= 0) continue;
    double scale = 1;
    if (settings.longEdgeLimit && *settings.longEdgeLimit >= 1) {
      // Capped at 1 because a photo smaller than the limit is counted at its own size, not
      // enlarged.
      scale = std::min(1.0, static_cast<double>(*settings.longEdgeLimit) / static_cast<double>(std::max(width, height)));
    }
    total += static_cast<double>(width) * static_cast<double>(height) * scale * scale * perPixel;
  }
  return static_cast<std::int64_t>(total);
}

std::string notEnoughSpaceLine(std::int64_t needed, std::int64_t available) {
  return "Not enough free space in the destination folder: " + formatByteCount(needed) + " needed, " +
         formatByteCount(available) + " available.";
}

// Recognises the condition by the system's error text inside the message, so it depends on the
// message having been built with the same wording. An exhausted disk quota counts as full too.
bool isDiskFull(const ExportError& error) {
  return error.message.find(systemErrorText(ENOSPC)) != std::string::npos ||
         error.message.find(systemErrorText(EDQUOT)) != std::string::npos;
}

std::string diskFullLine(const ExportProgress& p) {
  return "The destination disk is full: exported " + std::to_string(p.completed) + " of " + std::to_string(p.total) +
         " photo" + (p.total == 1 ? "" : "s") + "; the rest were not exported.";
}

std::string originalsLine(const OriginalsExporter::Result& r) {
  const std::size_t copied = r.copied.size();
  std::string line = "Copied " + std::to_string(copied) + " original" + (copied == 1 ? "" : "s");
  if (!r.skipped.empty()) line += ", skipped " + std::to_string(r.skipped.size());
  if (!r.failures.empty()) line += ", " + std::to_string(r.failures.size()) + " failed";
  return line;
}

std::string progressLine(const ExportProgress& p) {
  return "Exporting " + std::to_string(p.finished()) + " of " + std::to_string(p.total) + "\u2026";
}

std::string photoCountText(std::int64_t count) {
  return std::to_string(count) + " photo" + (count == 1 ? "" : "s");
}

// Relies on the case name beginning with a lowercase ASCII letter, as the last step shifts the
// first character to uppercase by arithmetic.
std::string positionLabel(Watermark::Position position) {
  // The case name as words: "bottomRight" is "Bottom right".
  std::string label;
  for (char c : toString(position)) {
    // The loop variable is a copy, so lowering it here changes only what is appended next: the "R"
    // of "bottomRight" adds a space and then "r".
    if (c >= 'A' && c <= 'Z') label += ' ', c = static_cast<char>(c - 'A' + 'a');
    label += c;
  }
  if (!label.empty()) label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

const std::vector<Watermark::Position>& allWatermarkPositions() {
  using P = Watermark::Position;
  static const std::vector<P> all = {P::topLeft, P::top,        P::topRight, P::left,       P::center,
                                     P::right,   P::bottomLeft, P::bottom,   P::bottomRight};
  return all;
}

// Puts the targets in the order of ids, each once; targets absent from ids follow in their own
// order. Example: targets 5, 2, 9, 2 with ids 1, 2, 5 give 2, 5, 9.
std::vector<ImageID> inListOrder(const std::vector<ImageID>& targets, const std::vector<ImageID>& ids) {
  std::unordered_set<ImageID> wanted(targets.begin(), targets.end());
  std::vector<ImageID> out;
  out.reserve(targets.size());
  for (ImageID id : ids) {
    // Erasing succeeds only the first time an id is met, which both tests membership and drops
    // duplicates.
    if (wanted.erase(id)) out.push_back(id);
    if (wanted.empty()) break;
  }
  for (ImageID id : targets) {
    if (wanted.erase(id)) out.push_back(id);
  }
  return out;
}

}  // namespace zelto
