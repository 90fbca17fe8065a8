// app/develop/develop_model.h: the editing model of the photo open in the editor.
//
// One `DevelopModel` lives for the whole run, on the GUI thread. It loads a
// photo (the RAW mosaic demosaiced on the GPU, else LibRaw's own decode;
// the saved recipe, versions and snapshots read alongside; until the
// decode is in, a fast first pass of its mosaic at the view's size is
// drawn with the saved recipe), holds its
// `EditRecipe`, applies every change with undo and redo (one step per
// drag), has it rendered for the histogram and the viewport, and saves it
// 0.4 s after the last change to the active version or the recipe store.
// Decoding, scaling, histograms, denoising, upright analysis and saving run
// on the worker pool; their results come back through a gate and are
// applied only when the photo, and for textures the source texture's id,
// are still the ones they were computed for (ids never repeat, unlike
// addresses). Observed values notify only when they change. Failures are
// one line in `status` ("Could not save edits: " + the error); the model
// stays usable. A photo whose stored recipe cannot be read is shown with
// the default recipe and nothing of it is ever written (`editsProtected`).
//
// The render engine is made on a thread of its own at construction, so
// that start-up never waits for shader compilation; a load asked for
// before it is ready waits for it off the GUI thread.
//
// Example:
//   DevelopModel develop({});
//   develop.setStore(std::make_shared<CatalogRecipeStore>(catalog));
//   develop.load(summary);
//   develop.beginContinuousEdit(); ... develop.setRecipe(r); ... develop.endContinuousEdit();
#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QVariantList>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/develop/logic/develop_rules.h"
#include "app/develop/logic/mask_handles.h"
#include "app/develop/logic/mask_layers.h"
#include "app/develop/logic/range_pick.h"
#include "app/develop/logic/soft_proof_settings.h"
#include "app/develop/logic/spot_placement.h"
#include "cull/mask_computer.h"
#include "profiles/lens_library.h"
#include "render/mask_overlay.h"
#include "app/develop/gui_timers.h"
#include "app/develop/recipe_store.h"
#include "app/library/logic/viewer_logic.h"
#include "catalog/catalog_store.h"
#include "perf/perf_stats.h"
#include "presets/develop_preset.h"
#include "recipe/display_mapping.h"
#include "profiles/profile_store.h"
#include "render/histogram.h"
#include "render/render_engine.h"

