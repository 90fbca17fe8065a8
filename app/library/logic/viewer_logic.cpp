/*
 * Decides what the viewer, edit canvas and toolbar show, as functions of the state passed in;
 * nothing is stored here. The canvas functions read the same EditToolState: activeToolInfo chooses
 * one banner by priority, while canvasLayers may return several layers at once. The before/after
 * texts share one table indexed by the mode's value. The click functions return the new value and
 * leave applying it to the caller.
 */
#include "app/library/logic/viewer_logic.h"

#include <algorithm>
#include <cmath>

#include "app/library/logic/native_key_text.h"

namespace zelto {

// ---- workflow stages ------------------------------------------------------------

std::string_view rawValue(WorkflowStage s) { return s == WorkflowStage::library ? "library" : "edit"; }

// Inverse of rawValue. The match is exact and case-sensitive, so "Edit" gives nullopt.
std::optional<WorkflowStage> workflowStageFromRawValue(std::string_view text) {
  if (text == "library") return WorkflowStage::library;
  if (text == "edit") return WorkflowStage::edit;
  return std::nullopt;
}

std::string_view title(WorkflowStage s) { return s == WorkflowStage::library ? "Library" : "Edit"; }

std::string_view shortcut(WorkflowStage s) { return s == WorkflowStage::library ? "Ctrl+1" : "Ctrl+2"; }

// The caller supplies the key text, so it can be in the desktop's own form: with "Ctrl+1" the
// library's tooltip reads "Import, browse and cull (Ctrl+1)".
std::string tooltip(WorkflowStage s, std::string_view keyText) {
  const std::string_view text = s == WorkflowStage::library ? "Import, browse and cull" : "Edit the photos you kept";
  return std::string(text) + " (" + std::string(keyText) + ")";
}

// The editing flag counts only in the loupe; in the other modes the stage is library even when it
// is set.
WorkflowStage currentStage(LibraryMode mode, bool isEditing) {
  return mode == LibraryMode::loupe && isEditing ? WorkflowStage::edit : WorkflowStage::library;
}

// ---- before and after -------------------------------------------------------------

namespace {

struct ModeRow {
  BeforeAfterMode mode;
  std::string_view raw, title, symbol;
};

// Rows must stand in the order of the enum's values, starting at 0, because row() uses the value
// as an index. A mode inserted in only one of the two places would shift the texts.
constexpr ModeRow kModeRows[] = {
    {BeforeAfterMode::off, "off", "After Only", "rectangle"},
    {BeforeAfterMode::flip, "flip", "Before (Toggle)", "rectangle.on.rectangle"},
    {BeforeAfterMode::split, "split", "Split View", "rectangle.split.2x1"},
    {BeforeAfterMode::sideBySide, "sideBySide", "Side by Side", "rectangle.split.2x1.fill"},
};

const ModeRow& row(BeforeAfterMode m) { return kModeRows[static_cast<int>(m)]; }

}  // namespace

std::string_view rawValue(BeforeAfterMode m) { return row(m).raw; }

// Searches the `raw` column that rawValue reads, so the two directions cannot drift apart. Unknown
// text gives nullopt rather than a default mode.
std::optional<BeforeAfterMode> beforeAfterModeFromRawValue(std::string_view text) {
  for (const ModeRow& r : kModeRows) {
    if (r.raw == text) return r.mode;
  }
  return std::nullopt;
}

std::string_view title(BeforeAfterMode m) { return row(m).title; }
std::string_view symbol(BeforeAfterMode m) { return row(m).symbol; }

bool showsBoth(BeforeAfterMode m) { return m == BeforeAfterMode::split || m == BeforeAfterMode::sideBySide; }

// The remainder wraps the value 3 back to index 0, so repeated calls cycle; the 4 must match the
// number of modes.
BeforeAfterMode nextMode(BeforeAfterMode m) { return kBeforeAfterModes[(static_cast<int>(m) + 1) % 4]; }

double dividerFraction(double x, double width) {
  // A width of 1 or less is not divided by, which also avoids division by zero; `x` is then taken
  // as the fraction itself.
  const double f = width > 1 ? x / width : x;
  // Keeps the divider off both edges: x = 10 in a width of 1000 gives 0.01, raised to 0.03.
  return std::clamp(f, 0.03, 0.97);
}

// ---- the edit canvas's tools ----------------------------------------------------------

std::optional<ActiveToolInfo> activeToolInfo(const EditToolState& s) {
  // The order of these tests is the priority when several flags are set: crop hides every other
  // banner, and a mask layer gets one only when no tool is on.
  if (s.cropMode) {
    return ActiveToolInfo{"Crop",
                          "Drag to draw or adjust (" + std::string(modifierName(ModifierKey::alt)) +
                              "-drag redraws), outside to rotate. Return keeps, Esc discards",
                          "crop"};
  }
  if (s.pickingWB) return ActiveToolInfo{"White Balance", "Click a neutral grey area", "eyedropper"};
  if (s.pickingSkin) return ActiveToolInfo{"Skin Tone", "Click a patch of skin", "eyedropper"};
  if (s.pickingRange) return ActiveToolInfo{"Range", "Click the photo to sample", "eyedropper"};
  if (s.spotToolActive) return ActiveToolInfo{"Retouch", "Click or drag over a blemish", "bandage"};
  // A selected layer that is already placed shows no banner, although hasActiveTool still reports
  // true for it.
  if (s.maskSelected && s.maskNeedsPlacement) {
    return ActiveToolInfo{"Layer", "Drag on the photo to place or paint", "circle.lefthalf.filled"};
  }
  return std::nullopt;
}

bool hasActiveTool(const EditToolState& s) {
  return s.cropMode || s.pickingWB || s.pickingSkin || s.pickingRange || s.spotToolActive || s.maskSelected;
}

// Adds the final full stop itself, so the hints in activeToolInfo end without one.
std::string bannerAccessibleText(const ActiveToolInfo& info) {
  return info.title + " tool active. " + info.hint + ".";
}

std::string_view name(CanvasLayer l) {
  switch (l) {
    case CanvasLayer::gestures: return "gestures";
    case CanvasLayer::maskEdit: return "maskEdit";
    case CanvasLayer::rangePick: return "rangePick";
    case CanvasLayer::spotEdit: return "spotEdit";
    case CanvasLayer::wbPick: return "wbPick";
    case CanvasLayer::skinPick: return "skinPick";
    case CanvasLayer::beforeAfter: return "beforeAfter";
    case CanvasLayer::guides: return "guides";
  }
  // Reached only by a value outside the listed enumerators. Without a default case, compilers can
  // warn when a new layer is not named here.
  return "";
}

std::vector<CanvasLayer> canvasLayers(const EditToolState& s) {
  // A selected mask layer alone is no tool for the canvas.
  const bool toolOn = s.cropMode || s.pickingWB || s.pickingSkin || s.spotToolActive || s.pickingRange;
  // A mask layer matters to the canvas only while it still waits to be placed; after that the
  // ordinary gestures return.
  const bool placing = s.maskSelected && s.maskNeedsPlacement;
  std::vector<CanvasLayer> out;
  // Gestures are present only when neither a tool nor a placement is going on, so zooming and
  // panning do not compete with them for the same drags.
  if (!toolOn && !placing) out.push_back(CanvasLayer::gestures);
  if (placing && !s.cropMode && !s.pickingWB && !s.pickingRange && !s.spotToolActive) {
    out.push_back(CanvasLayer::maskEdit);
  }
  if (s.pickingRange && !s.cropMode) out.push_back(CanvasLayer::rangePick);
  if (s.spotToolActive && !s.cropMode) out.push_back(CanvasLayer::spotEdit);
  if (s.pickingWB) out.push_back(CanvasLayer::wbPick);
  if (s.pickingSkin) out.push_back(CanvasLayer::skinPick);
  // Only the two modes that show both pictures need this layer; off and flip add nothing. With
  // crop as the only tool, neither this layer nor the guides appear, and the list is empty.
  if (showsBoth(s.beforeAfter) && !s.cropMode) out.push_back(CanvasLayer::beforeAfter);
  if (s.showGuides && !s.cropMode) out.push_back(CanvasLayer::guides);
  return out;
}

double canvasMargin(const EditToolState& s) { return s.cropMode ? 52 : 14; }

std::string zoomIndicatorText(double zoomRelativeToFit, double pixelScale) {
  // Empty text at exactly the fit zoom, and for an unusable scale: the negated comparison also
  // catches NaN, which `pixelScale <= 0` would let through to the rounding.
  if (zoomRelativeToFit == 1.0 || !(pixelScale > 0)) return {};
  // A scale of 0.5 gives "50%", and 1.256 rounds to "126%".
  return std::to_string(static_cast<long long>(std::lround(pixelScale * 100))) + "%";
}

// ---- the rating and label bar -----------------------------------------------------------

std::int64_t ratingAfterClick(std::int64_t current, int n) { return current == n ? 0 : n; }

// A second click on the same button clears the flag; clicking the other one switches directly,
// without passing through none.
Flag flagAfterClick(Flag current, Flag button) { return current == button ? Flag::none : button; }

ColorLabel labelAfterClick(ColorLabel current, ColorLabel item) {
  return current == item ? ColorLabel::none : item;
}

std::string starAccessibleName(int n) {
  return "Rate " + std::to_string(n) + " star" + (n == 1 ? "" : "s");
}

std::string starHelp(int n) {
  // The digit in brackets is the key that sets the same rating: for 3, "Rate 3 stars (3). Click
  // again to clear."
  return starAccessibleName(n) + " (" + std::to_string(n) + "). Click again to clear.";
}

std::string flagHelp(Flag button) {
  // Any value other than reject gets the Pick text, so a button for clearing the flag would need
  // its own case.
  return button == Flag::reject ? "Reject (X). Click again to clear." : "Pick (P). Click again to clear.";
}

// ---- the library toolbar ------------------------------------------------------------------

std::string_view name(ToolbarGroup g) {
  switch (g) {
    case ToolbarGroup::browse: return "browse";
    case ToolbarGroup::actions: return "actions";
    case ToolbarGroup::loupe: return "loupe";
    case ToolbarGroup::edit: return "edit";
    case ToolbarGroup::done: return "done";
    case ToolbarGroup::cull: return "cull";
  }
  return "";
}

// Editing changes the groups only in the loupe, the same rule as in currentStage. Compare and
// survey share the single done group.
std::vector<ToolbarGroup> toolbarGroups(LibraryMode mode, bool isEditing) {
  switch (mode) {
    case LibraryMode::grid: return {ToolbarGroup::browse, ToolbarGroup::actions};
    case LibraryMode::loupe: return {isEditing ? ToolbarGroup::edit : ToolbarGroup::loupe};
    case LibraryMode::compare:
    case LibraryMode::survey: return {ToolbarGroup::done};
    case LibraryMode::cull: return {ToolbarGroup::cull};
  }
  return {};
}

bool showsBackButton(LibraryMode mode, bool isEditing) {
  const bool viewer = mode == LibraryMode::loupe || mode == LibraryMode::compare || mode == LibraryMode::survey;
  // The editor hides the back button, and grid and cull have none in either case.
  return viewer && !isEditing;
}

// Search text is not among the arguments, so a search alone does not count as an active filter
// here.
bool filtersActive(std::int64_t minRating, FlagFilter flagFilter, bool reviewFilterSet) {
  return minRating > 0 || flagFilter != FlagFilter::all || reviewFilterSet;
}

std::string ratingChoiceText(int n) {
  // Zero and negative values mean no lower bound, matching the `minRating > 0` test in
  // filtersActive.
  if (n <= 0) return "Any Rating";
  std::string stars;
  for (int i = 0; i < n; ++i) stars += "\u2605";
  return stars + " and up";
}

double gridWhite(bool dark) { return dark ? kCanvasWhite : 0.93; }

}  // namespace zelto
