// export/naming/template_context.h: everything a naming template can show
// for one file, and the time zone its dates are written in.
//
// The caller fills the context; the template never numbers files itself, so
// where `sequence` starts and how it advances is the caller's setting.
//
// Example:
//   TemplateContext ctx;
//   ctx.originalName = "IMG_0001";
//   ctx.fileExtension = "jpg";
//   ctx.timeZone = TemplateTimeZone::fixedOffset(std::chrono::hours(2));
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zelto {

/// A zone for date tokens: an IANA zone ("Europe/Berlin") or a fixed offset
/// from UTC (an import renders with the photo's recorded offset). An
/// identifier the zone database does not know formats as UTC.
struct TemplateTimeZone {
  std::variant<std::string, std::chrono::seconds> zone = std::string("UTC");

  static TemplateTimeZone named(std::string identifier) { return {std::move(identifier)}; }
  static TemplateTimeZone fixedOffset(std::chrono::seconds offset) { return {offset}; }
  static TemplateTimeZone utc() { return named("UTC"); }
  /// The system's zone (as the process found it at its first use).
  static TemplateTimeZone current();
  /// Seconds east of UTC at `instant` (daylight saving included); 0 for
  /// an identifier the zone database does not know.
  std::chrono::seconds offsetAt(std::chrono::system_clock::time_point instant) const;

  bool operator==(const TemplateTimeZone&) const = default;
};

struct TemplateContext {
  using Instant = std::chrono::system_clock::time_point;

  std::string originalName;            // source file name without its extension
  std::optional<Instant> captureDate;  // none when unknown
  Instant fallbackDate{};              // used by date tokens when captureDate is none
  std::string camera;                  // camera model; empty when unknown
  std::string lens;                    // lens name; empty when unknown
  int rating = 0;                      // stars; below 0 renders as 0
  std::string label;                   // colour label; empty for none
  std::int64_t imageID = 0;            // the photo's catalog identity
  int sequence = 0;                    // the caller's running number; below 0 renders as 0
  std::string fileExtension;           // extension of the written file, without the dot
  TemplateTimeZone timeZone;           // zone of the date tokens

  bool operator==(const TemplateContext&) const = default;
};

}  // namespace zelto
