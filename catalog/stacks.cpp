// catalog/stacks.cpp: stacks and automatic stacking by capture time.
#include "catalog/stacks.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

using catalog_sql::rawIDs;

// Must run before assignStack, which overwrites the stackID values read here. DISTINCT works
// within one chunk; the set removes repeats between chunks.
std::set<std::int64_t> currentStacks(Database& db, const std::vector<std::int64_t>& ids) {
  std::set<std::int64_t> out;
  for (const auto& chunk : chunkedForSQL(ids))
    db.forEachRow("SELECT DISTINCT stackID FROM image WHERE stackID IS NOT NULL AND id IN (" +
                      sqlPlaceholders(chunk.size()) + ")",
                  SqlArgs(chunk.begin(), chunk.end()), [&](const Row& r) { out.insert(r.int64(0)); });
  return out;
}

// Nullopt is bound as NULL and takes the images out of their stacks. The stack rows are left
// alone, so callers must refresh the stacks the images came from.
void assignStack(Database& db, std::optional<std::int64_t> stack, const std::vector<std::int64_t>& ids) {
  for (const auto& chunk : chunkedForSQL(ids)) {
    SqlArgs args;
    args.reserve(chunk.size() + 1);
    if (stack) args.emplace_back(*stack);
    else args.emplace_back(nullptr);
    args.insert(args.end(), chunk.begin(), chunk.end());
    db.execute("UPDATE image SET stackID = ? WHERE id IN (" + sqlPlaceholders(chunk.size()) + ")", args);
  }
}

// Recounts members from the image table, so it must run after assignStack. A cover that is still a
// member stays; otherwise the first member in order takes over. If 2 of 4 members leave, n is 2
// and the row is updated; if 2 of 3 leave, n is 1 and it is deleted.
void refreshStack(Database& db, std::int64_t stack) {
  const std::int64_t n = db.fetchInt("SELECT COUNT(*) FROM image WHERE stackID = ?", {stack}).value_or(0);
  if (n > 1) {
    db.execute("UPDATE stack SET size = ?,\n"
               "coverImageID = CASE WHEN EXISTS (SELECT 1 FROM image WHERE id = stack.coverImageID AND stackID = stack.id)\n"
               "THEN coverImageID\n"
               "ELSE (SELECT id FROM image WHERE stackID = stack.id ORDER BY captureDate, id LIMIT 1) END\n"
               "WHERE id = ?",
               {n, stack});
  } else {
    db.execute("DELETE FROM stack WHERE id = ?", {stack});
  }
}

/// Make and model as compared by auto-stacking: NFC, missing kept apart
/// from the empty text.
std::optional<std::string> cameraKey(const Row& r, int column) {
  auto t = r.optionalText(column);
  if (t) *t = nfc(*t);
  return t;
}

}  // namespace

// Images already in another stack move to the new one. Repeats and ids missing from the catalog
// are dropped without an error: {5, 5, 9} with no image 9 leaves only 5 and throws
// stackNeedsTwoImages.
StackID CatalogStore::createStack(const std::vector<ImageID>& ids, std::optional<ImageID> cover) {
  std::vector<std::int64_t> unique;
  std::unordered_set<std::int64_t> seen;
  for (ImageID id : ids)
    if (seen.insert(id.rawValue).second) unique.push_back(id.rawValue);
  if (cover && !seen.count(cover->rawValue)) throw CatalogKitError::coverNotInStack(*cover);
  return writer_->write([&](Database& db) {
    std::unordered_set<std::int64_t> existing;
    for (const auto& chunk : chunkedForSQL(unique))
      db.forEachRow("SELECT id FROM image WHERE id IN (" + sqlPlaceholders(chunk.size()) + ")",
                    SqlArgs(chunk.begin(), chunk.end()), [&](const Row& r) { existing.insert(r.int64(0)); });
    std::vector<std::int64_t> kept;
    for (std::int64_t id : unique)
      if (existing.count(id)) kept.push_back(id);
    if (kept.size() < 2) throw CatalogKitError::stackNeedsTwoImages();
    // The default cover is the first surviving id in the caller's order, not the earliest capture.
    // The check below can therefore fail only for a cover the caller named.
    const std::int64_t coverID = cover ? cover->rawValue : kept.front();
    if (!existing.count(coverID)) throw CatalogKitError::coverNotInStack(ImageID{coverID});
    const std::set<std::int64_t> old = currentStacks(db, kept);
    db.execute("INSERT INTO stack (coverImageID, size) VALUES (?, ?)",
               {coverID, static_cast<std::int64_t>(kept.size())});
    const std::int64_t stack = db.lastInsertRowID();
    assignStack(db, stack, kept);
    for (std::int64_t s : old) refreshStack(db, s);
    return StackID{stack};
  });
}

