// catalog/sidecar_pending.cpp: the photos whose sidecars still owe marks.
#include <algorithm>

#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "catalog/query/image_sql.h"

namespace zelto {

using catalog_sql::rawIDs;

// Returns each owed photo with its current marks next to the earlier was-values. An empty `only`
// means every pending photo. The inner joins leave out a row whose image or file is absent.
std::vector<CatalogStore::PendingSidecar> CatalogStore::pendingSidecars(const std::vector<ImageID>& only) const {
  const std::string select =
      "SELECT p.imageID AS id, p.fields AS fields, p.generation AS generation, f.absolutePath AS path, "
      "f.status AS status, i.rating AS rating, i.flag AS flag, i.label AS label, p.since AS since, "
      "p.wasRating AS wasRating, p.wasFlag AS wasFlag, p.wasLabel AS wasLabel, p.notedMissing AS notedMissing\n"
      "FROM sidecar_pending p JOIN image i ON i.id = p.imageID JOIN file f ON f.id = i.fileID";
  return writer_->read([&](Database& db) {
    std::vector<PendingSidecar> out;
    const auto keep = [&](const Row& r) {
      PendingSidecar p;
      p.id = ImageID{r.int64("id")};
      p.marks = static_cast<int>(r.int64("fields"));
      p.generation = r.int64("generation");
      p.path = r.text("path");
      p.offline = r.text("status") == "offline";
      p.missing = r.text("status") == "missing";
      p.notedMissing = r.int64("notedMissing") != 0;
      p.since = r.optionalReal("since");
      p.wasRating = r.optionalInt64("wasRating");
      // An absent or unrecognised earlier flag stays unset, whereas an unrecognised current flag
      // below falls back to none.
      if (const auto f = r.optionalText("wasFlag")) p.wasFlag = fromString<Flag>(*f);
      if (const auto l = r.optionalText("wasLabel")) p.wasLabel = fromString<ColorLabel>(*l);
      p.rating = r.int64("rating");
      p.flag = fromString<Flag>(r.text("flag")).value_or(Flag::none);
      p.label = fromString<ColorLabel>(r.text("label")).value_or(ColorLabel::none);
      out.push_back(std::move(p));
    };
    if (only.empty()) {
      db.forEachRow(select + " ORDER BY p.imageID", {}, keep);
      return out;
    }
    // Chunks keep the number of placeholders within what one statement may bind. The id order then
    // holds within a chunk, and all chunks share one read.
    for (const auto& chunk : chunkedForSQL(rawIDs(only))) {
      db.forEachRow(select + " WHERE p.imageID IN (" + sqlPlaceholders(chunk.size()) + ") ORDER BY p.imageID",
                    SqlArgs(chunk.begin(), chunk.end()), keep);
    }
    return out;
  });
}

// Copies the chosen marks into the image only while the pending row still has the generation that
// was read; a newer change wins and the result is false. The SQL tests bits 1, 2 and 4 for rating,
// flag and label, so the constants must match them. With marks 5, rating and label change and the
// flag stays.
bool CatalogStore::takeSidecarMarks(const PendingSidecar& read, int marks) {
  if ((marks & (sidecarRating | sidecarFlag | sidecarLabel)) == 0) return false;
  return writer_->write([&](Database& db) {
    db.execute("UPDATE image SET rating = CASE WHEN ?2 & 1 THEN ?3 ELSE rating END, "
               "flag = CASE WHEN ?2 & 2 THEN ?4 ELSE flag END, label = CASE WHEN ?2 & 4 THEN ?5 ELSE label END "
               "WHERE id = ?1 AND EXISTS (SELECT 1 FROM sidecar_pending WHERE imageID = ?1 AND generation = ?6)",
               {read.id.rawValue, static_cast<std::int64_t>(marks), std::clamp<std::int64_t>(read.rating, 0, 5),
                std::string(toString(read.flag)), std::string(toString(read.label)), read.generation});
    return db.changes() > 0;
  });
}

void CatalogStore::clearPendingSidecars(const std::vector<PendingSidecar>& written, double syncedAt) {
  if (written.empty()) return;
  writer_->write([&](Database& db) {
    for (const PendingSidecar& p : written) {
      // Deletes only what was really written. If generation 3 was read and the row is now at 4, it
      // survives, and the next statement updates it.
      db.execute("DELETE FROM sidecar_pending WHERE imageID = ? AND generation = ?", {p.id.rawValue, p.generation});
      // Changed again meanwhile: the sidecar now holds what was written,
      // and its change of just now was this catalog's.
      db.execute("UPDATE sidecar_pending SET since = max(coalesce(since, 0), ?3), "
                 "wasRating = CASE WHEN ?4 & 1 THEN ?5 ELSE wasRating END, "
                 "wasFlag = CASE WHEN ?4 & 2 THEN ?6 ELSE wasFlag END, "
                 "wasLabel = CASE WHEN ?4 & 4 THEN ?7 ELSE wasLabel END WHERE imageID = ?1 AND generation != ?2",
                 {p.id.rawValue, p.generation, syncedAt, static_cast<std::int64_t>(p.marks), p.rating,
                  std::string(toString(p.flag)), std::string(toString(p.label))});
    }
  });
}

std::int64_t CatalogStore::pendingSidecarCount() const {
  return writer_->read([](Database& db) { return db.fetchInt("SELECT COUNT(*) FROM sidecar_pending").value_or(0); });
}

}  // namespace zelto
