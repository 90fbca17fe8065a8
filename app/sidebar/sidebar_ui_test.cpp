// The real sidebar QML over a real catalog and the real models, offscreen.
#include <QQmlContext>
#include <gtest/gtest.h>

#include "app/library/library_model_test_support.h"
#include "app/library/qml_view_host.h"
#include "app/sidebar/catalog_center.h"
#include "app/sidebar/sidebar_model.h"
#include "app/sidebar/smart_rules_editor.h"
#include "catalog/catalog_store.h"
#include "photo/catalog_locator.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::QmlViewHost;
using testing_support::settle;
using testing_support::waitUntil;

class SidebarUITest : public ::testing::Test {
 protected:
  SidebarUITest() {
    sidebar = std::make_unique<SidebarModel>(*fixture.model);
    catalogs = std::make_unique<CatalogCenter>(fixture.data, [this] { ++relaunches; });
    QQmlContext* root = host.engine.rootContext();
    root->setContextProperty("library", fixture.model.get());
    root->setContextProperty("sidebar", sidebar.get());
    root->setContextProperty("catalogs", catalogs.get());
    root->setContextProperty("rulesEditor", &sidebar->editor());
    host.show(QUrl("qrc:/zelto/sidebar/qml/SidebarView.qml"), {300, 700});
  }
  ~SidebarUITest() override {
    host.close();
    sidebar.reset();
  }

  CatalogStore& store() { return *fixture.model->store(); }
  /// Waits for a row with `key` to appear in the list.
  int waitForRow(const std::string& key) {
    int row = -1;
    waitUntil([&] { return (row = sidebar->rowOf(QString::fromStdString(key))) >= 0; });
    return row;
  }
  /// The row with `key` as the list holds it now (an empty row when none).
  SidebarRow rowNamed(const QString& key) {
    const int row = sidebar->rowOf(key);
    return row < 0 ? SidebarRow{} : sidebar->rows()[static_cast<std::size_t>(row)];
  }
  SidebarRow rowNamed(const char* key) { return rowNamed(QString(key)); }
  /// A named object of the view; a test fails rather than crashes when it
  /// is missing.
  QObject* find(const char* name) { return host.find(name); }
  void saveImage(const char* name) { host.saveImage(name, 50); }
  CollectionID collectionNamed(const std::string& name) {
    for (const CollectionInfo& c : store().collections()) {
      if (c.name == name) return c.id;
    }
    return CollectionID{0};
  }

  LibraryFixture fixture{40};
  std::unique_ptr<SidebarModel> sidebar;
  std::unique_ptr<CatalogCenter> catalogs;
  int relaunches = 0;
  QmlViewHost host{"qrc:/zelto/sidebar"};
};

