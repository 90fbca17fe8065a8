/*
 * Holds the table that ties each slot of the library window to the QML file filling it and to the
 * feature it belongs to, and answers two questions from it. viewURL() looks up the file for a slot
 * by name, and builtFeatures() gathers the features of the rows, then adds those named in code.
 * Because both read the same table, a row added there makes its view loadable and its feature
 * built in one step. The table is constant once made, so calls need no order.
 */
#include "app/shell/view_slots.h"

namespace zelto {

// One feature may own several rows, as develop does for its canvas overlays, but a slot name must
// appear once: viewURL() stops at the first match, so a second row for the same slot would never
// load, though its feature would still count as built.
const std::vector<ViewSlot>& viewSlots() {
  // Built on the first call, which C++ makes safe across threads, and kept until the process ends,
  // so callers may hold the reference. The rows keep string views, not copies: slot and URL must
  // be literals or other text that lives as long, or the views would dangle.
  static const std::vector<ViewSlot> views = {
      {Feature::gridView, "mode.grid", "qrc:/zelto/library/grid/qml/GridView.qml"},
      {Feature::loupeView, "mode.loupe", "qrc:/zelto/library/viewer/qml/ViewerView.qml"},
      {Feature::compareView, "mode.compare", "qrc:/zelto/cull/qml/CompareView.qml"},
      {Feature::surveyView, "mode.survey", "qrc:/zelto/cull/qml/SurveyView.qml"},
      {Feature::cullView, "mode.cull", "qrc:/zelto/cull/qml/CullModeView.qml"},
      {Feature::toolbar, "toolbar", "qrc:/zelto/library/viewer/qml/LibraryToolbar.qml"},
      {Feature::shortcutsSheet, "sheet.shortcuts", "qrc:/zelto/library/viewer/qml/ShortcutsSheet.qml"},
      {Feature::sidebar, "sidebar", "qrc:/zelto/sidebar/qml/SidebarView.qml"},
      {Feature::exportDialog, "sheet.export", "qrc:/zelto/export/qml/ExportSheet.qml"},
      {Feature::merge, "sheet.merge", "qrc:/zelto/merge/qml/MergeSheet.qml"},
      {Feature::merge, "menu.mergeMenu", "qrc:/zelto/merge/qml/MergeMenuItems.qml"},
      {Feature::catalogs, "menu.openCatalog", "qrc:/zelto/sidebar/qml/OpenCatalogMenu.qml"},
      {Feature::cardImport, "menu.after.importCard", "qrc:/zelto/ingest/qml/CardImportMenuItems.qml"},
      {Feature::infoPanel, "inspector", "qrc:/zelto/metadata/qml/InfoPanel.qml"},
      {Feature::infoPanel, "search.places", "qrc:/zelto/metadata/qml/PlaceSearchSuggestions.qml"},
      {Feature::archive, "sheet.archive", "qrc:/zelto/archive/qml/ArchiveSheet.qml"},
      {Feature::archive, "toast.archive", "qrc:/zelto/archive/qml/ArchiveToasts.qml"},
      {Feature::archive, "alert.offline", "qrc:/zelto/archive/qml/OfflineAlert.qml"},
      {Feature::archive, "settings.archive", "qrc:/zelto/archive/qml/ArchiveSettingsPane.qml"},
      {Feature::cardImport, "settings.import", "qrc:/zelto/ingest/qml/EventSettingsPane.qml"},
      {Feature::ingest, "sheet.ingest", "qrc:/zelto/ingest/qml/IngestSheet.qml"},
      {Feature::watch, "section.watchedFolders", "qrc:/zelto/ingest/qml/WatchedFoldersSection.qml"},
      {Feature::develop, "canvas.viewport", "qrc:/zelto/develop/viewport/qml/DevelopViewportView.qml"},
      {Feature::develop, "canvas.crop", "qrc:/zelto/develop/viewport/qml/CropOverlay.qml"},
      {Feature::develop, "canvas.wbPick", "qrc:/zelto/develop/viewport/qml/WBPickOverlay.qml"},
      {Feature::develop, "canvas.skinPick", "qrc:/zelto/develop/viewport/qml/SkinPickOverlay.qml"},
      {Feature::develop, "canvas.maskEdit", "qrc:/zelto/develop/viewport/qml/MaskEditOverlay.qml"},
      {Feature::develop, "canvas.rangePick", "qrc:/zelto/develop/viewport/qml/RangePickOverlay.qml"},
      {Feature::develop, "canvas.spotEdit", "qrc:/zelto/develop/viewport/qml/SpotEditOverlay.qml"},
      {Feature::develop, "canvas.guides", "qrc:/zelto/develop/viewport/qml/GuideGridOverlay.qml"},
      {Feature::develop, "canvas.gestures", "qrc:/zelto/develop/viewport/qml/ViewportGestures.qml"},
      {Feature::develop, "canvas.perfHUD", "qrc:/zelto/develop/viewport/qml/DevelopHUD.qml"},
      {Feature::develop, "canvas.status", "qrc:/zelto/develop/viewport/qml/EditStatusLine.qml"},
      {Feature::develop, "menu.softProofMenu", "qrc:/zelto/develop/viewport/qml/SoftProofMenu.qml"},
      {Feature::develop, "develop.panel", "qrc:/zelto/develop/panels/qml/AdjustmentPanel.qml"},
      {Feature::develop, "sheet.copySettings", "qrc:/zelto/presets/qml/CopySettingsSheet.qml"},
      {Feature::batch, "sheet.batch", "qrc:/zelto/presets/qml/BatchSheets.qml"},
      {Feature::develop, "settings.rules", "qrc:/zelto/presets/qml/RulesSettingsPane.qml"},
      {Feature::notices, "notices", "qrc:/zelto/onboarding/qml/ToastOverlay.qml"},
      {Feature::cardImport, "toast.card", "qrc:/zelto/onboarding/qml/CardToast.qml"},
      {Feature::notices, "toast.import", "qrc:/zelto/onboarding/qml/ImportToast.qml"},
      {Feature::batch, "toast.batch", "qrc:/zelto/onboarding/qml/BatchToast.qml"},
      {Feature::cull, "toast.cull", "qrc:/zelto/onboarding/qml/CullToast.qml"},
      {Feature::merge, "toast.merge", "qrc:/zelto/onboarding/qml/MergeToast.qml"},
      {Feature::merge, "toast.brackets", "qrc:/zelto/onboarding/qml/BracketToast.qml"},
      {Feature::tether, "toast.tether", "qrc:/zelto/onboarding/qml/TetherToast.qml"},
      {Feature::notices, "toast.error", "qrc:/zelto/onboarding/qml/ErrorToast.qml"},
      {Feature::notices, "toast.missing", "qrc:/zelto/onboarding/qml/MissingToast.qml"},
      {Feature::notices, "toast.silent", "qrc:/zelto/onboarding/qml/SilentVolumeToast.qml"},
      {Feature::notices, "toast.temporaryCatalog", "qrc:/zelto/onboarding/qml/TemporaryCatalogToast.qml"},
      {Feature::notices, "toast.unsavedSettings", "qrc:/zelto/onboarding/qml/UnsavedSettingsToast.qml"},
      {Feature::onboarding, "overlay.onboarding", "qrc:/zelto/onboarding/qml/OnboardingOverlays.qml"},
      {Feature::updates, "settings.updates", "qrc:/zelto/onboarding/qml/UpdateSettingsPane.qml"},
      {Feature::telemetryCentre, "settings.privacy", "qrc:/zelto/onboarding/qml/PrivacySettingsPane.qml"},
  };
  return views;
}

// Matches the whole name, case included: "sheet.merge" gives the URL of MergeSheet.qml, while
// "merge" or "Sheet.merge" gives nothing. The result views the table's own text and stays valid
// after the call.
std::string_view viewURL(std::string_view slot) {
  for (const ViewSlot& v : viewSlots()) {
    if (v.slot == slot) return v.url;
  }
  // No row is an ordinary answer, not an error. The empty view has a null data pointer, so callers
  // should test empty() before using data().
  return {};
}

// Computed afresh on each call from the table and the lines below it. A feature with a row needs
// nothing more here; one without any row is built only if a line below names it.
Features builtFeatures() {
  // The library model is the only long-lived model so far; views add theirs.
  Features f;
  // A feature with several rows is joined once per row, so `|` must be harmless when repeated:
  // merge, for example, comes up for its sheet, its menu and its two toasts.
  for (const ViewSlot& v : viewSlots()) f = f | v.feature;
  f = f | Feature::catalogs;  // the catalog centre, which has no slot of its own
  f = f | Feature::cull;      // the cull model: analysis, review keys, bulk actions
  // No row of the table carries this feature, so this line alone puts it in the result; dropping
  // it would take metadata out of the built set, even though the infoPanel rows stay.
  f = f | Feature::metadata;  // the metadata model and place-name lookup
  f = f | Feature::tether;    // the tether model and its window
  f = f | Feature::cardImport;  // the card monitor, the card import and the import window
  f = f | Feature::develop;   // the develop model: the editor's viewport and panels
  f = f | Feature::onboarding | Feature::notices | Feature::updates | Feature::telemetryCentre;
  return f;
}

}  // namespace zelto
