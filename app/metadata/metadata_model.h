// app/metadata/metadata_model.h: the model behind the info panel.
//
// One `MetadataModel` lives on the GUI thread for the whole process. Once
// given the library (`setLibrary`), it follows the library's cursor photo:
// it reads that photo's camera and descriptive metadata (the sidecar's
// non-empty fields over the embedded ones) and the position and place the
// catalog keeps for it, off the GUI thread; only the newest load
// publishes. It holds the description editor's five fields and makes one
// edit of them (single form for one target photo, batch form for two or
// more), writes it into the target photos' sidecars through the metadata
// batch (which groups photos by sidecar, so a RAW and its JPEG sharing one
// lose nothing), brings the catalog keywords into line and reports the
// outcome in `message`. It keeps the metadata presets and saves, applies
// and deletes them, and offers the catalog places that match the library's
// search text. Everything the panel shows (sections, location block,
// heading, Apply enabling) is derived here, so the QML only binds.
//
// Properties notify only on a real change. Disk and catalog work runs on
// the worker pool; an answer for a load that was replaced is dropped.
//
// Example:
//   MetadataModel meta({.presetsFolder = data / "MetadataPresets"});
//   meta.setLibrary(&library);          // follows library.cursor()
//   meta.setTitle("Dusk");
//   meta.applyEdit();                   // "Writing sidecars…", then "Updated 1 photo."
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/metadata/metadata_fields.h"
#include "app/qt_text.h"
#include "catalog/catalog_types.h"
#include "metadata/map_tiles.h"
#include "metadata/metadata_preset.h"
#include "metadata/photo_metadata.h"

