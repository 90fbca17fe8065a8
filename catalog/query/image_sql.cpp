// catalog/query/image_sql.cpp: compilation and assembly of photo-list SQL.
#include "catalog/query/image_sql.h"
#include "catalog/smart_rule_compiler.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_store.h"
#include "catalog/query/smart_rule_support.h"

namespace zelto {

namespace {

// Planning thresholds: a condition matching this many rows no longer
// drives the plan (see the header), and above this many hidden members the
// stack condition lists covers rather than hidden photos.
constexpr int kBroadMatches = 8000;
// Compared with >=, so 20000 hidden members still use the list of hidden photos and 20001 switch
// to covers.
constexpr std::int64_t kManyHiddenStackMembers = 20001;

// Leaves out stack members that are not their stack's cover, except in expanded stacks. IS NOT
// also holds for a NULL cover, so a stack without one hides its members. expanded is a placeholder
// list, empty when no stack is expanded.
std::string stackExclusion(const std::string& expanded) {
  std::string s =
      "image.id NOT IN (SELECT i.id FROM image i JOIN stack s ON s.id = i.stackID\n"
      "                 WHERE i.stackID IS NOT NULL AND s.coverImageID IS NOT i.id";
  if (!expanded.empty()) s += " AND i.stackID NOT IN (" + expanded + ")";
  return s + ")";
}

// States the stack rule from the other side, by what stays: photos outside stacks, covers, and
// members of expanded stacks. It holds the expanded placeholders once, as stackExclusion does, so
// either text fits the same arguments.
std::string stackCover(const std::string& expanded) {
  std::string s =
      "(image.stackID IS NULL OR image.id IN (SELECT coverImageID FROM stack WHERE coverImageID "
      "IS NOT NULL)";
  if (!expanded.empty()) s += " OR image.stackID IN (" + expanded + ")";
  return s + ")";
}

// Conditions are joined as they stand, so one with OR at its top level must bring its own
// parentheses. An empty list gives no WHERE.
std::string joinedWhere(const std::vector<std::string>& conditions) {
  if (conditions.empty()) return {};
  std::string s = " WHERE ";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i) s += " AND ";
    s += conditions[i];
  }
  return s;
}

std::optional<SqlFragment> compileStored(Database& db, const std::string& rules, TimePoint now) {
  return smartRuleSupport()->compileStored(db, rules, now);
}

std::mutex& supportMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference to the shared pointer itself, so callers hold supportMutex while they read
// or replace it. The compiler's own support is set on first use.
std::shared_ptr<const SmartRuleSupport>& installedSupport() {
  static std::shared_ptr<const SmartRuleSupport> s = SmartRuleCompiler::support();
  return s;
}

}  // namespace

// Installing null is allowed and makes later calls of smartRuleSupport throw.
void installSmartRuleSupport(std::shared_ptr<const SmartRuleSupport> support) {
  std::lock_guard lock(supportMutex());
  installedSupport() = std::move(support);
}

// The pointer is copied under the lock, so a caller keeps its support alive even if another is
// installed while it compiles.
std::shared_ptr<const SmartRuleSupport> smartRuleSupport() {
  std::lock_guard lock(supportMutex());
  if (!installedSupport()) throw SmartRulesUnavailable();
  return installedSupport();
}

// Turns typed text into an FTS5 query in which each word must match as a prefix. Words without a
// letter or digit are dropped, and nullopt means that nothing is left to search. For example, blue
// "sky - becomes "blue"* """sky"*: the lone dash goes, and the quote is doubled inside its string.
std::optional<std::string> ImageSQL::ftsMatchString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> pieces;
  std::string piece;
  bool hasWordChar = false;
  auto flush = [&] {
    if (!piece.empty() && hasWordChar) pieces.push_back(piece);
    piece.clear();
    hasWordChar = false;
  };
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text->data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text->size());
  while (at < size) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
    if (n <= 0) {  // an invalid byte stays part of the word, as text
      // The byte does not set hasWordChar, so a word made only of invalid bytes is dropped by
      // flush.
      piece += (*text)[static_cast<std::size_t>(at)];
      ++at;
      continue;
    }
    const utf8proc_category_t cat = utf8proc_category(cp);
    // Tab to carriage return and U+0085 are control characters in Unicode, not separators, so the
    // category test alone would miss them.
    const bool space = cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
                       cat == UTF8PROC_CATEGORY_ZP || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
    if (space) {
      flush();
    } else {
      // Relies on the order of utf8proc's category values, where the letter categories and the
      // number categories each form one run. Marks and symbols stay in the word but do not make it
      // searchable.
      if ((cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
          (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO))
        hasWordChar = true;
      piece.append(text->data() + at, static_cast<std::size_t>(n));
    }
    at += n;
  }
  // The last word has no space after it to flush it.
  flush();
  if (pieces.empty()) return std::nullopt;
  std::string match;
  for (const std::string& p : pieces) {
    if (!match.empty()) match += ' ';
    match += '"';
    for (char c : p) {
      // Inside an FTS5 string a quote is written twice; a single one would end the string early.
      if (c == '"') match += '"';
      match += c;
    }
    match += "\"*";
  }
  return match;
}