TEST_F(SidebarUITest, CreateRenameNestAndDeleteCollectionsAndSets) {
  ASSERT_NE(host.view, nullptr);
  ASSERT_GE(waitForRow("folder:" + fixture.photos.string() + "/a"), 0);
  EXPECT_EQ(sidebar->rowOf("header:Keywords"), -1);  // no keywords: no section

  // A blank name creates nothing and keeps Create disabled.
  sidebar->beginAdd("set");
  settle(20);
  ASSERT_TRUE(waitUntil([&] { return find("creationSheet")->property("opened").toBool(); }));
  sidebar->setNewName("  \t ");
  EXPECT_FALSE(sidebar->canCreate());
  sidebar->cancelSheet();
  EXPECT_TRUE(waitUntil([&] { return !find("creationSheet")->property("visible").toBool(); }));

  // A set at the top level, then a set inside it from the set's menu.
  sidebar->beginAdd("set");
  sidebar->setNewName("  Travel ");
  sidebar->create();
  const int travel = waitForRow("collection:1");
  ASSERT_GE(travel, 0);
  EXPECT_EQ(sidebar->rows()[static_cast<std::size_t>(travel)].title, "Travel");
  sidebar->trigger(travel, "newSetInside");
  EXPECT_EQ(sidebar->addKind(), "set");
  sidebar->setNewName("Japan");
  sidebar->create();
  const int japan = waitForRow("collection:2");
  ASSERT_GE(japan, 0);
  EXPECT_EQ(sidebar->rows()[static_cast<std::size_t>(japan)].depth, 1);  // inside the chosen set

  // A collection from the selection counts the selection in its message.
  fixture.model->selectPhotos({fixture.id(0), fixture.id(1), fixture.id(2)});
  sidebar->beginAdd("collection");
  EXPECT_EQ(sidebar->sheetMessage(), "The 3 selected photos will be added to it.");
  sidebar->setNewName("Keepers");
  sidebar->create();
  ASSERT_GE(waitForRow("collection:3"), 0);
  EXPECT_TRUE(waitUntil([&] { return rowNamed("collection:3").count == 3; }));

  // Moving a set into its own descendant is refused by the catalog.
  EXPECT_ANY_THROW(store().moveCollection(CollectionID{1}, CollectionID{2}));

  // Selecting a row shows its photos; deleting the shown collection shows all.
  sidebar->select(sidebar->rowOf("collection:3"));
  EXPECT_EQ(fixture.model->scope(), LibraryScope::collection(CollectionID{3}));
  EXPECT_TRUE(waitUntil([&] { return fixture.model->ids().size() == 3; }));
  sidebar->trigger(sidebar->rowOf("collection:3"), "delete");
  EXPECT_EQ(fixture.model->scope(), LibraryScope::all());
  EXPECT_TRUE(waitUntil([&] { return sidebar->rowOf("collection:3") < 0; }));

  // Renaming a folder keeps the name in the catalog only; Escape stores nothing.
  const QString folderKey = QString::fromStdString("folder:" + fixture.photos.string() + "/a");
  const auto folder = [&] { return sidebar->rowOf(folderKey); };
  sidebar->trigger(folder(), "rename");
  EXPECT_EQ(sidebar->folderName(), "a");
  sidebar->setFolderName("Studio");
  sidebar->commitRename();
  EXPECT_TRUE(waitUntil([&] { return rowNamed(folderKey).title == "Studio"; }));
  // The row shows the new name as soon as the model has it; the catalog's
  // write lands on its own thread, so the stored alias is waited for too.
  const auto storedAlias = [&] {
    const auto aliases = store().folderAliases();
    const auto it = aliases.find(fixture.photos.string() + "/a");
    return it == aliases.end() ? std::string() : it->second;
  };
  EXPECT_TRUE(waitUntil([&] { return storedAlias() == "Studio"; })) << storedAlias();
  EXPECT_EQ(sidebar->menu(folder())[2].toMap()["title"].toString(), "Use Folder's Own Name");
  sidebar->trigger(folder(), "ownName");
  EXPECT_TRUE(waitUntil([&] { return rowNamed(folderKey).title == "a"; }));
  sidebar->trigger(folder(), "rename");
  sidebar->setFolderName("Ignored");
  sidebar->cancelRename();  // Escape stores nothing
  EXPECT_EQ(rowNamed(folderKey).title, "a");

  // Relinking a folder that moved on disk: the chooser's folder goes to the library.
  const auto moved = fixture.photos / "b-moved";
  std::filesystem::rename(fixture.photos / "b", moved);
  const int b = sidebar->rowOf(QString::fromStdString("folder:" + fixture.photos.string() + "/b"));
  sidebar->trigger(b, "relink");
  EXPECT_EQ(sidebar->relinkSource().toStdString(), fixture.photos.string() + "/b");
  sidebar->relinkChosen(QUrl::fromLocalFile(QString::fromStdString(moved.string())));
  EXPECT_TRUE(sidebar->relinkSource().isEmpty());
  EXPECT_TRUE(waitUntil([&] { return sidebar->message() == "Relinked 20 files."; })) << sidebar->message().toStdString();
  EXPECT_GE(waitForRow("folder:" + moved.string()), 0);

  // Deleting a set removes everything inside it.
  sidebar->trigger(sidebar->rowOf("collection:1"), "deleteTree");
  EXPECT_TRUE(waitUntil([&] { return sidebar->rowOf("collection:1") < 0 && sidebar->rowOf("collection:2") < 0; }));
}

