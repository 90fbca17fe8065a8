// app/main.cpp: the zelto executable.
//
// Checks that a display and the data folder are usable (each failure is one
// line on stderr and a non-zero exit), creates the application object with
// its long-lived models, shows the library window and runs Qt's event loop.
//
// With ZELTO_QUIT_AFTER_FIRST_FRAME set (the start-up benchmark and the
// smoke tests set it), the program prints "first-frame <ms>" on stdout once
// the library window's first frame is out and its start-up work has begun,
// and quits.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <cstdio>

#include "app/shell/app_environment.h"
#include "app/shell/startup_wiring.h"
#include "app/shell/zelto_app.h"
#include "platform/core/warm_memory.h"

int main(int argc, char** argv) {
  zelto::keepFreedMemoryWarm();
  if (auto problem = zelto::displayProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 2;
  }
  QGuiApplication app(argc, argv);
  zelto::setUpApplication();
  if (auto problem = zelto::dataFolderProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  // The engine outlives the application object, whose windows it made.
  QQmlApplicationEngine engine;
  zelto::ZeltoApp zelto({.arguments = QCoreApplication::arguments()});
  if (qEnvironmentVariableIsSet("ZELTO_QUIT_AFTER_FIRST_FRAME")) {
    QObject::connect(&zelto, &zelto::ZeltoApp::startedUpChanged, [] {
      std::printf("first-frame %.0f\n", zelto::secondsSinceProcessStart().value_or(-1) * 1000);
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  }
  if (!zelto.showLibraryWindow(engine)) {
    std::fprintf(stderr, "Zelto could not load its library window; the messages above say why.\n");
    return 1;
  }
  return QGuiApplication::exec();
}
