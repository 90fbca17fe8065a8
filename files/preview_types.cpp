#include "files/preview_types.h"

#include <sys/stat.h>

namespace zelto {

std::int64_t longEdge(PreviewTier tier) {
  switch (tier) {
    case PreviewTier::thumb: return 256;
    case PreviewTier::grid: return 1024;
    case PreviewTier::fit: return 2560;
  }
  return 256;
}

char codeLetter(PreviewTier tier) {
  switch (tier) {
    case PreviewTier::thumb: return 't';
    case PreviewTier::grid: return 'g';
    case PreviewTier::fit: return 'f';
  }
  return 't';
}

std::optional<PreviewTier> previewTier(std::int64_t raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<PreviewTier>(raw);
}

std::optional<PreviewPriority> previewPriority(std::int64_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<PreviewPriority>(raw);
}

std::optional<SourceStamp> SourceStamp::read(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Times outside the signed 64-bit nanosecond range (before 1677, after
  // 2262) are clamped rather than wrapped.
  constexpr std::int64_t kMaxSeconds = 9'223'372'035;
  std::int64_t seconds = st.st_mtim.tv_sec;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  if (seconds < -kMaxSeconds) seconds = -kMaxSeconds;
  return SourceStamp{seconds * 1'000'000'000 + st.st_mtim.tv_nsec, static_cast<std::int64_t>(st.st_size)};
}

}  // namespace zelto