void CatalogStore::unstack(const std::vector<ImageID>& ids) {
  if (ids.empty()) return;
  const auto raw = rawIDs(ids);
  writer_->write([&](Database& db) {
    const std::set<std::int64_t> old = currentStacks(db, raw);
    assignStack(db, std::nullopt, raw);
    // Runs after all the images are detached, so a stack that lost several members is refreshed
    // once, with its final count.
    for (std::int64_t s : old) refreshStack(db, s);
  });
}

void CatalogStore::dissolveStack(StackID id) {
  writer_->write([&](Database& db) { db.execute("DELETE FROM stack WHERE id = ?", {id.rawValue}); });
}

// The stack is looked up through the image itself, so the new cover is a member and the size needs
// no change.
void CatalogStore::setStackCover(ImageID image) {
  writer_->write([&](Database& db) {
    const auto stack = db.fetchInt("SELECT stackID FROM image WHERE id = ?", {image.rawValue});
    if (!stack) throw CatalogKitError::imageNotStacked(image);
    db.execute("UPDATE stack SET coverImageID = ? WHERE id = ?", {image.rawValue, *stack});
  });
}

std::optional<StackInfo> CatalogStore::stack(StackID id) const {
  return writer_->read([&](Database& db) -> std::optional<StackInfo> {
    const auto cover = db.fetchInt("SELECT coverImageID FROM stack WHERE id = ?", {id.rawValue});
    if (!cover) return std::nullopt;
    StackInfo info{id, ImageID{*cover}, {}};
    db.forEachRow("SELECT id FROM image WHERE stackID = ? ORDER BY captureDate, id", {id.rawValue},
                  [&](const Row& r) { info.members.push_back(ImageID{r.int64(0)}); });
    return info;
  });
}

// One pass over sorted rows: a photo joins the open group, or closes it and starts the next. The
// gap is measured from the previous photo, not the first: with a window of 3, times 0, 2, 4 and 9
// from one camera group the first three, and 9 stays unstacked.
AutoStackResult CatalogStore::autoStack(double windowSeconds, std::int64_t largestSize) {
  // A NaN window stays NaN: no gap compares as within it.
  const double window = windowSeconds > 0 || std::isnan(windowSeconds) ? windowSeconds : 0;
  // Raised to 2 before the cast, as a negative size would become a huge unsigned limit.
  const std::size_t largest = static_cast<std::size_t>(std::max<std::int64_t>(largestSize, 2));
  return writer_->write([&](Database& db) {
    // Groups are gathered in full before anything is written, because the updates change stackID,
    // which the running query filters on.
    std::vector<std::vector<std::int64_t>> groups;
    std::vector<std::int64_t> current;
    std::optional<std::string> prevMake, prevModel;
    double prevTime = 0;
    auto close = [&] {
      if (current.size() >= 2) groups.push_back(std::move(current));
      current.clear();
    };
    db.forEachRow("SELECT id, captureDate, make, model FROM image "
                  "WHERE stackID IS NULL AND captureDate IS NOT NULL ORDER BY make, model, captureDate, id",
                  {}, [&](const Row& r) {
                    const std::int64_t id = r.int64(0);
                    const double t = r.real(1);
                    auto make = cameraKey(r, 2);
                    auto model = cameraKey(r, 3);
                    // The empty test matters for the first row, where a missing make and model
                    // would equal the unset previous values. A full group also closes: 5 close
                    // photos with a largest size of 3 become 3 and 2.
                    const bool joins = !current.empty() && make == prevMake && model == prevModel &&
                                       t - prevTime <= window && current.size() < largest;
                    if (!joins) close();
                    current.push_back(id);
                    prevMake = std::move(make);
                    prevModel = std::move(model);
                    prevTime = t;
                  });
    // The last group is still open when the rows run out.
    close();
    AutoStackResult result;
    for (const auto& g : groups) {
      // The query's order puts the earliest photo at the front. The members were unstacked, so no
      // old stack needs a refresh.
      db.execute("INSERT INTO stack (coverImageID, size) VALUES (?, ?)",
                 {g.front(), static_cast<std::int64_t>(g.size())});
      const std::int64_t stack = db.lastInsertRowID();
      for (std::int64_t member : g) db.execute("UPDATE image SET stackID = ? WHERE id = ?", {stack, member});
      ++result.stacksCreated;
      result.imagesStacked += static_cast<std::int64_t>(g.size());
    }
    return result;
  });
}

}  // namespace zelto