// Gives a parenthesised list for use after IN, binding each id once in either form. With
// descendants the ids seed a recursive walk down parentID: two ids give VALUES (?),(?). That form
// needs at least one id, which keywordFilters ensures by returning early. A keyword reached twice
// appears twice, which IN ignores.
SqlFragment ImageSQL::keywordIDList(const std::vector<KeywordID>& ids, bool includeDescendants) {
  SqlFragment f;
  for (KeywordID id : ids) f.args.emplace_back(id.rawValue);
  if (includeDescendants) {
    std::string values;
    for (std::size_t i = 0; i < ids.size(); ++i) values += i ? ",(?)" : "(?)";
    f.sql = "(WITH RECURSIVE d(id) AS (VALUES " + values +
            " UNION ALL SELECT k.id FROM keyword k JOIN d ON k.parentID = d.id) SELECT id FROM d)";
  } else {
    f.sql = "(" + sqlPlaceholders(ids.size()) + ")";
  }
  return f;
}

// The filters are joined with AND, so matching any keyword needs one list of them all, while
// matching all needs a list for each. With descendants, a photo then needs something from each
// keyword's subtree.
std::vector<SqlFragment> ImageSQL::keywordFilters(const ImageQuery& query) {
  if (query.keywordIDs.empty()) return {};
  const std::vector<KeywordID> ids(query.keywordIDs.begin(), query.keywordIDs.end());  // ascending
  if (query.keywordMatch == KeywordMatch::any)
    return {keywordIDList(ids, query.includeKeywordDescendants)};
  std::vector<SqlFragment> out;
  for (KeywordID id : ids) out.push_back(keywordIDList({id}, query.includeKeywordDescendants));
  return out;
}

// Matches photos placed in the set or in any collection below it, or matching the rules of a smart
// collection in that tree. The tree text has one placeholder, so each statement using it binds the
// set's id again.
SqlFragment ImageSQL::collectionSetCondition(Database& db, CollectionID set, TimePoint now) {
  const std::string tree =
      "(WITH RECURSIVE d(id) AS (SELECT ? UNION ALL SELECT c.id FROM collection c JOIN d ON "
      "c.parentID = d.id)\n SELECT id FROM d)";
  std::vector<SqlFragment> parts;
  parts.push_back({"image.id IN (SELECT imageID FROM collection_image WHERE collectionID IN " +
                       tree + ")",
                   {set.rawValue}});
  std::vector<std::string> stored;
  db.forEachRow(
      "SELECT rulesJSON FROM collection WHERE kind = 'smart' AND rulesJSON IS NOT NULL AND id IN " +
          tree,
      {set.rawValue}, [&](const Row& r) { stored.push_back(r.blob(0)); });
  for (const std::string& rules : stored) {
    auto compiled = compileStored(db, rules, now);
    // Rules that compile to no condition restrict nothing, so the constant 1 makes the whole OR
    // match each photo.
    parts.push_back(compiled ? *compiled : SqlFragment{"1", {}});
  }
  // The outer parentheses keep these ORs together when the condition is joined to others with AND.
  SqlFragment out{"(", {}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.sql += " OR ";
    out.sql += parts[i].sql;
    out.args.insert(out.args.end(), parts[i].args.begin(), parts[i].args.end());
  }
  out.sql += ")";
  return out;
}

