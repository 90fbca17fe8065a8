#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>

#include "app/shell/app_environment.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(LibraryWindow, OpensTitledDarkAndAtLeastMinimumSize) {
  QQmlApplicationEngine engine;
  QQuickWindow* window = loadLibraryWindow(engine);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Zelto");
  EXPECT_GE(window->width(), 900);
  EXPECT_GE(window->height(), 600);
  EXPECT_EQ(window->minimumSize(), QSize(900, 600));
  EXPECT_LT(window->color().lightness(), 64) << "dark by default";
  auto* title = window->findChild<QObject*>("emptyStateTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), "Welcome to Zelto");

  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  image.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window.png"));
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 2) << "the window image is blank";
}

TEST(AppEnvironment, ProblemsAreSentencesWithWhatToDo) {
  {
    ScopedEnv d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr), q("QT_QPA_PLATFORM", nullptr);
    auto problem = displayProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("xvfb-run"), std::string::npos);
  }
  TempHome home;
  EXPECT_EQ(dataFolderProblem(), std::nullopt);
  // A file where the data folder should be.
  writeTestFile(home.path() / "blocked", "x");
  ScopedEnv data("XDG_DATA_HOME", (home.path() / "blocked").c_str());
  auto problem = dataFolderProblem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("XDG_DATA_HOME"), std::string::npos);
}

}  // namespace
}  // namespace zelto

// The application object must outlive every test and die before Qt's own
// statics, so it lives on main's stack.
int main(int argc, char** argv) {
  // Test discovery runs this program at build time, outside CTest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
