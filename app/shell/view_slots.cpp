#include "app/shell/view_slots.h"

namespace zelto {

const std::vector<ViewSlot>& viewSlots() {
  static const std::vector<ViewSlot> views = {
      {Feature::gridView, "mode.grid", "qrc:/zelto/library/qml/GridView.qml"},
      {Feature::loupeView, "mode.loupe", "qrc:/zelto/library/qml/ViewerView.qml"},
      {Feature::compareView, "mode.compare", "qrc:/zelto/cull/qml/CompareView.qml"},
      {Feature::surveyView, "mode.survey", "qrc:/zelto/cull/qml/SurveyView.qml"},
      {Feature::toolbar, "toolbar", "qrc:/zelto/library/qml/LibraryToolbar.qml"},
      {Feature::shortcutsSheet, "sheet.shortcuts", "qrc:/zelto/library/qml/ShortcutsSheet.qml"},
      {Feature::sidebar, "sidebar", "qrc:/zelto/sidebar/qml/SidebarView.qml"},
      {Feature::exportDialog, "sheet.export", "qrc:/zelto/export/qml/ExportSheet.qml"},
      {Feature::merge, "sheet.merge", "qrc:/zelto/merge/qml/MergeSheet.qml"},
      {Feature::develop, "develop.panel", "qrc:/zelto/develop/qml/AdjustmentPanel.qml"},
      {Feature::develop, "sheet.copySettings", "qrc:/zelto/develop/qml/CopySettingsSheet.qml"},
  };
  return views;
}

std::string_view viewURL(std::string_view slot) {
  for (const ViewSlot& v : viewSlots()) {
    if (v.slot == slot) return v.url;
  }
  return {};
}

Features builtFeatures() {
  // The library model is the only long-lived model so far; views add theirs.
  Features f;
  for (const ViewSlot& v : viewSlots()) f = f | v.feature;
  f = f | Feature::catalogs;  // the catalog centre, which has no slot of its own
  f = f | Feature::cull;      // the cull model: analysis, review keys, bulk actions
  f = f | Feature::develop;   // the develop model and its adjustment panel
  return f;
}

}  // namespace zelto
