#include "app/metadata/metadata_model.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/controls/testing/fit_check.h"
#include "app/library/library_model_test_support.h"
#include "app/library/qml_view_host.h"
#include "app/metadata/map_tile_provider.h"
#include "metadata/location_service.h"
#include "metadata/xmp_descriptive.h"
#include "files/xmp_sidecar.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "platform/net/nominatim_geocoder.h"
#include "raw/raw_types.h"
#include "platform/net/test_support/nominatim_replies.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::QmlViewHost;
using testing_support::settle;
using testing_support::waitUntil;

/// A desktop whose map application, registered for geo URIs in the
/// temporary home, writes each URI it is given to a file. xdg-open needs a
/// display to hand URIs on.
class FakeMapsDesktop {
 public:
  explicit FakeMapsDesktop(const std::filesystem::path& home)
      : configDirs_("XDG_CONFIG_DIRS", (home / "no-system-config").c_str()),
        desktop_("XDG_CURRENT_DESKTOP", nullptr),
        display_("WAYLAND_DISPLAY", "zelto-test"),
        opened_(home / "maps-opened.txt") {
    const std::filesystem::path apps = home / ".local/share/applications";  // TempHome's XDG folders
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(home / ".config");
    const std::filesystem::path app = home / "fake-maps";
    std::ofstream(app) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n";
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    std::ofstream(apps / "fake-maps.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake Maps\nExec=" << app.string()
        << " %u\nMimeType=x-scheme-handler/geo;\n";
    std::ofstream(home / ".config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/geo=fake-maps.desktop\n";
  }
  /// What the map application was given, one URI a line.
  std::string opened() const {
    std::ifstream in(opened_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  ScopedEnv configDirs_, desktop_, display_;
  std::filesystem::path opened_;
};

const std::filesystem::path kCameraFile = std::filesystem::path(ZELTO_SAMPLES_DIR) / "GoPro_HERO6_GOPR0024.GPR";

/// A real catalog of four photos (the first a real camera file with GPS),
/// a RAW+JPEG pair sharing one sidecar, and the metadata model over them.
class MetadataModelTest : public ::testing::Test {
 protected:
  /// With `lookUpPlaces` the library does its background work as soon as it
  /// is open, naming places (unless the user's `placeSwitch` is off) through
  /// the local server, which answers `nominatimReplies`.
  explicit MetadataModelTest(bool lookUpPlaces = false, std::vector<LocalHttpServer::Reply> nominatimReplies = {},
                             bool placeSwitch = true) {
    nominatim.script(std::move(nominatimReplies));
    if (!placeSwitch) fixture.defaults->set("lookUpPlaceNames", false);
    std::filesystem::copy_file(kCameraFile, fixture.photoPath(0), std::filesystem::copy_options::overwrite_existing);
    {
      CatalogStore store(fixture.data / "catalog.sqlite");
      std::vector<NewImage> pair;
      for (const char* name : {"IMG_9.CR2", "IMG_9.JPG"}) {
        NewImage n;
        n.absolutePath = (fixture.photos / "pair" / name).string();
        writeTestFile(n.absolutePath, name);
        n.contentHash = name;
        pair.push_back(n);
      }
      store.insertImages(pair);
      store.setDamage(fixture.photoPath(3).string(), kFileEndsEarly);  // a card pulled mid-write
    }
    fixture.count = 6;
    fixture.smoke = !lookUpPlaces;
    fixture.geocoder = std::make_shared<NominatimGeocoder>(NominatimGeocoder::Options{.baseURL = nominatim.url("/")});
    fixture.open();
    meta = std::make_unique<MetadataModel>(MetadataModel::Options{fixture.home.path() / "presets"});
    meta->setLibrary(fixture.model.get());
  }
  ~MetadataModelTest() override {
    meta.reset();
    settle(20);
  }

  /// Puts the cursor on photo `i` alone and waits for its metadata.
  void show(int i) {
    fixture.model->select(fixture.id(i), false, false);
    ASSERT_TRUE(waitUntil([&] { return meta->loadedID() == fixture.id(i) && !meta->isLoading(); }));
  }
  void applyAndWait(const std::function<void()>& action) {
    bool done = false;
    auto c = QObject::connect(meta.get(), &MetadataModel::applied, [&] { done = true; });
    action();
    EXPECT_TRUE(waitUntil([&] { return done; })) << meta->message().toStdString();
    QObject::disconnect(c);
    waitUntil([&] { return !meta->isLoading(); });
  }
  /// The real info panel over the fixture's models, in `host`.
  void showPanel(QmlViewHost& host) {
    host.engine.rootContext()->setContextProperty("library", fixture.model.get());
    host.engine.rootContext()->setContextProperty("metadataModel", meta.get());
    host.show(QUrl("qrc:/zelto/metadata/qml/InfoPanel.qml"), {300, 900}, 100);
  }
  std::vector<std::string> catalogKeywords(int i) {
    std::vector<std::string> out;
    for (const KeywordInfo& k : fixture.model->store()->keywords(fixture.id(i))) out.push_back(k.path);
    return out;
  }

  LocalHttpServer nominatim;  // answers as a Nominatim service does
  LibraryFixture fixture{4, false};
  FakeMapsDesktop desktop{fixture.home.path()};
  std::unique_ptr<MetadataModel> meta;
};

TEST_F(MetadataModelTest, FollowsTheCursorWithCameraFactsAndLocation) {
  fixture.model->setShowInfo(true);
  show(0);
  ASSERT_TRUE(meta->info());
  EXPECT_EQ(meta->fileName(), "IMG_0000.dng");
  const QVariantList sections = meta->sections();
  ASSERT_EQ(sections.size(), 3);
  const QVariantList camera = sections[0].toMap()["rows"].toList();
  ASSERT_FALSE(camera.isEmpty());
  EXPECT_EQ(camera[0].toMap()["value"].toString(), "GoPro HERO6 Black");
  const QVariantList exposure = sections[1].toMap()["rows"].toList();
  QStringList labels;
  for (const QVariant& r : exposure) labels << r.toMap()["label"].toString();
  EXPECT_TRUE(labels.contains("ISO") && labels.contains("Aperture") && labels.contains("Shutter")) << labels.join(",").toStdString();
  EXPECT_EQ(meta->locationKind(), "map");
  EXPECT_EQ(meta->gpsRow(), "") << "the file's position has its row in the image section";
  EXPECT_TRUE(meta->coordinateTextValue().startsWith("33.12"));
  EXPECT_EQ(meta->mapLabel(), "Map of the photo's location");

  // A photo whose file gives nothing, and one whose sidecar is no XML: "No metadata".
  show(1);
  EXPECT_FALSE(meta->hasInfo());
  EXPECT_EQ(meta->locationKind(), "");
  writeTestFile(XMPDescriptive::sidecarURL(fixture.photoPath(0)), "not xml at all");
  show(0);
  EXPECT_FALSE(meta->hasInfo());
  EXPECT_EQ(meta->title(), "");
  EXPECT_EQ(meta->message(), "");
}

// A sidecar that every writer refuses is refused on reading too, and the
// panel says why, as a rating's message would.
TEST_F(MetadataModelTest, ThePanelSaysWhyASidecarWasNotRead) {
  writeTestFile(XMPDescriptive::sidecarURL(fixture.photoPath(0)),
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>");
  show(0);
  const std::string said = meta->sidecarNote().toStdString();
  EXPECT_EQ(said, "The sidecar IMG_0000.xmp was not read: not namespace-well-formed XML: the prefix of \"xmp:Rating\" "
                  "is not declared");
  QmlViewHost host{"qrc:/zelto/metadata"};
  showPanel(host);
  settle(30);
  QObject* note = host.view->findChild<QObject*>("infoSidecarNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->property("visible").toBool());
  EXPECT_EQ(note->property("text").toString().toStdString(), said);
  show(2);  // no sidecar
  EXPECT_EQ(meta->sidecarNote(), "");
}

// A file whose metadata this reader cannot parse (photo 1 holds no EXIF)
// still shows the camera and exposure the catalog holds, in the panel too.
TEST_F(MetadataModelTest, ThePanelShowsWhatTheCatalogHoldsWhereTheFileSaysNothing) {
  const std::string db = (fixture.data / "catalog.sqlite").string();
  ASSERT_EQ(std::system(("sqlite3 '" + db + "' \"UPDATE image SET iso = 84, shutter = " + std::to_string(1.0 / 230) +
                         ", aperture = 6.2, focalLength = 37 WHERE id = " + std::to_string(fixture.id(1).rawValue) +
                         "\"").c_str()),
            0);
  show(1);
  EXPECT_FALSE(meta->hasInfo()) << "the file itself gives nothing";
  std::map<QString, QString> rows;
  QStringList titles;
  for (const QVariant& section : meta->sections()) {
    titles << section.toMap()["title"].toString();
    for (const QVariant& r : section.toMap()["rows"].toList()) rows[r.toMap()["label"].toString()] = r.toMap()["value"].toString();
  }
  EXPECT_EQ(titles, (QStringList{"CAMERA", "EXPOSURE", "IMAGE"}));
  EXPECT_EQ(rows["Camera"], "Beta B2");
  EXPECT_EQ(rows["ISO"], "ISO 84");
  EXPECT_EQ(rows["Shutter"], "1/230 s");
  EXPECT_EQ(rows["Aperture"], "f/6.2");
  EXPECT_EQ(rows["Focal length"], "37 mm");
  EXPECT_FALSE(rows["Captured"].isEmpty());

  QmlViewHost host{"qrc:/zelto/metadata"};
  showPanel(host);
  settle(30);
  QObject* none = host.view->findChild<QObject*>("infoNoMetadata");
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->property("visible").toBool()) << "no \"No metadata\" over the catalog's facts";
}

TEST_F(MetadataModelTest, SinglePhotoEditWritesTheSidecarAndTheCatalogKeywords) {
  show(0);
  EXPECT_FALSE(meta->applyEnabled()) << "fields as loaded";
  meta->setTitle("Dusk over the bay");
  meta->setKeywords("Sea, Places|Portugal|Lisbon");
  EXPECT_TRUE(meta->applyEnabled());
  applyAndWait([&] { meta->applyEdit(); });
  EXPECT_EQ(meta->message(), "Updated 1 photo.");
  const auto sidecar = XMPDescriptive::readSidecar(fixture.photoPath(0));
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(sidecar->title, "Dusk over the bay");
  EXPECT_EQ(sidecar->keywords, (std::vector<std::string>{"Places|Portugal|Lisbon", "Sea"}));  // hierarchical first, as read back
  ASSERT_TRUE(waitUntil([&] { return catalogKeywords(0).size() == 2; }));
  EXPECT_EQ(meta->title(), "Dusk over the bay") << "read again from the sidecar";
  EXPECT_EQ(meta->info()->cameraName(), "GoPro HERO6 Black");
  show(1);
  EXPECT_EQ(meta->message(), "") << "the outcome does not stay with the next photo";
  show(0);

  // Emptying a field clears it; removing a keyword removes it from the catalog too.
  meta->setTitle("");
  meta->setKeywords("Sea");
  applyAndWait([&] { meta->applyEdit(); });
  EXPECT_EQ(XMPDescriptive::readSidecar(fixture.photoPath(0))->title, std::nullopt);
  EXPECT_TRUE(waitUntil([&] { return catalogKeywords(0) == std::vector<std::string>{"sea"} ||
                                     catalogKeywords(0) == std::vector<std::string>{"Sea"}; }));
}

// A photo whose RAW data are known to be damaged says so at the top of the
// panel, in the words of its grid cell, in the real panel too.
TEST_F(MetadataModelTest, ADamagedPhotoSaysSo) {
  show(0);
  EXPECT_TRUE(meta->originalNote().isEmpty());
  show(3);
  EXPECT_EQ(meta->originalNote().toStdString(), "Damaged: " + std::string(kFileEndsEarly));
  QmlViewHost host{"qrc:/zelto/metadata"};
  showPanel(host);
  auto* note = qobject_cast<QQuickItem*>(host.find("infoOriginalNote"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->property("text").toString(), meta->originalNote());
}

/// The shown photo's info rows, by label.
std::map<QString, QString> infoRows(const MetadataModel& meta) {
  std::map<QString, QString> rows;
  for (const QVariant& section : meta.sections())
    for (const QVariant& r : section.toMap()["rows"].toList()) rows[r.toMap()["label"].toString()] = r.toMap()["value"].toString();
  return rows;
}

// A photo on a share that does not answer (bindfs stopped with SIGSTOP):
// the panel says why it shows nothing of the file, shows what the catalog
// holds of that photo (never what it showed of the photo before), and an
// edit is refused with that reason rather than wait for the share; once it
// answers, the photo is read again.
TEST_F(MetadataModelTest, APhotoOnAShareThatDoesNotAnswerSaysWhyAndTakesNoEdit) {
  const std::string db = (fixture.data / "catalog.sqlite").string();
  for (const auto& [photo, iso] : {std::pair{1, 84}, std::pair{2, 200}}) {
    ASSERT_EQ(std::system(("sqlite3 '" + db + "' \"UPDATE image SET iso = " + std::to_string(iso) +
                           " WHERE id = " + std::to_string(fixture.id(photo).rawValue) + "\"").c_str()),
              0);
  }
  fixture.model->setShowInfo(true);
  fixture.model->store()->setLocation(ImageLocation{38.7223, -9.1393, std::nullopt, std::nullopt}, fixture.id(1));
  const std::filesystem::path share = fixture.photos / "b", real = fixture.photos / "b-real";
  std::filesystem::rename(share, real);
  auto volume = FuseMount::bindfs(real, share, "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  volume->stopServer();
  bool checked = false;
  fixture.model->verifyFiles([&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  ASSERT_EQ(fixture.model->silentVolumes().size(), 1u);
  ASSERT_TRUE(waitUntil([&] {
    auto s = fixture.model->summary(fixture.id(2));
    return s && s->isUnanswered;
  }));
  show(1);  // beside the share
  ASSERT_EQ(infoRows(*meta)["ISO"], "ISO 84");
  ASSERT_EQ(meta->locationKind(), "map");
  show(2);
  EXPECT_EQ(meta->originalNote().toStdString(),
            "The original file cannot be read now: the share at " + share.string() + " does not answer");
  EXPECT_FALSE(meta->hasInfo());
  EXPECT_EQ(infoRows(*meta)["ISO"], "ISO 200") << "the catalog's facts of the photo shown";
  EXPECT_EQ(meta->locationKind(), "") << "the photo has no place of its own";
  meta->setTitle("Harbour");
  applyAndWait([&] { meta->applyEdit(); });
  EXPECT_EQ(meta->message().toStdString(),
            "1 of 1 failed: IMG_0002.dng: the share at " + share.string() + " does not answer");

  volume->continueServer();
  EXPECT_TRUE(waitUntil([&] { return meta->originalNote().isEmpty() && meta->loadedID() == fixture.id(2); }))
      << "the photo reads as before once the share answers";
  EXPECT_FALSE(XMPDescriptive::readSidecar(fixture.photoPath(2))) << "the refused edit wrote nothing";
}

TEST_F(MetadataModelTest, PairSharingOneSidecarLosesNoEdit) {
  show(4);
  fixture.model->select(fixture.id(5), true, false);  // the RAW and its JPEG
  ASSERT_TRUE(waitUntil([&] { return meta->targetCount() == 2; }));
  EXPECT_EQ(meta->heading(), "EDIT 2 PHOTOS");
  EXPECT_EQ(meta->keywordsLabel(), "Add keywords");
  meta->setCreator("Ann Lee");
  meta->setKeywords("Harbour");
  applyAndWait([&] { meta->applyEdit(); });
  EXPECT_EQ(meta->message(), "Updated 2 photos.");
  fixture.model->setRating(4);  // the rating writer shares the sidecar
  const std::filesystem::path raw = fixture.photos / "pair" / "IMG_9.CR2";
  ASSERT_TRUE(waitUntil([&] {
    auto v = XMPSidecar::read(raw);
    return v && v->rating == 4;
  }));
  const auto d = XMPDescriptive::readSidecar(raw);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->creators, std::vector<std::string>{"Ann Lee"});
  EXPECT_EQ(d->keywords, std::vector<std::string>{"Harbour"});
  EXPECT_EQ(XMPDescriptive::readSidecar(fixture.photos / "pair" / "IMG_9.JPG"), d) << "one sidecar for both";
}

TEST_F(MetadataModelTest, BatchWithEmptyFieldsHasNothingToApply) {
  show(1);
  fixture.model->select(fixture.id(2), true, false);
  fixture.model->select(fixture.id(3), true, false);
  ASSERT_TRUE(waitUntil([&] { return meta->targetCount() == 3; }));
  EXPECT_EQ(meta->heading(), "EDIT 3 PHOTOS");
  EXPECT_TRUE(meta->applyEnabled()) << "always enabled for a batch";
  meta->applyEdit();
  EXPECT_TRUE(waitUntil([&] { return meta->message() == "Nothing to apply."; }));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(std::filesystem::exists(XMPDescriptive::sidecarURL(fixture.photoPath(i))));
}

TEST_F(MetadataModelTest, PresetsSaveResolveAndDelete) {
  show(1);
  meta->setNewPresetName("   ");
  meta->savePreset();  // a blank name saves nothing and says nothing
  settle(50);
  EXPECT_EQ(meta->message(), "");
  meta->setNewPresetName("Rights");
  meta->savePreset();
  EXPECT_EQ(meta->message(), "Fill in at least one field to save a preset.");

  meta->setCopyright("\u00A9 {year} {creator}");
  meta->savePreset();
  ASSERT_TRUE(waitUntil([&] { return meta->presets().size() == 1; }));
  EXPECT_EQ(meta->newPresetName(), "");
  EXPECT_EQ(meta->presets()[0].name, "Rights");

  meta->setCopyright("");
  meta->setCreator("Bo");
  applyAndWait([&] { meta->applyPresetAt(0); });
  EXPECT_EQ(meta->message(), "Updated 1 photo.");
  const auto copyright = XMPDescriptive::readSidecar(fixture.photoPath(1))->copyright;
  ASSERT_TRUE(copyright);
  EXPECT_TRUE(copyright->starts_with("\u00A9 20") && copyright->ends_with(" Bo")) << *copyright;

  meta->deletePreset(meta->presetList()[0].toMap()["id"].toString());
  EXPECT_TRUE(waitUntil([&] { return meta->presets().empty(); }));
}

TEST_F(MetadataModelTest, PlaceSuggestionsCompleteTheSearch) {
  fixture.model->store()->setLocation(ImageLocation{38.7223, -9.1393, std::nullopt, std::nullopt}, fixture.id(1));
  fixture.model->store()->setPlace("Lisbon, Portugal", PlaceSource::geocoder, {fixture.id(1), fixture.id(2)});
  fixture.model->placesChanged();  // what the place lookup reports
  ASSERT_TRUE(waitUntil([&] { return meta->placeSuggestions().size() == 1; }));
  struct Case { const char* text; int count; };
  for (const Case& c : {Case{"lis", 1}, Case{"lisbon port", 1}, Case{"bon", 0}, Case{"LISBON, PORTUGAL", 0}}) {
    SCOPED_TRACE(c.text);
    fixture.model->setSearchText(c.text);
    EXPECT_EQ(meta->placeSuggestions().size(), c.count);
  }
  fixture.model->setSearchText("lis");
  EXPECT_EQ(meta->placeSuggestions()[0].toMap()["text"].toString(), "Lisbon, Portugal  (2)");
  meta->completeSearch("Lisbon, Portugal");
  EXPECT_EQ(fixture.model->searchText(), "Lisbon, Portugal");
}

class PlaceLookupTest : public MetadataModelTest {
 protected:
  PlaceLookupTest() : MetadataModelTest(true, {testing_support::nominatimPlace("Carlsbad", "California", "United States")}) {}
};

// The library, once open, names the camera file's position: the geocoder
// is asked once, for the centre of the photo's 0.01-degree cell, never for
// the photo's own position, and the panel shows the name it gave.
TEST_F(PlaceLookupTest, NamesThePhotoFromTheCentreOfItsCell) {
  fixture.model->setShowInfo(true);
  show(0);
  ASSERT_TRUE(waitUntil([&] { return meta->placeTextValue() == "Carlsbad, California, United States"; }))
      << nominatim.requestCount() << " requests; the catalog says "
      << fixture.model->store()->location(fixture.id(0))->place.value_or("no place") << "; the service is "
      << (fixture.model->locationService().isRunning() ? "running" : "idle")
      << (fixture.model->locationService().isPaused() ? ", paused after a failure" : "");
  ASSERT_EQ(nominatim.requestCount(), 1u);
  const auto point = testing_support::nominatimRequestPoint(nominatim.requests()[0].path);
  ASSERT_TRUE(point) << nominatim.requests()[0].path;
  EXPECT_NEAR(point->first, 33.125, 1e-9) << "the file says 33.126891";
  EXPECT_NEAR(point->second, -117.325, 1e-9) << "the file says -117.3266461";
  EXPECT_EQ(fixture.model->store()->location(fixture.id(0))->place, "Carlsbad, California, United States");
}

class PlaceLookupOffTest : public MetadataModelTest {
 protected:
  PlaceLookupOffTest() : MetadataModelTest(true, {testing_support::nominatimPlace("Carlsbad", "California", "United States")}, false) {}
};

// Switched off in Settings: positions are still read from the files, and
// the library's service follows the switch (a run reads it before its first
// pass and before each request); switched on again, the next run names the place.
TEST_F(PlaceLookupOffTest, ReadsPositionsAndAsksNothingUntilSwitchedOn) {
  ASSERT_TRUE(waitUntil([&] {
    return fixture.model->locationRevision() > 0 && !fixture.model->locationService().isRunning();
  })) << "the position pass reports and the run ends";
  const auto stored = fixture.model->store()->location(fixture.id(0));
  ASSERT_TRUE(stored && stored->latitude);
  EXPECT_NEAR(*stored->latitude, 33.126891, 1e-6);
  EXPECT_EQ(stored->place, std::nullopt);
  EXPECT_FALSE(fixture.model->locationService().enabled());
  EXPECT_EQ(nominatim.requestCount(), 0u);
  fixture.defaults->set("lookUpPlaceNames", true);
  EXPECT_TRUE(fixture.model->locationService().enabled());
  fixture.model->startBackgroundWork();  // what switching it on in Settings does
  ASSERT_TRUE(waitUntil([&] { return fixture.model->store()->location(fixture.id(0))->place.has_value(); }));
  EXPECT_EQ(nominatim.requestCount(), 1u);
}

// A run of the location service can last minutes (a pause before each
// request to the geocoder, the network's answers): it has a thread of its
// own, and names the place while long work holds every worker of the shared
// pool (two on a two-core machine), taking none of them itself.
TEST_F(PlaceLookupOffTest, NamesThePlaceWhileLongWorkHoldsEveryWorker) {
  ASSERT_TRUE(waitUntil([&] {
    return fixture.model->locationRevision() > 0 && !fixture.model->locationService().isRunning();
  }));
  PoolHold hold(WorkerPool::shared());
  ASSERT_TRUE(waitUntil([&] { return hold.holdsEveryWorker(); }));
  fixture.defaults->set("lookUpPlaceNames", true);
  fixture.model->startBackgroundWork();
  EXPECT_TRUE(waitUntil([&] { return fixture.model->store()->location(fixture.id(0))->place.has_value(); }));
  EXPECT_TRUE(hold.holdsEveryWorker());
}

TEST_F(MetadataModelTest, WithoutAMapApplicationOpenInMapsIsNotOffered) {
  ASSERT_TRUE(waitUntil([&] { return meta->canOpenMaps(); })) << "the fixture's desktop has one";
  std::filesystem::remove(fixture.home.path() / ".config/mimeapps.list");  // the application uninstalled
  std::filesystem::remove(fixture.home.path() / ".local/share/applications/fake-maps.desktop");
  ScopedEnv noSystemApps("XDG_DATA_DIRS", (fixture.home.path() / "no-system-data").c_str());
  MetadataModel bare(MetadataModel::Options{fixture.home.path() / "presets"});
  QSignalSpy answered(&bare, &MetadataModel::mapsHandlerChanged);
  ASSERT_TRUE(waitUntil([&] { return answered.count() == 1; }));
  EXPECT_FALSE(bare.canOpenMaps());
}

// The panel with the real QML and models, offscreen, with a screenshot.
TEST_F(MetadataModelTest, InfoPanelShowsThePhotoAndItsLocation) {
  fixture.model->setShowInfo(true);
  show(0);
  ASSERT_TRUE(waitUntil([&] { return meta->canOpenMaps(); })) << "the desktop names its map application";
  QmlViewHost host{"qrc:/zelto/metadata"};
  host.engine.rootContext()->setContextProperty("library", fixture.model.get());
  host.engine.rootContext()->setContextProperty("metadataModel", meta.get());
  host.show(QUrl("qrc:/zelto/metadata/qml/InfoPanel.qml"), {300, 900}, 100);
  QQuickItem* view = host.view;
  ASSERT_NE(view, nullptr);

  // Delegates of repeaters are found through the item tree, not QObject children.
  std::function<QQuickItem*(QQuickItem*, const QString&)> item = [&](QQuickItem* in, const QString& name) -> QQuickItem* {
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems()) {
      if (QQuickItem* found = item(child, name)) return found;
    }
    return nullptr;
  };
  auto find = [&](const char* name) -> QObject* {
    QQuickItem* found = item(view, name);
    if (!found) ADD_FAILURE() << "no " << name;
    static QObject none;
    return found ? static_cast<QObject*>(found) : &none;
  };
  auto visible = [&](const char* name) {
    QQuickItem* found = item(view, name);
    return found && found->isVisible();
  };
  EXPECT_EQ(find("infoFileName")->property("text").toString(), "IMG_0000.dng");
  EXPECT_TRUE(visible("infoRow_Camera"));
  EXPECT_FALSE(visible("infoRow_Lens")) << "the file names no lens";
  EXPECT_TRUE(visible("locationSection"));
  EXPECT_FALSE(visible("infoLocationGPS"));
  EXPECT_TRUE(visible("openInMapsButton"));
  QMetaObject::invokeMethod(find("openInMapsButton"), "clicked");
  EXPECT_TRUE(waitUntil([&] { return desktop.opened() == "geo:33.126891,-117.326646\n"; })) << desktop.opened();
  EXPECT_EQ(find("editorHeading")->property("text").toString(), "DESCRIPTION");
  EXPECT_FALSE(visible("batchHint"));
  EXPECT_FALSE(find("applyButton")->property("enabled").toBool());
  meta->setTitle("Surf check");
  settle(20);
  EXPECT_EQ(find("titleField")->property("text").toString(), "Surf check");
  EXPECT_TRUE(find("applyButton")->property("enabled").toBool());
  {  // the keyword field's prompt, whole within the field
    QQuickItem* keywords = item(view, "keywordsField");
    ASSERT_NE(keywords, nullptr);
    QQuickItem* input = nullptr;
    for (QQuickItem* c : keywords->childItems())
      if (c->inherits("QQuickTextField")) input = c;
    ASSERT_NE(input, nullptr);
    const QString prompt = input->property("placeholderText").toString();
    EXPECT_EQ(prompt, "a, b, Places|Portugal|Lisbon");
    const QFontMetricsF metrics(input->property("font").value<QFont>());
    EXPECT_LE(metrics.horizontalAdvance(prompt), input->width() - input->property("leftPadding").toReal() -
                                                     input->property("rightPadding").toReal());
  }

  settle(50);
  const QImage image = host.window->grabWindow();
  ASSERT_FALSE(image.isNull());
  image.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/info-panel.png"));

  // The location menu names a long place whole.
  fixture.model->store()->setPlace("Lisboa, Portugal", PlaceSource::geocoder, {fixture.id(0)});
  fixture.model->placesChanged();
  show(1);
  show(0);
  ASSERT_TRUE(waitUntil([&] { return meta->placeTextValue() == "Lisboa, Portugal"; })) << meta->placeTextValue().toStdString();
  QObject* menu = item(view, "locationSection")->findChild<QObject*>("locationMenu");
  ASSERT_NE(menu, nullptr);
  QMetaObject::invokeMethod(menu, "open");
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  settle(50);
  std::set<QString> faults;
  fit::inspectPopup(host.window.get(), menu, "info panel", faults);
  EXPECT_TRUE(faults.empty()) << fit::joined(faults);
  host.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/info-panel-location-menu.png"));
}

// A photo whose folder was moved to an archive volume that is not
// connected: the panel says it is offline there, not that it is missing.
TEST_F(MetadataModelTest, AnOfflineOriginalIsSaidToBeOfflineNotMissing) {
  ArchiveLocation moved;
  moved.folderPath = fixture.photoPath(1).parent_path().string();
  moved.state = ArchiveLocationState::moved;
  moved.originalPath = moved.folderPath;
  moved.archivePath = moved.folderPath;
  moved.volumeRoot = (fixture.home.path() / "unplugged-nas").string();
  moved.volumeName = "NAS";
  fixture.model->store()->writer().write([&](Database& db) { upsertArchiveLocation(db, moved); });
  bool checked = false;
  fixture.model->verifyFiles([&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked && fixture.model->offlineCount() > 0; }));
  fixture.model->setShowInfo(true);
  show(1);
  QmlViewHost host{"qrc:/zelto/metadata"};
  showPanel(host);
  ASSERT_NE(host.view, nullptr);
  QObject* note = host.find("infoOriginalNote");
  EXPECT_TRUE(waitUntil([&] {
    return note->property("text").toString() ==
           "The original file is offline: it is archived on \u201CNAS\u201D, which is not connected";
  })) << note->property("text").toString().toStdString();
  EXPECT_TRUE(note->property("visible").toBool());
  EXPECT_FALSE(meta->originalMissing());
}

// The item `name` in the visual tree under `in` (delegates and loaded items included).
QQuickItem* findItem(QQuickItem* in, const QString& name) {
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Every tile laid out on `map` has loaded, as an image or as the provider's
// missing tile (tiles load one by one on the image reader's thread).
bool tilesLoaded(QQuickItem* map) {
  std::vector<QQuickItem*> tiles;
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* in) {
    if (in->objectName() == "mapTile") tiles.push_back(in);
    for (QQuickItem* child : in->childItems()) collect(child);
  };
  collect(map);
  constexpr int ready = 1;  // Image.Ready
  return !tiles.empty() && std::ssize(tiles) == map->property("tileLayout").toList().size() &&
         std::ranges::all_of(tiles, [](QQuickItem* t) { return t->property("status").toInt() == ready; });
}

// A tile of the local tile service: a light ground with a road across,
// whose colour the map must show.
std::string tilePng() {
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(0xf2, 0xef, 0xe9));
  QPainter painter(&tile);
  painter.setPen(QPen(QColor(0xe8, 0x92, 0x6b), 10));
  painter.drawLine(0, 40, 256, 200);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The panel's map of the real QML: the tiles around the photo's position
// from a local tile service, with the marker; a service that answers no
// sound tile leaves the coordinates in an empty frame.
TEST_F(MetadataModelTest, TheLocationMapDrawsTilesAroundThePhoto) {
  for (bool sound : {false, true}) {  // broken first: the tiles of a sound run stay in QML's image cache
    SCOPED_TRACE(sound ? "sound tiles" : "broken tiles");
    LocalHttpServer tileServer;
    tileServer.setDefaultReply({.status = 200, .body = sound ? tilePng() : std::string("\x89PNG broken")});
    auto tiles = std::make_shared<MapTiles>(MapTiles::Options{.baseURL = tileServer.url("/").substr(0, tileServer.url("/").size() - 1),
                                                              .cacheFolder = fixture.home.path() / (sound ? "tiles" : "broken"),
                                                              .userAgent = "Zelto/test",
                                                              .enabled = [] { return true; }});
    MetadataModel tiled(MetadataModel::Options{fixture.home.path() / "presets", true});
    tiled.setLibrary(fixture.model.get());
    fixture.model->setShowInfo(true);
    fixture.model->select(fixture.id(0), false, false);
    ASSERT_TRUE(waitUntil([&] { return tiled.loadedID() == fixture.id(0) && !tiled.isLoading(); }));
    const QVariantList layout = tiled.mapTileLayout(276, 160);
    ASSERT_FALSE(layout.isEmpty());
    QmlViewHost host{"qrc:/zelto/metadata"};
    host.engine.addImageProvider("maptiles", new MapTileProvider(tiles));
    host.engine.rootContext()->setContextProperty("library", fixture.model.get());
    host.engine.rootContext()->setContextProperty("metadataModel", &tiled);
    host.show(QUrl("qrc:/zelto/metadata/qml/InfoPanel.qml"), {300, 900}, 100);
    ASSERT_NE(host.view, nullptr);
    QQuickItem* map = findItem(host.view, "locationMap");
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tileServer.requestCount() >= 1; })) << "map " << map->width() << " x " << map->height() << ", "
                                                << map->property("tileLayout").toList().size() << " tiles laid out";
    EXPECT_EQ(tileServer.requests()[0].headers["user-agent"], "Zelto/test");
    const QPointF corner = map->mapToScene(QPointF(6, 6));
    ASSERT_TRUE(waitUntil([&] { return tilesLoaded(map); }));
    if (sound) {
      ASSERT_TRUE(map->property("hasTiles").toBool());
      settle(100);
      const QImage shot = host.window->grabWindow();
      shot.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/info-panel-map-tiles.png"));
      EXPECT_EQ(shot.pixelColor(corner.toPoint()).name(), QColor(0xf2, 0xef, 0xe9).name()) << "the tile's ground";
    } else {
      EXPECT_FALSE(map->property("hasTiles").toBool()) << "a broken tile is a missing one";
    }
    QQuickItem* coordinates = findItem(host.view, "locationMarkerCoordinates");
    ASSERT_NE(coordinates, nullptr);
    EXPECT_TRUE(coordinates->isVisible());
    EXPECT_EQ(coordinates->property("text").toString(), "33.126891, -117.326646");
  }
}

// The panel in the slot the library window gives it, which hides it while
// the info panel is off: its map asks the tile service for nothing then,
// not even when the photo changes, and for the tiles once the panel opens;
// closed again, its tiles go.
TEST_F(MetadataModelTest, TheMapAsksForTilesOnlyWhileThePanelIsOpen) {
  LocalHttpServer tileServer;
  tileServer.setDefaultReply({.status = 200, .body = tilePng()});
  const std::string base = tileServer.url("/");
  auto tiles = std::make_shared<MapTiles>(MapTiles::Options{.baseURL = base.substr(0, base.size() - 1),
                                                            .cacheFolder = fixture.home.path() / "tiles",
                                                            .userAgent = "Zelto/test",
                                                            .enabled = [] { return true; }});
  MetadataModel tiled(MetadataModel::Options{fixture.home.path() / "presets", true});
  tiled.setLibrary(fixture.model.get());
  fixture.model->setShowInfo(false);
  const std::filesystem::path slot = fixture.home.path() / "InspectorSlot.qml";
  std::ofstream(slot) << "import QtQuick\nItem {\n  Loader {\n    anchors.fill: parent\n"
                         "    visible: library.showInfo\n    source: \"qrc:/zelto/metadata/qml/InfoPanel.qml\"\n  }\n}\n";
  QmlViewHost host{"qrc:/zelto/metadata"};
  host.engine.addImageProvider("maptiles", new MapTileProvider(tiles));
  host.engine.rootContext()->setContextProperty("library", fixture.model.get());
  host.engine.rootContext()->setContextProperty("metadataModel", &tiled);
  host.show(QUrl::fromLocalFile(QString::fromStdString(slot.string())), {300, 900}, 100);
  ASSERT_NE(host.view, nullptr);
  QQuickItem* map = findItem(host.view, "locationMap");
  ASSERT_NE(map, nullptr);
  for (int i : {1, 0}) {
    fixture.model->select(fixture.id(i), false, false);
    ASSERT_TRUE(waitUntil([&] { return tiled.loadedID() == fixture.id(i) && !tiled.isLoading(); }));
    settle(800);  // well beyond the 250 ms in which a shown map lays its tiles out
  }
  EXPECT_EQ(tileServer.requestCount(), 0u);
  EXPECT_TRUE(map->property("tileLayout").toList().isEmpty());

  fixture.model->setShowInfo(true);
  ASSERT_TRUE(waitUntil([&] { return tileServer.requestCount() >= 1; })) << "the open panel asks for its tiles";
  ASSERT_TRUE(waitUntil([&] { return tilesLoaded(map) && map->property("hasTiles").toBool(); }));
  fixture.model->setShowInfo(false);
  EXPECT_TRUE(waitUntil([&] { return map->property("tileLayout").toList().isEmpty(); }));
}

// The Presets menu of the real panel: "No presets saved" alone while there
// is none; each preset, a divider and "Delete" once there is one.
TEST_F(MetadataModelTest, PresetsMenuShowsOnlyWhatThereIs) {
  fixture.model->setShowInfo(true);
  show(1);
  QmlViewHost host{"qrc:/zelto/metadata"};
  showPanel(host);
  ASSERT_NE(host.view, nullptr);
  QObject* menu = host.view->findChild<QObject*>("presetsMenu");
  ASSERT_NE(menu, nullptr);
  const auto entries = [&] {
    QMetaObject::invokeMethod(menu, "open");
    settle(50);
    QStringList out;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* entry = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
      if (entry && entry->isVisible() && entry->height() > 0) out << entry->property("text").toString();
    }
    QMetaObject::invokeMethod(menu, "close");
    settle(50);
    return out;
  };
  EXPECT_EQ(entries(), QStringList{"No presets saved"});
  meta->setCopyright("\u00A9 Bo");
  meta->setNewPresetName("Rights");
  meta->savePreset();
  ASSERT_TRUE(waitUntil([&] { return meta->presets().size() == 1; }));
  EXPECT_EQ(entries(), (QStringList{"Rights", "", "Delete"}));
  meta->deletePreset(meta->presetList()[0].toMap()["id"].toString());
  ASSERT_TRUE(waitUntil([&] { return meta->presets().empty(); }));
  EXPECT_EQ(entries(), QStringList{"No presets saved"});
}

}  // namespace
}  // namespace zelto
