/*
 * Loads and saves a window's frame as one JSON object in the settings and computes where a window
 * may lie. Reader and writer share the key and field names, so these must change together. The
 * geometry functions touch no settings.
 */
#include "app/shell/window_frames.h"

#include <algorithm>
#include <exception>

#include "platform/defaults/user_defaults.h"

namespace zelto {

std::string windowFrameKey(std::string_view id) {
  return "window." + std::string(id.empty() ? "library" : id) + ".frame";
}

std::optional<WindowFrame> readWindowFrame(const UserDefaults& defaults, std::string_view id) {
  const std::optional<Json> v = defaults.value(windowFrameKey(id));
  if (!v || !v->is_object()) return std::nullopt;
  auto number = [&](const char* name) -> std::optional<int> {
    auto it = v->find(name);
    if (it == v->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
  };
  const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
  // One missing or non-integer number rejects the whole frame. Negative x and y are kept, since a
  // screen can lie left of the primary one.
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  WindowFrame frame{QRect(*x, *y, *w, *h), false};
  if (auto m = v->find("maximized"); m != v->end() && m->is_boolean()) frame.maximized = m->get<bool>();
  return frame;
}

void writeWindowFrame(UserDefaults& defaults, std::string_view id, const WindowFrame& frame) {
  Json v = {{"x", frame.rect.x()},
            {"y", frame.rect.y()},
            {"width", frame.rect.width()},
            {"height", frame.rect.height()},
            {"maximized", frame.maximized}};
  try {
    defaults.set(windowFrameKey(id), std::move(v));
  } catch (const std::exception&) {
    // The frame is only a convenience: the window opens centred next time.
  }
}

QRect fitOnScreen(QRect frame, const QRect& screen, const QSize& minimum, const QMargins& decorations) {
  if (screen.isEmpty()) return frame;
  // The window's own area within the screen less the decorations.
  const QRect area = screen.marginsRemoved(decorations);
  // The minimum is applied last, so it wins over a smaller area.
  frame.setWidth(std::max(std::min(frame.width(), area.width()), minimum.width()));
  frame.setHeight(std::max(std::min(frame.height(), area.height()), minimum.height()));
  // QRect::right() is left + width - 1, hence the + 1. The inner max keeps clamp's upper bound
  // from falling below its lower one, which is undefined: 800 wide in an area from 0 to 600 gives
  // max(0, -200), so x is 0.
  const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
  const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
  frame.moveTo(x, y);
  return frame;
}

QRect centredOver(const QSize& size, const QRect& parent) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(parent.center());
  return frame;
}

}  // namespace zelto
