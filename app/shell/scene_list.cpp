/*
 * Holds the windows as one constant table and looks them up by identifier, so the spans and
 * pointers handed out stay valid while the program runs.
 */
#include "app/shell/scene_list.h"

namespace zelto {

namespace {

using F = Feature;

const Scene kScenes[] = {
    {"", "Zelto", kLibraryWindowURL, 1200, 800, 900, 600, true, {}},
    {"tether", "Tether", "qrc:/zelto/tether/qml/TetherWindow.qml", 980, 640, 860, 560, true, F::tether},
    {"welcome", "Welcome to Zelto", "qrc:/zelto/onboarding/qml/OnboardingView.qml", 600, 520, 0, 0, false,
     F::onboarding},
    {"import", "Import", "qrc:/zelto/ingest/qml/ImportWindow.qml", 780, 700, 720, 560, true, F::cardImport},
    {"settings", "Settings", "qrc:/zelto/shell/qml/SettingsView.qml", 560, 520, 0, 0, false, {}},
    {"about", "About Zelto", "qrc:/zelto/shell/qml/AboutView.qml", 480, 560, 400, 360, true, {}},
};

}  // namespace

std::span<const Scene> scenes() { return kScenes; }

const Scene* findScene(std::string_view id, Features built) {
  for (const Scene& s : kScenes) {
    // Identifiers are unique in the table, so the first match decides, and an unbuilt scene gives
    // nullptr at once.
    if (s.id == id) return built.covers(s.needs) && !s.content.empty() ? &s : nullptr;
  }
  return nullptr;
}

}  // namespace zelto