// Turns collections and rules into extra conditions, probes how broad the filters are, then hands
// the rewritten query to assemble. The hints change which plan SQLite is led to, not which rows
// match.
ImageSQL ImageSQL::build(Database& db, const ImageQuery& input, TimePoint now, bool forCounting) {
  ImageQuery query = input;
  std::vector<SqlFragment> extra;
  if (query.smartRules) {
    if (auto compiled = smartRuleSupport()->compileGroup(db, *query.smartRules, now))
      extra.push_back(std::move(*compiled));
  }
  const std::string kindSQL = "SELECT kind, rulesJSON FROM collection WHERE id = ?";
  if (query.smartCollectionID) {
    // Two levels of absence: an empty outer value means no such collection, an empty inner one a
    // collection whose rules are NULL.
    std::optional<std::pair<std::string, std::optional<std::string>>> row;
    db.forEachRow(kindSQL, {query.smartCollectionID->rawValue}, [&](const Row& r) {
      row.emplace(r.text(0), r.isNull(1) ? std::nullopt : std::optional(r.blob(1)));
    });
    // A smart collection asked for by its own field must exist and be smart. An unknown
    // collectionID below is no error: its membership condition stays and matches nothing.
    if (!row) throw CatalogError::collectionNotFound(*query.smartCollectionID);
    if (row->first != "smart") {
      throw CatalogKitError::notASmartCollection(*query.smartCollectionID);
    }
    if (row->second)
      if (auto compiled = compileStored(db, *row->second, now)) extra.push_back(std::move(*compiled));
  }
  if (query.collectionID) {
    std::optional<std::pair<std::string, std::optional<std::string>>> row;
    db.forEachRow(kindSQL, {query.collectionID->rawValue}, [&](const Row& r) {
      row.emplace(r.text(0), r.isNull(1) ? std::nullopt : std::optional(r.blob(1)));
    });
    if (row && row->first == "smart") {
      // Cleared because assemble would otherwise also demand membership rows, on top of the rules
      // that replace them.
      query.collectionID.reset();
      if (row->second)
        if (auto compiled = compileStored(db, *row->second, now))
          extra.push_back(std::move(*compiled));
    } else if (row && row->first == "set") {
      // Copied first, since the reset on the next line destroys the value.
      const CollectionID id = *query.collectionID;
      query.collectionID.reset();
      extra.push_back(collectionSetCondition(db, id, now));
    }
  }
  PlanHints hints;
  // Each stack shows one photo, so size - 1 are hidden. SUM over an empty table is NULL, which
  // COALESCE turns into 0.
  if (query.collapseStacks)
    hints.manyHiddenStackMembers =
        db.fetchIntWhileUnchanged("SELECT COALESCE(SUM(size - 1), 0) FROM stack").value_or(0) >=
        kManyHiddenStackMembers;
  // The text and keyword answers only shape the ordered and windowed
  // variants, which a count does not use.
  auto match = forCounting ? std::nullopt : ftsMatchString(query.text);
  if (match) {
    // The inner LIMIT stops the probe at 8000 rows however many match, so a broad search gives
    // exactly 8000, while 7999 is not broad.
    const auto n = db.fetchIntWhileUnchanged(
        "SELECT COUNT(*) FROM (SELECT 1 FROM image_fts WHERE image_fts "
        "MATCH ? LIMIT " +
            std::to_string(kBroadMatches) + ")",
        {*match});
    hints.broadText = n.value_or(0) > kBroadMatches - 1;
  }
  const std::vector<SqlFragment> keywords =
      forCounting ? std::vector<SqlFragment>{} : keywordFilters(query);
  if (!keywords.empty()) {
    hints.broadKeywords = true;
    for (const SqlFragment& f : keywords) {
      const auto n = db.fetchIntWhileUnchanged(
          "SELECT COUNT(*) FROM (SELECT 1 FROM image_keyword WHERE "
          "keywordID IN " +
              f.sql + " LIMIT " + std::to_string(kBroadMatches) + ")",
          f.args);
      // One narrow list is enough to drive the plan, so the first one found settles the answer.
      // Rows of image_keyword are counted, so a photo with two listed keywords counts twice.
      if (n.value_or(0) <= kBroadMatches - 1) {
        hints.broadKeywords = false;
        break;
      }
    }
  }
  // A minimum below 1 filters nothing; assemble uses the same test, so no probe is made for a
  // condition it leaves out.
  const bool rating = query.minRating && *query.minRating >= 1;
  if (!forCounting && (rating || !query.flags.empty() || !query.labels.empty())) {
    // Each probe reads one covering index only: the flag index also bounds
    // the rating, so with flags the rating needs no probe of its own.
    auto broad = [&](const std::string& where, const SqlArgs& args) {
      return db.fetchIntWhileUnchanged("SELECT COUNT(*) FROM (SELECT 1 FROM image WHERE " + where +
                                           " LIMIT " + std::to_string(kBroadMatches) + ")",
                                       args)
                 .value_or(0) > kBroadMatches - 1;
    };
    // Starts true so that a query with labels alone is decided by the label probe. With several
    // filters each probe must find its part broad: a broad flag with a narrow label leaves this
    // false.
    hints.broadAttributes = true;
    if (!query.flags.empty()) {
      SqlArgs args;
      for (Flag f : query.flags) args.emplace_back(std::string(toString(f)));
      std::string where = "flag IN (" + sqlPlaceholders(query.flags.size()) + ")";
      if (rating) {
        where += " AND rating >= ?";
        args.emplace_back(*query.minRating);
      }
      hints.broadAttributes = broad(where, args);
    } else if (rating) {
      hints.broadAttributes = broad("rating >= ?", {*query.minRating});
    }
    // Skipped when flags or rating already proved narrow, which saves a probe.
    if (hints.broadAttributes && !query.labels.empty()) {
      SqlArgs args;
      for (ColorLabel l : query.labels) args.emplace_back(std::string(toString(l)));
      hints.broadAttributes =
          broad("label IN (" + sqlPlaceholders(query.labels.size()) + ")", args);
    }
  }
  return assemble(query, hints, extra);
}

