// platform/update/update_build.h: the update keys compiled into this build.
//
// Example:
//   UpdateSetup s = checkUpdateSetup(UpdateBuild::compiled().feedURL, UpdateBuild::compiled().publicKey);
#pragma once

#include <optional>
#include <string>

namespace zelto {

struct UpdateBuild {
  std::string version;                        // the project version
  std::string feedURL;                        // empty: none
  std::string publicKey;                      // Base64 text; empty: none
  std::optional<std::string> defaultChannel;  // none when not set

  static const UpdateBuild& compiled();
};

}  // namespace zelto
