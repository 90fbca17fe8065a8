#include "raw/libraw_decoder.h"

#include <libraw/libraw.h>

#include "perf/perf.h"
#include "raw/embedded_jpeg_reader.h"
#include "raw/raw_helper_pool.h"

namespace zelto {
namespace {

using std::filesystem::path;

// Closes its span when it goes, so failures are timed like successes.
class SpanScope {
 public:
  SpanScope(StaticName name, const std::string& tag) : span_(Perf::begin(name, tag)) {}
  ~SpanScope() { span_.end(); }
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  Perf::Span span_;
};

constexpr StaticName kMetadataSpan = "raw.metadata";
constexpr StaticName kPreviewSpan = "raw.embedded-jpeg";
constexpr StaticName kDecodeSpan = "raw.decode";

}  // namespace

std::mutex& LibRawLock::shared() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::string LibRawDecoder::version() { return libraw_version(); }

bool LibRawDecoder::selectsAmongThumbnails() {
#if ZELTO_LIBRAW_HAS_THUMBS_LIST
  return true;
#else
  return false;
#endif
}

std::optional<std::size_t> LibRawDecoder::selectThumbnail(std::span<const ThumbnailEntry> entries,
                                                          std::int64_t photoWidth,
                                                          std::int64_t photoHeight,
                                                          std::int64_t minLongEdge) {
  return zelto::selectThumbnail(entries, photoWidth, photoHeight, minLongEdge);
}

RawMetadata LibRawDecoder::metadata(const path& file) const {
  SpanScope span(kMetadataSpan, rawFileTag(file));
  return RawHelperPool::shared()->metadata(file);
}

namespace {

// LibRaw's preview, or where it cannot be read (a file cut short) the
// largest embedded JPEG that is still whole.
template <typename Read>
EmbeddedPreview previewOrIntact(const std::filesystem::path& file, Read&& read) {
  try {
    return read();
  } catch (const RawError& e) {
    if (e.kase == RawError::Case::missing) throw;
    if (auto intact = EmbeddedJpegReader::readIntact(file)) return std::move(*intact);
    throw;
  }
}

}  // namespace

EmbeddedPreview LibRawDecoder::embeddedPreview(const path& file) const {
  SpanScope span(kPreviewSpan, rawFileTag(file));
  if (auto read = EmbeddedJpegReader::read(file)) return std::move(*read);
  return previewOrIntact(file, [&] { return RawHelperPool::shared()->thumbnail(file); });
}

EmbeddedPreview LibRawDecoder::libRawThumbnail(const path& file) const {
  SpanScope span(kPreviewSpan, rawFileTag(file));
  return RawHelperPool::shared()->thumbnail(file);
}

EmbeddedPreview LibRawDecoder::embeddedPreview(const path& file, std::int64_t minLongEdge) const {
  SpanScope span(kPreviewSpan, rawFileTag(file));
#if !ZELTO_LIBRAW_HAS_THUMBS_LIST
  // This LibRaw unpacks only its default thumbnail, so there is nothing to
  // choose among, and where our own reader finds that thumbnail the helper
  // is not needed at all.
  if (auto read = EmbeddedJpegReader::read(file)) return std::move(*read);
#endif
  return previewOrIntact(file, [&] { return RawHelperPool::shared()->thumbnail(file, minLongEdge); });
}

RawMosaic LibRawDecoder::mosaic(const path& file) const { return mosaicThrough(file, true); }

RawMosaic LibRawDecoder::libRawMosaic(const path& file) const { return mosaicThrough(file, false); }

RawMosaic LibRawDecoder::mosaicThrough(const path& file, bool ownCanonDecoder) const {
  // Taken before the span opens, so waiting for the lock is not measured.
  std::lock_guard lock(LibRawLock::shared());
  SpanScope span(kDecodeSpan, rawFileTag(file));
  return RawHelperPool::shared()->mosaic(file, ownCanonDecoder);
}

DecodedImage LibRawDecoder::decode(const path& file) const {
  std::lock_guard lock(LibRawLock::shared());
  SpanScope span(kDecodeSpan, rawFileTag(file) + "-full");
  return RawHelperPool::shared()->decode(file);
}

}  // namespace zelto
