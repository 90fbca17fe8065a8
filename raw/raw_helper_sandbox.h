// raw/raw_helper_sandbox.h: the confinement the RAW helper process enters
// before it reads any file: a limit on its address space, no core dumps, and
// a system-call filter (seccomp, through libseccomp) that leaves it only what
// reading bytes it was handed and answering over the descriptors it already
// holds need. No socket can be created, nothing opened, nothing executed,
// no memory made executable; any other call fails with EPERM. Builds with a
// sanitizer skip the limit and the filter, whose runtime reserves terabytes
// of address space and makes calls of its own when it reports.
//
// Example (the helper's main):
//   RawHelperSandbox::prepareTimeZone();
//   RawHelperSandbox::limitMemory(std::uint64_t{6} << 30);
//   if (!RawHelperSandbox::filterSystemCalls()) { /* the kernel has no seccomp */ }
#pragma once

#include <cstdint>

namespace zelto {

struct RawHelperSandbox {
  /// True in sanitizer builds, where the limit and the filter are skipped
  /// (and a crash is reported, and the helper ended, by the sanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr bool kSanitized = true;
#else
  static constexpr bool kSanitized = false;
#endif

  /// Loads the local time zone now, so that LibRaw's mktime needs no file
  /// later (TZ unset means /etc/localtime, which it names explicitly).
  static void prepareTimeZone();

  /// RLIMIT_AS of `bytes` and RLIMIT_CORE of 0; false where refused.
  static bool limitMemory(std::uint64_t bytes);

  /// Installs the filter; false where the kernel or the build does not allow
  /// it (the helper then runs unfiltered).
  static bool filterSystemCalls();
};

}  // namespace zelto
