// app/library/native_key_text.h: key sequences as the desktop writes them.
//
// Example:
//   nativeKeyText("Ctrl+Shift+E")  // "Ctrl+Shift+E" here, "⇧⌘E" on a Mac
//   nativeKeyText("Ctrl")          // a modifier alone: "Ctrl"
#pragma once

#include <QString>
#include <string_view>

namespace zelto {

/// `sequence` (portable text) in the desktop's native form; a modifier
/// alone ("Ctrl", "Shift", "Alt", "Meta") is written without a key.
QString nativeKeyText(std::string_view sequence);

}  // namespace zelto
