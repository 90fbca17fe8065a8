// app/library/logic/viewer_logic.h: the viewer's and the toolbar's decisions, without Qt.
//
// The two workflow stages and which one the window is in; the editor's
// before/after modes and the split divider; which on-photo tool is active,
// what its banner says and which overlays the edit canvas stacks over the
// viewport; what a click on the rating bar sets; which toolbar groups a
// mode shows and whether a filter narrows the list; the palette's greys.
// The views only forward clicks and show these values.
//
// Example:
//   currentStage(LibraryMode::loupe, true) == WorkflowStage::edit
//   dividerFraction(10, 1000) == 0.03
//   ratingAfterClick(3, 3) == 0   // the same star again clears
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/library/logic/library_types.h"

namespace zelto {

// ---- workflow stages ------------------------------------------------------------

enum class WorkflowStage { library, edit };

std::string_view rawValue(WorkflowStage s);
std::optional<WorkflowStage> workflowStageFromRawValue(std::string_view text);
std::string_view title(WorkflowStage s);
/// The menu shortcut of the stage, as portable text ("Ctrl+1").
std::string_view shortcut(WorkflowStage s);
/// "Import, browse and cull (" `keyText` ")", `keyText` the shortcut as the desktop writes it.
std::string tooltip(WorkflowStage s, std::string_view keyText);
/// Edit exactly while the loupe shows the edit stage.
WorkflowStage currentStage(LibraryMode mode, bool isEditing);

// ---- before and after -------------------------------------------------------------

enum class BeforeAfterMode { off, flip, split, sideBySide };

inline constexpr BeforeAfterMode kBeforeAfterModes[] = {BeforeAfterMode::off, BeforeAfterMode::flip,
                                                        BeforeAfterMode::split, BeforeAfterMode::sideBySide};
std::string_view rawValue(BeforeAfterMode m);
std::optional<BeforeAfterMode> beforeAfterModeFromRawValue(std::string_view text);
std::string_view title(BeforeAfterMode m);
std::string_view symbol(BeforeAfterMode m);
/// Split and side by side compose two renderings.
bool showsBoth(BeforeAfterMode m);
/// The next mode of the cycle command, from side by side back to off.
BeforeAfterMode nextMode(BeforeAfterMode m);
/// The divider's fraction for a pointer at `x` over a viewport `width` wide, within 3% to 97%.
double dividerFraction(double x, double width);

// ---- the edit canvas's tools ----------------------------------------------------------

/// The develop model's tool switches the canvas and the banner read.
struct EditToolState {
  bool cropMode = false;
  bool pickingWB = false;
  bool pickingSkin = false;
  bool pickingRange = false;
  bool spotToolActive = false;
  bool maskSelected = false;               // a mask layer is selected
  bool maskNeedsPlacement = false;          // its component is a shape still to be placed
  BeforeAfterMode beforeAfter = BeforeAfterMode::off;
  bool showGuides = false;
};

struct ActiveToolInfo {
  std::string title, hint, symbol;
  bool operator==(const ActiveToolInfo&) const = default;
};

/// The banner of the first active tool in the table order; none without one.
std::optional<ActiveToolInfo> activeToolInfo(const EditToolState& s);
/// Any tool on, or a mask layer selected (Return and Esc finish it).
bool hasActiveTool(const EditToolState& s);
/// The banner's accessibility text: "Crop tool active. <hint>."
std::string bannerAccessibleText(const ActiveToolInfo& info);

/// The overlays the canvas stacks over the viewport, bottom to top.
enum class CanvasLayer { gestures, maskEdit, rangePick, spotEdit, wbPick, skinPick, beforeAfter, guides };
std::string_view name(CanvasLayer l);
std::vector<CanvasLayer> canvasLayers(const EditToolState& s);
/// 52 points round the photo in crop mode, 14 otherwise.
double canvasMargin(const EditToolState& s);
/// The zoom indicator's text; empty at fit.
std::string zoomIndicatorText(double zoomRelativeToFit, double pixelScale);

// ---- the rating and label bar -----------------------------------------------------------

/// A click on star `n` when the cursor photo has `current` stars.
std::int64_t ratingAfterClick(std::int64_t current, int n);
/// A click on the pick or reject button when the cursor photo has `current`.
Flag flagAfterClick(Flag current, Flag button);
/// A click on a colour of the label menu when the cursor photo has `current`.
ColorLabel labelAfterClick(ColorLabel current, ColorLabel item);
std::string starHelp(int n);            // "Rate 2 stars (2). Click again to clear."
std::string starAccessibleName(int n);  // "Rate 2 stars"
std::string flagHelp(Flag button);      // "Pick (P). Click again to clear."

// ---- the library toolbar ------------------------------------------------------------------

/// The groups of controls a mode shows after the activity indicator.
enum class ToolbarGroup { browse, actions, loupe, edit, done, cull };
std::string_view name(ToolbarGroup g);
std::vector<ToolbarGroup> toolbarGroups(LibraryMode mode, bool isEditing);
/// The back button: loupe, compare and survey while not editing.
bool showsBackButton(LibraryMode mode, bool isEditing);
/// A rating, flag or review filter narrows the list.
bool filtersActive(std::int64_t minRating, FlagFilter flagFilter, bool reviewFilterSet);
/// "Any Rating" for 0, else that many "★" and " and up".
std::string ratingChoiceText(int n);

// ---- palette ------------------------------------------------------------------------------

/// White levels of the interface's greys.
inline constexpr double kCanvasWhite = 0.11, kStripWhite = 0.075, kPanelWhite = 0.145;
inline constexpr double kHairlineOpacity = 0.08;
/// The grid's ground: the canvas grey under a dark appearance, 0.93 otherwise.
double gridWhite(bool dark);

}  // namespace zelto
