// Grid settings (kept in the user defaults) and the capture-day groups.
#include <QDate>
#include <QLocale>

#include "app/library/logic/day_groups.h"
#include "app/library/library_model.h"

namespace zelto {

namespace {
void writeDefault(UserDefaults& d, const char* key, Json value) {
  try {
    d.set(key, std::move(value));
  } catch (...) {
    // The value is still held in memory; the defaults file reports its own problem.
  }
}
}  // namespace

void LibraryModel::setGridColumns(std::int64_t v) {
  if (gridColumns_ == v) return;
  gridColumns_ = v;
  emit gridColumnsChanged();
  writeDefault(*env_.defaults, "grid.columns", v);
}

void LibraryModel::setGridShowsWholePhoto(bool v) {
  if (gridShowsWholePhoto_ == v) return;
  gridShowsWholePhoto_ = v;
  emit gridShowsWholePhotoChanged();
  writeDefault(*env_.defaults, "grid.wholePhoto", v);
}

// Unlike gridColumns_, this value is not written to the defaults; moveCursorRow uses it as the row
// width.
void LibraryModel::setColumns(std::int64_t v) {
  if (columns_ == v) return;
  columns_ = v;
  emit columnsChanged();
}

void LibraryModel::setGroupByDay(bool v) {
  if (groupByDay_ == v) return;
  groupByDay_ = v;
  emit groupByDayChanged();
  writeDefault(*env_.defaults, "grid.groupByDay", v);
  // Runs after groupByDay_ is set, because dayGroupingActive reads it.
  updateDayGroups(true);
}

bool LibraryModel::dayGroupingActive() const {
  return groupByDay_ && list_.sortKey == ImageSortKey::captureTime;
}

// Groups are built only when buildDayGroups succeeds with the known days. Otherwise, if loading is
// allowed, the missing days are fetched and loadCaptureDays calls back here.
void LibraryModel::updateDayGroups(bool loading) {
  auto setGroups = [this](std::vector<DayGroup> g) {
    if (dayGroups_ == g) return;
    dayGroups_ = std::move(g);
    emit dayGroupsChanged();
  };
  if (!dayGroupingActive() || ids_.empty()) {
    setGroups({});
    return;
  }
  if (auto groups = buildDayGroups(ids_, captureDays_)) {
    setGroups(std::move(*groups));
    return;
  }
  // Days are still missing: keep groups only while they cover the whole list.
  const auto n = static_cast<std::int64_t>(ids_.size());
  // The end of the last group is compared with the list length: groups ending at 3 + 2 = 5 are
  // dropped for a list of 6.
  if (dayGroups_.empty() || dayGroups_.back().start + dayGroups_.back().count != n) setGroups({});
  if (!loading || dayLoadRunning_) return;
  // Clearing comes before the missing ids are collected, so that every photo of the current list
  // is then fetched again.
  if (captureDays_.size() > kCaptureDayLimit) captureDays_.clear();
  std::vector<ImageID> missing;
  for (ImageID id : ids_) {
    if (!captureDays_.contains(id)) missing.push_back(id);
  }
  loadCaptureDays(std::move(missing));
}

void LibraryModel::loadCaptureDays(std::vector<ImageID> photos) {
  dayLoadRunning_ = true;
  inBackground([photos](CatalogStore& s) { return dayKeys(photos, s.captureDates(photos)); },
               [this](Outcome<std::unordered_map<ImageID, std::int32_t>> o) {
                 // Reset before the error check, or one failed read would block all later loads.
                 dayLoadRunning_ = false;
                 if (!o.ok()) return;  // the next list or sort change tries again
                 for (const auto& [id, key] : *o.value) captureDays_[id] = key;
                 // Picks up photos that joined the list during the read, since no second load
                 // starts while one runs.
                 updateDayGroups(true);
               },
               Priority::userInitiated);
}

// Photos without day parts and impossible dates such as 31 February share one title; others follow
// the default locale's long format.
QString LibraryModel::dayGroupTitle(const DayGroup& group) {
  auto parts = dayParts(group.day);
  if (!parts) return QStringLiteral("No Date");
  QDate date(parts->year, parts->month, parts->day);
  if (!date.isValid()) return QStringLiteral("No Date");
  return QLocale().toString(date, QLocale::LongFormat);
}

}  // namespace zelto