namespace zelto {

class GuiGate;
class MosaicCache;
class ProxyScaler;
class RawDecoder;
class RawDenoiser;
class DenoiseCache;
class SerialQueue;
class UserDefaults;
class WorkerPool;

/// The GPU side of the editor: the engine and what is built on it once.
struct DevelopGpu {
  std::shared_ptr<RenderEngine> engine;
  std::unique_ptr<HistogramPass> histograms;
  std::unique_ptr<ProxyScaler> scaler;
  ~DevelopGpu();
};

/// A texture with the id it was installed under (0: none).
struct SourceTexture {
  std::shared_ptr<Texture> texture;
  std::uint64_t id = 0;
  explicit operator bool() const { return texture != nullptr; }
  bool operator==(const SourceTexture& o) const { return id == o.id; }
};

class DevelopModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QString loadFailure READ loadFailureText NOTIFY statusChanged)
  Q_PROPERTY(QString statusLine READ statusLineText NOTIFY statusChanged)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  Q_PROPERTY(bool editsProtected READ editsProtected NOTIFY editsProtectedChanged)
  Q_PROPERTY(bool isInteracting READ isInteracting NOTIFY isInteractingChanged)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY textureChanged)
  Q_PROPERTY(bool recipeKnown READ recipeKnown NOTIFY recipeKnownChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
  Q_PROPERTY(bool cropMode READ cropMode WRITE setCropMode NOTIFY toolsChanged)
  Q_PROPERTY(bool pickingWB READ pickingWB WRITE setPickingWB NOTIFY toolsChanged)
  Q_PROPERTY(bool pickingSkin READ pickingSkin WRITE setPickingSkin NOTIFY toolsChanged)
  Q_PROPERTY(bool showBefore READ showBefore WRITE setShowBefore NOTIFY beforeAfterChanged)
  // What the viewer and its canvas read and write (develop_model_view.cpp).
  Q_PROPERTY(QString beforeAfter READ beforeAfterName WRITE setBeforeAfterName NOTIFY beforeAfterChanged)
  Q_PROPERTY(double splitPosition READ splitPosition WRITE setSplitPosition NOTIFY beforeAfterChanged)
  Q_PROPERTY(bool showGuides READ showGuides WRITE setShowGuides NOTIFY toolsChanged)
  Q_PROPERTY(bool showClipping READ showClipping WRITE setShowClipping NOTIFY toolsChanged)
  Q_PROPERTY(bool showFocusPeaking READ showFocusPeaking WRITE setShowFocusPeaking NOTIFY toolsChanged)
  Q_PROPERTY(double zoomRelativeToFit READ zoomRelativeToFit NOTIFY viewportChanged)
  Q_PROPERTY(int zoomPercent READ zoomPercentValue NOTIFY viewportChanged)
  Q_PROPERTY(double viewScale READ viewScale NOTIFY viewportChanged)
  Q_PROPERTY(QVariantList perfHUDRows READ perfHUDRows NOTIFY framesChanged)

 public:
  struct Options {
    /// Makes the engine (on its own thread); none: the machine's GPU,
    /// bgra8Unorm, memory pressure watched, the budget of this machine.
    std::function<std::shared_ptr<RenderEngine>()> makeEngine;
    GuiTimers* timers = nullptr;                 // none: GuiTimers::real()
    MosaicCache* mosaics = nullptr;              // none: MosaicCache::shared()
    std::shared_ptr<const RawDecoder> decoder;   // CPU decode and metadata; none: LibRaw
    std::shared_ptr<UserDefaults> defaults;      // "edit.beforeKeepsCrop"; none: counts as on
    RawDenoiser* denoiser = nullptr;             // none: RawDenoiser::shared()
    DenoiseCache* denoiseCache = nullptr;        // none: DenoiseCache::shared()
    std::filesystem::path profileFolder;         // imported camera profiles; empty: the data folder's
    bool warmUp = true;                          // render once when the engine is made
    /// The destructor waits for the reads still running (a photo's decode
    /// and records, GPU uploads and scaling, histograms, denoising) and the
    /// engine's making. The application, whose process ends at once after
    /// the model, turns this off: nothing they do is written, so leaving
    /// them to the process's end loses nothing. Edits are always written.
    bool awaitReadsAtEnd = true;
  };

  struct LoadTimeline {
    std::optional<double> decodedMs, firstFrameMs, proxyMs;
    std::optional<double> previewFrameMs;  // the first frame of the preview source
    bool operator==(const LoadTimeline&) const = default;
  };
  struct SaveTarget {
    ImageID image;
    std::optional<VersionID> version;  // a non-default version; none: the store
    bool operator==(const SaveTarget&) const = default;
  };
  struct CropSession {
    std::optional<ImageID> image;
    EditRecipe recipe;
    std::size_t undoDepth = 0;
    std::uint64_t undoMark = 0;  // id of the newest undo entry when cropping began (0: none)
  };
  struct Rgb {
    float r = 0, g = 0, b = 0;
  };

  explicit DevelopModel(Options options, std::shared_ptr<RecipeStore> store = nullptr, QObject* parent = nullptr);
  ~DevelopModel() override;

  // ---- wiring ---------------------------------------------------------------
  void setStore(std::shared_ptr<RecipeStore> store) { store_ = std::move(store); }
  const std::shared_ptr<RecipeStore>& store() const { return store_; }
  /// Told after each successful save with the photo and the recipe written
  /// (the edited-preview service queues its previews).
  std::function<void(const ImageSummary&, const EditRecipe&)> onSaved;
  void setCatalog(std::shared_ptr<CatalogStore> catalog) { catalog_ = std::move(catalog); }
  const std::shared_ptr<CatalogStore>& catalog() const { return catalog_; }
  std::function<void()> onChange;
  std::function<void()> onUserActivity;
  std::function<void(ImageID)> onVersionsChanged;
  /// Told when a photo's load found no file at its path (renamed, moved or deleted).
  std::function<void(const ImageSummary&)> onOriginalMissing;
  /// The engine once made (none before, or when it could not be made).
  std::shared_ptr<RenderEngine> engine() const;
  bool engineSettled() const;
  /// Starts making the engine unless it is made or being made; the first
  /// load starts it too. The application calls it once it has started up.
  void prepareEngine();
  /// Blocks until the engine is made (tests, benchmarks).
  std::shared_ptr<RenderEngine> waitForEngine();
  /// Whether the model's end waits for its reads (`Options::awaitReadsAtEnd`);
  /// the viewport's renderer ends the same way.
  bool awaitsReadsAtEnd() const { return options_.awaitReadsAtEnd; }

  // ---- state ----------------------------------------------------------------
  const std::optional<ImageID>& currentID() const { return currentID_; }
  const std::optional<std::filesystem::path>& currentURL() const { return currentURL_; }
  const SourceTexture& texture() const { return texture_; }
  const SourceTexture& proxy() const { return proxy_; }
  /// A first pass of the photo's own source at the view's size (a Bayer
  /// mosaic demosaiced fast and averaged down), drawn with the saved recipe
  /// in the tones of the full source while that is demosaiced; none once it
  /// is installed, and for photos of other sensors or no larger than the view.
  const SourceTexture& preview() const { return preview_; }
  /// The proxy scaled so that the picture fills the view at fit one to one,
  /// made once the view and the proxy are known; none when the view is not
  /// much smaller than the proxy. Drags are rendered from it.
  const SourceTexture& viewProxy() const { return viewProxy_; }
  bool hasPhoto() const { return bool(texture_); }
  /// Whether `recipe` is the open photo's own: false from the start of a
  /// load until its saved recipe has been read and installed (well before
  /// the decode ends), true when no photo is open. Meanwhile a recipe
  /// change is refused and said so; commands wait with `whenRecipeKnown`.
  bool recipeKnown() const { return !currentID_ || (recipeKnown_ && !awaiting_); }
  /// Runs `then` once `recipeKnown` (at once when it is). A load that
  /// another replaces leaves it waiting for the newer photo's recipe.
  void whenRecipeKnown(std::function<void()> then);
  /// Refuses a change of a recipe not yet known, in words.
  void refuseUnknownRecipe();
  /// The photo can be edited: its recipe is known and it is shown or still loading.
  bool canEdit() const { return currentID_ && recipeKnown() && (texture_ || isLoading_); }
  /// The editor moves to another photo, whose record is still being read
  /// before `load`: meanwhile the photo open takes no edit (a change is
  /// refused in words, commands wait), so that nothing meant for the photo
  /// the window moved to reaches the one it leaves.
  void awaitPhoto();
  /// The photo awaited does not come (it is gone, or the editor went back
  /// to the photo open): that photo takes edits again.
  void stopAwaiting();
  bool sourceIsFloat() const { return sourceIsFloat_; }
  bool isLoading() const { return isLoading_; }
  bool isInteracting() const { return isInteracting_; }
  const std::string& status() const { return status_; }
  QString statusText() const { return QString::fromStdString(status_); }
  /// The status of the last load when it failed ("Failed to decode …"); empty otherwise.
  QString loadFailureText() const { return QString::fromStdString(loadFailure_); }
  /// Whether `status` says that something failed or was refused. Such a
  /// text stays until the next user change of the recipe (the protected
  /// photo's warning for as long as that photo is open), and the failure to
  /// save an edit also outlasts the texts of the next photo's load, so that
  /// an edit that was not stored is never left unsaid.
  bool statusIsError() const { return statusIsError_; }
  /// The editor's status line: `status`, except a load failure, which the
  /// photo area itself shows in place of the photo.
  QString statusLineText() const {
    return status_ == loadFailure_ ? QString() : QString::fromStdString(status_);
  }
  bool editsProtected() const { return editsProtected_; }
  const std::optional<Histogram>& histogram() const { return histogram_; }
  const LoadTimeline& loadTimeline() const { return loadTimeline_; }
  const PerfStats& stats() const { return stats_; }
  const std::optional<double>& lastLatencyMs() const { return lastLatencyMs_; }
  std::int64_t savesCompleted() const { return savesCompleted_; }
  /// Runs `then` once every write handed to the save queue so far, and the
  /// save armed to gather changes (started now), has been answered (at once
  /// when none waits), so that `unsavedEdits` holds each of them that failed.
  void whenWritesAnswered(std::function<void()> then);
  /// A recipe whose save failed: kept, tried again at every later save
  /// (another change, leaving the photo, quitting) until it is stored, and
  /// shown again when its photo is opened meanwhile; dropped, and said so,
  /// once its photo's recipe was written another way (a preset or paste
  /// from the library), which it never overwrites.
  struct UnsavedEdit {
    SaveTarget target;
    EditRecipe recipe;
    std::shared_ptr<RecipeStore> store;
    std::string fileName;
    std::string error;
    /// What the target held when the write failed, an unedited recipe as
    /// the default one; none: not known, and the edit is written whatever
    /// the target holds.
    std::optional<EditRecipe> base;
    /// Whether `stored`, what the target holds now, was written another
    /// way since: it is neither `base` nor the edit itself.
    bool overtakenBy(const std::optional<EditRecipe>& stored) const;
  };
  const std::vector<UnsavedEdit>& unsavedEdits() const { return unsaved_; }
  /// The photos whose edits are handed to the save queue and not answered
  /// yet, oldest first, each once.
  std::vector<std::string> photosBeingWritten() const;
  int histogramsComputed() const { return histogramsComputed_; }
  bool histogramInFlight() const { return histogramInFlight_; }

  // ---- recipe, undo and saving ------------------------------------------------
  const EditRecipe& recipe() const { return recipe_; }
  /// Stores a new recipe; equal to the current one: nothing happens.
  void setRecipe(const EditRecipe& r);
  /// One undo step when `change` alters the recipe.
  void editRecipe(const std::function<void(EditRecipe&)>& change);
  void pushUndo(const EditRecipe& r);
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  const std::vector<EditRecipe>& undoStack() const { return undoStack_; }
  const std::vector<EditRecipe>& redoStack() const { return redoStack_; }
  Q_INVOKABLE void beginContinuousEdit();
  Q_INVOKABLE void endContinuousEdit();
  const std::optional<EditRecipe>& editBaseline() const { return editBaseline_; }
  std::optional<SaveTarget> saveTarget() const;
  void scheduleSave();
  /// Writes now what the armed save holds, and tries the kept edits again.
  void startArmedSave();
  Q_INVOKABLE void flushSave();
  Q_INVOKABLE void unload();
  void markInteracting();
  /// After a drag's end, once its last picture is shown and its histogram
  /// measured: emits `settledFrameCanBePrepared` (once per drag) while the
  /// interaction has yet to settle.
  void offerSettledFrame();

  // ---- loading ----------------------------------------------------------------
  void load(const ImageSummary& summary);
  /// After each drawn frame, with its GPU time in seconds.
  void recordFrame(double gpuSeconds);
  void switchSourceIfNeeded();

  // ---- histogram and denoise --------------------------------------------------
  void scheduleHistogram();
  void refreshDenoise();
  const SourceTexture& denoised() const { return denoised_; }
  const SourceTexture& denoisedProxy() const { return denoisedProxy_; }
  const std::optional<double>& denoiseProgress() const { return denoiseProgress_; }
  const std::optional<std::string>& denoiseError() const { return denoiseError_; }
  /// True while denoise runs through the classical stand-in (no model installed).
  bool denoiseIsEstimate() const;
  /// The denoised counterpart of the texture about to be drawn, or none.
  std::shared_ptr<Texture> denoisedSource(const SourceTexture& source) const;

  // ---- display ----------------------------------------------------------------
  EditRecipe displayRecipe() const;
  /// The drag source while interacting at fit without highlight recovery
  /// and with a proxy, else the texture; the preview until there is one.
  const SourceTexture& renderSource() const;
  /// What a drag at fit draws, and the histogram measures: the view proxy
  /// while it is of the view's size and no denoising is asked for (only
  /// the proxy has a denoised counterpart), else the proxy, else the texture.
  const SourceTexture& dragSource() const;
  ViewOverlays viewOverlays() const { return {showClipping_, showFocusPeaking_, peakingThreshold_}; }
  const Viewport& viewport() const { return viewport_; }
  void setViewport(const Viewport& v);
  /// Drawable size in pixels and pixels per point, kept by the viewport.
  void setViewGeometry(double pixelWidth, double pixelHeight, double scale);
  std::optional<ViewportMapping> viewMapping(std::optional<Viewport> viewport = std::nullopt) const;
  /// The viewport's newest frame of the open photo, shared, not copied; let go with the photo.
  void setShownFrame(QImage frame) { shownFrame_ = std::move(frame); }
  /// The open photo as the editor last drew it, cut from that frame, while
  /// the view shows the whole photo as edited and nothing over it (at fit,
  /// without before/after, crop tool, overlays or a preset's hover); else nullptr.
  ImageRef shownPicture() const;
  UnitPoint imagePoint(Point2D viewPoint, double viewWidth, double viewHeight) const;
  std::optional<Point2D> viewPoint(UnitPoint source, double viewWidth, double viewHeight) const;
  bool showBefore() const { return showBefore_; }
  void setShowBefore(bool v);
  BeforeAfterMode beforeAfter() const { return beforeAfter_; }
  void setBeforeAfter(BeforeAfterMode m);
  Q_INVOKABLE void cycleBeforeAfter();
  double splitPosition() const { return splitPosition_; }
  void setSplitPosition(double v);
  void setShowClipping(bool v);
  void setShowFocusPeaking(bool v);
  void setPeakingThreshold(float v);
  bool showGuides() const { return showGuides_; }
  void setShowGuides(bool v);

  // ---- crop, zoom and pickers -------------------------------------------------
  bool cropMode() const { return cropMode_; }
  void setCropMode(bool on);
  Q_INVOKABLE void cancelCrop();
  const std::optional<CropSession>& cropSession() const { return cropSession_; }
  const std::optional<float>& cropAspect() const { return cropAspect_; }
  void lockCropAspect(std::optional<float> ratio);
  void applyCropAspect(std::optional<float> ratio);
  std::optional<float> sourceAspect() const;
  Q_INVOKABLE void rotate(bool clockwise);
  std::optional<DisplayMapping> cropFrameMapping() const;
  CropRect displayCropRect() const;
  void applyCropRect(const CropRect& frameRect);
  void setCrop(float angle, const CropRect& crop);
  void toggleZoom(std::optional<Point2D> viewPoint = std::nullopt);
  // -- the adjustment panel's additions --
  /// Stores the aspect lock without refitting the crop (notifies on change).
  void setCropAspect(std::optional<float> ratio);
  // -- end of the adjustment panel's additions --
  std::optional<int> zoomPercent() const;
  bool pickingWB() const { return pickingWB_; }
  void setPickingWB(bool on);
  bool pickingSkin() const { return pickingSkin_; }
  void setPickingSkin(bool on);
  /// Mean unedited colour of the (2n + 1)² block at a unit source point.
  std::optional<Rgb> sampleSourceColor(int n, UnitPoint point) const;
  void pickWhiteBalance(Point2D viewPoint, double viewWidth, double viewHeight);
  void pickSkinTone(Point2D viewPoint, double viewWidth, double viewHeight);

  // ---- the viewer's view of the model (develop_model_view.cpp) -------------------
  QString beforeAfterName() const;
  void setBeforeAfterName(const QString& name);
  bool showClipping() const { return showClipping_; }
  bool showFocusPeaking() const { return showFocusPeaking_; }
  double zoomRelativeToFit() const;
  int zoomPercentValue() const { return zoomPercent().value_or(0); }
  double viewScale() const { return viewScale_; }
  /// The performance display's rows: label, value text, warns.
  QVariantList perfHUDRows() const;
  /// Whether an on-photo tool is on: crop mode, a picker, a range pick,
  /// the spot tool, or a mask component being edited.
  bool hasActiveTool() const;
  /// Ends the tool on the photo, keeping its edit (the banner's "Done").
  Q_INVOKABLE void finishActiveTool();
  Q_INVOKABLE void pickWhiteBalanceAt(double x, double y, double width, double height);
  Q_INVOKABLE void pickSkinToneAt(double x, double y, double width, double height);
  Q_INVOKABLE void toggleZoomAt(double x, double y);
  /// The guide grid's rectangle in a view of w x h points.
  Q_INVOKABLE QRectF guideGridRect(double width, double height) const;

  // ---- automatic edits, presets, copying ------------------------------------
  /// Calls `done(changed)` on the GUI thread; false at once when refused.
  void magicEdit(std::function<void(bool)> done = {});
  bool isMagicWorking() const { return isMagicWorking_; }
  void autoNoiseReduction(const std::filesystem::path& file, std::function<void()> done = {});
  void applyPreset(const DevelopPreset& preset, double strength);
  const std::optional<EditRecipe>& hoverRecipe() const { return hoverRecipe_; }
  void setHoverRecipe(std::optional<EditRecipe> r);
  void copySettings(PresetScope scope);
  const std::optional<EditRecipe>& clipboard() const { return clipboard_; }
  PresetScope clipboardScope() const { return clipboardScope_; }
  void pasteSettings();
  /// Writes the clipboard's sections into each listed photo's stored
  /// recipe; the open photo gets them with undo. `done` after the last one.
  void pasteToPhotos(const std::vector<ImageID>& ids, std::function<void()> done = {});
  bool showCopySheet() const { return showCopySheet_; }
  void setShowCopySheet(bool v);

  // ---- camera profiles ----------------------------------------------------------
  const std::vector<ProfileStore::Entry>& userProfiles() const { return userProfiles_; }
  void reloadUserProfiles(std::function<void()> done = {});
  void importProfile(const std::filesystem::path& file, std::function<void()> done = {});
  const ProfileStore& userProfileStore() const { return *profileStore_; }

  // ---- automatic upright --------------------------------------------------------
  const UprightState& uprightState() const { return uprightState_; }
  void autoUpright(UprightMode mode, std::function<void(bool)> done = {});
  void applyUpright(const UprightOutcome& outcome, UprightMode mode);
  void resetPerspective();
  void fitCropToFrame();
  /// `r` with its crop kept on the photo: after a straighten or keystone
  /// edit no corner of the crop may show a place outside the photo. A full
  /// frame becomes the largest centred crop, another crop shrinks about its
  /// centre. Unchanged without a photo or without such an edit.
  EditRecipe withCropOnPhoto(EditRecipe r) const;

  // ---- versions and snapshots ---------------------------------------------------
  const std::vector<VersionInfo>& versions() const { return versions_; }
  const std::vector<SnapshotInfo>& snapshots() const { return snapshots_; }
  const std::optional<VersionID>& activeVersionID() const { return activeVersionID_; }
  void refreshVersions(std::function<void()> done = {});
  void newVirtualCopy(const std::string& name, std::function<void()> done = {});
  void switchVersion(const VersionInfo& version, std::function<void()> done = {});
  void makeDefaultVersion(const VersionInfo& version, std::function<void()> done = {});
  void deleteVersion(const VersionInfo& version, std::function<void()> done = {});
  void takeSnapshot(const std::string& name, std::function<void()> done = {});
  void restoreSnapshot(const SnapshotInfo& snapshot, std::function<void()> done = {});
  void deleteSnapshot(const SnapshotInfo& snapshot, std::function<void()> done = {});

  // ---- local tools: lens lookup, mask layers, brushes, range picks, AI masks, spots ----
  // Lookups and AI selections run on the pool and carry the photo they were
  // asked for: a result for a photo no longer open is dropped. `done`, when
  // given, runs on the GUI thread once the operation has finished.
  const std::string& lensStatus() const { return local_.lensStatus; }
  const std::vector<LensInfo>& lensResults() const { return local_.lensResults; }
  /// The lens database to use (tests); none: `LensLibrary::shared()`.
  void setLensLibrary(LensLibrary* library) { local_.lenses = library; }
  void detectLens(std::function<void()> done = {});
  void searchLenses(const std::string& query, std::function<void()> done = {});
  void applyLens(const LensInfo& lens, std::function<void()> done = {});

  const std::optional<std::string>& selectedMaskID() const { return local_.selectedMaskID; }
  void setSelectedMaskID(std::optional<std::string> id);
  const std::optional<std::string>& editingComponentID() const { return local_.editingComponentID; }
  void setEditingComponentID(std::optional<std::string> id);
  bool showMaskOverlay() const { return local_.showMaskOverlay; }
  void setShowMaskOverlay(bool on);
  void addMask(MaskKind kind);
  void addAIMask(const std::string& layerID, MaskKind kind, MaskOp op);
  void removeMask(const std::string& layerID);
  std::optional<std::string> duplicateMask(const std::string& layerID);
  void moveMask(const std::string& layerID, int offset);
  /// One undo step; the change sees the edited shape in place of the base shape.
  void updateMask(const std::string& layerID, const std::function<void(LocalAdjustment&)>& change);
  void removeMaskComponent(const std::string& layerID, const std::string& componentID);
  void setMaskOpacity(const std::string& layerID, float percent);
  void setMaskSetting(const std::string& layerID, float LocalSettings::*field, float value);
  std::optional<std::size_t> selectedMaskIndex() const;
  std::optional<LocalAdjustment> selectedMask() const;
  std::optional<LocalAdjustment> editingComponent() const;
  static std::string maskTitle(const LocalAdjustment& layer, std::size_t index) { return MaskLayers::title(layer, index); }
  std::optional<MaskOverlay> maskOverlay() const;
  void resetMaskState();

  struct BrushSettings {
    double sizePoints = 40;  // diameter on the screen
    float feather = 0.5f;
    float flow = 1;
    bool erase = false;
    bool operator==(const BrushSettings&) const = default;
  };
  const BrushSettings& brush() const { return local_.brush; }
  void setBrush(const BrushSettings& b);
  std::optional<MaskHandle> hitMaskHandle(Point2D viewPoint, double viewWidth, double viewHeight, double tolerance) const;
  void moveMaskHandle(MaskHandle handle, Point2D viewPoint, double viewWidth, double viewHeight);
  void placeMaskShape(Point2D start, Point2D current, double viewWidth, double viewHeight);
  bool paintBrush(bool newStroke, Point2D viewPoint, double viewWidth, double viewHeight);
  std::optional<float> brushRadius() const;
  void setLinearGradient(const std::string& layerID, MaskPoint start, MaskPoint end, float featherPercent);

  const std::optional<RangePick>& pickingRange() const { return local_.pickingRange; }
  void setPickingRange(std::optional<RangePick> pick);
  void addRangeMask(MaskKind kind);
  void beginRangePick(Point2D viewPoint, double viewWidth, double viewHeight);
  void setRangeLimit(const std::string& layerID, RangeLimit limit, float value);

  const std::optional<std::string>& aiProgress() const { return local_.aiProgress; }
  const std::optional<std::string>& aiError() const { return local_.aiError; }
  bool aiBusy() const { return local_.aiJob != 0; }
  const std::optional<AnalysisImage>& analysisImage() const { return local_.analysisImage; }
  const std::optional<ImageID>& analysisImageFor() const { return local_.analysisImageFor; }
  bool analysisImageIsCurrent() const { return local_.analysisImageFor == currentID_; }
  void prepareAnalysisImage();
  void recomputeAIMask(AIMaskKind kind);
  /// The folder of selection bitmaps; unset: "AIMasks" of the active catalog.
  void setAIMaskFolder(std::filesystem::path folder) { local_.aiMaskFolder = std::move(folder); }
  /// Reads the catalog list when no folder was set: call it off the GUI thread.
  MaskBitmapStore aiMaskStore() const;
  /// Lets the render engine find bitmaps of earlier runs in the active
  /// catalog's folder; the application calls it once at start-up.
  static void installAIMaskLoader();
  /// Called when an AI job or recompute has ended (tests, the panel).
  std::function<void()> onAIJobFinished;

  struct SpotTool {
    bool active = false;
    SpotMode mode = SpotMode::heal;
    double radiusPoints = 24;
    float feather = 0.4f;
    float opacity = 100;
    bool operator==(const SpotTool&) const = default;
  };
  const SpotTool& spotTool() const { return local_.spotTool; }
  bool spotToolActive() const { return local_.spotTool.active; }
  void setSpotToolActive(bool on);
  /// Mode, radius, feather and opacity of new spots (`active` is ignored).
  void setSpotSettings(const SpotTool& settings);
  const std::optional<std::string>& selectedSpotID() const { return local_.selectedSpotID; }
  void setSelectedSpotID(std::optional<std::string> id);
  std::optional<std::string> addSpot(Point2D target, std::optional<Point2D> source, double viewWidth, double viewHeight);
  std::optional<std::pair<std::string, SpotHandle>> hitSpot(Point2D viewPoint, double viewWidth, double viewHeight,
                                                            double tolerance) const;
  void moveSpotHandle(const std::string& spotID, SpotHandle handle, Point2D viewPoint, double viewWidth,
                      double viewHeight);
  void removeSpot(const std::string& spotID);
  void removeAllSpots();
  void resampleSpotSource(const std::string& spotID);
  static void updateSpot(EditRecipe& recipe, const std::string& spotID, const std::function<void(HealSpot&)>& change);
  std::optional<float> spotRadius() const;
  MaskPoint autoSpotSource(MaskPoint target, float radius) const;

 signals:
  void statusChanged();
  void isLoadingChanged();
  void editsProtectedChanged();
  void isInteractingChanged();
  /// A drag has ended and nothing else is being drawn or measured for it:
  /// the frame the settling will show (the full-size source, the current
  /// recipe) may be rendered ahead into the engine's cache, unseen.
  void settledFrameCanBePrepared();
  void textureChanged();
  void recipeKnownChanged();
  /// `unsavedEdits` changed.
  void unsavedEditsChanged();
  void proxyChanged();
  void recipeChanged();
  void historyChanged();
  void histogramChanged();
  void toolsChanged();
  void beforeAfterChanged();
  void viewportChanged();
  void versionsChanged();
  void denoiseChanged();
  void uprightStateChanged();
  void profilesChanged();
  void clipboardChanged();
  void framesChanged();
  void lensChanged();
  void masksChanged();
  void spotsChanged();

 private:
  struct PendingLoad;
  struct Decoded;
  struct LoadedRecords;

  // Field setters that notify only on change.
  void setStatus(std::string s);
  /// A failure or refusal in `status` (see `statusIsError`).
  void reportFailure(std::string s);
  /// A load's progress and summary; held back while an unsaved edit is said.
  void setLoadStatus(std::string s);
  /// What an edit gave ("White balance from sample: …"): it goes with the
  /// next change of the recipe.
  void reportOutcome(std::string s);
  /// Drops a standing failure or outcome text at a user change of the recipe.
  void clearStatusOnChange();
  /// The loaded records of the pending load: its versions and its recipe.
  void installRecords();
  /// Writes again every kept unsaved recipe but the one of `except`.
  void retryUnsaved(const std::optional<SaveTarget>& except);
  void keepUnsaved(UnsavedEdit edit);
  void dropUnsaved(const SaveTarget& target);
  /// Drops a kept edit whose photo's recipe was written another way since, in words.
  void dropOvertaken(const UnsavedEdit& edit);
  /// The photo's file name as the status line says it.
  static std::string fileNameOf(const ImageSummary& s);
  std::string fileNameOfCurrent() const;
  void setIsLoading(bool v);
  void setEditsProtected(bool v);
  void setIsInteracting(bool v);
  void setTexture(SourceTexture t);
  void setProxy(SourceTexture t);
  void setPreview(SourceTexture t);
  /// Shows the load's preview once it and the saved recipe are in, unless
  /// the full source came first.
  void showPreview(std::uint64_t generation);
  void setHistogram(std::optional<Histogram> h);
  void setUprightState(UprightState s);
  void setVersionLists(std::vector<VersionInfo> v, std::optional<VersionID> active, std::vector<SnapshotInfo> s);
  void recipeDidChange(const EditRecipe& previous);
  /// The full source is drawn again 220 ms after the last change, however
  /// long the drag frames take (the viewport draws a drag frame still
  /// waiting first, and drops the full-size one for a newer change).
  void armSettleTimer();
  void restoreRecipe(const EditRecipe& r);
  void changed() const;
  void stepHistory(std::vector<EditRecipe>& from, std::vector<EditRecipe>& to);
  void setHistory(std::vector<EditRecipe> undo, std::vector<EditRecipe> redo);
  /// Writes `edit` (its error unset) on the save queue; a failure keeps it in `unsavedEdits`.
  void writeCopy(UnsavedEdit edit, std::function<void(std::optional<std::string>)> done = {});
  /// The current recipe as a write to `target`.
  UnsavedEdit currentWrite(const SaveTarget& target) const;
  /// Runs `work` on the pool and `then` with its result on the GUI thread.
  template <class Work, class Then>
  void inBackground(Work work, Then then);
  /// The same for work that writes nothing (reads and renders): it is
  /// skipped once the model ends, and the destructor waits for it only
  /// with `Options::awaitReadsAtEnd`.
  template <class Work, class Then>
  void readInBackground(Work work, Then then);
  void finishLoad(std::uint64_t generation);
  void startProxy(const SourceTexture& source, ImageID id);
  /// Makes the view proxy the view and the display recipe now need, unless
  /// it exists or one is being made (that one checks again when it is done).
  void refreshViewProxy();
  void installDenoised(const SourceTexture& source, std::shared_ptr<Texture> result);
  std::shared_ptr<DevelopGpu> gpu() const;
  bool beforeKeepsCrop() const;
  SourceTexture adopt(std::shared_ptr<Texture> t);
  void saveNow(std::function<void(std::optional<std::string>)> done);
  void switchVersionAfterSave(const VersionInfo& version, std::function<void()> done);

  Options options_;
  GuiTimers& timers_;
  MosaicCache& mosaics_;
  WorkerPool& pool_;
  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<std::atomic<int>> busy_ = std::make_shared<std::atomic<int>>(0);
  // Shared with the reads in flight: how many run, whether the model has
  // ended, and the latest load (a decode of an older one skips its upload).
  // The full decode of a load waits (a little) for its preview's first frame
  // before it takes the GPU: the device runs one task at a time, and a
  // demosaic on a software rasteriser holds it for seconds.
  struct ReadWatch {
    std::atomic<int> running{0};
    std::atomic<bool> ended{false};
    std::atomic<std::uint64_t> latestLoad{0};
    bool wanted(std::uint64_t load) const { return !ended.load() && latestLoad.load() == load; }
    std::mutex previewMutex;
    std::condition_variable previewSettled;
    std::uint64_t previewDoneFor = 0;  // the load whose preview was drawn or will not come
    void settlePreview(std::uint64_t load);
    /// Returns once `load`'s preview is settled, it is no longer wanted, or after `limit`.
    void awaitPreview(std::uint64_t load, std::chrono::milliseconds limit);
  };
  std::shared_ptr<ReadWatch> reads_ = std::make_shared<ReadWatch>();
  std::shared_future<std::shared_ptr<DevelopGpu>> gpu_;
  std::unique_ptr<std::promise<std::shared_ptr<DevelopGpu>>> gpuPromise_;  // until the maker starts
  std::thread engineMaker_;
  std::unique_ptr<SerialQueue> saves_;
  std::shared_ptr<RecipeStore> store_;
  std::shared_ptr<CatalogStore> catalog_;
  std::unique_ptr<ProfileStore> profileStore_;

  std::optional<ImageID> currentID_;
  std::optional<std::filesystem::path> currentURL_;
  SourceTexture texture_, proxy_, denoised_, denoisedProxy_, preview_;
  struct ViewProxyState {
    std::optional<std::pair<int, int>> wanted;  // the size the view needs now (none: no view proxy)
    std::optional<std::pair<int, int>> failed;  // a size whose scaling failed: not tried again
    bool making = false;
  };
  SourceTexture viewProxy_;
  ViewProxyState viewProxyState_;
  std::uint64_t nextTextureID_ = 1;
  std::uint64_t denoisedFor_ = 0;
  std::uint64_t denoiseTaskFor_ = 0;
  std::optional<double> denoiseProgress_;
  std::optional<std::string> denoiseError_;
  bool sourceIsFloat_ = false;
  bool sourceSwitching_ = false;
  Viewport viewport_ = Viewport::fit();
  double viewPixelWidth_ = 0, viewPixelHeight_ = 0, viewScale_ = 1;
  bool isInteracting_ = false;
  bool isLoading_ = false;
  std::string status_;
  bool statusIsError_ = false;
  std::optional<ImageID> unsavedEditOf_;  // status_ says this photo's edit could not be saved
  std::string loadFailure_;
  bool editsProtected_ = false;
  std::optional<Histogram> histogram_;
  bool histogramInFlight_ = false, histogramPending_ = false;
  int histogramsComputed_ = 0;
  std::vector<VersionInfo> versions_;
  std::vector<SnapshotInfo> snapshots_;
  std::optional<VersionID> activeVersionID_;
  std::vector<EditRecipe> undoStack_, redoStack_;
  std::vector<std::uint64_t> undoIDs_;  // parallel to undoStack_: each entry's id
  std::uint64_t nextUndoID_ = 1;
  std::optional<EditRecipe> clipboard_;
  PresetScope clipboardScope_ = PresetScope::all;
  bool showCopySheet_ = false;
  std::optional<EditRecipe> hoverRecipe_;
  QImage shownFrame_;
  EditRecipe recipe_;
  bool showBefore_ = false;
  BeforeAfterMode beforeAfter_ = BeforeAfterMode::off;
  double splitPosition_ = 0.5;
  UprightState uprightState_;
  bool showGuides_ = false, showClipping_ = false, showFocusPeaking_ = false;
  float peakingThreshold_ = 0.1f;
  bool pickingWB_ = false, pickingSkin_ = false, cropMode_ = false;
  std::optional<float> cropAspect_;
  std::optional<CropSession> cropSession_;
  PerfStats stats_{120};
  std::optional<double> lastLatencyMs_;
  std::vector<ProfileStore::Entry> userProfiles_;
  bool isRestoring_ = false;
  std::optional<EditRecipe> editBaseline_;
  bool settledFrameOffer_ = false;  // a drag ended; its settled frame is yet to be offered
  std::optional<std::int64_t> pendingChangeAt_;
  bool isMagicWorking_ = false;
  LoadTimeline loadTimeline_;
  std::int64_t loadStartedAt_ = 0;
  std::uint64_t loadGeneration_ = 0;
  std::unique_ptr<PendingLoad> pendingLoad_;
  std::optional<ImageSummary> currentSummary_;
  std::unique_ptr<GuiTimers::Handle> saveTimer_, settleTimer_;
  /// What `saveTimer_` writes when it fires, made when it was armed.
  std::optional<UnsavedEdit> armedSave_;
  std::int64_t savesCompleted_ = 0;
  bool recipeKnown_ = true;
  /// From `awaitPhoto` until the photo loads or `stopAwaiting`.
  bool awaiting_ = false;
  /// A change was refused while awaiting: its words stand through the load's start.
  bool refusedWhileAwaiting_ = false;
  std::vector<std::function<void()>> recipeWaiters_;
  std::vector<UnsavedEdit> unsaved_;
  /// The writes handed to the save queue and not answered yet, oldest
  /// first: the queue runs them, and their answers come, in this order.
  std::deque<UnsavedEdit> writing_;
  /// `whenWritesAnswered` calls, each with the `savesCompleted` it waits for, in that order.
  std::deque<std::pair<std::int64_t, std::function<void()>>> answerWaiters_;
  bool statusIsOutcome_ = false;

  // ---- local tools (develop_model_lens.cpp, _masks.cpp, _ai_masks.cpp, _spots.cpp) ----
  /// The photo an operation was asked for; stale once another load began.
  struct PhotoTicket {
    std::optional<ImageID> image;
    std::uint64_t generation = 0;
  };
  PhotoTicket ticket() const { return {currentID_, loadGeneration_}; }
  bool isCurrent(const PhotoTicket& t) const { return t.image == currentID_ && t.generation == loadGeneration_; }
  struct LocalToolState {
    LensLibrary* lenses = nullptr;
    std::string lensStatus;
    std::vector<LensInfo> lensResults;
    std::optional<std::string> selectedMaskID, editingComponentID;
    bool showMaskOverlay = true;
    BrushSettings brush;
    std::optional<RangePick> pickingRange;
    std::uint64_t aiJob = 0, nextAIJob = 1;  // the running job (0: none)
    std::optional<std::string> aiProgress, aiError;
    std::optional<AnalysisImage> analysisImage;
    std::optional<ImageID> analysisImageFor;
    std::uint64_t analysisRead = 0, nextAnalysisRead = 1;  // the read under way (0: none)
    std::vector<std::function<void()>> analysisWaiters;
    std::filesystem::path aiMaskFolder;
    SpotTool spotTool;
    std::optional<std::string> selectedSpotID;
  };
  LensLibrary& lensLibrary() const;
  void setLensStatus(std::string s);
  void setLensResults(std::vector<LensInfo> list);
  void applyLensProfile(const LensProfile& profile);
  /// Writes `change` into the layer through the edited-shape rule, on a
  /// copy stored without an undo step; false when no layer has the id.
  bool writeMask(const std::string& layerID, const std::function<void(LocalAdjustment&)>& change);
  std::optional<ImageExtent> sourceExtent() const;
  /// How a bitmap step ended: none = ready, "" = stopped (its photo is no
  /// longer open, so there is no image of it), else the error's text.
  using AIOutcome = std::optional<std::string>;
  void startAIJob(AIMaskKind kind, std::optional<std::string> layerID, MaskOp op);
  void ensureAIMaskBitmap(AIMaskKind kind, const std::string& key, bool force, const PhotoTicket& photo,
                          std::function<void(AIOutcome)> done);
  void computeAIMaskBitmap(AIMaskKind kind, const std::string& key, const PhotoTicket& photo,
                           std::function<void(AIOutcome)> done);
  void finishAIJob(std::uint64_t job);
  void whenAnalysisImageReady(std::function<void()> then);
  void setAIProgress(std::optional<std::string> progress, std::optional<std::string> error);
  LocalToolState local_;
  // ---- mask, spot and soft-proof tools: what their views read (develop_model_proof.cpp) ----
  Q_PROPERTY(QString pickingRange READ pickingRangeName NOTIFY localToolsChanged)
  Q_PROPERTY(QString selectedMaskID READ selectedMaskText NOTIFY localToolsChanged)
  Q_PROPERTY(bool selectedMaskNeedsPlacement READ selectedMaskNeedsPlacement NOTIFY localToolsChanged)
  Q_PROPERTY(bool spotToolActive READ spotToolActive WRITE setSpotToolActive NOTIFY localToolsChanged)

 public:
  /// "color", "luminance" or "" when no range pick waits.
  QString pickingRangeName() const;
  QString selectedMaskText() const { return QString::fromStdString(local_.selectedMaskID.value_or("")); }
  /// The edited view of the selected layer is placed or painted on the photo.
  bool selectedMaskNeedsPlacement() const;
  /// Writes `change` through the edited-shape rule without an undo step
  /// (inside a drag); false when no layer has the id.
  bool editMaskInPlace(const std::string& layerID, const std::function<void(LocalAdjustment&)>& change) {
    return writeMask(layerID, change);
  }
  /// The range pick overlay's click, in its own points.
  Q_INVOKABLE void applyRangePickAt(double x, double y, double width, double height);
  const SoftProofSettings& softProof() const { return proof_.settings; }
  /// Notifies and redraws only when `s` differs.
  void setSoftProof(const SoftProofSettings& s);
  bool useEDR() const { return proof_.useEDR; }
  void setUseEDR(bool on);
  /// The viewport's screen: its colour space (none: unknown) and headroom.
  void setScreen(std::shared_ptr<const ColorSpace> space, float headroom);
  float screenHeadroom() const { return proof_.screenHeadroom; }
  const std::vector<ProofProfile>& installedProfiles() const { return proof_.installed; }
  /// Lists the installed profiles on the pool, stores them on the GUI thread.
  void loadInstalledProfiles(std::function<void()> done = {});
  /// This frame's display transform; none: no conversion. Cached by settings and profile.
  std::optional<DisplayTransform> displayTransform() const;

 signals:
  void localToolsChanged();
  void softProofChanged();

 private:
  struct ProofState {
    SoftProofSettings settings;
    bool useEDR = false;
    std::shared_ptr<const ColorSpace> screen;
    float screenHeadroom = 1;
    std::vector<ProofProfile> installed;
    std::unique_ptr<SoftProofCache> cache = std::make_unique<SoftProofCache>();
  };
  ProofState proof_;
  /// Forwards the mask, spot and recipe signals to `localToolsChanged`.
  void connectLocalToolViews();
  // ---- end of the mask, spot and soft-proof tools ----
};

}  // namespace zelto