// Builds three WHERE texts over one argument list. Arguments are appended in the order the
// conditions are added, so a condition and its values must move together, and its three texts must
// hold the same placeholders in the same order.
ImageSQL ImageSQL::assemble(const ImageQuery& query, const PlanHints& hints,
                            const std::vector<SqlFragment>& extra) {
  ImageSQL out;
  // Each condition with its count-variant text and its "+"-marked text.
  struct Condition {
    // This text goes into the count, ordered into a list without a limit, and windowed into a
    // limited list or a page.
    std::string plain;
    std::string ordered;
    std::string windowed;
  };
  std::vector<Condition> conditions;
  auto add = [&](std::string text) { conditions.push_back({text, text, text}); };

  if (query.folderPath) {
    add("file.folderPath = ?");
    out.args.emplace_back(*query.folderPath);
    // The other conditions read image or their own subqueries, so only this one makes the id and
    // count selects join file.
    out.joinsFile = true;
  }
  if (query.collectionID) {
    add("image.id IN (SELECT imageID FROM collection_image WHERE collectionID = ?)");
    out.args.emplace_back(query.collectionID->rawValue);
  }
  // A broad attribute condition gets "+" in the ordered and windowed texts.
  auto addAttribute = [&](const std::string& text, bool mark) {
    // In SQLite a unary plus leaves the value alone but keeps the term from using an index, so the
    // planner is free to follow the sort order instead. It applies to the first operand, so the
    // text must start with the column.
    const std::string marked = mark ? "+" + text : text;
    conditions.push_back({text, marked, marked});
  };
  if (query.minRating && *query.minRating >= 1) {
    // When sorting by rating the condition stays unmarked, as one index on rating can serve both
    // the filter and the order.
    addAttribute("image.rating >= ?",
                 hints.broadAttributes && query.sortKey != ImageSortKey::rating);
    out.args.emplace_back(*query.minRating);
  }
  if (query.importedSince) {
    add("image.importedAt >= ?");
    out.args.emplace_back(*query.importedSince);
  }
  if (!query.flags.empty()) {
    addAttribute("image.flag IN (" + sqlPlaceholders(query.flags.size()) + ")",
                 hints.broadAttributes);
    for (Flag f : query.flags) out.args.emplace_back(std::string(toString(f)));
  }
  if (!query.labels.empty()) {
    addAttribute("image.label IN (" + sqlPlaceholders(query.labels.size()) + ")",
                 hints.broadAttributes);
    for (ColorLabel l : query.labels) out.args.emplace_back(std::string(toString(l)));
  }
  for (const SqlFragment& f : extra) {
    add(f.sql);
    out.args.insert(out.args.end(), f.args.begin(), f.args.end());
  }
  for (const SqlFragment& f : keywordFilters(query)) {
    const std::string text =
        "image.id IN (SELECT imageID FROM image_keyword WHERE keywordID IN " + f.sql + ")";
    const std::string marked = hints.broadKeywords ? "+" + text : text;
    conditions.push_back({text, marked, marked});
    out.args.insert(out.args.end(), f.args.begin(), f.args.end());
  }
  if (query.region) {
    const GeoRegion& r = *query.region;
    // A maximum below the minimum means the box crosses the antimeridian: from 170 to -170, both
    // 175 and -175 pass and 0 does not. Both forms bind the minimum longitude before the maximum.
    add(std::string("image.latitude >= ? AND image.latitude <= ? AND ") +
        (r.maxLongitude < r.minLongitude ? "(image.longitude >= ? OR image.longitude <= ?)"
                                         : "image.longitude >= ? AND image.longitude <= ?"));
    out.args.insert(out.args.end(), {r.minLatitude, r.maxLatitude, r.minLongitude, r.maxLongitude});
  }
  if (query.collapseStacks) {
    const std::string p = sqlPlaceholders(query.expandedStacks.size());
    const std::string exclusion = stackExclusion(p);
    const std::string cover = stackCover(p);
    const std::string chosen = hints.manyHiddenStackMembers ? cover : exclusion;
    // The ordered text keeps the exclusion whatever the hint says; only the count and windowed
    // texts switch to covers.
    conditions.push_back({chosen, exclusion, chosen});
    for (StackID s : query.expandedStacks) out.args.emplace_back(s.rawValue);  // ascending
  }
  if (auto match = ftsMatchString(query.text)) {
    const std::string text = "image.id IN (SELECT rowid FROM image_fts WHERE image_fts MATCH ?)";
    const std::string marked = hints.broadText ? "+" + text : text;
    conditions.push_back({text, marked, marked});
    out.args.emplace_back(*match);
  }

  std::vector<std::string> plain, ordered, windowed;
  for (const Condition& c : conditions) {
    plain.push_back(c.plain);
    ordered.push_back(c.ordered);
    windowed.push_back(c.windowed);
  }
  out.whereSQL = joinedWhere(plain);
  out.orderedWhereSQL = joinedWhere(ordered);
  out.windowedWhereSQL = joinedWhere(windowed);

  const std::string d = query.ascending ? "ASC" : "DESC";
  // Each order ends with the id, so photos with equal keys have a fixed order and neighbouring
  // pages neither repeat nor skip one.
  switch (query.sortKey) {
    case ImageSortKey::captureTime:
      out.order = "image.captureDate " + d + ", image.fileName " + d + ", image.id " + d;
      break;
    case ImageSortKey::fileName: out.order = "image.fileName " + d + ", image.id " + d; break;
    case ImageSortKey::rating:
      // Only the rating follows the chosen direction; names within one rating stay ascending.
      out.order = "image.rating " + d + ", image.fileName ASC, image.id ASC";
      break;
    case ImageSortKey::importedAt: out.order = "image.importedAt " + d + ", image.id " + d; break;
  }
  // SQLite takes a negative LIMIT as no limit, so a negative value is raised to 0 to give an empty
  // list.
  if (query.limit) out.limit = std::max<std::int64_t>(*query.limit, 0);
  return out;
}

