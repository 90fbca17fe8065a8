// Mutated catalog lists, event files and mount tables: each decodes or is
// refused with JsonError, and what decodes can be written again.
#include <gtest/gtest.h>

#include "photo/catalog_registry.h"
#include "photo/event_info.h"
#include "photo/mount_info.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(PhotoFuzz, MutatedCatalogListsDecodeOrAreRefused) {
  // The \/ in the path is a JSON escape for a plain slash, so the seed also takes the parser
  // through escapes.
  const std::string seed =
      R"({"activeID":"11111111-2222-4333-8444-555555555555","catalogs":[{"id":"11111111-2222-4333-8444-555555555555",)"
      R"("lastOpened":"2026-03-01T09:30:00Z","name":"Trip","path":"\/t\/Trip.zeltocatalog"}],"version":1})";
  // Only JsonError counts as a refusal; another exception leaves the callback. Encoding stands
  // outside the try, so an error while writing a decoded list is not mistaken for a refusal.
  fuzz::run("registry", {seed}, 3000, [](const std::string& in) {
    CatalogRegistry r;
    try {
      r = detail::decodeRegistry(parseJSON(in));
    } catch (const JsonError&) {
      return;
    }
    (void)makeEncoder().encode(detail::registryJSON(r));
  });
}

TEST(PhotoFuzz, MutatedEventFilesReadOrGiveNothing) {
  TempDir dir;
  const auto in = dir.path() / "in";
  const auto out = dir.path() / "out";
  // Separate folders keep the rewritten event apart from the mutated file that is read.
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  EventInfo seed;
  seed.id = "11111111-2222-4333-8444-555555555555";
  seed.name = "Lyon";
  seed.startDate = parseISO8601("2026-03-01T09:30:00Z");
  seed.endDate = parseISO8601("2026-03-02T18:00:00Z");
  seed.createdAt = seed.updatedAt = *parseISO8601("2026-03-03T10:00:00Z");
  seed.importFolderName = "2026-03-01 - Lyon - import";
  seed.exportFolderName = "2026-03-01 - Lyon - export";
  // The seed bytes come from write itself, so mutation starts from a file in the current format.
  seed.write(in);
  // There is no try here: read has to answer damaged bytes with an empty result, not an exception.
  fuzz::run("event", {readTestFile(EventInfo::fileURL(in))}, 2000, [&](const std::string& bytes) {
    writeTestFile(EventInfo::fileURL(in), bytes);
    if (auto info = EventInfo::read(in)) info->write(out);  // what was read can be written
  });
}

TEST(PhotoFuzz, MutatedMountTablesParse) {
  // The lines differ in shape: some carry a shared: field and the last has none, one has an
  // escaped space, and one has a root other than "/".
  const std::string seed =
      "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
      "29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "95 29 8:17 / /media/me/EOS\\040DIGITAL rw,nosuid,nodev - vfat /dev/sdb1 rw,uid=1000\n"
      "120 29 0:52 /photos /mnt/nas rw,relatime - nfs4 nas:/photos rw,vers=4.2\n";
  // A damaged table has no error to report, so parsing must simply return; isVolume then runs on
  // whatever entries came out, and its answer does not matter.
  fuzz::run("mountinfo", {seed}, 3000, [](const std::string& in) {
    for (const Mount& m : parseMountInfo(in)) (void)m.isVolume();
  });
}

}  // namespace
}  // namespace zelto
