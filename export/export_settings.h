// export/export_settings.h: how one photo is exported (format, size,
// colour space, sharpening, metadata, watermark) and how its file is named
// and placed, as plain values with their stored JSON form.
//
// JSON (the settings inside preset files; members in any order, unknown
// members ignored when read):
//   format:      {"jpeg": {"quality": 92}} | {"tiff": {"bitDepth": 16}} | {"png": {"bitDepth": 8}}
//                (exactly one case key; the quality is read unclamped)
//   settings:    {"format", "longEdgeLimit"?, "colorSpace", "sharpening", "metadata", "watermark"?}
//   metadata:    {"mode", "copyright"?, "creator"?, "software"?}
//   naming:      {"filename", "folder", "collision"}
// Optional members are written only when present; null reads as absent.
// Reading never normalises and never yields a partial value: it throws
// JsonError (or the TemplateError of a template that no longer parses).
//
// Example:
//   auto s = ExportSettings::make(ExportFormat::jpeg(150), 0, ExportColorSpace::sRGB,
//                                 OutputSharpening::none, {}, std::nullopt);
//   // s.format.quality == 100, s.longEdgeLimit == nullopt
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/naming/collision_policy.h"
#include "export/naming/filename_template.h"
#include "export/naming/folder_template.h"
#include "export/watermark.h"
#include "platform/core/json.h"

namespace zelto {

enum class ExportBitDepth { eight = 8, sixteen = 16 };
/// 8 and 16 give their cases; every other integer none.
std::optional<ExportBitDepth> exportBitDepthFromInt(std::int64_t bits);

struct ExportFormat {
  enum class Kind { jpeg, tiff, png };
  Kind kind = Kind::jpeg;
  std::int64_t quality = 92;                      // jpeg only
  ExportBitDepth bitDepth = ExportBitDepth::eight;  // tiff and png only

  static ExportFormat jpeg(std::int64_t quality) { return {Kind::jpeg, quality, ExportBitDepth::eight}; }
  static ExportFormat tiff(ExportBitDepth depth) { return {Kind::tiff, 0, depth}; }
  static ExportFormat png(ExportBitDepth depth) { return {Kind::png, 0, depth}; }

  /// "jpg", "tif" or "png".
  std::string_view fileExtension() const;
  /// "public.jpeg", "public.tiff" or "public.png".
  std::string_view typeIdentifier() const;
  /// True for TIFF and PNG at sixteen bits; JPEG is always 8 bits.
  bool isSixteenBit() const { return kind != Kind::jpeg && bitDepth == ExportBitDepth::sixteen; }

  /// Compares the case and that case's own value only.
  bool operator==(const ExportFormat& o) const {
    return kind == o.kind && (kind == Kind::jpeg ? quality == o.quality : bitDepth == o.bitDepth);
  }
};

enum class ExportColorSpace { sRGB, displayP3, adobeRGB };
std::string_view toString(ExportColorSpace space);
std::optional<ExportColorSpace> exportColorSpaceFromString(std::string_view text);

enum class OutputSharpening { none, screen, print };
std::string_view toString(OutputSharpening sharpening);
std::optional<OutputSharpening> outputSharpeningFromString(std::string_view text);

struct MetadataPolicy {
  enum class Mode { keepAll, stripLocation, stripAll };
  Mode mode = Mode::keepAll;
  std::optional<std::string> copyright;  // none: not supplied
  std::optional<std::string> creator;    // artist; none: not supplied
  std::optional<std::string> software;   // none: not supplied
  bool operator==(const MetadataPolicy&) const = default;
};
std::string_view toString(MetadataPolicy::Mode mode);
std::optional<MetadataPolicy::Mode> metadataModeFromString(std::string_view text);

struct ExportSettings {
  ExportFormat format;
  std::optional<std::int64_t> longEdgeLimit;  // pixels of the longer side; none: full size
  ExportColorSpace colorSpace = ExportColorSpace::sRGB;
  OutputSharpening sharpening = OutputSharpening::none;
  MetadataPolicy metadata;
  std::optional<Watermark> watermark;

  /// The settings from user input, normalised: JPEG quality clamped to
  /// 1...100, a limit below 1 dropped, an empty watermark dropped.
  static ExportSettings make(ExportFormat format, std::optional<std::int64_t> longEdgeLimit,
                             ExportColorSpace colorSpace, OutputSharpening sharpening,
                             MetadataPolicy metadata, std::optional<Watermark> watermark);

  bool operator==(const ExportSettings&) const = default;
};

struct ExportNaming {
  FilenameTemplate filename = FilenameTemplate::originalName();
  FolderTemplate folder = FolderTemplate::empty();
  CollisionPolicy collision = CollisionPolicy::rename;
  bool operator==(const ExportNaming&) const = default;
};

void to_json(Json& j, ExportBitDepth depth);
void from_json(const Json& j, ExportBitDepth& depth);
void to_json(Json& j, const ExportFormat& format);
void from_json(const Json& j, ExportFormat& format);
void to_json(Json& j, ExportColorSpace space);
void from_json(const Json& j, ExportColorSpace& space);
void to_json(Json& j, OutputSharpening sharpening);
void from_json(const Json& j, OutputSharpening& sharpening);
void to_json(Json& j, const MetadataPolicy& policy);
void from_json(const Json& j, MetadataPolicy& policy);
void to_json(Json& j, const ExportSettings& settings);
void from_json(const Json& j, ExportSettings& settings);
void to_json(Json& j, const ExportNaming& naming);
void from_json(const Json& j, ExportNaming& naming);

}  // namespace zelto
