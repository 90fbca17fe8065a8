// app/export/export_fields.h: the export dialog's settings as plain values,
// and the texts and rules of the dialog that need no Qt.
//
// `ExportFields` holds what the dialog edits; `makePreset` turns it into
// the engine's `ExportPreset` (through `ExportSettings::make`, which
// normalises), `appliedPreset` copies a preset back into it. The mapping:
// JPEG quality is `quality` truncated toward zero; TIFF and PNG take
// `sixteenBit`; the long-edge limit is `longEdge` while `limitSize`; empty
// copyright or creator texts are absent (spaces are kept as typed); the
// software tag is given by the caller. Applying a preset leaves `quality`
// alone for TIFF or PNG, `sixteenBit` alone for JPEG, `longEdge` alone
// without a limit, and the watermark's texts and placement alone when the
// preset has no watermark; its font name is never applied.
//
// Example:
//   ExportFields f;  f.quality = 92.7;
//   makePreset(f, id, "Mine", "Zelto 0.1.0").settings.format.quality  // 92
//   resultLine({.completed = 12, .skipped = 2, .failed = 1, .cancelled = 3})
//       // "Exported 12, skipped 2, 1 failed, 3 cancelled"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_preset.h"
#include "export/export_queue.h"
#include "export/originals_exporter.h"

namespace zelto {

enum class FormatKind { jpeg, tiff, png };
enum class WatermarkKind { none, text, image };

/// "JPEG", "TIFF", "PNG": the dialog's labels.
std::string_view rawValue(FormatKind kind);
/// "None", "Text", "Image".
std::string_view rawValue(WatermarkKind kind);
/// The case of a raw value; none for any other text.
std::optional<FormatKind> formatKindFromRawValue(std::string_view text);
std::optional<WatermarkKind> watermarkKindFromRawValue(std::string_view text);

struct ExportFields {
  FormatKind formatKind = FormatKind::jpeg;
  double quality = 92;        // JPEG quality, 1...100 once normalised
  bool sixteenBit = false;    // TIFF and PNG
  bool limitSize = false;
  std::int64_t longEdge = 2048;  // pixels, used only while limitSize
  ExportColorSpace colorSpace = ExportColorSpace::sRGB;
  OutputSharpening sharpening = OutputSharpening::none;
  MetadataPolicy::Mode metadataMode = MetadataPolicy::Mode::keepAll;
  std::string copyright;
  std::string creator;
  std::string filenameTemplate = "{name}";
  std::string folderTemplate;  // empty: no sub-folders
  CollisionPolicy collision = CollisionPolicy::rename;
  WatermarkKind watermarkKind = WatermarkKind::none;
  std::string watermarkText;
  std::string watermarkImagePath;
  Watermark::Position watermarkPosition = Watermark::Position::bottomRight;
  double watermarkSize = 20;     // percent of the picture's width
  double watermarkOpacity = 60;  // percent
  double watermarkMargin = 3;    // percent of the shorter side
  bool watermarkLightText = true;
  bool operator==(const ExportFields&) const = default;
};

/// The font every watermark of the dialog is drawn in.
inline constexpr std::string_view kWatermarkFont = "HelveticaNeue-Medium";

/// None for kind none or a watermark that is empty by its own test.
std::optional<Watermark> currentWatermark(const ExportFields& fields);
/// Throws the first TemplateError of the file-name, then the folder template.
ExportPreset makePreset(const ExportFields& fields, std::string id, std::string name,
                        const std::string& software);
ExportFields appliedPreset(ExportFields fields, const ExportPreset& preset);
/// The printed form of the first template error; none when both parse.
std::optional<std::string> templateError(const ExportFields& fields);

/// "Zelto " + version, or "Zelto" for an empty version.
std::string softwareTag(std::string_view version);
/// `name` without white space (not line breaks) at either end.
std::string trimmedPresetName(std::string_view name);
/// The name of the preset `id` in `presets`, or "Custom".
std::string presetName(const std::vector<ExportPreset>& presets, const std::string& id);
/// True when `id` is a built-in preset's.
bool isBuiltInPreset(const std::string& id);

/// "Exported N" then ", skipped N", ", N failed", ", N cancelled" for counts above 0.
std::string resultLine(const ExportProgress& progress);
/// A low estimate of the bytes the files of photos of these pixel sizes
/// (width, height; 0 when unknown) take in `settings`: JPEG a quarter byte
/// a pixel, PNG half its raw samples, TIFF its raw samples; scaled down to
/// the long-edge limit.
std::int64_t estimatedExportBytes(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes,
                                  const ExportSettings& settings);
/// "Not enough free space in the destination folder: N needed, M available."
std::string notEnoughSpaceLine(std::int64_t needed, std::int64_t available);
/// Whether a job failed because the destination's disk is full (or its quota used up).
bool isDiskFull(const ExportError& error);
/// "The destination disk is full: exported N of T photos; the rest were not exported."
std::string diskFullLine(const ExportProgress& progress);
/// "Copied N original(s)", then ", skipped N" and ", N failed" when not 0.
std::string originalsLine(const OriginalsExporter::Result& result);
/// "Exporting F of T…", F counting completed, skipped, failed and cancelled jobs.
std::string progressLine(const ExportProgress& progress);
/// "0 photos", "1 photo", "12 photos".
std::string photoCountText(std::int64_t count);
/// The position's case name written as words, the first upper-case: "Top
/// left", "Center", "Bottom right".
std::string positionLabel(Watermark::Position position);
/// The nine positions in declaration order.
const std::vector<Watermark::Position>& allWatermarkPositions();
/// `targets` in the order of the photo list `ids`; targets not in the list
/// follow in their given order.
std::vector<ImageID> inListOrder(const std::vector<ImageID>& targets, const std::vector<ImageID>& ids);

}  // namespace zelto