TEST_F(SidebarUITest, TheSidebarFollowsCatalogWritesMadeElsewhere) {
  ASSERT_NE(host.view, nullptr);
  // Written straight to the catalog, not through the library model: the
  // sidebar hears the commit and shows the new rows.
  const CollectionID id = store().createCollection("From elsewhere");
  store().createKeyword("Places|Kyoto");
  EXPECT_GE(waitForRow("collection:" + std::to_string(id.rawValue)), 0);
  EXPECT_GE(waitForRow("header:Keywords"), 0);
}

TEST_F(SidebarUITest, NestedRulesInTheEditorShowExactlyTheCatalogsPhotos) {
  ASSERT_NE(host.view, nullptr);
  SmartRulesEditor& editor = sidebar->editor();
  sidebar->beginAdd("smartRules");
  ASSERT_TRUE(editor.isOpen());
  EXPECT_EQ(editor.title(), "New Smart Collection");
  EXPECT_FALSE(editor.canSave());
  EXPECT_TRUE(waitUntil([&] { return find("smartRulesEditor")->property("opened").toBool(); }));

  // all of: camera make is "Alpha", and any of (rating at least 3, file name contains "0001", ISO incomplete)
  const QString root = editor.rootID();
  QObject* emptyNote = find("emptyRulesNote");
  ASSERT_NE(emptyNote, nullptr);
  EXPECT_TRUE(emptyNote->property("visible").toBool());
  editor.addCondition(root);
  EXPECT_TRUE(waitUntil([&] { return !emptyNote->property("visible").toBool(); })) << "no longer true once a rule is there";
  QString make = editor.tree()["conditions"].toList()[0].toMap()["id"].toString();
  editor.setKind(make, "Camera make");
  editor.setValue(make, "textMatch", "equals");
  editor.setValue(make, "text", " Alpha ");
  editor.addGroup(root);
  const QString any = editor.tree()["groups"].toList()[0].toMap()["id"].toString();
  editor.setMatch(any, "any");
  editor.addCondition(any);
  editor.addCondition(any);
  editor.addCondition(any);
  QVariantList inner = editor.tree()["groups"].toList()[0].toMap()["conditions"].toList();
  const QString byName = inner[1].toMap()["id"].toString();
  editor.setKind(byName, "File name contains");
  editor.setValue(byName, "text", "0001");
  editor.setKind(inner[2].toMap()["id"].toString(), "ISO");
  editor.addGroup(any);  // depth 2 may not hold further groups
  QVariantMap deep = editor.tree()["groups"].toList()[0].toMap()["groups"].toList()[0].toMap();
  EXPECT_FALSE(deep["canAddGroup"].toBool());
  const int before = static_cast<int>(editor.tree()["groups"].toList()[0].toMap()["groups"].toList().size());
  editor.addGroup(deep["id"].toString());
  EXPECT_EQ(static_cast<int>(editor.tree()["groups"].toList()[0].toMap()["groups"].toList().size()), before);
  EXPECT_EQ(editor.warning(), "1 incomplete condition will be ignored.");
  host.window->resize(900, 700);
  host.view->setSize(host.window->size());
  saveImage("smart_rules_editor.png");
  // Every kind's value editor loads (a draft keeps its values across kinds).
  const QString probe = inner[2].toMap()["id"].toString();
  for (const QString& kind : editor.kindTitles()) {
    editor.setKind(probe, kind);
    settle(5);
  }
  EXPECT_EQ(editor.condition(probe)["kind"].toString(), "Missing file");
  editor.setKind(probe, "ISO");
  // Removing the empty nested group and the incomplete line, one at a time.
  editor.removeGroup(deep["id"].toString());
  EXPECT_TRUE(editor.tree()["groups"].toList()[0].toMap()["groups"].toList().isEmpty());
  editor.removeCondition(inner[2].toMap()["id"].toString());
  EXPECT_EQ(editor.warning(), "");
  EXPECT_EQ(editor.tree()["groups"].toList()[0].toMap()["conditions"].toList().size(), 2);

  // An out-of-range value: the compiler's error on the sheet, nothing saved.
  editor.setName("Alpha keepers");
  const QString bad = inner[0].toMap()["id"].toString();
  editor.setKind(bad, "Aperture");
  editor.setValue(bad, "minText", "inf");
  EXPECT_FALSE(editor.save());
  EXPECT_TRUE(editor.error().startsWith("Could not save the smart collection: ")) << editor.error().toStdString();
  EXPECT_TRUE(editor.isOpen());
  EXPECT_TRUE(store().collections().empty());
  editor.setKind(bad, "Rating");

  ASSERT_TRUE(editor.save());
  EXPECT_FALSE(editor.isOpen());
  ASSERT_TRUE(waitUntil([&] { return fixture.model->scope().kind == LibraryScope::Kind::collection; }));
  const CollectionID id{fixture.model->scope().id};
  const SmartRuleGroup stored = store().smartRules(id);
  ASSERT_EQ(stored.groups.size(), 1u);
  EXPECT_EQ(stored.groups[0].conditions.size(), 2u);

  ImageQuery byRules;
  byRules.smartRules = stored.toJSON();
  const std::vector<ImageID> expected = store().imageIDs(byRules);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(waitUntil([&] { return fixture.model->ids() == expected; }));
  for (ImageID photo : expected) {
    const PhotoFacts facts = store().imageFacts({photo}).at(photo);
    EXPECT_EQ(facts.make, "Alpha");
  }

  // Editing it again starts from the stored rules.
  sidebar->trigger(waitForRow("collection:" + std::to_string(id.rawValue)), "editRules");
  ASSERT_TRUE(waitUntil([&] { return editor.isOpen(); }));
  EXPECT_EQ(editor.title(), "Edit Smart Collection");
  EXPECT_EQ(editor.name(), "Alpha keepers");
  EXPECT_EQ(editor.root().ruleGroup(), stored);
  editor.cancel();
  EXPECT_FALSE(editor.isOpen());
}

