/*
 * Converts collision policies to and from their stored text and builds numbered file names. Both
 * directions rest on toString, so the spelling is defined once, and uniqueName takes its
 * candidates from numberedName.
 */
#include "export/naming/collision_policy.h"

namespace zelto {

std::string_view toString(CollisionPolicy policy) {
  switch (policy) {
    case CollisionPolicy::rename: return "rename";
    case CollisionPolicy::overwrite: return "overwrite";
    case CollisionPolicy::skip: return "skip";
  }
  return "rename";
}

std::optional<CollisionPolicy> collisionPolicyFromString(std::string_view text) {
  for (CollisionPolicy p : allCollisionPolicies) {
    if (toString(p) == text) return p;
  }
  return std::nullopt;
}

void to_json(Json& j, CollisionPolicy policy) { j = std::string(toString(policy)); }

void from_json(const Json& j, CollisionPolicy& policy) {
  // The is_string test comes first, so a number or null takes the same error path as an unknown
  // text. `policy` is assigned only after a successful parse.
  const auto parsed = j.is_string() ? collisionPolicyFromString(j.get<std::string>()) : std::nullopt;
  if (!parsed) {
    throw JsonError(JsonError::Case::wrongType, "",
                    "not a collision policy: " + j.dump() + " (rename, overwrite or skip)");
  }
  policy = *parsed;
}

std::string numberedName(std::string_view name, long long n) {
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  std::string out = std::string(stem) + "-" + std::to_string(n);
  if (hasExtension) out += name.substr(dot);
  return out;
}

std::string uniqueName(std::string_view name,
                       const std::function<bool(const std::string&)>& isTaken) {
  std::string candidate(name);
  // Each candidate starts from the original name, giving "a-2.jpg" and not "a-1-2.jpg". The loop
  // ends only when isTaken returns false.
  for (long long n = 1; isTaken(candidate); ++n) candidate = numberedName(name, n);
  return candidate;
}

}  // namespace zelto
