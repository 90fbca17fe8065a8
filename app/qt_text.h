// app/qt_text.h: the engine's UTF-8 text as Qt text.
//
// The engine keeps every text as UTF-8 in std::string; the models of app/
// hand it to QML as QString through `q`, the one conversion they share.
//
// Example:
//   QString title() const { return q(fields_.title); }
#pragma once

#include <QString>
#include <string_view>

namespace zelto {

/// `s` decoded as UTF-8 (invalid bytes become U+FFFD, as QString::fromUtf8
/// does); an empty view gives an empty, not a null, QString.
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace zelto
