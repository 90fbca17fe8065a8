/*
 * Gathers the update settings compiled into the build once, on first use, and turns an empty
 * channel into nullopt.
 */
#include "platform/update/update_build.h"

#include "update_build_config.h"

namespace zelto {

const UpdateBuild& UpdateBuild::compiled() {
  static const UpdateBuild build = [] {
    UpdateBuild b{ZELTO_UPDATE_VERSION, ZELTO_UPDATE_FEED, ZELTO_UPDATE_KEY, std::nullopt};
    if (std::string channel = ZELTO_UPDATE_CHANNEL; !channel.empty()) b.defaultChannel = channel;
    return b;
  }();
  return build;
}

}  // namespace zelto
