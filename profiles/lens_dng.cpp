// profiles/lens_dng.cpp: opcode lists from IFD0 and its SubIFDs.
#include "profiles/lens_dng.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "profiles/tiff_reader.h"

namespace zelto::LensDNG {
namespace {

constexpr std::int64_t opcodeList3Tag = 51022;
constexpr std::int64_t subIFDsTag = 330;
constexpr std::uint32_t maxOpcodes = 1000;

// Opcode lists are big-endian whatever the file's byte order.
std::uint32_t be32(std::string_view s, std::size_t at) {
  // No bounds check here: the caller makes sure that four bytes exist from `at` on.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

double be64f(std::string_view s, std::size_t at) {
  const std::uint64_t hi = be32(s, at), lo = be32(s, at + 4);
  return std::bit_cast<double>((hi << 32) | lo);
}

using Radial = std::array<float, 4>;

// A coefficient as the float a recipe stores, or nothing when it is not
// finite or beyond the float range.
std::optional<float> coefficient(double v) {
  // The range is tested on the double, because converting a value outside the float range is
  // undefined; 1e39 gives nothing.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(v);
}

// s is the squared radius, so the powers of the radius are 0, 2, 4 and 6, and radius 0.5 is passed
// as 0.25.
double radialScale(const Radial& k, double s) { return k[0] + k[1] * s + k[2] * s * s + k[3] * s * s * s; }

// The ratio of plane p's radial scale to the reference's, fitted as
// A + B ρ + C ρ² through radii 0, 0.5 and 1; nothing when the reference
// scale is zero at one of them or the ratio leaves the float range.
std::optional<std::vector<float>> chromaticRatio(const Radial& p, const Radial& r) {
  // A zero reference scale makes the quotient infinite or NaN, which coefficient() refuses further
  // down.
  const double a = radialScale(p, 0) / radialScale(r, 0);
  const double m = radialScale(p, 0.25) / radialScale(r, 0.25);
  const double h = radialScale(p, 1) / radialScale(r, 1);
  // Solves a = A, m = A + B/2 + C/4 and h = A + B + C. With a = 1, m = 1.01 and h = 1.04, c is 2 ×
  // (2.04 − 2.02) = 0.04 and b is 0.
  const double c = 2 * (a + h - 2 * m);
  const double b = h - a - c;
  std::vector<float> out;
  for (double v : {a, b, c}) {
    auto f = coefficient(v);
    if (!f) return std::nullopt;
    out.push_back(*f);
  }
  return out;
}

bool nearIdentity(const std::vector<float>& v) {
  return std::fabs(v[0] - 1) <= 1e-6f && std::fabs(v[1]) <= 1e-6f && std::fabs(v[2]) <= 1e-6f;
}

}  // namespace

// Walks a four-byte count and then the opcodes, each a 16-byte header (id first, parameter length
// at byte 12) followed by its parameters. A later usable distortion or vignetting replaces an
// earlier one. A list cut short ends the walk but keeps what was found.
std::optional<LensProfile> profileFromOpcodeList(std::string_view list) {
  const std::size_t length = list.size();
  if (length < 4) return std::nullopt;
  const std::uint32_t count = be32(list, 0);
  if (count > maxOpcodes) return std::nullopt;

  std::optional<LensDistortion> distortion;
  std::optional<LensVignetting> vignetting;
  std::optional<LensTCA> tca;
  std::size_t pos = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // pos never exceeds length, because every advance was checked against the bytes left, so this
    // unsigned subtraction cannot wrap.
    if (length - pos < 16) break;
    const std::uint32_t id = be32(list, pos);
    const std::size_t params = pos + 16;
    const std::size_t paramLength = be32(list, pos + 12);
    if (paramLength > length - params) break;

    // Five coefficients take 40 bytes and the optical centre 16; the centre must be present but is
    // not read. An unusable coefficient drops this opcode only, and the walk goes on.
    if (id == 3 && paramLength >= 56) {
      std::vector<float> k(5);
      bool finite = true;
      for (std::size_t j = 0; j < 5; ++j) {
        const auto v = coefficient(be64f(list, params + 8 * j));
        finite = finite && v;
        k[j] = v.value_or(0);
      }
      if (finite) vignetting = LensVignetting{LensVignetting::Model::dngRadial, std::move(k)};
    } else if (id == 1 && paramLength >= 4) {
      const std::uint32_t planes = be32(list, params);
      // Bounding planes first keeps 48 × planes from wrapping. Three planes need 4 + 3 × 48 + 16 =
      // 164 bytes: the count, six doubles per plane and the centre. Only the first four doubles of
      // a plane, the radial terms, are read.
      if (planes >= 1 && planes <= 4 && paramLength >= 48 * planes + 20) {
        std::vector<Radial> kr(planes);
        bool finite = true;
        for (std::size_t p = 0; p < planes && finite; ++p) {
          for (std::size_t j = 0; j < 4 && finite; ++j) {
            const auto v = coefficient(be64f(list, params + 4 + 48 * p + 8 * j));
            finite = v.has_value();
            kr[p][j] = v.value_or(0);
          }
        }
        // A broken plane ends the list: what came before stands.
        if (!finite) break;
        const std::size_t ref = planes >= 3 ? 1 : 0;
        std::optional<std::vector<float>> red, blue;
        // Both ratios are taken before anything is stored, so a failure leaves the results of
        // earlier opcodes as they were.
        if (planes >= 3) {
          red = chromaticRatio(kr[0], kr[ref]);
          blue = chromaticRatio(kr[2], kr[ref]);
          if (!red || !blue) break;  // a reference plane no ratio can be taken to
        }
        distortion = LensDistortion{LensDistortion::Model::dngWarp,
                                    {kr[ref][0], kr[ref][1], kr[ref][2], kr[ref][3]}};
        if (red && !(nearIdentity(*red) && nearIdentity(*blue))) {
          tca = LensTCA{LensTCA::Model::poly3, std::move(*red), std::move(*blue)};
        }
      }
    }
    pos = params + paramLength;
  }
  if (!distortion && !vignetting && !tca) return std::nullopt;
  LensProfile profile;
  profile.source = LensProfile::Source::dng;
  profile.lensModel = "Embedded DNG opcodes";
  profile.distortion = std::move(distortion);
  profile.vignetting = std::move(vignetting);
  profile.tca = std::move(tca);
  return profile;
}

std::optional<LensProfile> profile(std::string_view fileBytes) {
  std::optional<TIFFReader> reader;
  std::vector<TIFFReader::Entry> ifd0;
  try {
    reader.emplace(fileBytes);
    ifd0 = reader->readIFD(reader->ifdOffset());
  } catch (const DCPError&) {
    return std::nullopt;  // not TIFF, or IFD0 runs past the end
  }

  // IFD0 comes first, so its own list is tried before those of the SubIFDs. The loop below walks
  // the separate ifd0, because ifds may reallocate as it grows.
  std::vector<std::vector<TIFFReader::Entry>> ifds{ifd0};
  for (const TIFFReader::Entry& e : ifd0) {
    if (e.tag != subIFDsTag || e.count < 1 || e.count > 16) continue;
    std::vector<double> offsets;
    try {
      offsets = reader->numbers(e);
    } catch (const DCPError&) {
      continue;  // ASCII, unknown type or data past the end: ignored
    }
    for (double offset : offsets) {
      // Offsets arrive as doubles; the upper bound keeps the cast to int64_t in range.
      if (!std::isfinite(offset) || offset < 0 || offset > 9.0e15) continue;
      try {
        ifds.push_back(reader->readIFD(static_cast<std::int64_t>(offset)));
      } catch (const DCPError&) {
        // An unreadable SubIFD is skipped.
      }
    }
  }

  for (const auto& entries : ifds) {
    for (const TIFFReader::Entry& e : entries) {
      if (e.tag != opcodeList3Tag) continue;
      std::string list;
      try {
        list = reader->bytes(e);
      } catch (const DCPError&) {
        continue;
      }
      if (std::optional<LensProfile> p = profileFromOpcodeList(list)) return p;
    }
  }
  return std::nullopt;
}

std::optional<LensProfile> profileOfFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // An empty file is turned away here because mmap fails for a length of 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return std::nullopt;
  // The mapping stays valid after the descriptor is closed and has to last until profile()
  // returns, because the string_view points into it.
  std::optional<LensProfile> result = profile(std::string_view(static_cast<const char*>(map), size));
  ::munmap(map, size);
  return result;
}

}  // namespace zelto::LensDNG
