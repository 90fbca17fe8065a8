#include "raw/embedded_jpeg_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace {

// `file` opened read-only when it is a regular file, without waiting (a
// photo's name may stand for a named pipe by now); -1 otherwise.
int openedRegular(const std::filesystem::path& file) {
  try {
    return openRegularFile(file);
  } catch (const FsError&) {
    return -1;
  }
}

}  // namespace

FileByteSource::FileByteSource(const std::filesystem::path& file) : fd_(openedRegular(file)) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size <= 0) return;
  size_ = static_cast<std::uint64_t>(st.st_size);
  head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kHead)));
  if (!preadAll(0, head_)) {
    size_ = 0;
    head_.clear();
  }
}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileByteSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (offset + out.size() <= head_.size()) {
    std::memcpy(out.data(), head_.data() + offset, out.size());
    return true;
  }
  return preadAll(offset, out);
}

bool FileByteSource::preadAll(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;  // a read error or the file shrank
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool MemoryByteSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

namespace {

using std::filesystem::path;

// Bounds on the structure walked; a file beyond them is left to LibRaw.
constexpr std::size_t kMaxDirectories = 64;
constexpr std::uint64_t kMaxEntries = 512;  // LibRaw stops at a directory of more
constexpr int kMaxDepth = 4;
constexpr std::uint32_t kMaxSubIfds = 16;
constexpr int kMaxJpegMarkers = 1024;  // LibRaw's own limit when it reads a JPEG header
constexpr std::size_t kMaxMake = 32;

// What a JPEG's header says, as far as the choice needs it.
struct JpegFrame {
  int marker = 0;  // the SOF marker's low byte
  std::int64_t bits = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t components = 0;
  std::int64_t firstSampling = 0;  // H << 4 | V of the first component
};

// Walks a JPEG's markers from `offset` to its frame header, as LibRaw does
// when it sizes a strip that declares no bit depth; nullopt where the header
// is not there or breaks off.
std::optional<JpegFrame> readFrame(const ByteSource& src, std::uint64_t offset) {
  std::array<std::uint8_t, 4> head{};
  if (!src.read(offset, std::span(head).first(2)) || head[0] != 0xFF || head[1] != 0xD8) {
    return std::nullopt;
  }
  std::uint64_t at = offset + 2;
  std::optional<JpegFrame> frame;
  for (int count = 0; count < kMaxJpegMarkers; ++count) {
    if (!src.read(at, head)) return std::nullopt;
    const int tag = head[0] << 8 | head[1];
    const std::uint64_t len = static_cast<std::uint64_t>(head[2] << 8 | head[3]);
    if (tag <= 0xFF00 || len < 2) return std::nullopt;
    if (tag == 0xFFC0 || tag == 0xFFC1 || tag == 0xFFC2 || tag == 0xFFC3) {
      std::array<std::uint8_t, 9> d{};
      if (len < 2 + d.size() || !src.read(at + 4, d)) return std::nullopt;
      frame = JpegFrame{tag & 0xFF, d[0], d[3] << 8 | d[4], d[1] << 8 | d[2], d[5], d[7]};
    }
    if (tag == 0xFFDA) return frame;
    at += 2 + len;
    if (at > src.size()) return std::nullopt;
  }
  return std::nullopt;
}

// One image directory, with the fields LibRaw's choice reads.
struct Directory {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bps = 0;
  std::int64_t samples = 0;
  std::int64_t compression = 0;
  std::int64_t photometric = 0;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  int flip = 0;           // LibRaw's flip code of the directory's orientation
  bool stripCount = false;  // more than one strip
};

constexpr std::int64_t kCfa = 32803;
constexpr std::int64_t kLinearRaw = 34892;

class TiffWalk {
 public:
  /// A `lenient` walk takes a directory whose JPEG cannot be read (it lies
  /// beyond the end of a file cut short) as one without an image. An
  /// `ownChoice` walk serves a choice of ours, not LibRaw's: a JPEG that
  /// carries an Exif block raises no doubt.
  TiffWalk(const ByteSource& src, bool little, bool lenient = false, bool ownChoice = false)
      : src_(src), little_(little), lenient_(lenient), ownChoice_(ownChoice) {}

  // Parses the directory chain from `first`; false on doubt.
  bool run(std::uint64_t first) {
    std::uint64_t next = first;
    while (next != 0 && !doubt_) {
      auto following = directory(next, 0);
      if (!following) return false;
      next = *following;
    }
    return !doubt_ && !dirs_.empty();
  }

  const std::vector<Directory>& directories() const { return dirs_; }
  bool isDng() const { return dng_; }
  /// The first directory's Make, at most `kMaxMake` bytes of it.
  const std::string& make() const { return make_; }

 private:
  std::optional<std::uint64_t> u16(std::uint64_t at) const {
    std::array<std::uint8_t, 2> b{};
    if (!src_.read(at, b)) return std::nullopt;
    return little_ ? b[0] | b[1] << 8 : b[0] << 8 | b[1];
  }
  std::optional<std::uint64_t> u32(std::uint64_t at) const {
    std::array<std::uint8_t, 4> b{};
    if (!src_.read(at, b)) return std::nullopt;
    const std::uint64_t v = little_ ? (std::uint64_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0])
                                    : (std::uint64_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    return v;
  }

  // Value `index` of an entry of SHORT, LONG or IFD type; anything else is
  // a doubt, since LibRaw would read such a value its own way.
  std::optional<std::uint64_t> value(std::uint64_t entry, std::uint64_t index) {
    const std::uint64_t type = u16(entry + 2).value_or(0);
    const std::uint64_t count = u32(entry + 4).value_or(0);
    const std::uint64_t size = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
    if (size == 0 || index >= count) {
      doubt_ = true;
      return std::nullopt;
    }
    std::uint64_t at = entry + 8;
    if (count * size > 4) {
      auto pointed = u32(entry + 8);
      if (!pointed) return fail();
      at = *pointed;
    }
    at += index * size;  // count ≤ 2^32 and size ≤ 4: no overflow in 64 bits
    auto v = size == 2 ? u16(at) : u32(at);
    if (!v) return fail();
    return v;
  }

  // The leading text of an ASCII entry of `count` bytes, up to its first
  // zero and at most `kMaxMake` bytes; empty when it is not there.
  std::string text(std::uint64_t entry, std::uint64_t count) const {
    if (u16(entry + 2).value_or(0) != 2 || count == 0) return {};
    std::uint64_t at = entry + 8;
    if (count > 4) {
      auto pointed = u32(entry + 8);
      if (!pointed) return {};
      at = *pointed;
    }
    std::array<std::uint8_t, kMaxMake> bytes{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxMake));
    if (!src_.read(at, std::span(bytes).first(n))) return {};
    std::string out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return out.substr(0, out.find('\0'));
  }

  std::nullopt_t fail() {
    doubt_ = true;
    return std::nullopt;
  }

  // LibRaw sizes a strip whose directory declares no bit depth by reading
  // its JPEG header, and then parses the bytes 12 on as a TIFF structure of
  // their own when they look like one; that last case is left to LibRaw.
  void sizeFromJpeg(Directory& d) {
    auto frame = readFrame(src_, d.offset);
    if (!frame && lenient_) {
      d.offset = 0;
      return;
    }
    if (!frame || frame->bits == 0 || frame->bits > 16 || frame->components == 0 ||
        frame->components > 6 || frame->width == 0 || frame->height == 0) {
      doubt_ = true;
      return;
    }
    std::int64_t components = frame->components;
    bool sraw = false;
    if (frame->marker == 0xC3) {
      const std::int64_t extra = ((frame->firstSampling >> 4) * (frame->firstSampling & 15) - 1) & 3;
      components += extra;
      sraw = extra != 0;
    }
    d.compression = 6;
    d.width = frame->width;
    d.height = frame->height;
    d.bps = frame->bits;
    d.samples = components;
    if (!(sraw || (components & 1))) d.width *= components;
    if (d.width > 4 * d.height && (components & 1) == 0) {
      d.width /= 2;
      d.height *= 2;
    }
    std::array<std::uint8_t, 2> order{};
    if (!ownChoice_ && d.offset <= src_.size() - 12 && src_.read(d.offset + 12, order) &&
        ((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) {
      doubt_ = true;
    }
  }

  // Parses the directory at `at` (and its sub-IFDs); the offset of the next
  // directory in the chain, or nullopt on doubt.
  std::optional<std::uint64_t> directory(std::uint64_t at, int depth) {
    if (depth > kMaxDepth || dirs_.size() >= kMaxDirectories || !visited_.insert(at).second) {
      return fail();
    }
    auto count = u16(at);
    if (!count || *count == 0 || *count > kMaxEntries) return fail();
    const std::uint64_t end = at + 2 + *count * 12;
    if (end + 4 > src_.size()) return fail();
    const std::size_t index = dirs_.size();
    dirs_.emplace_back();
    for (std::uint64_t e = at + 2; e < end && !doubt_; e += 12) {
      const std::uint64_t tag = u16(e).value_or(0);
      const std::uint64_t count32 = u32(e + 4).value_or(0);
      switch (tag) {
        case 256: dirs_[index].width = static_cast<std::int64_t>(value(e, 0).value_or(0)); break;
        case 257: dirs_[index].height = static_cast<std::int64_t>(value(e, 0).value_or(0)); break;
        case 258:
          dirs_[index].samples = static_cast<std::int64_t>(count32 & 7);
          dirs_[index].bps = static_cast<std::int64_t>(value(e, 0).value_or(0));
          break;
        case 259: dirs_[index].compression = static_cast<std::int64_t>(value(e, 0).value_or(0)); break;
        case 262: dirs_[index].photometric = static_cast<std::int64_t>(value(e, 0).value_or(0)); break;
        case 273:
        case 513: {
          dirs_[index].offset = value(e, 0).value_or(0);
          dirs_[index].stripCount = tag == 273 && count32 > 1;
          if (dirs_[index].bps == 0 && dirs_[index].offset > 0 && !doubt_) sizeFromJpeg(dirs_[index]);
          break;
        }
        case 274: {
          static constexpr char kFlips[] = "50132467";
          dirs_[index].flip = kFlips[value(e, 0).value_or(1) & 7] - '0';
          break;
        }
        case 277: dirs_[index].samples = static_cast<std::int64_t>(value(e, 0).value_or(0) & 7); break;
        case 279:
        case 514: dirs_[index].bytes = value(e, 0).value_or(0); break;
        case 330: {
          if (count32 > kMaxSubIfds) return fail();
          for (std::uint64_t k = 0; k < count32 && !doubt_; ++k) {
            auto sub = value(e, k);
            if (!sub || !directory(*sub, depth + 1)) return fail();
          }
          break;
        }
        case 271:
          if (index == 0) make_ = text(e, count32);
          break;
        case 50706: dng_ = true; break;
        default: break;
      }
    }
    if (doubt_) return std::nullopt;
    return u32(end);
  }

  const ByteSource& src_;
  bool little_;
  bool lenient_;
  bool ownChoice_;
  bool doubt_ = false;
  bool dng_ = false;
  std::string make_;
  std::vector<Directory> dirs_;
  std::set<std::uint64_t> visited_;
};

// LibRaw's weight of a directory as a preview: pixels over bit depth.
std::int64_t weight(const Directory& d) { return d.width * d.height / (d.bps * d.bps + 1); }

// Samples LibRaw requires of a preview: the most any directory has, at most
// three (DNG: two count as one, and only directories of sane size count).
std::int64_t previewSamples(const std::vector<Directory>& dirs, bool dng) {
  std::int64_t most = 0;
  for (const Directory& d : dirs) {
    if (dng && (d.width < 1 || d.width > 65535 || d.height < 1 || d.height > 65535)) continue;
    most = std::max(most, dng && d.samples == 2 ? 1 : d.samples);
  }
  return std::clamp<std::int64_t>(most, dng ? 1 : 0, 3);
}

bool mayBePreview(const Directory& d, std::int64_t samples) {
  return (d.samples == samples || (d.compression == 7 && d.samples == 1)) && d.bps > 0 &&
         d.bps < 33 && d.photometric != kCfa && d.photometric != kLinearRaw &&
         d.width >= 0 && d.height >= 0 && d.width < 0x10000 && d.height < 0x10000 &&
         d.compression != kLinearRaw;
}

std::optional<EmbeddedJpegLocation> chooseJpeg(const ByteSource& src, const TiffWalk& walk) {
  const auto& dirs = walk.directories();
  const std::int64_t samples = previewSamples(dirs, walk.isDng());
  const Directory* best = nullptr;
  bool tie = false;
  for (const Directory& d : dirs) {
    if (!mayBePreview(d, samples) || weight(d) <= 0) continue;
    if (d.width * d.height >= (std::int64_t{1} << 31)) return std::nullopt;
    if (!best || weight(d) > weight(*best)) {
      best = &d;
      tie = false;
    } else if (weight(d) == weight(*best)) {
      tie = true;
    }
  }
  // A JPEG LibRaw would write as it is: baseline or progressive, of the
  // size its directory declares, within the file.
  if (!best || tie) return std::nullopt;
  if (best->compression != 6 && !(walk.isDng() && best->compression == 7)) return std::nullopt;
  if (best->stripCount || best->offset == 0 || best->bytes < 4 ||
      best->offset > src.size() || best->bytes > src.size() - best->offset) {
    return std::nullopt;
  }
  auto frame = readFrame(src, best->offset);
  if (!frame || frame->marker == 0xC3 || frame->width != best->width || frame->height != best->height) {
    return std::nullopt;
  }
  // The photo's orientation: the first directory that turns it, else none.
  int flip = 0;
  for (const Directory& d : dirs) {
    if (d.flip != 0) {
      flip = d.flip;
      break;
    }
  }
  return EmbeddedJpegLocation{best->offset, best->bytes, best->width, best->height,
                              ImageOrientation::fromLibRawFlip(flip)};
}

}  // namespace

namespace {

struct TiffHeader {
  bool little = true;
  bool cr2 = false;
  std::uint64_t first = 0;
};

std::optional<TiffHeader> tiffHeader(const ByteSource& src) {
  std::array<std::uint8_t, 12> h{};
  if (!src.read(0, h)) return std::nullopt;
  TiffHeader t;
  if (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) {
    t.little = true;
  } else if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42) {
    t.little = false;
  } else {
    return std::nullopt;
  }
  t.cr2 = h[8] == 'C' && h[9] == 'R' && h[10] == 2;
  t.first = t.little ? (std::uint64_t{h[7]} << 24 | h[6] << 16 | h[5] << 8 | h[4])
                     : (std::uint64_t{h[4]} << 24 | h[5] << 16 | h[6] << 8 | h[7]);
  return t;
}

// The largest baseline JPEG of the walk that is whole within the file.
std::optional<EmbeddedJpegLocation> largestIntactJpeg(const ByteSource& src, const TiffWalk& walk) {
  std::optional<EmbeddedJpegLocation> best;
  int flip = 0;
  for (const Directory& d : walk.directories()) {
    if (flip == 0) flip = d.flip;
    if (d.compression != 6 || d.stripCount || d.photometric == kCfa || d.offset == 0 || d.bytes < 4 ||
        d.offset > src.size() || d.bytes > src.size() - d.offset) {
      continue;
    }
    auto frame = readFrame(src, d.offset);
    if (!frame || frame->marker == 0xC3 || frame->width == 0 || frame->height == 0) continue;
    if ((d.width && frame->width != d.width) || (d.height && frame->height != d.height)) continue;
    const std::int64_t w = frame->width, h = frame->height;
    if (!best || w * h > best->width * best->height) best = EmbeddedJpegLocation{d.offset, d.bytes, w, h, 1};
  }
  if (best) best->orientation = ImageOrientation::fromLibRawFlip(flip);
  return best;
}

// A film scanner's NEF: no raw data, the scan itself an RGB image in the
// first directory, beside JPEGs of it that LibRaw does not offer. Its
// directories are walked with our own choice: the largest whole JPEG.
bool isScannedImage(const TiffWalk& walk) {
  const auto& dirs = walk.directories();
  std::string make = walk.make();
  std::transform(make.begin(), make.end(), make.begin(), [](unsigned char c) { return std::toupper(c); });
  const bool raw = std::any_of(dirs.begin(), dirs.end(), [](const Directory& d) {
    return d.photometric == kCfa || d.photometric == kLinearRaw || d.compression == kLinearRaw;
  });
  return make.starts_with("NIKON") && !walk.isDng() && !raw && dirs.front().photometric == 2 &&
         dirs.front().samples == 3;
}

std::optional<EmbeddedJpegLocation> scannedImageJpeg(const ByteSource& src, bool little, std::uint64_t first) {
  TiffWalk walk(src, little, true, true);
  if (!walk.run(first) || !isScannedImage(walk)) return std::nullopt;
  return largestIntactJpeg(src, walk);
}

std::optional<EmbeddedPreview> readAt(const FileByteSource& src, const EmbeddedJpegLocation& at) {
  EmbeddedPreview preview;
  preview.data.resize(static_cast<std::size_t>(at.length));
  if (!src.read(at.offset, preview.data)) return std::nullopt;
  preview.width = at.width;
  preview.height = at.height;
  preview.orientation = at.orientation;
  return preview;
}

}  // namespace

std::optional<EmbeddedJpegLocation> EmbeddedJpegReader::locate(const ByteSource& src) {
  const auto header = tiffHeader(src);
  if (!header) return std::nullopt;
  TiffWalk walk(src, header->little);
  const bool ran = walk.run(header->first);
  if (ran && (header->cr2 || walk.isDng())) return chooseJpeg(src, walk);
  // Other TIFF-based containers keep their previews, or the facts LibRaw
  // chooses them by, in maker notes this reader does not parse; a film
  // scanner's NEF keeps the JPEG of its scan in its own directories.
  if (header->cr2) return std::nullopt;
  return scannedImageJpeg(src, header->little, header->first);
}

std::optional<EmbeddedJpegLocation> EmbeddedJpegReader::locateIntact(const ByteSource& src) {
  const auto header = tiffHeader(src);
  if (!header) return std::nullopt;
  TiffWalk walk(src, header->little, true);
  if (!walk.run(header->first)) return std::nullopt;
  if (!header->cr2 && !walk.isDng()) return std::nullopt;
  return largestIntactJpeg(src, walk);
}

std::optional<EmbeddedPreview> EmbeddedJpegReader::readIntact(const path& file) {
  const FileByteSource src(file);
  if (src.size() == 0) return std::nullopt;
  auto at = locateIntact(src);
  if (!at) return std::nullopt;
  return readAt(src, *at);
}

std::optional<EmbeddedPreview> EmbeddedJpegReader::read(const path& file) {
  const FileByteSource src(file);
  if (src.size() == 0) return std::nullopt;
  auto at = locate(src);
  if (!at) return std::nullopt;
  return readAt(src, *at);
}

}  // namespace zelto
