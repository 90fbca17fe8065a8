// Tests of the activity rows' list model: reports change rows in place,
// rows come and go only with their jobs.
#include "app/shell/activity_row_list.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace zelto {
namespace {

struct Spies {
  explicit Spies(ActivityRowList& list)
      : reset(&list, &QAbstractItemModel::modelReset),
        inserted(&list, &QAbstractItemModel::rowsInserted),
        removed(&list, &QAbstractItemModel::rowsRemoved),
        moved(&list, &QAbstractItemModel::rowsMoved),
        changed(&list, &QAbstractItemModel::dataChanged) {}
  void clear() {
    for (QSignalSpy* s : {&reset, &inserted, &removed, &moved, &changed}) s->clear();
  }
  /// "reset insert remove move change" counts, as "0 0 0 0 1".
  std::string counts() const {
    return std::to_string(reset.count()) + " " + std::to_string(inserted.count()) + " " +
           std::to_string(removed.count()) + " " + std::to_string(moved.count()) + " " +
           std::to_string(changed.count());
  }
  QSignalSpy reset, inserted, removed, moved, changed;
};

std::vector<std::string> kinds(const ActivityRowList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.rowCount(); ++i) {
    out.push_back(list.data(list.index(i), ActivityRowList::kindRole).toString().toStdString());
  }
  return out;
}

TEST(ActivityRowList, ReportsChangeRowsInPlaceAndJobsAddOrRemoveThem) {
  ActivityRowList list;
  QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Spies spies(list);
  AppActivity exporting{ActivityKind::exportJob, "Exporting", "1 of 404 photos", 0.01, false, true, false, true};
  const AppActivity analysis{ActivityKind::analysis, "Checking shots", "3 of 40: blur, closed eyes, look-alikes",
                             0.075, false, false, false, false};
  list.update({exporting, analysis});
  EXPECT_EQ(spies.counts(), "0 2 0 0 0");
  EXPECT_EQ(list.count(), 2);

  // A progress report: one row's changed roles, nothing made again.
  spies.clear();
  exporting.detail = "2 of 404 photos";
  exporting.fraction = 0.02;
  list.update({exporting, analysis});
  ASSERT_EQ(spies.counts(), "0 0 0 0 1");
  const QList<QVariant> change = spies.changed.front();
  EXPECT_EQ(change[0].toModelIndex().row(), 0);
  EXPECT_EQ(change[1].toModelIndex().row(), 0);
  EXPECT_EQ(change[2].value<QList<int>>(), (QList<int>{ActivityRowList::detailRole, ActivityRowList::fractionRole}));
  EXPECT_EQ(list.data(list.index(0), ActivityRowList::detailRole).toString(), "2 of 404 photos");
  EXPECT_EQ(list.data(list.index(0), ActivityRowList::fractionRole).toDouble(), 0.02);

  // The same rows again: nothing at all.
  spies.clear();
  list.update({exporting, analysis});
  EXPECT_EQ(spies.counts(), "0 0 0 0 0");

  // A job that starts takes its row before the others, which stay; an
  // indeterminate one has a null fraction.
  spies.clear();
  const AppActivity archive{ActivityKind::archive, "Archiving to NAS", "Preparing", std::nullopt,
                            false, true, true, true};
  list.update({archive, exporting, analysis});
  EXPECT_EQ(spies.counts(), "0 1 0 0 0");
  EXPECT_EQ(spies.inserted.front()[1].toInt(), 0);
  EXPECT_TRUE(list.data(list.index(0), ActivityRowList::fractionRole).isNull());
  EXPECT_EQ(list.data(list.index(0), ActivityRowList::fractionRole).metaType(), QMetaType::fromType<std::nullptr_t>());

  // A job that ends takes only its row; rows in another order move.
  spies.clear();
  list.update({archive, analysis});
  EXPECT_EQ(spies.counts(), "0 0 1 0 0");
  spies.clear();
  list.update({analysis, archive});
  EXPECT_EQ(spies.counts(), "0 0 0 1 0");
  EXPECT_EQ(kinds(list), (std::vector<std::string>{"analysis", "archive"}));
  spies.clear();
  list.update({});
  EXPECT_EQ(spies.counts(), "0 0 2 0 0");
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace zelto
