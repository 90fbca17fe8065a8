// app/qt_test_main.cpp: the main of the application's test programs (the
// QT_MAIN option of zelto_tests). A GUI application on the offscreen
// platform with Qt Quick's software renderer unless the environment chooses
// otherwise, also when CTest lists the tests outside the test environment.
// Place lookup never reaches a public geocoder from a test: unless a test
// names its own, the geocoder's address is a closed port on this machine.
// ZELTO_TEST_WORKERS=<n> gives the shared worker pool n workers, to run the
// tests as on a machine with n cores.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/scene_graph_atlas.h"
#include "platform/dispatch/worker_pool.h"

int main(int argc, char** argv) {
  zelto::askForLargeTextureAtlas();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  if (qEnvironmentVariableIsEmpty("ZELTO_GEOCODER_URL")) qputenv("ZELTO_GEOCODER_URL", "http://127.0.0.1:9");
  if (const char* workers = std::getenv("ZELTO_TEST_WORKERS"); workers && std::atoi(workers) > 0)
    zelto::WorkerPool::sizeShared(static_cast<std::size_t>(std::atoi(workers)));
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
