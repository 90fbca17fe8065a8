// profiles/dcp_profile.cpp: the camera-profile parser.
#include "profiles/dcp_profile.h"

#include <cmath>
#include <limits>

namespace zelto {
namespace {

// Tag numbers of the DNG camera-profile fields. The underlying type is fixed at 64 bits so the
// values serve both as case labels for an entry's tag and as the tag number carried by an error.
enum Tag : std::int64_t {
  uniqueCameraModelTag = 50708,
  colorMatrix1Tag = 50721,
  colorMatrix2Tag = 50722,
  illuminant1Tag = 50778,
  illuminant2Tag = 50779,
  profileNameTag = 50936,
  hueSatDimsTag = 50937,
  hueSatData1Tag = 50938,
  hueSatData2Tag = 50939,
  toneCurveTag = 50940,
  copyrightTag = 50942,
  forwardMatrix1Tag = 50964,
  forwardMatrix2Tag = 50965,
  lookDimsTag = 50981,
  lookDataTag = 50982,
  hueSatEncodingTag = 51107,
  lookEncodingTag = 51108,
  baselineExposureOffsetTag = 51109,
};

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string decodeUTF8Lossy(std::string_view in) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int need = 0;
    // Limits for the first continuation byte; some lead bytes narrow them. E0 and F0 raise the low
    // end to refuse overlong forms, ED lowers the high end to refuse surrogates, and F4 lowers it
    // to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // C0, C1, F5 and above, and stray continuation bytes cannot start a character, so each
      // becomes one replacement of its own.
      out += replacement;
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    int got = 0;
    while (got < need && k < in.size()) {
      const unsigned char b = at(k);
      // The narrowed limits hold for the first continuation byte only; later ones take the full 80
      // to BF range.
      if (b < (got == 0 ? lo : 0x80) || b > (got == 0 ? hi : 0xBF)) break;
      ++k;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, k - i));
    } else {
      out += replacement;
    }
    // Resumes at the byte that broke the sequence, not after it. E2 82 41 gives one replacement
    // and then the letter A. `k` is at least i + 1, so the loop always advances.
    i = k;
  }
  return out;
}

// Strips the NUL terminator and any NUL padding at the end; a NUL inside the text is kept.
std::string textValue(const TIFFReader& reader, const TIFFReader::Entry& entry) {
  std::string raw = reader.bytes(entry);
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  return decodeUTF8Lossy(raw);
}

// Truncation toward zero; a value that is not finite or beyond the 64-bit
// range cannot become an integer, so the tag is refused.
std::int64_t truncated(float v, std::int64_t tag) {
  // Casting a float outside the target range is undefined behaviour, so the check must come first.
  // The literal rounds to 2^63 as a float, hence >= on the upper side.
  if (!std::isfinite(v) || v >= 9.2233720e18f || v <= -9.2233720e18f) {
    throw DCPError::invalidTag(tag);
  }
  return static_cast<std::int64_t>(v);
}

// An entry without values reads as 0, and values after the first are ignored.
std::int64_t firstAsInteger(const std::vector<float>& values, std::int64_t tag) {
  return values.empty() ? 0 : truncated(values.front(), tag);
}

Matrix3 matrixValue(const std::vector<float>& values, std::int64_t tag) {
  if (values.size() != 9) throw DCPError::invalidTag(tag);
  Matrix3 m;
  for (std::size_t i = 0; i < 9; ++i) {
    if (!std::isfinite(values[i])) throw DCPError::invalidTag(tag);
    m[i] = values[i];
  }
  return m;
}

std::vector<CurvePoint> toneCurveValue(const std::vector<float>& values) {
  // The values are x, y pairs, so the count must be even; at least two points are needed, and the
  // upper limit bounds the list.
  if (values.size() % 2 != 0 || values.size() < 4 ||
      values.size() > 2 * DCPProfile::maxToneCurvePoints) {
    throw DCPError::invalidTag(toneCurveTag);
  }
  std::vector<CurvePoint> points;
  points.reserve(values.size() / 2);
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const float x = values[i], y = values[i + 1];
    // x must lie in 0...1 and rise strictly, so two points at x = 0.5 are refused. y only has to
    // be finite.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 ||
        (!points.empty() && !(x > points.back().x))) {
      throw DCPError::invalidTag(toneCurveTag);
    }
    points.push_back({x, y});
  }
  return points;
}

