/*
 * Picks the sentence for the user from how opening the catalog ended. The cases are tested in a
 * fixed order: a writable store gives no text, a read-only store gives its reason, and without a
 * store a damaged catalog is told apart from every other failure. The later branches rely on the
 * earlier ones having returned.
 */
#include "app/library/catalog_notice.h"

#include <QDateTime>

#include <chrono>

namespace zelto {

namespace {

constexpr const char* kNotSaved = "Changes in this session will NOT be saved.";

// The file clock may count from another epoch than Unix time, so the date is converted to the
// system clock first. The result is in local time, to the minute.
std::string shownDate(std::filesystem::file_time_type date) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(date).time_since_epoch());
  return QDateTime::fromSecsSinceEpoch(seconds.count()).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

}  // namespace

std::string catalogNotice(const CatalogOpening& opening, const std::filesystem::path& path,
                          const std::optional<CatalogBackups::Offer>& backup) {
  using Problem = CatalogOpening::Problem;
  // From here on a store that is present can only be a read-only one, which the next test relies
  // on.
  if (opening.store && !opening.readOnly) return {};
  const std::string reason = opening.reason(path);
  if (opening.store) {
    std::string text = "The catalog is open read-only because " + reason +
                       ": your photos are shown, but no rating, edit or import can be saved.";
    if (opening.problem == Problem::diskFull) text += " Free some space and start Zelto again to save changes.";
    return text;
  }
  if (opening.problem == Problem::damaged) {
    std::string text = "The catalog is damaged (" + opening.error + ") and was kept as it is; ";
    if (!backup) {
      text += "Backups holds no usable copy of it. ";
    } else {
      text += "Backups holds a copy from " + shownDate(backup->backup.date);
      // Dated by its name, which a clock that was ahead (or another
      // machine's) may have put later than now.
      if (backup->backup.date > std::filesystem::file_time_type::clock::now()) text += " (the clock that made it was ahead)";
      // Both endings close the sentence and leave a space, so that `kNotSaved` can follow
      // directly.
      text += backup->matched ? ". " : " that could not be matched to this catalog; look through it before you rely on it. ";
    }
    return text + kNotSaved;
  }
  std::string text = "Could not open the catalog (" + opening.error + ")";
  // The reason may be empty. With error "E" and reason "R" the text begins "Could not open the
  // catalog (E): R. ", without a reason "Could not open the catalog (E). ".
  if (!reason.empty()) text += ": " + reason;
  return text + ". " + kNotSaved;
}

}  // namespace zelto
