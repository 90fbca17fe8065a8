// platform/core/collation.h: the order in which names are shown to the user.
//
// The order file browsers use for names: locale-aware (ICU's collator for
// the user's locale, read from LC_ALL, LC_MESSAGES or LANG; the root order
// in the C and POSIX locales), letter case ignored (secondary strength:
// accents still count), and runs of digits compared by their numeric value,
// so "Portrait 2" sorts before "Portrait 10" in every locale. One collator is
// kept per thread, made again when ICU's default locale changes.
//
// Example:
//   localizedStandardCompare("Portrait 2", "portrait 10") < 0
#pragma once

#include <string_view>

namespace zelto {

/// Negative when `a` sorts before `b`, 0 when the two are equal in this
/// order, positive otherwise. Both are UTF-8; invalid bytes compare as U+FFFD.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace zelto
