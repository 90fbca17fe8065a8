// catalog/query/image_row_condition.h: a photo list's conditions as a test
// of one image row.
//
// A list filtered only on the photo's own columns (rating, flag, colour
// label, import time, coordinates) counts the image rows passing a test of
// those columns, which `KeptCounts` can apply to the rows a write changes.
// The test gives what the count statement's WHERE gives for the row (a NULL
// coordinate fails), and is unsure of any value of a type the schema does
// not store there.
//
// Example:
//   if (hasImageRowCondition(query))
//     kept.keep(key, state, n, imageRowCondition(db, query));
#pragma once

#include <memory>

#include "catalog/catalog_types.h"
#include "catalog/db/database.h"
#include "catalog/db/kept_counts.h"

namespace zelto {

/// True when the list reads nothing but the image row's own columns: no
/// folder, collection, smart rules, keywords, collapsed stacks or words to
/// search.
bool hasImageRowCondition(const ImageQuery& query);

/// The test of such a list, at the column positions of `db`'s schema; null
/// when a column it reads cannot be judged from the hook's old values (a
/// nullable column with a default other than NULL).
std::shared_ptr<const RowCondition> imageRowCondition(Database& db, const ImageQuery& query);

}  // namespace zelto