// imageSummaryFromRow reads these columns by position, so the two must change together. The LEFT
// JOINs keep photos that have no stack or no damage entry.
const char* const kSummarySelectPrefix =
    "SELECT image.id, image.fileName, file.absolutePath, image.captureDate, image.rating,\n"
    "image.flag, image.label, image.width, image.height, image.orientation, file.status,\n"
    "image.stackID, stack.size, file_damage.reason FROM image JOIN file ON file.id = image.fileID LEFT JOIN stack ON "
    "stack.id = image.stackID LEFT JOIN file_damage ON file_damage.absolutePath = file.absolutePath";

ImageSummary imageSummaryFromRow(const Row& row) {
  ImageSummary s;
  s.id = ImageID{row.int64(0)};
  s.fileName = row.text(1);
  s.absolutePath = row.text(2);
  if (auto d = row.optionalReal(3)) s.captureDate = timeFromUnixSeconds(*d);
  s.rating = row.int64(4);
  // Text that names no known flag reads as none instead of failing the row; the label below does
  // the same.
  s.flag = fromString<Flag>(row.text(5)).value_or(Flag::none);
  s.label = fromString<ColorLabel>(row.text(6)).value_or(ColorLabel::none);
  s.width = row.int64(7);
  s.height = row.int64(8);
  s.orientation = row.int64(9);
  const std::string status = row.text(10);
  s.isMissing = status == "missing";
  s.isOffline = status == "offline";
  if (auto stack = row.optionalInt64(11)) s.stackID = StackID{*stack};
  s.stackCount = row.optionalInt64(12);
  s.damage = row.optionalText(13);
  return s;
}

