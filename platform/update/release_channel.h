// platform/update/release_channel.h: which releases the user follows.
//
// Three channels, in this order: stable (final releases only), beta (beta
// and final releases) and alpha (alpha, beta and final releases). The
// channel in force is the user's choice stored under "ZeltoUpdateChannel"
// when it is exactly one of the raw values (case-sensitive), else the
// build's default ("alpha" or "beta"; anything else is stable). A stored
// value that names no channel falls back silently and is not rewritten.
//
// Example:
//   ReleaseChannel c = currentReleaseChannel(defaults, "beta");
//   allowedChannelNames(c)   // {"beta"}
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace zelto {

enum class ReleaseChannel { stable, beta, alpha };

inline constexpr std::string_view kUpdateChannelKey = "ZeltoUpdateChannel";
inline constexpr std::array<ReleaseChannel, 3> kReleaseChannels = {ReleaseChannel::stable, ReleaseChannel::beta,
                                                                   ReleaseChannel::alpha};

std::string_view rawValue(ReleaseChannel channel);
/// "Stable", "Beta", "Alpha".
std::string_view channelTitle(ReleaseChannel channel);
/// The one-sentence description the settings show.
std::string_view channelDescription(ReleaseChannel channel);
/// The channel of exactly one raw value; nullopt for any other text.
std::optional<ReleaseChannel> releaseChannelFromRaw(std::string_view text);
/// The channel names whose releases may be offered besides final ones.
std::set<std::string> allowedChannelNames(ReleaseChannel channel);
/// The build's default: "alpha" and "beta" name theirs, anything else is stable.
ReleaseChannel buildDefaultChannel(std::optional<std::string_view> bundleValue);
/// The stored choice when it names a channel, else the build's default.
ReleaseChannel currentReleaseChannel(const UserDefaults& defaults, std::optional<std::string_view> bundleValue);

}  // namespace zelto
