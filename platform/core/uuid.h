// platform/core/uuid.h: random (version 4) UUIDs.
//
// Written in the canonical 8-4-4-4-12 form with upper-case hex digits, the
// form stored ids (catalog registry entries, install ids, event ids) use.
//
// Example:
//   newUUIDString()  // "3F2504E0-4F89-41D3-9A0C-0305E82C3301"
#pragma once

#include <string>
#include <string_view>

namespace zelto {

/// A new random UUID from the kernel's random source.
std::string newUUIDString();

/// True when `text` is a UUID in 8-4-4-4-12 form (hex digits of either case).
bool isUUIDString(std::string_view text);

}  // namespace zelto
