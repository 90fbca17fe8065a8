// app/metadata/metadata_fields.h: the rules of the info panel that need no
// Qt: the description editor's fields and the edit they make, the rows of
// the metadata sections, the location block and its texts, the exposure
// summary of a RAW file.
//
// Editor fields: five texts (title, caption, creator, copyright, keywords)
// filled from a photo's descriptive metadata and turned back into one
// `MetadataEdit`. The single form (one target photo) compares each trimmed
// field with what was loaded: equal gives no change, empty gives "clear",
// anything else "set"; keywords removed from the text are removed, new
// ones appended (letter case ignored). The batch form (two or more
// targets) only sets filled fields and only appends keywords. Keywords are
// separated by commas, semicolons or line feeds; "|" separates levels.
//
// Positions are shown and copied as "%.6f, %.6f" and go into the maps link
// as "%.6f,%.6f", always with a decimal point whatever the user's locale.
//
// Example:
//   EditorFields f = fillFields(loaded);
//   f.title = "Dusk";
//   MetadataEdit e = makeEdit(f, loaded, false);  // title set, nothing else
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_types.h"
#include "catalog/places.h"
#include "metadata/metadata_edit.h"
#include "metadata/photo_metadata.h"
#include "photo/photo_facts.h"
#include "raw/raw_types.h"

namespace zelto {

struct EditorFields {
  std::string title;
  std::string caption;
  std::string creator;
  std::string copyright;
  std::string keywords;
  bool operator==(const EditorFields&) const = default;
};

/// The fields of `d`: empty texts for absent values, the first creator,
/// the keywords joined by ", ".
EditorFields fillFields(const DescriptiveMetadata& d);
/// One field's change against its loaded value (absent counts as empty).
std::optional<TextChange> textChange(const std::string& field, const std::optional<std::string>& loaded,
                                     bool batch);
/// The keywords of a keywords text, normalised.
std::vector<std::string> parseKeywords(const std::string& text);
/// The edit of the fields against `original`.
MetadataEdit makeEdit(const EditorFields& fields, const DescriptiveMetadata& original, bool batch);

/// "Updated 3 photos." or "1 of 3 failed: IMG_2.CR2: <error>".
std::string applyMessage(std::size_t files, std::size_t failures, const std::string& firstFailedName,
                         const std::string& firstError);

/// "1/250 s  f/2.8  ISO 100"; the caller shows none when the shutter time
/// is not positive.
std::string exposureSummary(const RawMetadata& metadata);

struct InfoRow {
  std::string label;
  std::string value;
  bool operator==(const InfoRow&) const = default;
};
struct InfoSection {
  std::string title;  // as shown: upper case
  std::vector<InfoRow> rows;  // rows without a value are left out
  bool operator==(const InfoSection&) const = default;
};
/// `m` (what the file says) with each camera, lens, exposure and capture
/// fact it lacks taken from the catalog's `facts`: a file whose maker notes
/// this reader cannot parse still shows what the import read from it. A
/// value the file gives wins; a shutter, aperture, focal length or ISO that
/// is not positive counts as none.
PhotoMetadata withCatalogFacts(PhotoMetadata m, const PhotoFacts& facts);

/// The sections "CAMERA", "EXPOSURE" and "IMAGE" of `m`, in that order; a
/// section whose rows are all hidden is left out (a RAW whose maker notes
/// hold no exposure facts shows no EXPOSURE heading).
std::vector<InfoSection> infoSections(const PhotoMetadata& m);

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Coordinate&) const = default;
};
/// The file's position unless absent or both zero, else the catalog's.
std::optional<Coordinate> coordinate(const std::optional<PhotoMetadata>& info,
                                     const std::optional<ImageLocation>& stored);
/// The file's place fields joined (location, city, region, country), else
/// the catalog's place.
std::optional<std::string> placeText(const std::optional<PhotoMetadata>& info,
                                     const std::optional<ImageLocation>& stored);

/// "38.722300, -9.139300".
std::string coordinateText(Coordinate c);
/// The position as a geo URI (RFC 5870), which the desktop hands to the
/// map application registered for it: "geo:38.722300,-9.139300" (six
/// decimals, a point whatever the locale).
std::string geoURI(Coordinate c);

/// What the location block of the panel shows.
struct LocationBlock {
  enum class Kind { none, place, map };
  Kind kind = Kind::none;
  std::optional<std::string> gpsRow;  // with `map`: the coordinate row above the map
  bool operator==(const LocationBlock&) const = default;
};
/// `shownID` is the cursor photo's id, `loadedID` the loaded photo's.
LocationBlock locationBlock(bool showInfo, std::optional<std::int64_t> shownID,
                            std::optional<std::int64_t> loadedID, const std::optional<PhotoMetadata>& info,
                            const std::optional<ImageLocation>& stored);

/// The menu title of the search for `place`: Find Photos From “place”.
std::string findPhotosTitle(const std::string& place);

/// A place suggestion's row: the place, two blanks, the count in brackets
/// ("Lisbon, Portugal  (1234)", no digit grouping).
std::string placeSuggestionText(const PlaceCount& place);

}  // namespace zelto
