#include "app/shell/start_folders.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/library/logic/silent_volume.h"
#include "app/shell/slow_start_window.h"
#include "app/shell/start_alert.h"
#include "app/shell/system_fonts.h"
#include "photo/catalog_locator.h"
#include "platform/defaults/user_defaults.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

struct StartFolder {
  std::filesystem::path AppFolders::*folder;
  const char* title;
  const char* heading;
  const char* failure;
};

// In the order the start reads them.
constexpr StartFolder kStartFolders[] = {
    {&AppFolders::data, "Zelto Cannot Open Its Catalog", "Zelto cannot open its catalog", "Could not open the catalog"},
    {&AppFolders::config, "Zelto Cannot Read Its Settings", "Zelto cannot read its settings", "Could not read the settings"},
    {&AppFolders::caches, "Zelto Cannot Open Its Previews", "Zelto cannot open its previews", "Could not open the previews"},
};

SilentStartFolder silentWords(const StartFolder& start, const std::filesystem::path& folder,
                              const std::filesystem::path& file = {}) {
  const SilentVolume volume = silentVolumes({folder.string()}, MountTable::current()).front();
  const std::string kind = volume.isShare ? "share" : "volume";
  const std::string what = file.empty() ? "the " + silentVolumeWords(volume)
                                        : "its file " + file.string() + " does not answer, though the rest of the " +
                                              kind + " at " + volume.mountPoint + " does";
  return {start.title, start.heading,
          std::string(start.failure) + ": " + what + ". Nothing was changed. Quit Zelto, or try again once the " +
              (file.empty() ? kind : "file") + " answers.",
          volume.mountPoint};
}

}  // namespace

SilentStartFolder silentCatalogWords(const std::filesystem::path& folder, const std::filesystem::path& file) {
  return silentWords(kStartFolders[0], folder, file);
}

bool startFolderAnswers(const std::filesystem::path& folder) {
  // A slow share answers, however late; one that does not answer is judged
  // so by the opener within seconds.
  return RawFileOpener::shared().statusOrVerdict(folder).has_value();
}

std::optional<SilentStartFolder> silentStartFolder(const AppFolders& folders, std::chrono::milliseconds fileLimit) {
  for (const StartFolder& start : kStartFolders) {
    const std::filesystem::path& folder = folders.*start.folder;
    if (!startFolderAnswers(folder)) return silentWords(start, folder);
  }
  // The catalog chosen last may lie in a folder of the user's own, on
  // another share; the list naming it is read from the data folder, which
  // answered, under the file's bound (it may stop answering just then).
  const auto read = std::make_shared<std::optional<CatalogEntry>>();
  if (!RawFileOpener::shared().run(
          folders.data, [read, data = folders.data] { *read = CatalogLocator::loadRegistry(data).activeEntry(); },
          RawFileOpener::Clock::now() + fileLimit)) {
    return silentCatalogWords(folders.data);
  }
  const std::optional<CatalogEntry>& active = *read;
  if (active && !active->isMain() && !startFolderAnswers(active->directoryURL())) {
    return silentCatalogWords(active->directoryURL());
  }
  return std::nullopt;
}

StartFolderLook::StartFolderLook(AppFolders folders, std::chrono::milliseconds fileLimit, QObject* parent)
    : StartFolderLook([folders = std::move(folders), fileLimit] { return silentStartFolder(folders, fileLimit); },
                      parent) {}

StartFolderLook::StartFolderLook(Look look, QObject* parent) : QObject(parent), look_(std::move(look)) {}

void StartFolderLook::tryAgain() {
  if (looking_) return;
  looking_ = true;
  emit lookingChanged();
  // Not waited for: the look may wait on an open under way (the catalog's,
  // on a share that stopped again). The answer reaches this object only
  // while it lives.
  std::thread([self = QPointer<StartFolderLook>(this), app = QCoreApplication::instance(), look = look_] {
    auto silent = look();
    QMetaObject::invokeMethod(app, [self, silent] {
      if (self) self->ended(silent);
    }, Qt::QueuedConnection);
  }).detach();
}

void StartFolderLook::ended(const std::optional<SilentStartFolder>& silent) {
  looking_ = false;
  emit lookingChanged();
  if (!silent) {
    emit answered();
    return;
  }
  emit stillSilent(QString::fromStdString(silent->title), QString::fromStdString(silent->heading),
                   QString::fromStdString(silent->text));
}

bool waitForStartFolders(QQmlEngine& engine, const AppFolders& folders, SlowStartWindow& slow) {
  const auto silent = slow.wait<std::optional<SilentStartFolder>>(
      [&folders] { return folders.data; }, [folders] { return silentStartFolder(folders, kStartCatalogFileLimit); });
  if (!silent) return false;  // the user quit while the look waited
  if (!*silent) return true;
  slow.close();
  StartFolderLook look(folders, kStartCatalogFileLimit);
  return waitInStartWindow(engine, folders, **silent, look);
}

bool waitInStartWindow(QQmlEngine& engine, const AppFolders& folders, const SilentStartFolder& silent,
                       StartFolderLook& look) {
  std::fprintf(stderr, "%s\n", silent.text.c_str());
  if (keepFontsOffVolume(folders, silent.mountPoint)) {
    std::fprintf(stderr, "Zelto uses the system's fonts in this session: your own fonts are on %s too.\n",
                 silent.mountPoint.c_str());
  }
  // The settings may lie on the share that does not answer: the window
  // wears the default appearance.
  std::unique_ptr<QObject> alert =
      startAlert(engine,
                 {QString::fromStdString(silent.title), QString::fromStdString(silent.heading),
                  QString::fromStdString(silent.text)},
                 std::make_shared<InMemoryDefaults>(), &look);
  if (!alert) return false;
  QObject::connect(&look, &StartFolderLook::stillSilent, alert.get(), [&](const QString& title, const QString& heading, const QString& text) {
    alert->setProperty("title", title);
    alert->setProperty("heading", heading);
    alert->setProperty("text", text);
  });
  QObject::connect(&look, &StartFolderLook::answered, alert.get(), [] { QCoreApplication::exit(0); });
  QObject::connect(&look, &StartFolderLook::quitRequested, alert.get(), [] { QCoreApplication::exit(1); });
  // The window is put away by this function, not by its closing.
  const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  const bool answered = QGuiApplication::exec() == 0;
  alert.reset();
  QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
  return answered;
}

}  // namespace zelto

#include "moc_start_folders.cpp"