// SQLite accepts OFFSET only after LIMIT, so an offset without a limit is written as LIMIT -1,
// meaning unlimited. An offset below 1 adds nothing.
std::string ImageSQL::limitClause(std::optional<std::int64_t> limit, std::int64_t offset) {
  if (!limit) return offset < 1 ? std::string() : " LIMIT -1 OFFSET " + std::to_string(offset);
  std::string s = " LIMIT " + std::to_string(*limit);
  if (offset >= 1) s += " OFFSET " + std::to_string(offset);
  return s;
}

std::string ImageSQL::idSelect(const ImageSQL& sql) {
  return std::string("SELECT image.id FROM image") +
         (sql.joinsFile ? " JOIN file ON file.id = image.fileID" : "") +
         (sql.limit ? sql.windowedWhereSQL : sql.orderedWhereSQL) + " ORDER BY " + sql.order +
         limitClause(sql.limit, 0);
}

// Needs no test of joinsFile, as the prefix joins file already and a folder condition can use it.
std::string ImageSQL::summarySelect(const ImageSQL& sql) {
  return std::string(kSummarySelectPrefix) +
         (sql.limit ? sql.windowedWhereSQL : sql.orderedWhereSQL) + " ORDER BY " + sql.order +
         limitClause(sql.limit, 0);
}

// Selects the rows from lower up to but not including upper, cut to the list's limit. With a limit
// of 150, rows 100 to 200 become LIMIT 50 OFFSET 100. An empty window gives nullopt, so there is
// no statement to run.
std::optional<std::string> ImageSQL::pageSelect(const ImageSQL& sql, std::int64_t lower,
                                                std::int64_t upper) {
  const std::int64_t lo = std::max<std::int64_t>(lower, 0);
  const std::int64_t hi = sql.limit ? std::min(upper, *sql.limit) : upper;
  if (lo >= hi) return std::nullopt;
  // The window's ids come from the image table (and its indexes) alone; only
  // its rows are joined to their file and stack. Joined first, every row the
  // window skips or sorts out (a search's candidates, an offset) would fetch
  // its file row too. Every photo has its file row (a foreign key that
  // cascades), so the rows are those of the joined form.
  std::string text =
      std::string(kSummarySelectPrefix) + " WHERE image.id IN (SELECT image.id FROM image" +
      (sql.joinsFile ? " JOIN file ON file.id = image.fileID" : "") + sql.windowedWhereSQL +
      " ORDER BY " + sql.order + " LIMIT " + std::to_string(hi - lo);
  if (lo >= 1) text += " OFFSET " + std::to_string(lo);
  // The order is repeated outside because IN passes on only which ids match, not their sequence.
  return text + ") ORDER BY " + sql.order;
}

// Leaves out the limit, which would cut only the single result row; countMatching applies it to
// the number instead.
std::string ImageSQL::countSelect(const ImageSQL& sql) {
  return std::string("SELECT COUNT(*) FROM image") +
         (sql.joinsFile ? " JOIN file ON file.id = image.fileID" : "") + sql.whereSQL;
}

// Builds with forCounting set, which skips the probes whose hints a count does not use. With 500
// matches and a limit of 200 it returns 200.
std::int64_t ImageSQL::countMatching(Database& db, const ImageQuery& query, TimePoint now) {
  const ImageSQL sql = build(db, query, now, true);
  std::int64_t n = db.fetchIntWhileUnchanged(countSelect(sql), sql.args).value_or(0);
  if (sql.limit) n = std::min(n, *sql.limit);
  return n;
}

// Search wins over filter. Text without words is not a search, and a list narrowed only by folder,
// collection, region or import time is still labelled list.
const char* ImageSQL::spanLabel(const ImageQuery& q) {
  if (ftsMatchString(q.text)) return "search";
  if (q.minRating || !q.flags.empty() || !q.labels.empty() || !q.keywordIDs.empty() ||
      q.smartRules || q.smartCollectionID)
    return "filter";
  return "list";
}

}  // namespace zelto
