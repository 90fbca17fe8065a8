// app/library/logic/key_input.h: one key event as the library window's key table sees it.
//
// The window's key router (window_key_router.h) turns each key press,
// automatic repeat and release of the library window into a `KeyInput` and
// offers it to one handler before any control or shortcut sees it. Eight
// named keys are fixed code points: Return (also the keypad's Enter), Tab,
// Space, Escape, the four arrows (in the private-use code points U+F700
// to U+F703), Home and End (U+F729, U+F72B); every other key is the first code point of `characters`, or
// U+0000 when the event has no characters (a dead key).
//
// Example:
//   KeyInput k{KeyInput::leftArrow, "", {}, KeyInput::Phase::down};
//   k.isArrow()   // true
#pragma once

#include <string>

namespace zelto {

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool option = false;   // Alt
  bool command = false;  // Ctrl on this platform
  bool operator==(const KeyModifiers&) const = default;
  bool none() const { return !shift && !control && !option && !command; }
};

struct KeyInput {
  enum class Phase { down, repeat, up };

  static constexpr char32_t returnKey = U'\r';
  static constexpr char32_t tab = U'\t';
  static constexpr char32_t space = U' ';
  static constexpr char32_t escape = U'\x1b';
  static constexpr char32_t upArrow = 0xF700;
  static constexpr char32_t downArrow = 0xF701;
  static constexpr char32_t leftArrow = 0xF702;
  static constexpr char32_t rightArrow = 0xF703;
  static constexpr char32_t home = 0xF729;
  static constexpr char32_t end = 0xF72B;

  char32_t key = 0;
  std::string characters;  // UTF-8, reflecting Shift but no other modifier
  KeyModifiers modifiers;
  Phase phase = Phase::down;
  bool operator==(const KeyInput&) const = default;

  bool isArrow() const { return key >= upArrow && key <= rightArrow; }
};

}  // namespace zelto
