// Watched folders over real folders, the real folder watcher and a real
// catalog: new photos join the library once each.
#include "app/ingest/watch_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;

// Members are built top to bottom and destroyed in reverse: `model` needs `defaults`, `hot` needs
// the home folder of `lib`, and `model` goes before the library it was given. Keep this order when
// adding members.
struct Watching {
  // Set before a test adds a folder, because a watch takes the configuration in force when it
  // starts. With 0.3 s instead of the standard two seconds the waits below stay short.
  Watching() { model.configuration.stability = 0.3; }
  bool catalogued(const fs::path& file) { return lib.model->store()->imageID(file.string()).has_value(); }
  LibraryFixture lib{0};
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  WatchModel model{defaults};
  fs::path hot = lib.home.path() / "Hot";
};

// Copies the sample in pieces of 1 MiB with a pause of 60 ms after each. The pause is well under
// the 0.3 s of stability, so a half-written file should not count as finished.
void writeSlowly(const fs::path& to) {
  std::ifstream in(ZELTO_CR2_SAMPLE, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  // The last read usually fails because it comes up short, yet still delivers bytes. A file of 2.5
  // MiB gives two full chunks, then a failed read with a `gcount()` of 0.5 MiB that must be
  // written too, then a read of nothing that ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    out.write(chunk.data(), in.gcount());
    out.flush();
    settle(60);  // the watcher sees the file grow; the event loop keeps running
  }
  out << to.filename().string();  // distinct content per file
}

TEST(WatchModel, NewPhotosWrittenSlowlyAreImportedOnceEach) {
  Watching w;
  fs::create_directories(w.hot);
  w.model.addFolder(w.hot, w.lib.model.get(), true);
  w.model.addFolder(w.hot / "." / "", w.lib.model.get(), true);
  ASSERT_EQ(w.model.folders().size(), 1u) << "the same folder written differently is watched once";
  EXPECT_EQ(*w.defaults->value(WatchModel::foldersKey), Json::array({w.hot.string()}));

  std::ofstream(w.hot / "notes.txt") << "not a photo";
  // Written one after another, so C.CR2 settles last and the message checked below names it.
  for (const char* name : {"A.CR2", "B.CR2", "C.CR2"}) writeSlowly(w.hot / name);
  ASSERT_TRUE(waitUntil([&] { return w.model.importedCount() == 3; })) << w.model.importedCount();
  // More than twice the stability time, so a file handed over a second time would raise the count
  // before it is checked.
  settle(800);
  EXPECT_EQ(w.model.importedCount(), 3) << "each file once, the text file never";
  EXPECT_EQ(w.model.messageText(), "Imported C.CR2 from Hot");
  ASSERT_TRUE(waitUntil([&] { return w.catalogued(w.hot / "A.CR2") && w.catalogued(w.hot / "C.CR2"); }));
}

// A name in a watched folder that is no regular file (a link to a file
// elsewhere, named like a shot) is passed over and said; the photos beside
// it are still imported.
TEST(WatchModel, ALinkNamedLikeAPhotoIsPassedOverAndSaid) {
  Watching w;
  fs::create_directories(w.hot);
  w.model.addFolder(w.hot, w.lib.model.get(), true);
  std::ofstream(w.lib.home.path() / "secret.txt") << "not a photo";
  // The link's name passes as a RAW photo while its target is a text file outside the watched
  // folder, so only the check of the file's type can turn it away.
  fs::create_symlink(w.lib.home.path() / "secret.txt", w.hot / "X.CR2");
  ASSERT_TRUE(waitUntil([&] { return w.model.messageText().startsWith("Passed over"); })) << w.model.messageText().toStdString();
  EXPECT_EQ(w.model.messageText(), "Passed over X.CR2 in Hot: a symbolic link, not a regular file");
  writeSlowly(w.hot / "A.CR2");
  ASSERT_TRUE(waitUntil([&] { return w.model.importedCount() == 1; })) << w.model.importedCount();
  ASSERT_TRUE(waitUntil([&] { return w.catalogued(w.hot / "A.CR2"); }));
  EXPECT_FALSE(w.catalogued(w.hot / "X.CR2"));
}

TEST(WatchModel, CataloguedPhotosAreNotHandedOverAgainAfterARestart) {
  Watching w;
  fs::create_directories(w.hot);
  fs::copy_file(ZELTO_CR2_SAMPLE, w.hot / "OLD.CR2");
  // Goes straight to the library, so the photo has its catalog row before any watch exists.
  w.lib.model->importFiles({w.hot / "OLD.CR2"});
  ASSERT_TRUE(waitUntil([&] { return w.catalogued(w.hot / "OLD.CR2"); }));
  fs::copy_file(ZELTO_CR2_SAMPLE, w.hot / "NEW.CR2");
  // The extra bytes make this copy differ in content from OLD.CR2, which is the same sample.
  std::ofstream(w.hot / "NEW.CR2", std::ios::app) << "new";

  // Writing the list before the first `attach` plays the part of an earlier run that saved it.
  w.defaults->set(WatchModel::foldersKey, Json::array({w.hot.string()}));
  w.model.attach(w.lib.model.get());
  ASSERT_EQ(w.model.folders().size(), 1u);
  // Waits for at least one import and then lets time pass, so that a late import of OLD.CR2 would
  // show as a count of 2.
  ASSERT_TRUE(waitUntil([&] { return w.model.importedCount() >= 1; }));
  settle(800);
  EXPECT_EQ(w.model.importedCount(), 1);
  EXPECT_EQ(w.model.messageText(), "Imported NEW.CR2 from Hot");
  w.model.attach(w.lib.model.get());
  EXPECT_EQ(w.model.folders().size(), 1u) << "a second attach starts nothing";
}

TEST(WatchModel, StoredListsWithAWrongValueRestoreNothingAndStayUntilChanged) {
  Watching w;
  fs::create_directories(w.hot);
  // One entry that is no text spoils the whole list: the valid path beside the 7 is not restored
  // either.
  const Json stored = Json::array({w.hot.string(), 7});
  w.defaults->set(WatchModel::foldersKey, stored);
  w.model.attach(w.lib.model.get());
  EXPECT_TRUE(w.model.folders().empty());
  EXPECT_EQ(*w.defaults->value(WatchModel::foldersKey), stored) << "not rewritten";
  // The folder is not being watched at this point, yet the removal still saves, which replaces the
  // stored pair with the empty list.
  w.model.removeFolder(w.hot, true);
  EXPECT_EQ(*w.defaults->value(WatchModel::foldersKey), Json::array()) << "a removal saves the list as it is";
}

TEST(WatchModel, AFolderThatGoesIsUnavailableUntilItReturns) {
  Watching w;
  fs::create_directories(w.hot);
  w.model.addFolder(w.hot, w.lib.model.get(), false);
  // Gives the watch time to see the folder in place before it disappears.
  settle(100);
  // Renaming makes the watched path vanish and later return with the same folder behind it, much
  // as a volume that is ejected and mounted again.
  fs::rename(w.hot, w.lib.home.path() / "Away");
  ASSERT_TRUE(waitUntil([&] { return w.model.unavailable().count(w.hot) == 1; }));
  EXPECT_TRUE(w.model.folderList()[0].toMap()["unavailable"].toBool());
  fs::rename(w.lib.home.path() / "Away", w.hot);
  ASSERT_TRUE(waitUntil([&] { return w.model.unavailable().empty(); }));
  w.model.removeFolder(w.hot, false);
  EXPECT_TRUE(w.model.folders().empty());
}

}  // namespace
}  // namespace zelto
