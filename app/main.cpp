// app/main.cpp: the zelto executable.
//
// Checks that a display and the data folder are usable (each failure is one
// line on stderr and a non-zero exit), starts watching the GUI thread for
// stalls, creates the application's long-lived models (the library model
// first), then shows the library window and runs Qt's event loop.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <cstdio>

#include "app/library/library_model.h"
#include "app/shell/app_environment.h"
#include "app/shell/stall_watch.h"

int main(int argc, char** argv) {
  if (auto problem = zelto::displayProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 2;
  }
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName("Zelto");
  QGuiApplication::setOrganizationName("Zelto");
  if (auto problem = zelto::dataFolderProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  zelto::StallWatch stallWatch(zelto::PerfRecorder::shared());
  // Opens the active catalog (or a temporary one, saying so) and starts
  // the start-up work in the background; lives until the process ends.
  zelto::LibraryModel library;
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("library"), &library);
  if (!zelto::loadLibraryWindow(engine)) {
    std::fprintf(stderr, "Zelto could not load its library window; the messages above say why.\n");
    return 1;
  }
  return QGuiApplication::exec();
}
