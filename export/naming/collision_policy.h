// export/naming/collision_policy.h: what happens when a target name is
// already taken, and the numbered variant used to make a name unique.
//
// Stored by its exact case name: "rename", "overwrite", "skip"; any other
// text (also "Rename") is not a policy.
//
// Example:
//   uniqueName("a.jpg", taken)  // "a-2.jpg" when a.jpg and a-1.jpg are taken
//   uniqueName("README", taken) // "README-1" when README is taken
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace zelto {

enum class CollisionPolicy {
  rename,     // write under the first free numbered variant
  overwrite,  // replace the existing file
  skip,       // leave the existing file, write nothing
};

inline constexpr std::array<CollisionPolicy, 3> allCollisionPolicies = {
    CollisionPolicy::rename, CollisionPolicy::overwrite, CollisionPolicy::skip};

std::string_view toString(CollisionPolicy policy);
/// The policy stored as `text`, or none for any other text.
std::optional<CollisionPolicy> collisionPolicyFromString(std::string_view text);

/// Throws JsonError::wrongType for a value that is not one of the three texts.
void to_json(Json& j, CollisionPolicy policy);
void from_json(const Json& j, CollisionPolicy& policy);

/// `name` when `isTaken(name)` is false, else the first of stem-1.ext,
/// stem-2.ext, ... that is free (stem and extension split at the last ".";
/// a name whose only dot is its first or last character has no extension,
/// so ".hidden" gives ".hidden-1").
std::string uniqueName(std::string_view name,
                       const std::function<bool(const std::string&)>& isTaken);

/// The numbered variant `n` (from 1) of `name`, in the form `uniqueName` uses.
std::string numberedName(std::string_view name, long long n);

}  // namespace zelto
