// raw/libraw_parsed.h: read access to what LibRaw parsed but keeps to itself
// (the thumbnail's offset and writer, the data offset, the CR2 slices), for
// the decoders in this folder only.
//
// Example:
//   const LibRaw& r = LibRawParsed::of(p);
//   std::int64_t offset = LibRawParsed::internals(r).unpacker_data.data_offset;
#pragma once

#include <libraw/libraw.h>

#include <cstdint>

namespace zelto {

// It is never instantiated: its member pointers are applied to the LibRaw
// object behind a handle.
class LibRawParsed : public LibRaw {
 public:
  using Method = void (LibRaw::*)();
  static const LibRaw& of(const libraw_data_t* p) {
    return *static_cast<const LibRaw*>(p->parent_class);
  }
  static Method writeThumb(const LibRaw& r) { return r.*(&LibRawParsed::write_thumb); }
  static Method thumbLoadRaw(const LibRaw& r) { return r.*(&LibRawParsed::thumb_load_raw); }
  static const libraw_internal_data_t& internals(const LibRaw& r) {
    return r.*(&LibRawParsed::libraw_internal_data);
  }
  static bool writesJpeg(Method m) { return m == &LibRawParsed::jpeg_thumb; }
  static bool writesUncompressedBitmap(Method m) {
    return m == &LibRawParsed::ppm_thumb || m == &LibRawParsed::ppm16_thumb ||
           m == &LibRawParsed::layer_thumb || m == &LibRawParsed::rollei_thumb;
  }
};

/// The size of the file LibRaw opened; 0 when it has no input.
inline std::int64_t inputSize(const LibRaw& r) {
  auto* input = LibRawParsed::internals(r).internal_data.input;
  return input ? input->size() : 0;
}

}  // namespace zelto
