/*
 * Reads and writes the ObjectInfo dataset and converts its date texts. parse takes the fixed
 * fields by offset, then the name and date strings; encoded mirrors that layout. Dates with a zone
 * are read as UTC and shifted, and dates without one are read as local time, which is also how
 * they are written.
 */
#include "tether/ptp/ptp_object_info.h"

#include <cctype>

#include "tether/ptp/ptp_reader.h"

namespace zelto {

namespace {
// The quotes mark a literal T, so the text it describes has 15 characters, the length
// parseCaptureDate cuts off as its head.
constexpr std::string_view kDatePattern = "yyyyMMdd'T'HHmmss";

bool digits(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Does no checks: both characters must already have passed digits.
int number(std::string_view text, std::size_t from) { return (text[from] - '0') * 10 + (text[from + 1] - '0'); }

/// The zone after the seconds: nullopt for none (local time), else the
/// offset from UTC in seconds. Tenths of a second before it are skipped.
std::optional<int> zoneOffset(std::string_view suffix) {
  std::size_t i = 0;
  if (i < suffix.size() && suffix[i] == '.') {
    ++i;
    while (i < suffix.size() && std::isdigit(static_cast<unsigned char>(suffix[i]))) ++i;
  }
  suffix.remove_prefix(i);
  if (suffix == "Z") return 0;
  if (suffix.empty() || (suffix[0] != '+' && suffix[0] != '-') || !digits(suffix, 1, 2)) return std::nullopt;
  const int sign = suffix[0] == '-' ? -1 : 1;
  int minutes = 0;
  // digits(suffix, 1, 2) has shown that at least three characters exist, so substr(3) cannot
  // throw. Minutes are optional: "+01" is 3600, and "-05:30" is -(5 * 3600 + 30 * 60) = -19800.
  std::string_view rest = suffix.substr(3);
  if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
  if (rest.size() == 2 && digits(rest, 0, 2)) {
    minutes = number(rest, 0);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  const int hours = number(suffix, 1);
  if (hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}
}  // namespace

std::optional<PTPObjectInfo> PTPObjectInfo::parse(ByteView data) {
  if (data.size() < 52) return std::nullopt;
  PTPObjectInfo info;
  info.storageID = leU32(data, 0);
  info.format = leU16(data, 4);
  info.compressedSize = leU32(data, 8);
  PTPReader r(data, 52);
  auto name = r.readString();
  if (!name) return std::nullopt;
  info.filename = *name;
  // A date that is missing or unreadable leaves captureDate empty; unlike a missing name, it does
  // not discard the object.
  if (auto date = r.readString()) info.captureDate = parseCaptureDate(*date);
  return info;
}

Bytes PTPObjectInfo::encoded() const {
  Bytes out;
  appendLE32(out, storageID);
  appendLE16(out, format);
  appendLE16(out, 0);
  appendLE32(out, compressedSize);
  // The fields above take 12 bytes, so 40 zeros bring the name to offset 52, where parse looks for
  // it.
  out.resize(out.size() + 40, 0);
  appendPTPString(out, filename);
  appendPTPString(out, captureDate ? formatCaptureDate(*captureDate) : std::string());
  appendPTPString(out, "");
  appendPTPString(out, "");
  return out;
}

std::optional<TimePoint> PTPObjectInfo::parseCaptureDate(std::string_view text) {
  // The length check also keeps both substr calls below in range.
  if (text.size() < 15 || text[8] != 'T') return std::nullopt;
  const std::string_view head = text.substr(0, 15);
  const std::optional<int> offset = zoneOffset(text.substr(15));
  if (!offset) return parseDate(head, kDatePattern, TimeZone::local);
  auto utc = parseDate(head, kDatePattern, TimeZone::utc);
  if (!utc) return std::nullopt;
  return *utc - std::chrono::seconds(*offset);
}

std::string PTPObjectInfo::formatCaptureDate(TimePoint date) {
  // floor rounds down before 1970 too, where a plain cast would round toward zero into the next
  // second.
  return formatDate(std::chrono::floor<std::chrono::seconds>(date), kDatePattern, TimeZone::local);
}

}  // namespace zelto