std::optional<HueSatMap> buildMap(const std::optional<std::vector<float>>& data,
                                  const std::optional<std::vector<std::int64_t>>& dims,
                                  std::int64_t encoding, std::int64_t errorTag) {
  // Without data there is no map, even if dimensions were read. Data without three usable
  // dimensions is an error, reported under `errorTag`, the data's own tag.
  if (!data) return std::nullopt;
  if (!dims || dims->size() != 3) throw DCPError::invalidTag(errorTag);
  for (std::int64_t d : *dims) {
    // The limit also keeps the product of the three dimensions small: 4096 cubed is 2^36, far
    // inside 64 bits.
    if (d < 1 || d > 4096) throw DCPError::invalidTag(errorTag);
  }
  HueSatMap map{(*dims)[0], (*dims)[1], (*dims)[2], *data, encoding};
  if (!map.isValid()) throw DCPError::invalidTag(errorTag);
  return map;
}

}  // namespace

DCPProfile DCPProfile::parse(std::string_view data) {
  const TIFFReader reader(data);
  DCPProfile p;
  // Map parts are collected here and joined after the loop, so the result does not depend on
  // whether dimensions, data or encoding come first in the directory.
  std::optional<std::vector<std::int64_t>> hueSatDims, lookDims;
  std::optional<std::vector<float>> hueSatData1, hueSatData2, lookData;
  std::int64_t hueSatEncoding = 0, lookEncoding = 0;

  const auto dimsValue = [&](const TIFFReader::Entry& e) {
    std::vector<std::int64_t> dims;
    for (float v : reader.floats(e)) dims.push_back(truncated(v, e.tag));
    return dims;
  };

  for (const TIFFReader::Entry& e : reader.readIFD(reader.ifdOffset())) {
    // If a tag occurs twice, the later entry overwrites the earlier one. Tags not listed are
    // skipped.
    switch (e.tag) {
      case uniqueCameraModelTag: p.uniqueCameraModel = textValue(reader, e); break;
      case profileNameTag: p.name = textValue(reader, e); break;
      case copyrightTag: p.copyright = textValue(reader, e); break;
      case colorMatrix1Tag: p.colorMatrix1 = matrixValue(reader.floats(e), e.tag); break;
      case colorMatrix2Tag: p.colorMatrix2 = matrixValue(reader.floats(e), e.tag); break;
      case forwardMatrix1Tag: p.forwardMatrix1 = matrixValue(reader.floats(e), e.tag); break;
      case forwardMatrix2Tag: p.forwardMatrix2 = matrixValue(reader.floats(e), e.tag); break;
      case illuminant1Tag: p.calibrationIlluminant1 = firstAsInteger(reader.floats(e), e.tag); break;
      case illuminant2Tag: p.calibrationIlluminant2 = firstAsInteger(reader.floats(e), e.tag); break;
      case hueSatDimsTag: hueSatDims = dimsValue(e); break;
      case hueSatData1Tag: hueSatData1 = reader.floats(e); break;
      case hueSatData2Tag: hueSatData2 = reader.floats(e); break;
      case lookDimsTag: lookDims = dimsValue(e); break;
      case lookDataTag: lookData = reader.floats(e); break;
      case hueSatEncodingTag: hueSatEncoding = firstAsInteger(reader.floats(e), e.tag); break;
      case lookEncodingTag: lookEncoding = firstAsInteger(reader.floats(e), e.tag); break;
      case toneCurveTag: p.toneCurve = toneCurveValue(reader.floats(e)); break;
      case baselineExposureOffsetTag: {
        const std::vector<float> v = reader.floats(e);
        // An empty or non-finite offset is ignored and the default stays, whereas a bad matrix or
        // tone curve refuses the whole profile.
        if (!v.empty() && std::isfinite(v.front())) p.baselineExposureOffset = v.front();
        break;
      }
      default: break;
    }
  }

  // Both hue and saturation maps share one set of dimensions and one encoding; only the look table
  // has its own.
  p.hueSatMap1 = buildMap(hueSatData1, hueSatDims, hueSatEncoding, hueSatData1Tag);
  p.hueSatMap2 = buildMap(hueSatData2, hueSatDims, hueSatEncoding, hueSatData2Tag);
  p.lookTable = buildMap(lookData, lookDims, lookEncoding, lookDataTag);

  if (!p.hueSatMap1 && !p.lookTable && !p.colorMatrix1 && !p.colorMatrix2 && !p.forwardMatrix1 &&
      !p.forwardMatrix2 && !p.toneCurve) {
    throw DCPError(DCPError::Case::noProfileData);
  }
  return p;
}

}  // namespace zelto