TEST_F(SidebarUITest, CreateACatalogAndSwitchToIt) {
  ASSERT_NE(host.view, nullptr);
  catalogs->newCatalog("Second", false);
  ASSERT_TRUE(waitUntil([&] { return catalogs->pendingEntry().has_value(); }));
  EXPECT_TRUE(waitUntil([&] { return find("restartQuestion")->property("opened").toBool(); }));
  saveImage("catalog_restart_question.png");
  catalogs->answerConfirmation(true);
  EXPECT_TRUE(waitUntil([&] { return relaunches == 1; }));
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(fixture.data),
            fixture.data / "Catalogs" / "Second.zeltocatalog");
  EXPECT_EQ(CatalogLocator::loadRegistry(fixture.data).activeID, catalogs->registry().catalogs[1].id);
}

TEST_F(SidebarUITest, ScreenshotWithFoldersSetsAndSmartCollections) {
  ASSERT_NE(host.view, nullptr);
  const CollectionID trips = store().createCollectionSet("Trips", std::nullopt);
  const CollectionID japan = store().createCollection("Japan", trips);
  store().addToCollection({fixture.id(1), fixture.id(2)}, japan);
  store().createSmartCollection("Rated 3+", SmartRuleGroup{SmartRuleGroup::Match::all,
                                                          {SmartCondition::rating(Comparison::atLeast, 3)}, {}});
  store().createKeyword("Places|Kyoto");
  ASSERT_GE(waitForRow("collection:" + std::to_string(japan.rawValue)), 0);
  ASSERT_GE(waitForRow("header:Keywords"), 0);
  sidebar->select(sidebar->rowOf("collection:" + QString::number(japan.rawValue)));
  EXPECT_TRUE(waitUntil([&] { return sidebar->selectedRow() == sidebar->rowOf("collection:" + QString::number(japan.rawValue)); }));
  saveImage("sidebar.png");
}

}  // namespace
}  // namespace zelto
