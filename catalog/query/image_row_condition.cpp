// catalog/query/image_row_condition.cpp: the row test of a filtered list.
#include "catalog/query/image_row_condition.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "catalog/query/image_sql.h"

namespace zelto {

namespace {

// A stored number, or nullopt for NULL; throws Unsure for text and blobs
// (and integers a double cannot hold exactly).
struct Unsure {};
std::optional<double> number(const SqlValue& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return std::nullopt;
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (std::llabs(*i) > (std::int64_t{1} << 53)) throw Unsure{};
    return static_cast<double>(*i);
  }
  throw Unsure{};
}

const std::string& text(const SqlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  throw Unsure{};
}

// One condition of the list over the row's values.
using Test = std::function<bool(const RowValues&)>;

}  // namespace

bool hasImageRowCondition(const ImageQuery& q) {
  if (ImageSQL::ftsMatchString(q.text)) return false;
  // Without the row's own conditions and what only orders or cuts the list,
  // nothing may be left.
  ImageQuery rest = q;
  const ImageQuery plain;
  rest.minRating.reset();
  rest.flags.clear();
  rest.labels.clear();
  rest.importedSince.reset();
  rest.region.reset();
  rest.limit.reset();
  rest.text.reset();
  rest.sortKey = plain.sortKey;
  rest.ascending = plain.ascending;
  rest.keywordMatch = plain.keywordMatch;
  rest.includeKeywordDescendants = plain.includeKeywordDescendants;
  return rest == plain;
}

std::shared_ptr<const RowCondition> imageRowCondition(Database& db, const ImageQuery& q) {
  struct Column {
    int position = 0;
    bool notNull = false;
    bool nullDefault = true;
  };
  std::map<std::string, Column> schema;
  db.forEachRow("SELECT name, cid, \"notnull\", dflt_value IS NULL FROM pragma_table_info('image')",
                {}, [&](const Row& r) {
                  schema[r.text(0)] = {static_cast<int>(r.int64(1)), r.int64(2) != 0, r.int64(3) != 0};
                });
  // SQLite's pre-update hook gives NULL as the old value of a column added
  // after the row was written, whatever the column's default: NULL in a NOT
  // NULL column is unsure, and a nullable column must default to NULL.
  std::set<int> columns, notNull;
  bool sound = true;
  auto column = [&](const char* name) {
    const auto found = schema.find(name);
    if (found == schema.end()) throw std::logic_error(std::string("image has no column ") + name);
    const Column& c = found->second;
    if (!c.notNull && !c.nullDefault) sound = false;
    if (c.notNull) notNull.insert(c.position);
    columns.insert(c.position);
    return c.position;
  };
  std::vector<Test> tests;
  if (q.minRating && *q.minRating >= 1) {
    const int rating = column("rating");
    const double least = static_cast<double>(*q.minRating);
    tests.push_back([=](const RowValues& row) {
      const auto v = number(row.at(rating));
      return v && *v >= least;
    });
  }
  if (q.importedSince) {
    const int importedAt = column("importedAt");
    const double since = *q.importedSince;
    tests.push_back([=](const RowValues& row) {
      const auto v = number(row.at(importedAt));
      return v && *v >= since;
    });
  }
  auto oneOf = [&](const char* name, std::set<std::string> names) {
    const int at = column(name);
    tests.push_back([=, names = std::move(names)](const RowValues& row) {
      return names.contains(text(row.at(at)));
    });
  };
  if (!q.flags.empty()) {
    std::set<std::string> names;
    for (Flag f : q.flags) names.emplace(toString(f));
    oneOf("flag", std::move(names));
  }
  if (!q.labels.empty()) {
    std::set<std::string> names;
    for (ColorLabel l : q.labels) names.emplace(toString(l));
    oneOf("label", std::move(names));
  }
  if (q.region) {
    const GeoRegion r = *q.region;
    const int latitude = column("latitude");
    const int longitude = column("longitude");
    tests.push_back([=](const RowValues& row) {
      const auto lat = number(row.at(latitude));
      const auto lon = number(row.at(longitude));
      // A NULL makes every comparison NULL, so neither form passes it.
      if (!lat || !lon || !(*lat >= r.minLatitude && *lat <= r.maxLatitude)) return false;
      return r.crossesAntimeridian() ? (*lon >= r.minLongitude || *lon <= r.maxLongitude)
                                     : (*lon >= r.minLongitude && *lon <= r.maxLongitude);
    });
  }
  if (!sound) return nullptr;
  auto condition = std::make_shared<RowCondition>();
  condition->table = "image";
  condition->columns.assign(columns.begin(), columns.end());
  condition->passes = [tests = std::move(tests), notNull = std::move(notNull)](
                          const RowValues& row) -> std::optional<bool> {
    try {
      for (int at : notNull)
        if (std::holds_alternative<std::nullptr_t>(row.at(at))) return std::nullopt;
      bool all = true;
      for (const Test& t : tests) all = t(row) && all;  // every value is checked for its type
      return all;
    } catch (const Unsure&) {
      return std::nullopt;
    }
  };
  return condition;
}

}  // namespace zelto
