/*
 * Turns photo metadata into the texts the info panel shows, and editor texts back into an edit,
 * through free functions that share no state. An edit begins with fillFields and returns through
 * makeEdit, which puts the text fields through textChange and compares keywords by key. On the
 * display side withCatalogFacts fills gaps first, and infoSections then formats what is there and
 * drops the rest. locationBlock rests on coordinate and placeText, which both prefer the file to
 * the catalog.
 */
#include "app/metadata/metadata_fields.h"

#include <cctype>
#include <cmath>
#include <set>
#include <type_traits>

#include "platform/core/number_text.h"

namespace zelto {

namespace {

// Spellings that differ only in letter case share a key, so the set answers whether a keyword is
// present while the original lists keep the spelling to write.
std::set<std::string> keySet(const std::vector<std::string>& keywords) {
  std::set<std::string> keys;
  for (const std::string& k : keywords) keys.insert(Keywords::key(k));
  return keys;
}

// Dropping absent and empty values here lets infoSections name its rows without testing most of
// them first.
void addRow(std::vector<InfoRow>& rows, std::string label, const std::optional<std::string>& value) {
  if (value && !value->empty()) rows.push_back({std::move(label), *value});
}

}  // namespace

EditorFields fillFields(const DescriptiveMetadata& d) {
  EditorFields f;
  f.title = d.title.value_or("");
  f.caption = d.caption.value_or("");
  // Only the first creator is editable; makeEdit compares with the same one, so an untouched field
  // of a photo with two creators gives no change.
  f.creator = d.creators.empty() ? "" : d.creators.front();
  f.copyright = d.copyright.value_or("");
  for (const std::string& k : d.keywords) f.keywords += (f.keywords.empty() ? "" : ", ") + k;
  return f;
}

std::optional<TextChange> textChange(const std::string& field, const std::optional<std::string>& loaded,
                                     bool batch) {
  // Only the field is trimmed, not the loaded value, so a loaded text of nothing but blanks yields
  // a clear even when untouched.
  const std::string trimmed = trimmedBlanks(field);
  if (batch) return trimmed.empty() ? std::nullopt : std::optional(TextChange::set(trimmed));
  // An empty field over an absent value is equal here and returns no change, which keeps a
  // needless clear out of the edit.
  if (trimmed == loaded.value_or("")) return std::nullopt;
  return trimmed.empty() ? TextChange::clear() : TextChange::set(trimmed);
}

std::vector<std::string> parseKeywords(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  // The added comma ends the last token, so no flush is needed after the loop: "a;b" is read as
  // "a;b," and gives two tokens.
  for (char c : text + ",") {
    if (c == ',' || c == ';' || c == '\n') {
      // Adjacent separators leave no token; a token of blanks alone does get through and is
      // dropped by the normalising below.
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  return Keywords::normalized(tokens);
}

MetadataEdit makeEdit(const EditorFields& fields, const DescriptiveMetadata& original, bool batch) {
  MetadataEdit e;
  e.title = textChange(fields.title, original.title, batch);
  e.caption = textChange(fields.caption, original.caption, batch);
  e.creator = textChange(fields.creator,
                         original.creators.empty() ? std::nullopt : std::optional(original.creators.front()), batch);
  e.copyright = textChange(fields.copyright, original.copyright, batch);
  const std::vector<std::string> typed = parseKeywords(fields.keywords);
  // In a batch `original` describes one photo at most, so comparing with it would say nothing
  // about the other targets; the typed keywords go out whole.
  if (batch) {
    e.appendKeywords = typed;
    return e;
  }
  // With "Sea" and "Places|Portugal" loaded and "sea, Birds" typed, "Places|Portugal" is removed,
  // "Birds" is appended and "sea" changes nothing, not even the stored spelling.
  const std::set<std::string> before = keySet(original.keywords), after = keySet(typed);
  for (const std::string& k : original.keywords) {
    if (!after.contains(Keywords::key(k))) e.removeKeywords.push_back(k);
  }
  for (const std::string& k : typed) {
    if (!before.contains(Keywords::key(k))) e.appendKeywords.push_back(k);
  }
  return e;
}

std::string applyMessage(std::size_t files, std::size_t failures, const std::string& firstFailedName,
                         const std::string& firstError) {
  if (failures == 0) return "Updated " + std::to_string(files) + " photo" + (files == 1 ? "" : "s") + ".";
  return std::to_string(failures) + " of " + std::to_string(files) + " failed: " + firstFailedName + ": " +
         firstError;
}

std::string exposureSummary(const RawMetadata& m) {
  std::vector<std::string> parts;
  const double s = m.shutter;
  // Zero, negative and NaN times fail both tests and add no part.
  if (s >= 1) {
    parts.push_back(fixedText(s, 1) + " s");
  } else if (s > 0) {
    // Adding a half before the floor rounds to the nearest whole: 0.004 stored as a float has a
    // reciprocal just under 250, which plain truncation would show as 1/249.
    parts.push_back("1/" + std::to_string(static_cast<long long>(std::floor(1 / s + 0.5))) + " s");
  }
  if (m.aperture > 0) parts.push_back("f/" + fixedText(m.aperture, 1));
  if (m.iso > 0) parts.push_back("ISO " + std::to_string(static_cast<long long>(m.iso)));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "  ") + p;
  return out;
}

namespace {

// Decides by type what counts as a gap: an empty string, a number not above zero, and for other
// types absence alone. The branches are `if constexpr` because a comparison with 0 need not
// compile for each T.
template <class T>
void fillGap(std::optional<T>& shown, const std::optional<T>& stored) {
  const bool none = !shown || [&] {
    if constexpr (std::is_same_v<T, std::string>) return shown->empty();
    else if constexpr (std::is_arithmetic_v<T>) return *shown <= 0;
    else return false;
  }();
  // Without a stored value the shown one stays as it was, even a zero or an empty string.
  if (none && stored) shown = stored;
}

}  // namespace

PhotoMetadata withCatalogFacts(PhotoMetadata m, const PhotoFacts& facts) {
  fillGap(m.cameraMake, facts.make);
  fillGap(m.cameraModel, facts.model);
  fillGap(m.lens, facts.lens);
  fillGap(m.iso, facts.iso);
  fillGap(m.shutterSpeed, facts.shutter);
  fillGap(m.aperture, facts.aperture);
  fillGap(m.focalLength, facts.focalLength);
  fillGap(m.captureDate, facts.captureDate);
  return m;
}

std::vector<InfoSection> infoSections(const PhotoMetadata& m) {
  InfoSection camera{"CAMERA", {}}, exposure{"EXPOSURE", {}}, image{"IMAGE", {}};
  addRow(camera.rows, "Camera", m.cameraName());
  addRow(camera.rows, "Lens", m.lens);
  addRow(exposure.rows, "Focal length", m.focalLengthText());
  addRow(exposure.rows, "Aperture", m.apertureText());
  addRow(exposure.rows, "Shutter", MetadataFormat::shutter(m.shutterSpeed));
  addRow(exposure.rows, "ISO", m.isoText());
  addRow(exposure.rows, "Exp. bias", m.exposureBiasText());
  addRow(exposure.rows, "Flash", MetadataFormat::flash(m.flash));
  addRow(image.rows, "Size", m.dimensionsText());
  if (m.captureDate) addRow(image.rows, "Captured", MetadataFormat::date(*m.captureDate, m.utcOffsetSeconds));
  if (m.gps) addRow(image.rows, "GPS", MetadataFormat::coordinates(m.gps->latitude, m.gps->longitude));
  std::vector<InfoSection> shown;
  // Pointers are listed because the elements of a braced list are const: sections listed by value
  // would be copied and could not be moved out.
  for (InfoSection* s : {&camera, &exposure, &image})
    if (!s->rows.empty()) shown.push_back(std::move(*s));  // a heading over nothing reads as a fault
  return shown;
}

std::optional<Coordinate> coordinate(const std::optional<PhotoMetadata>& info,
                                     const std::optional<ImageLocation>& stored) {
  // Both values must be zero to be refused, so a point on the equator such as 0, 10 still counts;
  // -0.0 compares equal to 0.
  if (info && info->gps && !(info->gps->latitude == 0 && info->gps->longitude == 0)) {
    return Coordinate{info->gps->latitude, info->gps->longitude};
  }
  if (stored && stored->hasPosition()) return Coordinate{*stored->latitude, *stored->longitude};
  return std::nullopt;
}

std::optional<std::string> placeText(const std::optional<PhotoMetadata>& info,
                                     const std::optional<ImageLocation>& stored) {
  if (info) {
    const DescriptiveMetadata& d = info->descriptive;
    // When none of the file's four fields gives a name, control falls through to the catalog's
    // place, even though the file was read.
    if (auto t = ImageLocation::placeName({d.location, d.city, d.region, d.country})) return t;
  }
  // Cleaned again on the way out: a catalog written before places were
  // cleaned on every write may still hold control characters.
  if (stored && stored->place) return ImageLocation::cleanedPlace(*stored->place);
  return std::nullopt;
}

std::string coordinateText(Coordinate c) { return fixedText(c.latitude, 6) + ", " + fixedText(c.longitude, 6); }

std::string geoURI(Coordinate c) { return "geo:" + fixedText(c.latitude, 6) + "," + fixedText(c.longitude, 6); }

LocationBlock locationBlock(bool showInfo, std::optional<std::int64_t> shownID,
                            std::optional<std::int64_t> loadedID, const std::optional<PhotoMetadata>& info,
                            const std::optional<ImageLocation>& stored) {
  const std::optional<Coordinate> position = coordinate(info, stored);
  // `shownID` is tested by itself because two absent ids compare equal, and a map needs a photo.
  if (showInfo && shownID && loadedID == shownID && position) {
    LocationBlock b{LocationBlock::Kind::map, std::nullopt};
    // When the file has a position, infoSections already gives a GPS row; the extra row is for a
    // position known only to the catalog.
    if (!info || !info->gps) b.gpsRow = coordinateText(*position);
    return b;
  }
  const std::optional<std::string> place = placeText(info, stored);
  // The place does not depend on `showInfo`, so it remains when the panel's information is hidden.
  if (loadedID == shownID && place && !place->empty()) return {LocationBlock::Kind::place, std::nullopt};
  return {};
}

std::string findPhotosTitle(const std::string& place) { return "Find Photos From \u201C" + place + "\u201D"; }

std::string placeSuggestionText(const PlaceCount& place) {
  return place.place + "  (" + std::to_string(place.imageCount) + ")";
}

}  // namespace zelto
