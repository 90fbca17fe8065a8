// app/library/logic/native_key_text.h: key sequences as the desktop writes them.
//
// Every key a shown text names goes through here: sequences through
// `nativeKeyText`, a modifier named in running text ("Alt-drag") through
// `modifierName`. They are written as KDE and GNOME write them: "Ctrl+Z",
// "Ctrl+Shift+Z", "Alt".
//
// Example:
//   nativeKeyText("Ctrl+Shift+E")  // "Ctrl+Shift+E"
//   nativeKeyText("Ctrl")          // a modifier alone: "Ctrl"
//   std::string(modifierName(ModifierKey::alt)) + "-drag"  // "Alt-drag"
#pragma once

#include <QString>
#include <string_view>

namespace zelto {

enum class ModifierKey { ctrl, alt, shift };

/// The modifier's name as the desktop writes it: "Ctrl", "Alt", "Shift".
std::string_view modifierName(ModifierKey key);

/// `sequence` (portable text) in the desktop's native form; a modifier
/// alone ("Ctrl", "Shift", "Alt", "Meta") is written without a key.
QString nativeKeyText(std::string_view sequence);

}  // namespace zelto
