// app/shell/window_frames.h: where windows open, and what they remember.
//
// Each window keeps its frame (position, size, whether it was maximised) in
// the settings file under "window.<id>.frame" ("window.library.frame" for
// the library window), written when it is closed and when the program
// quits, and read when it is next opened. A window opened without a stored
// frame opens centred over its parent (the library window; the library
// window itself where the desktop places it); one with a frame opens there. Either way the frame is then fitted to the available
// area of the screen it opens on: made no larger than that area (and no
// smaller than the window's minimum) and moved so that it lies wholly on
// it, so no edge is ever off the screen. The desktop's decorations (title
// bar, borders) count: it is the window with them that must fit.
//
// Example:
//   fitOnScreen({1500, 900, 780, 700}, {0, 0, 1600, 1000}, {})   // {820, 300, 780, 700}
//   centredOver({560, 520}, {0, 0, 1200, 800})                   // {320, 140, 560, 520}
#pragma once

#include <QMargins>
#include <QRect>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

class UserDefaults;

struct WindowFrame {
  QRect rect;  // the window's own area (without the desktop's decorations)
  bool maximized = false;
  bool operator==(const WindowFrame&) const = default;
};

/// "window.<id>.frame"; `id` empty for the library window.
std::string windowFrameKey(std::string_view id);

/// The stored frame, or none when absent or not a valid frame.
std::optional<WindowFrame> readWindowFrame(const UserDefaults& defaults, std::string_view id);
/// Stores `frame` (a failed write of the settings file is not fatal: it is dropped).
void writeWindowFrame(UserDefaults& defaults, std::string_view id, const WindowFrame& frame);

/// `frame` no larger than `screen` (but at least `minimum`), moved to lie on
/// it, with `decorations` around it on the screen too.
QRect fitOnScreen(QRect frame, const QRect& screen, const QSize& minimum, const QMargins& decorations = {});

/// A frame of `size` centred over `parent`.
QRect centredOver(const QSize& size, const QRect& parent);

}  // namespace zelto
