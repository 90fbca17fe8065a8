/*
 * Maps preview tiers and priorities to and from plain numbers and letters, and reads the stamp
 * that tells one version of a source file from another.
 */
#include "files/preview_types.h"

#include <sys/stat.h>

#include <chrono>

#include "raw/raw_file_opener.h"

namespace zelto {
namespace {

// The longest a stamp waits for a volume that does not answer.
constexpr std::chrono::seconds kSourceStampLimit{2};

}  // namespace

std::int64_t longEdge(PreviewTier tier) {
  switch (tier) {
    case PreviewTier::thumb: return 256;
    case PreviewTier::grid: return 1024;
    case PreviewTier::fit: return 2560;
  }
  // Reached only by a value outside the enumeration, which is treated as a thumb here and in
  // codeLetter().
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
  // Checked before the cast, so -1 or 3 from outside gives nullopt and not a tier without a name.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<PreviewTier>(raw);
}

std::optional<PreviewPriority> previewPriority(std::int64_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<PreviewPriority>(raw);
}

std::optional<SourceStamp> SourceStamp::read(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  const auto seen = RawFileOpener::shared().status(file, RawFileOpener::Clock::now() + kSourceStampLimit);
  if (!seen || seen->error != 0) return std::nullopt;
  const struct stat& st = seen->status;
  // Times outside the signed 64-bit nanosecond range (before 1677, after
  // 2262) are clamped rather than wrapped.
  constexpr std::int64_t kMaxSeconds = 9'223'372'035;
  std::int64_t seconds = st.st_mtim.tv_sec;
  // The limit leaves room for the nanoseconds added below: 9'223'372'035 s plus 999'999'999 ns
  // still fits in 64 bits, while one second more could overflow.
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  if (seconds < -kMaxSeconds) seconds = -kMaxSeconds;
  return SourceStamp{seconds * 1'000'000'000 + st.st_mtim.tv_nsec, static_cast<std::int64_t>(st.st_size)};
}

}  // namespace zelto