namespace zelto {

class GuiGate;
class LibraryModel;

class MetadataModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
  Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY fieldsChanged)
  Q_PROPERTY(QString creator READ creator WRITE setCreator NOTIFY fieldsChanged)
  Q_PROPERTY(QString copyright READ copyright WRITE setCopyright NOTIFY fieldsChanged)
  Q_PROPERTY(QString keywords READ keywords WRITE setKeywords NOTIFY fieldsChanged)
  Q_PROPERTY(QString newPresetName READ newPresetName WRITE setNewPresetName NOTIFY fieldsChanged)
  Q_PROPERTY(bool applyEnabled READ applyEnabled NOTIFY fieldsChanged)
  Q_PROPERTY(QString message READ message NOTIFY panelChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY panelChanged)
  Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY panelChanged)
  /// Where the shown photo's original is when it is not at hand: missing,
  /// or offline on its archive volume; empty while it is there.
  Q_PROPERTY(QString originalNote READ originalNote NOTIFY panelChanged)
  Q_PROPERTY(QString sidecarNote READ sidecarNote NOTIFY panelChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY panelChanged)
  Q_PROPERTY(QVariantList sections READ sections NOTIFY panelChanged)
  Q_PROPERTY(QString locationKind READ locationKind NOTIFY panelChanged)
  Q_PROPERTY(QString gpsRow READ gpsRow NOTIFY panelChanged)
  Q_PROPERTY(QString placeText READ placeTextValue NOTIFY panelChanged)
  Q_PROPERTY(QString coordinateText READ coordinateTextValue NOTIFY panelChanged)
  Q_PROPERTY(QString mapTitle READ mapTitle NOTIFY panelChanged)
  Q_PROPERTY(QString mapLabel READ mapLabel NOTIFY panelChanged)
  Q_PROPERTY(QString findPlaceTitle READ findPlaceTitle NOTIFY panelChanged)
  Q_PROPERTY(bool canOpenMaps READ canOpenMaps NOTIFY mapsHandlerChanged)
  Q_PROPERTY(QString lookupNote READ lookupNote NOTIFY panelChanged)
  Q_PROPERTY(int targetCount READ targetCount NOTIFY panelChanged)
  Q_PROPERTY(QString heading READ heading NOTIFY panelChanged)
  Q_PROPERTY(QString keywordsLabel READ keywordsLabel NOTIFY panelChanged)
  Q_PROPERTY(QVariantList presets READ presetList NOTIFY presetsChanged)
  Q_PROPERTY(QVariantList placeSuggestions READ placeSuggestions NOTIFY suggestionsChanged)

 public:
  struct Options {
    std::filesystem::path presetsFolder;  // holds "metadata-presets.json"
    bool mapTiles = false;                // an "image://maptiles" provider draws the map
  };
  /// What the location map spans along its shorter side, in metres.
  static constexpr double kMapSpanMetres = 3000;

  explicit MetadataModel(Options options, QObject* parent = nullptr);
  ~MetadataModel() override;

  /// The library whose cursor the panel shows; set once.
  void setLibrary(LibraryModel* library);

  // ---- the model ---------------------------------------------------------
  void load(const std::optional<ImageSummary>& summary);
  void refreshStoredPlace(const std::optional<ImageSummary>& summary);
  MetadataEdit makeEdit(bool batch) const;
  /// Writes `edit` into the sidecars of `files`; `message` tells the outcome.
  void apply(const MetadataEdit& edit, const std::vector<std::filesystem::path>& files,
             const std::vector<ImageID>& ids, const std::optional<ImageSummary>& current);
  void applyPreset(const MetadataPreset& preset, const std::vector<std::filesystem::path>& files,
                   const std::vector<ImageID>& ids, const std::optional<ImageSummary>& current);
  Q_INVOKABLE void savePreset();
  Q_INVOKABLE void deletePreset(const QString& id);

  const std::optional<PhotoMetadata>& info() const { return info_; }
  const std::optional<ImageID>& loadedID() const { return loadedID_; }
  const std::optional<ImageLocation>& stored() const { return stored_; }
  const std::vector<MetadataPreset>& presets() const { return presets_; }
  std::optional<Coordinate> coordinate() const { return zelto::coordinate(info_, stored_); }
  std::optional<std::string> placeText() const { return zelto::placeText(info_, stored_); }

  // ---- the panel's actions -----------------------------------------------
  Q_INVOKABLE void applyEdit();
  Q_INVOKABLE void applyPresetAt(int index);
  Q_INVOKABLE void searchPlace();
  /// The map tiles around the shown photo's position for a map of `width` ×
  /// `height`: {source, x, y, size} each; none without a position or tiles.
  Q_INVOKABLE QVariantList mapTileLayout(qreal width, qreal height) const;
  Q_INVOKABLE void copyCoordinates();
  Q_INVOKABLE void copyPlaceName();
  /// Hands the shown position to the desktop's map application as a geo
  /// URI (`xdg-open`); offered only once `xdg-mime` names an application
  /// for "x-scheme-handler/geo", which the model asks when it is created.
  Q_INVOKABLE void openInMaps();
  /// Completes the library's search text to a suggested place.
  Q_INVOKABLE void completeSearch(const QString& place);

  // ---- QML faces ---------------------------------------------------------
  QString title() const { return q(fields_.title); }
  QString caption() const { return q(fields_.caption); }
  QString creator() const { return q(fields_.creator); }
  QString copyright() const { return q(fields_.copyright); }
  QString keywords() const { return q(fields_.keywords); }
  QString newPresetName() const { return q(newPresetName_); }
  void setTitle(const QString& v) { setField(fields_.title, v); }
  void setCaption(const QString& v) { setField(fields_.caption, v); }
  void setCreator(const QString& v) { setField(fields_.creator, v); }
  void setCopyright(const QString& v) { setField(fields_.copyright, v); }
  void setKeywords(const QString& v) { setField(fields_.keywords, v); }
  void setNewPresetName(const QString& v) { setField(newPresetName_, v); }
  bool applyEnabled() const;
  QString message() const { return q(message_.value_or("")); }
  const std::optional<std::string>& messageText() const { return message_; }
  bool isLoading() const { return isLoading_; }
  bool hasInfo() const { return info_.has_value(); }
  /// The shown photo's file is not at its path (the catalog says so, or
  /// reading found it gone), and its volume is not merely offline or silent.
  bool originalMissing() const {
    return !originalOffline() && !originalUnanswered() && !originalFileUnanswered() &&
           (originalMissing_ || (shown_ && shown_->isMissing));
  }
  /// The shown photo's volume did not answer the library's last file check.
  bool originalUnanswered() const { return shown_ && shown_->isUnanswered; }
  /// The shown photo's file alone did not answer the library's last look.
  bool originalFileUnanswered() const { return shown_ && shown_->isFileUnanswered; }
  /// The catalog has the shown photo's original on an archive volume that is not connected.
  bool originalOffline() const { return shown_ && shown_->isOffline; }
  QString originalNote() const;
  /// Why the shown photo's sidecar was not read, when it was refused.
  QString sidecarNote() const { return q(sidecarNote_); }
  QString fileName() const { return shown_ ? q(shown_->fileName) : QString(); }
  QVariantList sections() const;
  QString locationKind() const;
  QString gpsRow() const;
  QString placeTextValue() const { return q(placeText().value_or("")); }
  QString coordinateTextValue() const;
  QString mapTitle() const;
  QString mapLabel() const;
  QString findPlaceTitle() const;
  bool canOpenMaps() const { return mapsHandler_; }
  QString lookupNote() const;
  int targetCount() const;
  QString heading() const;
  QString keywordsLabel() const { return targetCount() >= 2 ? "Add keywords" : "Keywords"; }
  QVariantList presetList() const;
  /// The catalog places offered under the search field for its text (at
  /// most 12): {"place", "text"} each.
  QVariantList placeSuggestions() const;

 signals:
  void fieldsChanged();
  void panelChanged();
  /// The desktop answered whether it has a map application (`canOpenMaps`).
  void mapsHandlerChanged();
  void presetsChanged();
  void suggestionsChanged();
  /// A sidecar write finished and the shown photo is being read again.
  void applied();

 private:
  void setField(std::string& field, const QString& value);
  void setMessage(std::optional<std::string> text);
  void fillFields(const DescriptiveMetadata& d);
  void followCursor();
  void reloadPresets();
  void lookForMapsHandler();
  /// Reads the target photos' files off the GUI thread, then runs `then`.
  void withTargetFiles(std::function<void(std::vector<std::filesystem::path>)> then);

  Options options_;
  std::shared_ptr<MetadataPresetStore> presetStore_;
  std::shared_ptr<GuiGate> gate_;
  LibraryModel* library_ = nullptr;

  std::optional<PhotoMetadata> info_;
  std::optional<ImageID> loadedID_;
  bool isLoading_ = false;
  bool originalMissing_ = false;  // the last read found no file
  std::string sidecarNote_;       // the last read refused the sidecar: why
  std::optional<ImageLocation> stored_;
  // Reads of the stored location are numbered as they are asked for; the
  // shown one is the newest read's, whichever answer comes last.
  std::uint64_t locationReads_ = 0;
  std::uint64_t locationShown_ = 0;
  std::optional<PhotoFacts> facts_;  // what the catalog holds of the loaded photo
  std::vector<MetadataPreset> presets_;
  std::optional<std::string> message_;
  std::vector<ImageID> messageFor_;  // the photos the panel edited when the message was set
  std::string newPresetName_;
  EditorFields fields_;
  DescriptiveMetadata original_;
  std::uint64_t loadGeneration_ = 0;

  std::optional<ImageSummary> shown_;
  bool followed_ = false;
  bool mapsHandler_ = false;
};

}  // namespace zelto
