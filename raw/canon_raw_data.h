// raw/canon_raw_data.h: the sensor data of a CR2 file decoded by Zelto in
// place of LibRaw's unpack, from a LibRaw handle that has only parsed it.
//
// LibRaw reads a CR2's lossless JPEG a bit at a time through its file
// stream (about 250 ms for 8 MP); `LosslessJpeg` decodes the same data in a
// fraction of that. This reader answers only for the files where its result
// is certain to equal LibRaw's raw image: a Canon file that LibRaw's parse
// hands to its lossless JPEG loader, with no tone curve, no interlaced or
// shifted rows, no masked areas declared by the parse, an active area inside
// the raw image, data that start inside the file, CR2 slices (tag 0xC640)
// that add up to the raw width, and a stream that `LosslessJpeg` reads and
// whose samples fill the raw image exactly. It then sets the black levels as
// LibRaw's unpack does, from the masked border: those of this LibRaw
// version, which is why other versions leave every file to LibRaw.
//
// Example:
//   if (CanonRawData::answersFor(p)) {
//     std::vector<std::uint16_t> pixels = CanonRawData::decodeActiveArea(p, file);
//   }
#pragma once

#include <libraw/libraw.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "raw/embedded_jpeg_reader.h"

namespace zelto {

struct CanonRawData {
  /// What `decodeActiveArea` throws when the stream's markers were read but
  /// its data break off or hold codes no table assigns: the sensor data
  /// themselves are damaged (LibRaw reads such data without a word).
  class DamagedData : public RawError {
   public:
    DamagedData(const std::string& message, const std::filesystem::path& file)
        : RawError(RawError::Case::unpackFailed, -1, message, file) {}
  };

  /// True when the parsed file is one this reader may decode; `decode` can
  /// still refuse it on what the stream holds.
  static bool answersFor(const libraw_data_t* p);

  /// The active area of the raw image (p->sizes width × height from its
  /// margins), row-major, read from `file` straight into the buffer
  /// returned; on success also sets p->color.black and cblack[0..5] as
  /// LibRaw's unpack would. Throws RawError (unpackFailed, or openFailed
  /// when the file cannot be opened) and leaves `p` untouched when the data
  /// cannot be read or are not what `answersFor` promised.
  static std::vector<std::uint16_t> decodeActiveArea(libraw_data_t* p,
                                                     const std::filesystem::path& file);

  /// The same from the file's bytes in `source`; `file` names it in errors.
  static std::vector<std::uint16_t> decodeActiveArea(libraw_data_t* p, const ByteSource& source,
                                                     const std::filesystem::path& file);
};

}  // namespace zelto
