/*
 * Keeps the info panel in step with the library's cursor and carries out its edits, presets and
 * location actions. File and catalog work runs on the shared worker pool with captured copies;
 * results come back through `gate_`, and only those posted closures and direct calls touch the
 * members. followCursor decides whether load must read again, and load numbers its reads so that a
 * late answer for an earlier photo is dropped. An edit goes from the fields through makeEdit and
 * withTargetFiles to apply, which writes the sidecars and then loads the photo anew.
 */
#include "app/metadata/metadata_model.h"

#include <sys/stat.h>

#include <cerrno>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>

#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/library/logic/cell_presentation.h"
#include "files/sidecar_file.h"
#include "files/xmp_sidecar.h"
#include "metadata/location_service.h"
#include "metadata/metadata_batch.h"
#include "metadata/metadata_reader.h"
#include "platform/core/error.h"
#include "platform/core/uuid.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

std::int64_t currentYear() {
  // localtime_r fills the caller's own struct, unlike localtime with its shared buffer. `tm_year`
  // counts from 1900, so 124 stands for 2024.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

/// The catalog's location of `id`; nothing without a store or when the lookup fails.
std::optional<ImageLocation> storedLocation(const std::shared_ptr<CatalogStore>& store, ImageID id) {
  if (!store) return std::nullopt;
  try {
    return store->location(id);
  } catch (...) {
    return std::nullopt;  // shown as no stored position
  }
}

/// The catalog's capture facts of `id`; nothing without a store or when the lookup fails.
std::optional<PhotoFacts> storedFacts(const std::shared_ptr<CatalogStore>& store, ImageID id) {
  if (!store) return std::nullopt;
  try {
    auto facts = store->imageFacts({id});
    if (auto it = facts.find(id); it != facts.end()) return it->second;
  } catch (...) {
  }
  return std::nullopt;  // the panel shows what the file says
}

// Cuts blanks and tabs at both ends but leaves line feeds. For " My preset " the first kept index
// is 1 and the last 9, so the length is 9 - 1 + 1 = 9; a text of blanks alone has no first index
// and returns early.
std::string trimmedSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

MetadataModel::MetadataModel(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      presetStore_(std::make_shared<MetadataPresetStore>(options_.presetsFolder)),
      gate_(std::make_shared<GuiGate>(this)) {
  // Needs `gate_` and `presetStore_` in place, as its worker captures both. The list arrives
  // later, so the model starts out without presets.
  reloadPresets();
  lookForMapsHandler();
}

// Jobs still on the pool hold their own reference to the gate, so it can outlive the model; it has
// to be closed before the members that their closures reach through a bare `this` are gone.
MetadataModel::~MetadataModel() { gate_->close(); }

void MetadataModel::setLibrary(LibraryModel* library) {
  // The first library stays for good: a null or second one is ignored, which also keeps the
  // signals below from being connected twice.
  if (library_ || !library) return;
  library_ = library;
  for (auto signal : {&LibraryModel::cursorChanged, &LibraryModel::summaryRevisionChanged}) {
    connect(library, signal, this, &MetadataModel::followCursor);
  }
  for (auto signal : {&LibraryModel::targetCountChanged, &LibraryModel::showInfoChanged}) {
    connect(library, signal, this, [this] {
      emit panelChanged();
      emit fieldsChanged();  // Apply's enabling depends on the target count
    });
  }
  connect(library, &LibraryModel::locationRevisionChanged, this, [this] { refreshStoredPlace(shown_); });
  for (auto signal : {&LibraryModel::searchTextChanged, &LibraryModel::placesListChanged}) {
    connect(library, signal, this, &MetadataModel::suggestionsChanged);
  }
  // The cursor may have been set before the connections existed, so its present state is picked up
  // once by hand.
  followCursor();
}

// Compares the cursor's row with the one last shown: another id means a new read, the same id with
// other contents means only a repaint. It uses `library_` unchecked and so must not run before
// setLibrary has stored it.
void MetadataModel::followCursor() {
  std::optional<ImageSummary> s;
  if (library_->cursor()) s = library_->summary(*library_->cursor());
  // Without `followed_`, the first call with no cursor would find two absent ids equal and take
  // that for an unchanged photo.
  const bool sameKey = followed_ && (s ? std::optional(s->id) : std::nullopt) ==
                                        (shown_ ? std::optional(shown_->id) : std::nullopt);
  const bool sameRow = sameKey && s == shown_;
  // A photo whose volume, or whose file alone, answers again is read now.
  const bool volumeBack = sameKey && s && shown_ && ((shown_->isUnanswered && !s->isUnanswered) ||
                                                    (shown_->isFileUnanswered && !s->isFileUnanswered));
  // Set before load and before the signals, so that whoever reacts to them already sees the new
  // photo.
  shown_ = s;
  followed_ = true;
  // The outcome of the last apply was about the photos edited then, not a photo beyond them; a
  // cursor that is gone for a moment while the grid reloads is not a next photo.
  if (s && message_ && message_ != "Writing sidecars\u2026" &&
      std::find(messageFor_.begin(), messageFor_.end(), s->id) == messageFor_.end()) {
    message_.reset();
  }
  // While the volume or file was silent, `info_` stayed empty if nothing had been read earlier, so
  // load goes on to read now. A reading made before the silence is kept by its early return.
  if (!sameKey || volumeBack) load(shown_);
  if (!sameRow) emit panelChanged();
}

// ---- loading -----------------------------------------------------------------

void MetadataModel::load(const std::optional<ImageSummary>& summary) {
  // Counted up before any return, so that even clearing the panel or finding the photo already
  // loaded outdates a read still under way.
  const std::uint64_t generation = ++loadGeneration_;
  const bool wasLoading = isLoading_;
  isLoading_ = false;
  if (!summary) {
    // Worked out before the resets, which would otherwise make it false each time.
    const bool changed = info_ || loadedID_ || stored_ || wasLoading;
    info_.reset();
    loadedID_.reset();
    stored_.reset();
    facts_.reset();
    fillFields({});
    if (changed) emit panelChanged();
    return;
  }
  // Reached when the cursor goes from A to B and back to A before B is read: A's data is still
  // here, so only the loading state needs a repaint. To force a new read of the same photo,
  // `loadedID_` or `info_` must be reset first, as apply does.
  if (loadedID_ == summary->id && info_) {
    if (wasLoading) emit panelChanged();
    return;
  }
  originalMissing_ = false;
  sidecarNote_.clear();
  // A volume or a file that does not answer would hold the reading thread
  // until it does: its photo shows what the catalog knows, and why no more.
  const bool readsFile = !summary->isUnanswered && !summary->isFileUnanswered;
  // Until the read returns, `info_`, `stored_` and the fields still belong to the previous photo;
  // `loadedID_` says whose they are, and locationBlock compares it with the shown id.
  isLoading_ = true;
  emit panelChanged();
  std::shared_ptr<CatalogStore> store = library_ ? library_->store() : nullptr;
  // Location reads have a count of their own because refreshStoredPlace starts them too, without a
  // new generation.
  const std::uint64_t ticket = ++locationReads_;
  WorkerPool::shared().submit(
      [this, gate = gate_, store, generation, ticket, readsFile, id = summary->id, path = summary->absolutePath] {
        std::optional<PhotoMetadata> info;
        bool missing = false;
        std::string sidecarNote;
        try {
          if (readsFile) info = MetadataReader::readWithSidecar(path);
        } catch (...) {
          info.reset();  // unreadable photo or sidecar: shown as "No metadata"
          // Asks why the read failed, waiting at most two seconds; without an answer in that time
          // the photo is not called missing.
          const auto seen = RawFileOpener::shared().status(path, RawFileOpener::Clock::now() + std::chrono::seconds(2));
          // These two codes mean that the file, or a folder on its path, is not there. Other
          // errors, such as a refused permission, leave `missing` false.
          missing = seen && (seen->error == ENOENT || seen->error == ENOTDIR);
          // A refused sidecar is said with why, as the import and a rating say it.
          if (const auto why = missing ? std::nullopt : XMPSidecar::unreadReason(path))
            sidecarNote = "The sidecar " + XMPSidecar::sidecarURL(path).filename().string() + " was not read: " + *why;
        }
        // Looked up whatever became of the file, so an unread photo can still show the catalog's
        // position and facts.
        const std::optional<ImageLocation> location = storedLocation(store, id);
        const std::optional<PhotoFacts> facts = storedFacts(store, id);
        gate->post([this, generation, ticket, id, info, location, facts, missing, path, sidecarNote] {
          // Compared only when the closure runs, not on the worker, so the counter needs no lock
          // and reflects cursor moves made during the read.
          if (generation != loadGeneration_) return;
          isLoading_ = false;
          loadedID_ = id;
          info_ = info;
          facts_ = facts;
          originalMissing_ = missing;
          sidecarNote_ = sidecarNote;
          if (missing && library_) library_->recheckOriginals({path});
          // Say this load took ticket 5 and a refresh took 6 and landed first: `locationShown_` is
          // then 6, and the older location found here must not replace the newer one.
          if (ticket > locationShown_) {
            stored_ = location;
            locationShown_ = ticket;
          }
          // An unread file gives empty fields and an empty original alike, so an untouched form
          // still makes no edit.
          fillFields(info ? info->descriptive : DescriptiveMetadata{});
          emit panelChanged();
        });
      },
      Priority::userInitiated);
}

void MetadataModel::refreshStoredPlace(const std::optional<ImageSummary>& summary) {
  // Also while the shown photo's panel is still being read: that read may
  // have found the place before it was stored.
  if (!summary || !shown_ || shown_->id != summary->id || !library_) return;
  // Taken when the lookup is asked for, not when it ends, so the tickets order reads by their
  // start.
  const std::uint64_t ticket = ++locationReads_;
  WorkerPool::shared().submit(
      [this, gate = gate_, store = library_->store(), ticket, id = summary->id] {
        const std::optional<ImageLocation> location = storedLocation(store, id);
        gate->post([this, ticket, id, location] {
          // The cursor may have moved, or a later lookup may already have been shown, while this
          // one ran.
          if (!shown_ || shown_->id != id || ticket <= locationShown_) return;
          // Recorded even when the location turns out the same, so that an older read arriving
          // afterwards is still refused.
          locationShown_ = ticket;
          if (stored_ == location) return;
          stored_ = location;
          if (loadedID_ == id) emit panelChanged();  // else the panel's read, still to come, shows it
        });
      },
      Priority::userInitiated);
}

void MetadataModel::fillFields(const DescriptiveMetadata& d) {
  // Stored before the early return: two photos can fill the form with the same texts and yet
  // differ, for instance in a second creator, and makeEdit must compare with the right one.
  original_ = d;
  const EditorFields f = zelto::fillFields(d);
  if (f == fields_) return;
  fields_ = f;
  emit fieldsChanged();
}

void MetadataModel::setField(std::string& field, const QString& value) {
  std::string text = value.toStdString();
  // Ends the round trip of a text field that writes back the value it has just been given; without
  // it each signal could call for another.
  if (text == field) return;
  field = std::move(text);
  emit fieldsChanged();
}

void MetadataModel::setMessage(std::optional<std::string> text) {
  // Renewed even when the text stays the same, since the message is now about these photos;
  // followCursor drops it once the cursor lands on one outside the list.
  messageFor_ = library_ ? library_->targetIDs() : std::vector<ImageID>{};
  // The shown photo is added because the library's targets need not include it.
  if (shown_) messageFor_.push_back(shown_->id);
  if (text == message_) return;
  message_ = std::move(text);
  emit panelChanged();
}

MetadataEdit MetadataModel::makeEdit(bool batch) const { return zelto::makeEdit(fields_, original_, batch); }

// ---- applying --------------------------------------------------------------------

void MetadataModel::apply(const MetadataEdit& edit, const std::vector<std::filesystem::path>& files,
                          const std::vector<ImageID>& ids, const std::optional<ImageSummary>& current) {
  // The sidecars of a volume that does not answer are not written: a write
  // would hold its thread until the volume answers. They fail with why.
  std::vector<std::filesystem::path> reachable;
  std::map<std::filesystem::path, std::string> silent;
  for (const std::filesystem::path& f : files) {
    // Without a library no volume is known to be silent, and each file counts as reachable.
    if (const SilentVolume* v = library_ ? library_->silentVolumeOf(f.string()) : nullptr) {
      silent[f] = "the " + silentVolumeWords(*v);
    } else {
      reachable.push_back(f);
    }
  }
  WorkerPool::shared().submit(
      [this, gate = gate_, edit, files, reachable, silent, ids, current] {
        auto failures = MetadataBatch::apply(edit, reachable, 4);
        std::string name, error;
        // This is the fallback for the message; a real write failure replaces it below. As the map
        // is sorted by path, the file named is the first in path order.
        if (!silent.empty()) {
          name = silent.begin()->first.filename().string();
          error = silent.begin()->second;
        }
        const std::size_t silentCount = silent.size();
        // With three files, one on a silent volume and one whose write fails, the count is 2 and
        // the message reads "2 of 3 failed:" followed by the name and error of the failed write.
        if (!failures.empty()) {
          name = failures.begin()->first.filename().string();
          error = errorText(failures.begin()->second, "Unknown error");
        }
        gate->post([this, edit, files, ids, current, count = failures.size() + silentCount, name, error] {
          setMessage(applyMessage(files.size(), count, name, error));
          // A single failure leaves the catalog's keywords alone for the whole batch, because
          // `ids` does not tell which files were written.
          if (count == 0 && library_) {
            library_->updateCatalogKeywords({edit.appendKeywords, edit.removeKeywords, edit.clearKeywords}, ids);
          }
          // Both are reset so that load does not take the photo for already loaded and keep the
          // values from before the write.
          loadedID_.reset();
          info_.reset();
          load(current);
          emit applied();
        });
      },
      Priority::userInitiated);
}

void MetadataModel::applyPreset(const MetadataPreset& preset, const std::vector<std::filesystem::path>& files,
                                const std::vector<ImageID>& ids, const std::optional<ImageSummary>& current) {
  // The creator for the preset's tokens is the one typed in the form, else the loaded photo's
  // first, else none. The year is that of the moment of applying, not of saving the preset.
  PresetTokenContext context{currentYear(), std::nullopt};
  if (!fields_.creator.empty()) {
    context.creator = fields_.creator;
  } else if (!original_.creators.empty()) {
    context.creator = original_.creators.front();
  }
  const MetadataEdit edit = preset.resolvedEdit(context);
  // Tested after the tokens are resolved, as only the resolved edit tells whether anything is left
  // to write.
  if (edit.isEmpty() || files.empty()) return setMessage("Nothing to apply.");
  // followCursor compares the message with this exact text to keep it while the write runs, so the
  // wording must be changed there, here and in applyEdit together.
  setMessage("Writing sidecars\u2026");
  apply(edit, files, ids, current);
}

// Finds the files of the current targets off the calling thread and hands them to `then`. Without
// a library `then` runs at once, inside this call; otherwise it runs later through the gate, so
// callers must capture beforehand what they need from the present state.
void MetadataModel::withTargetFiles(std::function<void(std::vector<std::filesystem::path>)> then) {
  if (!library_) return then({});
  WorkerPool::shared().submit(
      [gate = gate_, store = library_->store(), ids = library_->targetIDs(), then = std::move(then)] {
        std::vector<std::filesystem::path> files;
        try {
          for (const ImageSummary& s : store->summaries(ids)) files.emplace_back(s.absolutePath);
        } catch (...) {
          files.clear();  // a failed lookup is no files: nothing is written
        }
        gate->post([then, files] { then(files); });
      },
      Priority::userInitiated);
}

void MetadataModel::applyEdit() {
  // Edit, ids and photo are all fixed before the lookup starts, so typing or moving the cursor
  // meanwhile does not change what is written or where.
  const MetadataEdit edit = makeEdit(targetCount() > 1);
  const std::vector<ImageID> ids = library_ ? library_->targetIDs() : std::vector<ImageID>{};
  withTargetFiles([this, edit, ids, current = shown_](std::vector<std::filesystem::path> files) {
    if (edit.isEmpty() || files.empty()) return setMessage("Nothing to apply.");
    setMessage("Writing sidecars\u2026");
    apply(edit, files, ids, current);
  });
}

void MetadataModel::applyPresetAt(int index) {
  // The size is cast to int so that a negative index is compared as a signed number; an index
  // outside the list does nothing.
  if (index < 0 || index >= static_cast<int>(presets_.size())) return;
  const std::vector<ImageID> ids = library_ ? library_->targetIDs() : std::vector<ImageID>{};
  // The preset is copied, since a reload may replace `presets_` before the files are found.
  withTargetFiles([this, preset = presets_[static_cast<std::size_t>(index)], ids,
                   current = shown_](std::vector<std::filesystem::path> files) {
    applyPreset(preset, files, ids, current);
  });
}

// ---- presets -----------------------------------------------------------------------

void MetadataModel::reloadPresets() {
  WorkerPool::shared().submit(
      [this, gate = gate_, store = presetStore_] {
        std::vector<MetadataPreset> list;
        try {
          list = store->load();
        } catch (...) {
          list.clear();  // an unreadable presets file lists none
        }
        gate->post([this, list] {
          // An unchanged list emits nothing, which spares the view from rebuilding its rows.
          if (list == presets_) return;
          presets_ = list;
          emit presetsChanged();
        });
      },
      Priority::userInitiated);
}

void MetadataModel::savePreset() {
  const std::string name = trimmedSpaces(newPresetName_);
  if (name.empty()) return;
  // The batch form is used whatever the number of targets: it holds only filled fields and
  // appended keywords, so the preset carries no clears or removals that depend on the photo loaded
  // now.
  const MetadataEdit edit = makeEdit(true);
  if (edit.isEmpty()) return setMessage("Fill in at least one field to save a preset.");
  WorkerPool::shared().submit(
      [this, gate = gate_, store = presetStore_, preset = MetadataPreset{newUUIDString(), name, edit}] {
        std::optional<std::string> error;
        try {
          store->save(preset);
        } catch (const std::exception& e) {
          error = e.what();
        }
        gate->post([this, error] {
          // On failure the typed name stays in its field for another try; it is emptied only after
          // a save.
          if (error) return setMessage("Could not save preset: " + *error);
          setNewPresetName({});
          reloadPresets();
        });
      },
      Priority::userInitiated);
}

void MetadataModel::deletePreset(const QString& id) {
  WorkerPool::shared().submit(
      [this, gate = gate_, store = presetStore_, id = id.toStdString()] {
        try {
          store->remove(id);
        } catch (...) {
          // Ignored: the list is read again either way.
        }
        // Posted after remove has returned or thrown, so the new reading cannot overtake the
        // removal.
        gate->post([this] { reloadPresets(); });
      },
      Priority::userInitiated);
}

// ---- location actions -------------------------------------------------------------

void MetadataModel::searchPlace() {
  if (auto place = placeText(); place && library_) library_->setSearchText(*place);
}

QVariantList MetadataModel::mapTileLayout(qreal width, qreal height) const {
  QVariantList out;
  const auto c = coordinate();
  // An empty list stands for no map: either the model was made without a tile source or the photo
  // has no position.
  if (!options_.mapTiles || !c) return out;
  for (const PlacedTile& t : mapLayout(c->latitude, c->longitude, kMapSpanMetres, width, height)) {
    // The path must keep the order zoom, x, y, which is how the tile provider's ids are built.
    out.append(QVariantMap{{"source", QStringLiteral("image://maptiles/%1/%2/%3").arg(t.key.zoom).arg(t.key.x).arg(t.key.y)},
                           {"x", t.x},
                           {"y", t.y},
                           {"size", t.size}});
  }
  return out;
}

void MetadataModel::copyCoordinates() {
  if (auto c = coordinate()) QGuiApplication::clipboard()->setText(q(coordinateText(*c)));
}

void MetadataModel::copyPlaceName() {
  if (auto place = placeText()) QGuiApplication::clipboard()->setText(q(*place));
}

// Asks the desktop through xdg-mime which application opens geo links, without blocking.
// `mapsHandler_` is set only when the process ends, and openInMaps does nothing while it is false.
void MetadataModel::lookForMapsHandler() {
  auto* query = new QProcess(this);
  connect(query, &QProcess::finished, this, [this, query](int exitCode, QProcess::ExitStatus status) {
    // The exit code alone is not enough: an empty answer also means that no application is
    // registered.
    const bool found = status == QProcess::NormalExit && exitCode == 0 && !query->readAllStandardOutput().trimmed().isEmpty();
    query->deleteLater();
    mapsHandler_ = found;
    emit mapsHandlerChanged();
  });
  connect(query, &QProcess::errorOccurred, this, [this, query](QProcess::ProcessError e) {
    // Qt emits `finished` for a process that crashed but not for one that never started, so only
    // that case is handled here and the query is not dealt with twice.
    if (e != QProcess::FailedToStart) return;
    query->deleteLater();  // no xdg-utils: no application to name
    emit mapsHandlerChanged();
  });
  // Started after both connections are made, so that an immediate failure to start is not missed.
  query->start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/geo"});
}

void MetadataModel::openInMaps() {
  const std::optional<Coordinate> c = coordinate();
  if (!c || !mapsHandler_) return;
  // Detached, so the map application does not end with this one; the link is passed as one
  // argument and no shell reads it.
  QProcess::startDetached(QStringLiteral("xdg-open"), {q(geoURI(*c))});
}

void MetadataModel::completeSearch(const QString& place) {
  if (library_) library_->setSearchText(place.toStdString());
}

// ---- derived panel state ----------------------------------------------------------

bool MetadataModel::applyEnabled() const {
  // With several targets the button is enabled without looking at the fields; applyEdit answers an
  // empty edit with "Nothing to apply."
  if (targetCount() >= 2) return true;
  return !(makeEdit(false) == MetadataEdit{});
}

int MetadataModel::targetCount() const { return library_ ? library_->targetCount() : 0; }

QString MetadataModel::heading() const {
  const int n = targetCount();
  // No target and one target share the plain heading, in line with applyEdit, which uses the batch
  // form only above one.
  return n < 2 ? QStringLiteral("DESCRIPTION") : QStringLiteral("EDIT %1 PHOTOS").arg(n);
}

QVariantList MetadataModel::sections() const {
  QVariantList out;
  // Past this test at least one of the two is present, which the plain dereference of `info_`
  // below relies on when there are no facts.
  if (!info_ && !facts_) return out;
  // The file's own facts, and what the catalog holds where the file says nothing.
  const PhotoMetadata shown = facts_ ? withCatalogFacts(info_.value_or(PhotoMetadata{}), *facts_) : *info_;
  for (const InfoSection& s : infoSections(shown)) {
    QVariantList rows;
    for (const InfoRow& r : s.rows) rows.append(QVariantMap{{"label", q(r.label)}, {"value", q(r.value)}});
    out.append(QVariantMap{{"title", q(s.title)}, {"rows", rows}});
  }
  return out;
}

QString MetadataModel::locationKind() const {
  const auto shownID = shown_ ? std::optional(shown_->id.rawValue) : std::nullopt;
  const auto loaded = loadedID_ ? std::optional(loadedID_->rawValue) : std::nullopt;
  // Worked out afresh at each call, as in gpsRow, with the same arguments, so kind and row agree
  // as long as the state between the calls is the same.
  switch (locationBlock(library_ && library_->showInfo(), shownID, loaded, info_, stored_).kind) {
    case LocationBlock::Kind::map: return "map";
    case LocationBlock::Kind::place: return "place";
    case LocationBlock::Kind::none: break;
  }
  return "";
}

QString MetadataModel::gpsRow() const {
  const auto shownID = shown_ ? std::optional(shown_->id.rawValue) : std::nullopt;
  const auto loaded = loadedID_ ? std::optional(loadedID_->rawValue) : std::nullopt;
  return q(locationBlock(library_ && library_->showInfo(), shownID, loaded, info_, stored_).gpsRow.value_or(""));
}

QString MetadataModel::coordinateTextValue() const {
  const auto c = coordinate();
  return c ? q(coordinateText(*c)) : QString();
}

QString MetadataModel::mapTitle() const { return q(placeText().value_or(shown_ ? shown_->fileName : "")); }

QString MetadataModel::originalNote() const {
  // The first case that applies wins, from a silent volume down to damage, so a photo that cannot
  // be reached is not also called missing. The branches for unreachable originals dereference
  // `shown_`, so their tests must hold only while a photo is shown.
  if (originalUnanswered()) {
    // The volume may no longer be on the library's list when the note is asked for; the general
    // wording covers that.
    const SilentVolume* volume = library_ ? library_->silentVolumeOf(shown_->absolutePath) : nullptr;
    return q("The original file cannot be read now: the " +
             (volume ? silentVolumeWords(*volume) : std::string("volume it is on does not answer")));
  }
  if (originalFileUnanswered()) return q(fileUnansweredNote(*shown_));
  if (originalOffline()) {
    // The archive is looked up by the folder that holds the photo, not by the file's own path.
    const std::string folder = std::filesystem::path(shown_->absolutePath).parent_path().string();
    const std::optional<ArchiveLocation> location = library_ ? library_->archiveLocation(folder) : std::nullopt;
    if (location && location->volumeName)
      return q("The original file is offline: it is archived on \u201C" + *location->volumeName +
               "\u201D, which is not connected");
    return QStringLiteral("The original file is offline: the volume it is archived on is not connected");
  }
  if (originalMissing()) return QStringLiteral("The original file is missing");
  return shown_ ? q(damageNote(*shown_)) : QString();
}

QString MetadataModel::mapLabel() const {
  const auto place = placeText();
  return place ? q("Map of " + *place) : QStringLiteral("Map of the photo's location");
}

QString MetadataModel::findPlaceTitle() const {
  const auto place = placeText();
  return place ? q(findPhotosTitle(*place)) : QString();
}

QString MetadataModel::lookupNote() const {
  // Why lookups are off matters only while the photo has no place, so a known place hides the
  // note.
  if (!library_ || placeText()) return {};
  return q(library_->locationService().lookupOffReason().value_or(""));
}

QVariantList MetadataModel::presetList() const {
  QVariantList out;
  for (const MetadataPreset& p : presets_) out.append(QVariantMap{{"id", q(p.id)}, {"name", q(p.name)}});
  return out;
}

QVariantList MetadataModel::placeSuggestions() const {
  QVariantList out;
  if (!library_) return out;
  for (const PlaceCount& p : library_->placeSuggestions(library_->searchText(), 12)) {
    // "place" is the bare name meant for completeSearch; "text" adds the count and is for display
    // only, as searching for it would include the brackets.
    out.append(QVariantMap{{"place", q(p.place)}, {"text", q(placeSuggestionText(p))}});
  }
  return out;
}

}  // namespace zelto

#include "moc_metadata_model.cpp"
