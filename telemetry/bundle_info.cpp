// telemetry/bundle_info.cpp
#include "telemetry/bundle_info.h"

#include <cstdlib>

#include "telemetry_build_config.h"

namespace zelto {

// Looks up build values and environment variables, treating an empty build value as missing.
std::optional<std::string> BundleInfo::text(std::string_view key) const {
  const auto it = values.find(key);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

const BundleInfo& BundleInfo::main() {
  // Built on the first call and shared by reference for the rest of the run.
  static const BundleInfo info{{{"CFBundleShortVersionString", ZELTO_TELEMETRY_VERSION},
                                {"ZeltoPostHogKey", ZELTO_TELEMETRY_POSTHOG_KEY},
                                {"ZeltoPostHogHost", ZELTO_TELEMETRY_POSTHOG_HOST}}};
  return info;
}

Environment processEnvironment(std::initializer_list<const char*> names) {
  Environment out;
  for (const char* name : names) {
    // A variable set to an empty string is kept; only unset ones are skipped.
    if (const char* value = std::getenv(name)) out.emplace(name, value);
  }
  return out;
}

}  // namespace zelto
