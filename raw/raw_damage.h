// raw/raw_damage.h: whether a RAW file's sensor data decode whole.
//
// The data are read as the editor reads them (`LibRawDecoder::mosaic`), so
// a file this finds whole opens in the editor. The card import asks it of
// each copy before it erases the original.
//
// Example:
//   if (auto why = rawDamage("/photos/IMG_1.CR2")) keepOnCard(*why);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelto {

class RawError;

/// Why the RAW data of `file` do not decode whole, in words; none when they do.
std::optional<std::string> rawDamage(const std::filesystem::path& file);

/// What a failed decode says of its file, in the words the library shows
/// for a damaged file: without the file's path or the decoder's code.
std::string damageWords(const RawError& error);

}  // namespace zelto
