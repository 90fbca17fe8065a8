// Tests of GPS positions, places and archive records.
#include "catalog/places.h"

#include <gtest/gtest.h>

#include "catalog/archive_records.h"
#include "catalog/catalog_test_support.h"

namespace zelto {
namespace {

using namespace testing_support;

// Checks the box arithmetic, the GPS and place passes, the cleaning of place texts, and the
// records of archived folders. The store tests each build their own `FileCatalog` and run as one
// sequence, where later expectations rest on rows written by earlier steps, so moving a step
// changes what follows. Positions are chosen at awkward spots: just below the equator, beside a
// pole and next to the antimeridian.
TEST(Places, CellsRegionsAndPlaceNames) {
  const GeoRegion cell = GeoRegion::cell(-0.005, 179.999, kPlaceCellDegrees);
  EXPECT_NEAR(cell.minLatitude, -0.01, 1e-9);
  EXPECT_NEAR(cell.maxLatitude, 0, 1e-9);
  EXPECT_NEAR(cell.minLongitude, 179.99, 1e-9);
  EXPECT_NEAR(cell.maxLongitude, 180, 1e-9);
  EXPECT_FALSE(cell.crossesAntimeridian());
  // The radius reaches past the pole, so the northern edge is cut to 90 and the box spans all
  // longitudes. These values are assigned, not computed, hence the exact comparisons.
  const GeoRegion pole = GeoRegion::around(89.9999, 10, 1000);
  EXPECT_EQ(pole.minLongitude, -180);
  EXPECT_EQ(pole.maxLongitude, 180);
  EXPECT_EQ(pole.maxLatitude, 90);
  EXPECT_TRUE(GeoRegion::around(0, 179.999, 1000).crossesAntimeridian());
  // The missing and empty parts are skipped, and "paris" is dropped as a repeat of the trimmed
  // "Paris".
  EXPECT_EQ(ImageLocation::placeName({"Le Marais", std::nullopt, "  Paris ", "paris", "", "France"}),
            "Le Marais, Paris, France");
  EXPECT_EQ(ImageLocation::placeName({std::nullopt, " "}), std::nullopt);
}

TEST(Places, GpsAndPlacePassesShareCellNames) {
  FileCatalog c;
  auto& s = *c.store;
  std::vector<ImageID> ids;
  for (const auto& r : s.insertImages({photo("/p/1"), photo("/p/2"), photo("/p/3"), photo("/p/4")})) ids.push_back(r.id);
  // Splits the two GPS queries: the offline photo still counts as unchecked (4) but is not handed
  // out in a batch (3).
  exec(s, "UPDATE file SET status = 'offline' WHERE absolutePath = '/p/4'");
  EXPECT_EQ(s.uncheckedGPSCount(), 4);
  const auto batch = s.gpsCheckBatch(std::nullopt, 10);
  ASSERT_EQ(batch.size(), 3u);  // the offline file is skipped
  EXPECT_EQ(s.gpsCheckBatch(ids[1], 10).front().id, ids[2]);

  // The first two positions share the cell 48.85 to 48.86 by 2.35 to 2.36. The NAN altitude is
  // dropped while its position stays; the zero position is dropped together with its altitude, but
  // its place is kept.
  s.recordGPS({{ids[0], ImageLocation{48.8566, 2.3522, 35, std::nullopt}},
               {ids[1], ImageLocation{48.8561, 2.3529, NAN, std::nullopt}},
               {ids[2], ImageLocation{0.0, -0.0, 5, "  Null Island "}}});
  EXPECT_EQ(s.uncheckedGPSCount(), 1);
  EXPECT_EQ(s.location(ids[1]), (ImageLocation{48.8561, 2.3529, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.location(ids[2]), (ImageLocation{std::nullopt, std::nullopt, std::nullopt, "Null Island"}));

  // The first two photos are pending. The third already has a place and no position, and the
  // fourth has no position yet.
  const auto pending = s.placePendingBatch(100);
  ASSERT_EQ(pending.size(), 2u);
  const GeoRegion cell = GeoRegion::cell(pending[0].latitude, pending[0].longitude, kPlaceCellDegrees);
  EXPECT_EQ(s.knownPlace(cell), std::nullopt);  // the file's place is never reused
  s.setPlace(" Paris ", PlaceSource::geocoder, {pending[0].id});
  EXPECT_EQ(s.knownPlace(cell), "Paris");
  // Writes no place but the source `geocoder`, which is what takes the photo off the pending list.
  s.setPlace(std::nullopt, PlaceSource::geocoder, {pending[1].id});  // asked, nothing found
  EXPECT_TRUE(s.placePendingBatch(100).empty());
  // "Paris" fits the latitudes, but its longitude 2.3522 is neither at least 179.5 nor at most
  // -179.5.
  EXPECT_EQ(s.knownPlace(GeoRegion{48, 49, 179.5, -179.5}), std::nullopt);

  s.setLocation(ImageLocation{-10, -179.9, std::nullopt, std::nullopt}, ids[3]);
  s.setPlace("Pacific", PlaceSource::geocoder, {ids[3]});
  EXPECT_EQ(s.knownPlace(GeoRegion{-11, -9, 179.5, -179.5}), "Pacific");  // across the antimeridian
  // Three distinct places are stored by now: "Null Island", "Pacific" and "Paris".
  EXPECT_EQ(s.placeCounts(std::nullopt).size(), 3u);
  EXPECT_TRUE(s.placeCounts(-5).empty());
  s.recordGPS({{ids[0], std::nullopt}});  // no position any more; the place stays
  EXPECT_EQ(s.location(ids[0]), (ImageLocation{std::nullopt, std::nullopt, std::nullopt, "Paris"}));
}

// Whoever writes a place (a file, a geocoding service), the catalog keeps
// one line without control or bidirectional formatting characters or
// terminal escape sequences, and no more than its length.
TEST(Places, EveryWriteStoresPlacesCleanAndCapped) {
  FileCatalog c;
  auto& s = *c.store;
  std::vector<ImageID> ids;
  for (const auto& r : s.insertImages({photo("/p/1"), photo("/p/2"), photo("/p/3")})) ids.push_back(r.id);
  // The newline becomes a space and the other special characters vanish. The escape sequence goes
  // as a whole, including its printable "[2J".
  const std::string hostile = "Lis\nboa\x01\x08\xe2\x80\xae, Portugal\x1b[2J";
  s.setPlace(hostile, PlaceSource::geocoder, {ids[0]});
  s.recordGPS({{ids[1], ImageLocation{38.7, -9.1, std::nullopt, hostile}}});
  s.setLocation(ImageLocation{38.7, -9.1, std::nullopt, std::string(20'002, 'x')}, ids[2]);
  EXPECT_EQ(s.location(ids[0])->place, "Lis boa, Portugal");
  EXPECT_EQ(s.location(ids[1])->place, "Lis boa, Portugal");
  EXPECT_EQ(s.location(ids[2])->place, std::string(ImageLocation::kMaxPlaceLength, 'x'));
  s.setPlace("\x01\n\xe2\x81\xa6", PlaceSource::geocoder, {ids[0]});
  EXPECT_EQ(s.location(ids[0])->place, std::nullopt) << "nothing left is no place";
  // The join of parts cleans each and stays within the length.
  EXPECT_EQ(ImageLocation::placeName({"Sin\ttra", std::string(300, 'y'), "Portugal"}),
            "Sin tra, " + std::string(ImageLocation::kMaxPlaceLength - 9, 'y'));
}

TEST(ArchiveRecords, CopyThenMoveAndRelink) {
  FileCatalog c;
  auto& s = *c.store;
  const auto root = c.dir.path();
  const std::string local = (root / "Photos/Shoot").string(), nas = (root / "NAS/2024/Shoot").string();
  std::filesystem::create_directories(local);
  writeTestFile(root / "Photos/Shoot/a.raw", "x");
  const ImageID a = s.insertImages({photo(local + "/a.raw")})[0].id;
  ArchiveLocation l;
  l.folderPath = local + "/";
  l.originalPath = local;
  l.archivePath = nas;
  l.volumeRoot = (root / "NAS").string();
  // Deliberately not `copy`: `recordArchiveCopy` is expected to store `copy` whatever state it is
  // given.
  l.state = ArchiveLocationState::moved;
  // The half second shows that the stored time keeps its fraction.
  l.archivedAt = timeFromSeconds(1700000000.5);
  l.totalBytes = 100;
  s.recordArchiveCopy(l);
  // Recording the same folder again must leave a single record.
  s.recordArchiveCopy(l);
  auto all = s.archiveLocations();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].folderPath, local);
  EXPECT_EQ(all[0].state, ArchiveLocationState::copy);
  EXPECT_EQ(all[0].archivedAt, l.archivedAt);
  EXPECT_TRUE(s.archiveLocation(local + "/a.raw"));
  EXPECT_TRUE(s.archiveLocation(local + "/"));
  // "Shooting" starts with "Shoot" but is another folder, so matching has to stop at a path
  // separator.
  EXPECT_FALSE(s.archiveLocation(local + "ing/a.raw"));
  EXPECT_EQ(s.archiveUsage(), (ArchiveUsage{0, 0, 100, 1}));

  // Source and target differ by a trailing slash only, which counts as no move.
  EXPECT_EQ(s.moveFolderToArchive(local, local + "/", l), 0);
  EXPECT_EQ(s.moveFolderToArchive(local, nas, l), 1);
  all = s.archiveLocations();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].folderPath, nas);
  EXPECT_EQ(all[0].state, ArchiveLocationState::moved);
  EXPECT_EQ(all[0].originalPath, local);
  // The 100 bytes and the one record pass from the second pair of numbers to the first.
  EXPECT_EQ(s.archiveUsage(), (ArchiveUsage{100, 1, 0, 0}));

  const CollectionID col = s.createCollection("Trip");
  const CollectionID other = s.createCollection("Other");
  s.addToCollection({a}, col);
  s.addToCollection({a}, other);
  const auto candidates = s.archiveCandidates(col);
  ASSERT_EQ(candidates.size(), 1u);
  // The photo's path now lies in the archive, and "Other" is the one further collection holding
  // it.
  EXPECT_TRUE(candidates[0].alreadyArchived);
  EXPECT_EQ(candidates[0].otherCollections, 1);
  EXPECT_EQ(candidates[0].path, nas + "/a.raw");

  CollectionArchive ca;
  ca.collectionID = col;
  ca.archivePath = nas;
  ca.exportPath = (root / "NAS/2024/Export").string();
  ca.volumeRoot = (root / "NAS").string();
  s.saveCollectionArchive(ca);
  const std::string moved = (root / "NAS2").string();
  // The new root begins with the old one's text, so a path must be rewritten once and not matched
  // again.
  EXPECT_EQ(s.relinkArchivePaths((root / "NAS").string(), moved), 1);
  EXPECT_EQ(s.relinkArchivePaths(moved, moved + "/"), 0);
  EXPECT_EQ(s.archiveLocations()[0].archivePath, moved + "/2024/Shoot");
  EXPECT_EQ(s.collectionArchives()[0].exportPath, moved + "/2024/Export");
  EXPECT_EQ(s.folderFiles(moved + "/2024/Shoot/").size(), 1u);
  s.deleteCollection(col);
  // The archive record of a collection goes away with the collection.
  EXPECT_TRUE(s.collectionArchives().empty());
  EXPECT_EQ(s.deleteFiles({}), 0);
}

}  // namespace
}  // namespace zelto
