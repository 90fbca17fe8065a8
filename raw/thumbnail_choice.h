// raw/thumbnail_choice.h: which of a RAW file's listed thumbnails serves a
// preview of a given size, decided on the list LibRaw reports alone.
//
// Example:
//   std::vector<ThumbnailEntry> list = {{4, 160, 120, 9000}, {4, 1620, 1080, 90000}};
//   selectThumbnail(list, 6000, 4000, 1000) == 1u
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zelto {

/// One entry of LibRaw's thumbnail list, as far as the choice reads it.
struct ThumbnailEntry {
  int tformat = 0;  // LibRaw's internal kind; 4 is a JPEG thumbnail
  std::int64_t twidth = 0;
  std::int64_t theight = 0;
  std::int64_t tlength = 0;  // bytes
};

/// The index of the thumbnail to unpack for a preview of at least
/// `minLongEdge` pixels, among the first eight `entries`. Eligible: JPEG,
/// non-empty, a non-zero long edge and, when the photo's size is known,
/// an aspect ratio within 3 % of the photo's. Result: the eligible entry
/// with the smallest long edge ≥ `minLongEdge`, else the largest one, the
/// first in the list on ties; nullopt when none is eligible.
std::optional<std::size_t> selectThumbnail(std::span<const ThumbnailEntry> entries,
                                           std::int64_t photoWidth, std::int64_t photoHeight,
                                           std::int64_t minLongEdge);

}  // namespace zelto
