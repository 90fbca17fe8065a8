/*
 * Derives the timing tag from the path alone, without touching the file.
 */
#include "raw/raw_decoder.h"

namespace zelto {

std::string rawFileTag(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  // Counted in bytes once the dot is gone: "IMG." leaves none, "a.jpegxl" leaves six.
  if (ext.empty() || ext.size() > 5) return "other";
  for (char& ch : ext) {
    const bool digit = ch >= '0' && ch <= '9';
    const bool lower = ch >= 'a' && ch <= 'z';
    const bool upper = ch >= 'A' && ch <= 'Z';
    if (!digit && !lower && !upper) return "other";
    if (upper) ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

}  // namespace zelto
