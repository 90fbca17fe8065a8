// catalog/query/image_sql.h: turning an ImageQuery into SQL.
//
// `ImageSQL::build` runs inside the read that uses its result: it looks
// collections up, compiles smart rules and asks three cheap planning
// questions, so that the lookups, the counts and the list see one snapshot.
// Conditions, in fixed order (arguments grow in the same order):
//   1 folder (file.folderPath = ?, sets joinsFile)   2 manual collection
//   3 minRating >= 1   4 importedSince   5 flags IN   6 labels IN
//   7 smart-rule and collection-set conditions   8 keyword filters
//   9 region (OR form across the antimeridian)   10 stacks   11 full text
// Three WHERE variants hold the same placeholders: `whereSQL` for counting,
// `orderedWhereSQL` for the whole ordered list and `windowedWhereSQL` for a
// window. In the last two a broad search or keyword filter (8000 matches or
// more) gets a unary "+" so that SQLite walks the sort index instead of
// collecting every match and sorting; a selective one keeps driving the
// plan. Rating, flag and label conditions are marked the same way when
// every index they could drive the plan through yields 8000 rows or more
// (a rating condition stays unmarked under the rating sort, whose index it
// bounds): SQLite's planner does not weigh the LIMIT of a window, so it
// would otherwise fetch and sort every candidate row to keep the first 200.
// The planning answers and the counts are remembered on the connection while
// the database is unchanged (`Database::fetchIntWhileUnchanged`), so paging
// through a list asks them once; a count skips the answers that only shape
// the ordered variants. A page (`pageSelect`) picks its ids from the image
// table first and joins only those rows to their file and stack.
// User text only ever travels as a bound argument; the full-text
// match text quotes every word, so no input can form FTS5 syntax.
//
// Example:
//   ImageSQL sql = ImageSQL::build(db, query, now);
//   db.forEachRow(ImageSQL::idSelect(sql), sql.args, ...);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_types.h"
#include "catalog/db/database.h"

namespace zelto {

struct PlanHints {
  bool broadText = false;               // the search matches 8000 rows or more
  bool broadKeywords = false;           // every keyword condition matches 8000 assignments or more
  bool manyHiddenStackMembers = false;  // stacks hide more than 20000 photos
  // every index the rating, flag and label conditions could use holds 8000 rows or more
  bool broadAttributes = false;
};

struct ImageSQL {
  bool joinsFile = false;
  std::string whereSQL;
  std::string orderedWhereSQL;
  std::string windowedWhereSQL;
  std::string order;  // ORDER BY terms without the words
  SqlArgs args;
  std::optional<std::int64_t> limit;  // negative raised to 0

  /// Compiles `query`. Throws CatalogError::collectionNotFound for a
  /// `smartCollectionID` without a row, the organisation library's errors
  /// for refused rules, and database errors.
  /// `forCounting` skips the planning question that only shapes the
  /// ordered and windowed variants.
  static ImageSQL build(Database& db, const ImageQuery& query, TimePoint now,
                        bool forCounting = false);
  static ImageSQL assemble(const ImageQuery& query, const PlanHints& hints,
                           const std::vector<SqlFragment>& extra);
  /// The FTS5 match text: every whitespace-separated word holding a letter
  /// or digit, quoted with inner quotes doubled and a prefix star, joined
  /// by spaces; nullopt when no word remains.
  static std::optional<std::string> ftsMatchString(const std::optional<std::string>& text);
  /// A parenthesised expression yielding the ids (and, with descendants,
  /// every keyword below them).
  static SqlFragment keywordIDList(const std::vector<KeywordID>& ids, bool includeDescendants);
  static std::vector<SqlFragment> keywordFilters(const ImageQuery& query);
  static SqlFragment collectionSetCondition(Database& db, CollectionID set, TimePoint now);

  static std::int64_t countMatching(Database& db, const ImageQuery& query, TimePoint now);
  static std::string idSelect(const ImageSQL& sql);
  static std::string summarySelect(const ImageSQL& sql);
  /// The summary statement of list positions [lower, upper) (lower below 0
  /// read as 0, upper lowered to the limit); nullopt when the window is empty.
  static std::optional<std::string> pageSelect(const ImageSQL& sql, std::int64_t lower,
                                               std::int64_t upper);
  /// The statement counting the list (before the limit is applied).
  static std::string countSelect(const ImageSQL& sql);
  static std::string limitClause(std::optional<std::int64_t> limit, std::int64_t offset);
  /// "search", "filter" or "list".
  static const char* spanLabel(const ImageQuery& query);
};

/// The 13 summary columns, read by position.
extern const char* const kSummarySelectPrefix;
ImageSummary imageSummaryFromRow(const Row& row);

}  // namespace zelto
