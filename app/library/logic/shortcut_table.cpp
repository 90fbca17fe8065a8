/*
 * Holds the shortcut sheet as constant data and renders its key texts. The table stays independent
 * of the desktop: keysText passes each braced sequence to a function the caller supplies and
 * copies everything around it.
 */
#include "app/library/logic/shortcut_table.h"

namespace zelto {

const std::vector<ShortcutSection>& shortcutSections() {
  // Built once, on the first call, and shared by all callers, so the returned reference stays
  // valid for the rest of the program. The rows hold views, not copies: text added here must
  // outlive the table, as string literals do.
  static const std::vector<ShortcutSection> sections = {
      {"Go",
       {{"{Ctrl+1}", "Library"},
        {"{Ctrl+2}", "Edit the photos you kept"},
        {"G", "Cull"},
        {"{Ctrl+Shift+E}", "Export"}}},
      {"Browse",
       {{"\u2190 \u2192 \u2191 \u2193", "Move between photos"},
        {"Return", "Open the photo, or go back to the grid"},
        {"Space", "Open the photo; in the viewer, zoom in or show the whole photo"},
        {"{Ctrl}-drag", "Zoom into the dragged rectangle (viewer)"},
        {"Double-click", "Open a photo; in the viewer, zoom in or out"},
        {"Esc", "One step back"},
        {"{Ctrl+A}", "Select all"},
        {"{Ctrl+K}", "Command palette"},
        {"I", "Info panel"},
        {"C", "Crop the photo"}}},
      {"Rate and sort",
       {{"1\u20135, 0", "Rate, or clear the rating"},
        {"P", "Pick"},
        {"X", "Reject"},
        {"U", "Clear flag"},
        {"6 7 8 9", "Red, yellow, green, blue label"},
        {"G", "Review similar shots"}}},
      {"Compare",
       {{"{Shift+C}", "Compare the selected photos"},
        {"N", "Survey the selected photos"},
        {"S", "Keep the candidate (compare)"},
        {"\u2190 \u2192", "Change the candidate"}}},
      {"Review similar shots",
       {{"\u2190 \u2192", "Move between the shots of a group"},
        {"\u2191 \u2193, [ ], Tab", "Previous or next group"},
        {"P, X, U", "Pick, reject, clear flag"},
        {"F", "Show the photo's faces close up"},
        {"{Shift+X}", "Reject the whole group"},
        {"Z", "Zoom in or out"},
        {"Space or Return", "Keep this one, reject the rest"},
        {"1\u20135", "Rate"},
        {"Esc", "Finish"}}},
      {"Edit",
       {{"E or D", "Edit the photo"},
        {"{Ctrl+Shift+S}", "Sync settings to other photos"},
        {"Return", "Accept the crop or tool in use; otherwise done editing"},
        {"Esc", "Discard the crop in progress, or leave the tool, then the editor"},
        {"C or R", "Crop; drag outside the frame or the ruler to rotate, or draw a line with the level tool"},
        {"W", "White balance picker"},
        {"Z or Space", "Zoom to 100%, or back to the whole photo"},
        {"{Ctrl}-drag", "Zoom into a rectangle"},
        {"M", "Magic"},
        {"B", "Before on or off"},
        {"Hold \\", "Peek at the original"},
        {"J", "Clipping warnings"},
        {"F", "Focus peaking"},
        {"{Ctrl+Z}, {Ctrl+Shift+Z}", "Undo, redo"},
        {"{Ctrl+Alt+C}, {Ctrl+Alt+V}", "Copy and paste settings"}}},
  };
  return sections;
}

// Consumes `keys` from the front, one braced sequence per pass. What `native` returns goes
// straight to the output and is not scanned again, so braces in it are harmless.
std::string keysText(std::string_view keys, const std::function<std::string(std::string_view)>& native) {
  std::string out;
  while (!keys.empty()) {
    const auto open = keys.find('{');
    // A missing opening brace passes its npos on to `close`, so the single test below covers both
    // plain text and an unclosed brace; either way the rest is copied unchanged.
    const auto close = open == std::string_view::npos ? open : keys.find('}', open);
    if (close == std::string_view::npos) {
      out += keys;
      break;
    }
    out += keys.substr(0, open);
    // For "{Ctrl}-drag", `open` is 0 and `close` is 5, so `native` receives "Ctrl"; the next pass
    // finds no brace and appends "-drag".
    out += native(keys.substr(open + 1, close - open - 1));
    // Removing the closing brace too shortens the text on every pass, even for "{}", so the loop
    // ends.
    keys.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace zelto
