// The Qt application of the onboarding window tests.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/scene_graph_atlas.h"

int main(int argc, char** argv) {
  zelto::askForLargeTextureAtlas();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
