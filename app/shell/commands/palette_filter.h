// app/shell/commands/palette_filter.h: which commands the command palette lists for a query.
//
// The query is trimmed of spaces and tabs at both ends (line breaks are
// kept), lower-cased and split at spaces into words; a title matches when
// its lower-cased text contains every word, anywhere and in any order. An
// empty query matches every title. Matches keep the vocabulary's order and
// are not scored. Lower-casing is Unicode's, independent of the locale.
//
// Example:
//   paletteMatches("stars rate", {"Rate 1 Star", "Rate 2 Stars"})  // {1}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

/// The indexes of the titles that match `query`, in order.
std::vector<std::size_t> paletteMatches(std::string_view query, const std::vector<std::string>& titles);

}  // namespace zelto
