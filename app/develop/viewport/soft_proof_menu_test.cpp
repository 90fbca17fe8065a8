// The Soft Proof menu's list of profiles over a real develop model and the
// colour folders of a test home, with real ICC files.
#include <algorithm>
#include <memory>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>

#include "app/develop/develop_test_support.h"
#include "app/develop/viewport/soft_proof_model.h"
#include "app/develop/viewport/viewport_view_types.h"
#include "platform/color/color_space.h"
#include "platform/color/installed_profiles.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using develop_test::waitUntil;

// Distributions install one profile in several places, and different
// profiles under one description: the same bytes are offered once, and
// entries that share a name say which file each is, while each keeps its
// own name and id.
TEST(SoftProofMenu, NoTwoProfilesReadAlike) {
  registerDevelopViewportTypes();
  develop_test::DevelopFixture f(false);
  const double primaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, white[2] = {0.3127, 0.3290};
  const double gamma22[1] = {2.2}, gamma18[1] = {1.8};
  const auto profile = [&](std::span<const double> gamma, const char* name) {
    std::vector<std::uint8_t> icc = makeMatrixTRCProfile(primaries, white, 0, gamma, name);
    std::copy_n("prtr", 4, icc.begin() + 12);
    return std::string(reinterpret_cast<const char*>(icc.data()), icc.size());
  };
  const std::filesystem::path icc = profileFolders()[2];  // $XDG_DATA_HOME/color/icc of the test home
  writeTestFile(icc / "press/copy-one.icc", profile(gamma22, "Twin Press"));
  writeTestFile(icc / "press/copy-two.icc", profile(gamma22, "Twin Press"));
  std::filesystem::create_symlink(icc / "press/copy-one.icc", icc / "linked.icc");
  writeTestFile(icc / "press/coated.icc", profile(gamma22, "Same Name"));
  writeTestFile(icc / "press/uncoated.icc", profile(gamma18, "Same Name"));
  // Profiles a desktop has: one file under two names, two under one description.
  std::filesystem::create_directories(icc / "gs");
  for (const char* file : {"srgb.icc", "default_rgb.icc", "ps_cmyk.icc", "gray_to_k.icc"}) {
    const std::filesystem::path real = std::filesystem::path("/usr/share/color/icc/ghostscript") / file;
    if (std::filesystem::exists(real)) std::filesystem::copy_file(real, icc / "gs" / file);
  }
  bool loaded = false;
  f.model->loadInstalledProfiles([&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  SoftProofModel proof;
  proof.setDevelop(f.model.get());
  std::map<QString, int> titles, names;
  std::set<QString> ids;
  for (const QVariant& v : proof.profiles()) {
    const QVariantMap p = v.toMap();
    ++titles[p["title"].toString()];
    ++names[p["name"].toString()];
    EXPECT_TRUE(ids.insert(p["id"].toString()).second);
  }
  for (const auto& [title, n] : titles) EXPECT_EQ(n, 1) << title.toStdString() << " is offered " << n << " times";
  EXPECT_EQ(names["Twin Press"], 1) << "three paths to the same bytes are one profile";
  EXPECT_EQ(names["Same Name"], 2) << "two different profiles keep their name";
  EXPECT_EQ(titles.count("Same Name (coated.icc)"), 1u);
  EXPECT_EQ(titles.count("Same Name (uncoated.icc)"), 1u);
  EXPECT_EQ(titles.count("Twin Press"), 1u) << "a profile offered once needs no file name";

  // The menu as drawn: the built-ins, a divider, the installed profiles by
  // their titles, each title once.
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("develop", f.model.get());
  QQmlComponent component(&engine, QUrl("qrc:/zelto/develop/viewport/qml/SoftProofMenu.qml"));
  std::unique_ptr<QObject> menu(component.create());
  ASSERT_NE(menu, nullptr) << component.errorString().toStdString();
  auto* profilesMenu = menu->findChild<QObject*>("softProofProfiles");
  ASSERT_NE(profilesMenu, nullptr);
  const auto itemAt = [&](int i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(profilesMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    return item;
  };
  // A profile installed while the program runs comes with the next opening,
  // in its place: the list is built again below the same divider.
  writeTestFile(icc / "later.icc", profile(gamma18, "Zz Later"));
  QObject* proofModel = menu->property("proof").value<QObject*>();
  ASSERT_NE(proofModel, nullptr);
  QMetaObject::invokeMethod(proofModel, "refreshProfiles");
  ASSERT_TRUE(waitUntil([&] { return profilesMenu->property("count").toInt() == static_cast<int>(titles.size()) + 1; }));
  std::vector<QString> shown;
  for (int i = 0; i < profilesMenu->property("count").toInt(); ++i) {
    QQuickItem* item = itemAt(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("divided").toBool(), i == 3) << "the divider comes between built-in and installed";
    shown.push_back(item->property("text").toString());
  }
  EXPECT_EQ(shown[2], "Adobe RGB (1998)");
  EXPECT_EQ(std::set<QString>(shown.begin(), shown.end()).size(), shown.size()) << "two menu entries read alike";
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Same Name (uncoated.icc)"), shown.end());
  EXPECT_EQ(shown.back(), "Zz Later");
}

}  // namespace
}  // namespace zelto
