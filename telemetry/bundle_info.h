// telemetry/bundle_info.h: the build's information keys and the process environment.
//
// The application's information keys are fixed when Zelto is configured:
// CMake cache variables compiled into a generated header, empty by default.
//   "CFBundleShortVersionString"  the version (the project version)
//   "ZeltoPostHogKey"             ZELTO_POSTHOG_KEY: the analytics project key
//   "ZeltoPostHogHost"            ZELTO_POSTHOG_HOST: the ingestion address
// "CFBundleVersion" (the build number) is not set by this build. An empty
// value counts as missing. Tests build their own `BundleInfo`.
//
// Example:
//   auto key = BundleInfo::main().text("ZeltoPostHogKey");   // nullopt by default
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

struct BundleInfo {
  std::map<std::string, std::string, std::less<>> values;

  /// The value under `key` when it is present and not empty.
  std::optional<std::string> text(std::string_view key) const;

  /// The keys compiled into this build.
  static const BundleInfo& main();
};

/// Environment variables by name.
using Environment = std::map<std::string, std::string, std::less<>>;

/// The values of `names` in the process environment (absent ones left out).
Environment processEnvironment(std::initializer_list<const char*> names);

}  // namespace zelto
