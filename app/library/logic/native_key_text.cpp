/*
 * Writes key names for display: `QKeySequence` turns portable text into its native form, while
 * `modifierName` returns fixed words.
 */
#include "app/library/logic/native_key_text.h"

#include <QKeySequence>

#include "app/qt_text.h"

namespace zelto {

std::string_view modifierName(ModifierKey key) {
  switch (key) {
    case ModifierKey::ctrl: return "Ctrl";
    case ModifierKey::alt: return "Alt";
    case ModifierKey::shift: return "Shift";
  }
  return "";
}

QString nativeKeyText(std::string_view sequence) {
  const QString portable = q(sequence);
  for (const char* modifier : {"Ctrl", "Shift", "Alt", "Meta"}) {
    if (portable == QLatin1String(modifier)) {
      // Written with a key, which is then taken off with its separator.
      QString withKey = QKeySequence::fromString(portable + "+A", QKeySequence::PortableText)
                            .toString(QKeySequence::NativeText);
      // "Ctrl" was rendered as "Ctrl+A"; this leaves "Ctrl+", and the next line drops the plus
      // only where the native form has one.
      withKey.chop(1);
      if (withKey.endsWith('+')) withKey.chop(1);
      return withKey;
    }
  }
  return QKeySequence::fromString(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

}  // namespace zelto
