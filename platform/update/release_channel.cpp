/*
 * Turns the stored setting and the build's own value into one release channel, and that channel
 * into the names a feed entry may carry. The stored text is matched against rawValue, exactly and
 * with case; only when it yields no channel does the build's value count. The set from
 * allowedChannelNames holds no name for final releases, as those carry no channel.
 */
#include "platform/update/release_channel.h"

namespace zelto {

std::string_view rawValue(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::beta: return "beta";
    case ReleaseChannel::alpha: return "alpha";
    case ReleaseChannel::stable: break;
  }
  return "stable";
}

std::string_view channelTitle(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::beta: return "Beta";
    case ReleaseChannel::alpha: return "Alpha";
    case ReleaseChannel::stable: break;
  }
  return "Stable";
}

std::string_view channelDescription(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::beta: return "Beta releases as well as final releases. Mostly finished, may have rough edges.";
    case ReleaseChannel::alpha: return "Alpha and beta releases as well as final releases. Early builds that can break.";
    case ReleaseChannel::stable: break;
  }
  return "Final releases only.";
}

std::optional<ReleaseChannel> releaseChannelFromRaw(std::string_view text) {
  for (ReleaseChannel c : kReleaseChannels) {
    if (rawValue(c) == text) return c;
  }
  return std::nullopt;
}

std::set<std::string> allowedChannelNames(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::beta: return {"beta"};
    case ReleaseChannel::alpha: return {"alpha", "beta"};
    case ReleaseChannel::stable: break;
  }
  return {};
}

ReleaseChannel buildDefaultChannel(std::optional<std::string_view> bundleValue) {
  // An absent value equals no text, so nullopt falls through to stable.
  if (bundleValue == "alpha") return ReleaseChannel::alpha;
  if (bundleValue == "beta") return ReleaseChannel::beta;
  return ReleaseChannel::stable;
}

ReleaseChannel currentReleaseChannel(const UserDefaults& defaults, std::optional<std::string_view> bundleValue) {
  // The type test comes before get, which would throw on a stored number. The number 2 with build
  // value "beta" gives beta.
  if (std::optional<Json> stored = defaults.value(kUpdateChannelKey); stored && stored->is_string()) {
    if (auto c = releaseChannelFromRaw(stored->get<std::string>())) return *c;
  }
  return buildDefaultChannel(bundleValue);
}

}  // namespace zelto
