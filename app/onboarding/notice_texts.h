// app/onboarding/notice_texts.h: the texts of the library window's notices and the telemetry facts.
//
// Plain functions over plain values, so the tables of their tests need no Qt.
//
// Example:
//   importResultText(12, 3, 0)   // "Imported 12 photos, 3 already in the library"
//   libraryBand(10'000)          // "10k-50k"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

std::string importResultText(std::int64_t imported, std::int64_t duplicates, std::int64_t failed);
/// "Could not read IMG_1.CR2, IMG_2.CR2, IMG_3.CR2 and 2 more": the first
/// three of `names` of `count` photos an import could not read; empty for none.
std::string unreadPhotosText(const std::vector<std::string>& names, std::int64_t count);
/// "IMG_1.CR2 does not answer", or "a.CR2, b.CR2, c.CR2 and 5 more do not
/// answer" (the first three of `names` named); empty for none.
std::string unansweredPhotosText(const std::vector<std::string>& names, std::int64_t count);
/// Of an import cancelled with `left` of the files it found not read:
/// "Stopped before 8 more were read" ("1 more was"); empty for none.
std::string stoppedImportText(std::int64_t left);
/// "Left the sidecar IMG_1.xmp (not a regular file) alone", or "… and 2 others
/// alone" for `count` 3 (only the first of `names` is named); empty for none.
std::string leftSidecarsText(const std::vector<std::string>& names, std::int64_t count);
/// "HDR saved as x.dng", or with warnings "Panorama saved as x.dng (2 warnings): "
/// followed by the warnings, "; " between them; `kind` "hdr" or "panorama".
std::string mergeResultText(std::string_view kind, std::string_view name, const std::vector<std::string>& warnings);
std::string bracketNoticeText(std::size_t count);
std::string missingOriginalsText(std::int64_t count);
/// "EOS_DIGITAL connected".
std::string cardNoticeText(std::string_view volumeName);
/// "New photo DSC_0001.NEF".
std::string tetherPhotoText(std::string_view fileName);

/// The library-size band of telemetry: "0", "<1k", "1k-10k", "10k-50k", "50k-200k", "200k+".
std::string_view libraryBand(std::int64_t count);

struct ScreenFacts {
  double refreshRate = 60;  // frames per second
  double edrHeadroom = 1;   // the largest colour component value it can show
};
struct DisplayFacts {
  std::int64_t hz = 60;
  std::int64_t count = 0;
  bool edr = false;
  bool operator==(const DisplayFacts&) const = default;
};
/// The highest rate (60 with no screen), the count, and whether one screen's headroom exceeds 1.
DisplayFacts displayFacts(const std::vector<ScreenFacts>& screens);

/// `home` replaced by "~" wherever it occurs in `path`.
std::string abbreviatingHome(std::string path, const std::string& home);

}  // namespace zelto
