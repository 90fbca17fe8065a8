/*
 * Turns badge pills, placeholder captions and day headers into transparent images at the screen's
 * pixel ratio, with all layout done in points. A pill is measured piece by piece, sized as a whole
 * and then painted from the same measurements; `measurePill` stops after the sizing, so its result
 * agrees with the painted image. Symbols come from one constant table of vector drawings, built on
 * first use. Pills and captions also carry a key made from what is drawn, so equal keys mean equal
 * pictures under the same font.
 */
#include "app/library/grid/badge_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace zelto {

namespace {

// The size is set in pixels, which are points here because the canvas carries the device pixel
// ratio. It is rounded to a whole number, so 10.4 gives 10 and 10.5 gives 11.
QFont badgeFont(double pointSize) {
  QFont f;
  f.setPixelSize(static_cast<int>(std::lround(pointSize)));
  f.setWeight(QFont::DemiBold);
  return f;
}

// Each symbol is drawn into a square of side `s` with its top-left at the origin.
using SymbolDrawing = std::function<void(QPainter&, qreal s, QColor c, QColor second)>;

// Ten corners 36 degrees apart, starting at the top: even ones lie at the full radius, odd ones at
// 0.45 of it, which makes five points.
QPainterPath starPath(QPointF centre, qreal outer) {
  QPainterPath p;
  for (int i = 0; i < 10; ++i) {
    const qreal r = i % 2 ? outer * 0.45 : outer;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    i ? p.lineTo(pt) : p.moveTo(pt);
  }
  p.closeSubpath();
  return p;
}

// Drawings use fractions of `s`, so they scale with the pill's font size. They may change pen and
// brush freely, since the caller saves and restores the painter around each one.
const std::map<QString, SymbolDrawing>& symbols() {
  static const std::map<QString, SymbolDrawing> table = {
      {"flag.fill",
       [](QPainter& p, qreal s, QColor c, QColor) {
         p.fillRect(QRectF(s * 0.18, s * 0.08, s * 0.1, s * 0.86), c);
         QPainterPath f;
         f.moveTo(s * 0.28, s * 0.1);
         f.cubicTo(s * 0.5, s * 0.0, s * 0.65, s * 0.25, s * 0.88, s * 0.14);
         f.lineTo(s * 0.88, s * 0.56);
         // The lower edge is the upper one moved down by 0.42 and drawn backwards, for example
         // 0.14 becomes 0.56 at the right end, so the cloth keeps the same height along the wave.
         f.cubicTo(s * 0.65, s * 0.67, s * 0.5, s * 0.42, s * 0.28, s * 0.52);
         f.closeSubpath();
         p.fillPath(f, c);
       }},
      {"xmark.circle.fill",
       [](QPainter& p, qreal s, QColor c, QColor) {
         QPainterPath circle;
         circle.addEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
         QPainterPath cross;
         const qreal a = s * 0.32, b = s * 0.68, w = s * 0.07;
         QPolygonF d1{{a - w, a + w}, {a + w, a - w}, {b + w, b - w}, {b - w, b + w}};
         QPolygonF d2{{b - w, a - w}, {b + w, a + w}, {a + w, b + w}, {a - w, b - w}};
         cross.addPolygon(d1);
         cross.addPolygon(d2);
         // The bars are cut out of the disc rather than painted over it, so whatever lies behind
         // shows through them.
         p.fillPath(circle.subtracted(cross.simplified()), c);
       }},
      {"slider.horizontal.3",
       [](QPainter& p, qreal s, QColor c, QColor) {
         const qreal knobs[3] = {0.65, 0.3, 0.55};
         for (int i = 0; i < 3; ++i) {
           // The three bars lie at 0.2, 0.5 and 0.8 of the side, each with its knob at its own
           // place.
           const qreal y = s * (0.2 + 0.3 * i);
           p.fillRect(QRectF(s * 0.05, y - s * 0.04, s * 0.9, s * 0.08), c);
           p.setBrush(c);
           p.setPen(Qt::NoPen);
           p.drawEllipse(QPointF(s * knobs[i], y), s * 0.11, s * 0.11);
         }
       }},
      {"square.stack.3d.down.right.fill",
       [](QPainter& p, qreal s, QColor c, QColor) {
         p.setPen(QPen(c, s * 0.08));
         // The brush may still be that of the plate or of an earlier dot, and would fill the rear
         // squares if it were not cleared.
         p.setBrush(Qt::NoBrush);
         p.drawRoundedRect(QRectF(s * 0.38, s * 0.38, s * 0.55, s * 0.55), s * 0.08, s * 0.08);
         p.drawRoundedRect(QRectF(s * 0.22, s * 0.22, s * 0.55, s * 0.55), s * 0.08, s * 0.08);
         p.setPen(Qt::NoPen);
         p.setBrush(c);
         // The filled front square comes last so that it covers the outlines behind it.
         p.drawRoundedRect(QRectF(s * 0.05, s * 0.05, s * 0.55, s * 0.55), s * 0.08, s * 0.08);
       }},
      {"square.on.square",
       [](QPainter& p, qreal s, QColor c, QColor) {
         p.setPen(QPen(c, s * 0.09));
         p.setBrush(Qt::NoBrush);
         p.drawRoundedRect(QRectF(s * 0.3, s * 0.3, s * 0.62, s * 0.62), s * 0.1, s * 0.1);
         // Only the left and top edges of the rear square are drawn, because the front one would
         // hide the rest.
         p.drawPolyline(QPolygonF{{s * 0.1, s * 0.62}, {s * 0.1, s * 0.1}, {s * 0.62, s * 0.1}});
       }},
      {"exclamationmark.triangle.fill",
       [](QPainter& p, qreal s, QColor mark, QColor fill) {
         // The one drawing that uses the second colour: the piece's own colour paints the
         // exclamation mark and the second the triangle, so both must be set for the mark to stand
         // out.
         QPainterPath t;
         t.moveTo(s * 0.5, s * 0.06);
         t.lineTo(s * 0.96, s * 0.92);
         t.lineTo(s * 0.04, s * 0.92);
         t.closeSubpath();
         p.fillPath(t, fill);
         p.fillRect(QRectF(s * 0.45, s * 0.33, s * 0.1, s * 0.32), mark);
         p.fillRect(QRectF(s * 0.45, s * 0.72, s * 0.1, s * 0.1), mark);
       }},
      {"aqi.medium",
       [](QPainter& p, qreal s, QColor c, QColor) {
         p.setPen(QPen(c, s * 0.09, Qt::SolidLine, Qt::RoundCap));
         for (int i = 0; i < 3; ++i) {
           QPainterPath w;
           const qreal y = s * (0.25 + 0.25 * i);
           w.moveTo(s * 0.08, y);
           w.cubicTo(s * 0.3, y - s * 0.12, s * 0.5, y + s * 0.12, s * 0.92, y);
           p.drawPath(w);
         }
       }},
      {"eye.slash",
       [](QPainter& p, qreal s, QColor c, QColor) {
         p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap));
         p.setBrush(Qt::NoBrush);
         QPainterPath eye;
         eye.moveTo(s * 0.05, s * 0.5);
         eye.quadTo(s * 0.5, s * 0.05, s * 0.95, s * 0.5);
         eye.quadTo(s * 0.5, s * 0.95, s * 0.05, s * 0.5);
         p.drawPath(eye);
         p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
         p.drawLine(QPointF(s * 0.15, s * 0.12), QPointF(s * 0.85, s * 0.88));
       }},
      {"star.fill",
       [](QPainter& p, qreal s, QColor c, QColor) { p.fillPath(starPath({s * 0.5, s * 0.54}, s * 0.48), c); }},
  };
  return table;
}

// Points into the pill's own list, so the pill must stay alive and unchanged while the
// measurements are in use.
struct MeasuredPiece {
  const BadgePiece* piece;
  QSizeF size;
};

std::vector<MeasuredPiece> measurePieces(const BadgePill& pill, const QFontMetricsF& fm) {
  std::vector<MeasuredPiece> out;
  for (const BadgePiece& piece : pill.pieces) {
    switch (piece.kind) {
      case BadgePiece::Kind::symbol:
      case BadgePiece::Kind::symbol2:
        // Unknown names are dropped here, so they take no room in the pill, and the lookup with
        // `at` in `paintPill` cannot throw.
        if (knowsSymbol(QString::fromStdString(piece.name))) {
          out.push_back({&piece, QSizeF(pill.fontSize, pill.fontSize)});
        }
        break;
      case BadgePiece::Kind::text:
        out.push_back({&piece, QSizeF(fm.horizontalAdvance(QString::fromStdString(piece.name)), fm.height())});
        break;
      case BadgePiece::Kind::dot: out.push_back({&piece, QSizeF(kDotSide, kDotSide)}); break;
    }
  }
  return out;
}

PillSize pillSizeOf(const std::vector<MeasuredPiece>& pieces, const QFontMetricsF& fm) {
  std::vector<PillSize> sizes;
  for (const MeasuredPiece& m : pieces) sizes.push_back({m.size.width(), m.size.height()});
  return pillSize(sizes, fm.capHeight());
}

// Holds every property of the pill that `paintPill` reads, plus the pixel ratio. A new property
// that changes the picture has to be added here, or two different pills would share one key.
QString pillKey(const BadgePill& pill, qreal ratio) {
  QString key = QStringLiteral("pill:%1:%2:%3:").arg(pill.fontSize).arg(pill.backgroundAlpha).arg(ratio);
  for (const BadgePiece& p : pill.pieces) {
    key += QStringLiteral("%1/%2/%3/%4|")
               .arg(static_cast<int>(p.kind))
               .arg(QString::fromStdString(p.name))
               .arg(static_cast<int>(p.color))
               .arg(static_cast<int>(p.second));
  }
  return key;
}

// The placeholder's words: white on a dark plate, like the pills. A line
// that keeps fewer letters than this before its ellipsis says nothing.
constexpr double kCaptionFontSize = 12, kCaptionBackgroundAlpha = 0.45;
constexpr int kCaptionMaxLines = 2, kLegibleLetters = 3;

// `text` broken at spaces into lines of at most `width` points, at most
// `maxLines` of them; the line that cannot hold the rest is elided and ends
// the list. Empty when a line would keep too few letters to be read.
QStringList captionLines(const QString& text, const QFontMetricsF& fm, qreal width, int maxLines) {
  QStringList lines;
  const QStringList words = text.split(' ', Qt::SkipEmptyParts);
  qsizetype next = 0;
  while (next < words.size() && lines.size() < maxLines) {
    // Takes one word without measuring it, so each round moves on even when a single word is wider
    // than the line.
    QString line = words[next++];
    while (next < words.size() && fm.horizontalAdvance(line + ' ' + words[next]) <= width) {
      line += ' ' + words[next++];
    }
    // Suppose ten letters fit, two lines are allowed and the text is "Cannot read this file".
    // "Cannot" becomes the first line. The second collects "read this", but "file" is left over on
    // the last line, so it is joined again and elided to about "read this…".
    const bool lastLine = lines.size() + 1 == maxLines;
    if (fm.horizontalAdvance(line) <= width && !(lastLine && next < words.size())) {
      lines.push_back(line);
      continue;
    }
    QStringList rest = words.mid(next);
    rest.prepend(line);
    const QString elided = fm.elidedText(rest.join(' '), Qt::ElideRight, width);
    // One character is taken off for the ellipsis: "Re…" keeps two letters and empties the whole
    // caption, while "Rea…" keeps three and stays. Lines that fit unshortened are not held to this
    // limit.
    if (elided.size() - 1 < kLegibleLetters) return {};
    lines.push_back(elided);
    break;
  }
  return lines;
}

// A clear image of `size` points at the screen's pixel ratio, to paint a
// badge into.
QImage clearCanvas(QSizeF size, qreal ratio) {
  // Rounded up so that no part of a pixel is cut off: 20.5 points at a ratio of 1.5 are 30.75
  // pixels and give 31.
  QImage image(QSize(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // A new QImage has undefined contents, so it must be cleared before anything is painted.
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QColor badgeColor(BadgeColor c) {
  switch (c) {
    case BadgeColor::white: return QColor(255, 255, 255);
    case BadgeColor::black: return QColor(0, 0, 0);
    case BadgeColor::red: return QColor(255, 69, 58);
    case BadgeColor::orange: return QColor(255, 159, 10);
    case BadgeColor::yellow: return QColor(255, 214, 10);
    case BadgeColor::green: return QColor(48, 209, 88);
    case BadgeColor::blue: return QColor(10, 132, 255);
    case BadgeColor::purple: return QColor(191, 90, 242);
  }
  // Reached only by a value that the switch does not list.
  return Qt::white;
}

// The drawing table is the single list of known names, so a symbol added there is measured and
// painted without further changes.
bool knowsSymbol(const QString& name) { return symbols().contains(name); }

QSizeF measurePill(const BadgePill& pill) {
  const QFontMetricsF fm(badgeFont(pill.fontSize));
  const PillSize s = pillSizeOf(measurePieces(pill, fm), fm);
  return {s.width, s.height};
}

BadgeImage paintPill(const BadgePill& pill, qreal ratio) {
  const QFont font = badgeFont(pill.fontSize);
  const QFontMetricsF fm(font);
  const auto pieces = measurePieces(pill, fm);
  BadgeImage out;
  out.key = pillKey(pill, ratio);
  // With nothing to draw, the result carries its key but no picture, and no painter is opened on
  // an empty image.
  if (pieces.empty()) return out;
  const PillSize size = pillSizeOf(pieces, fm);
  out.size = {size.width, size.height};
  out.image = clearCanvas(out.size, ratio);
  QPainter p(&out.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (pill.backgroundAlpha > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(pill.backgroundAlpha * 255))));
    // A radius of half the height makes both ends full half circles.
    p.drawRoundedRect(QRectF(0, 0, size.width, size.height), size.height / 2, size.height / 2);
  }
  p.setFont(font);
  qreal x = kPillPadding;
  for (const MeasuredPiece& m : pieces) {
    const qreal y = (size.height - m.size.height()) * 0.5;
    const BadgePiece& piece = *m.piece;
    const QColor c = badgeColor(piece.color);
    switch (piece.kind) {
      case BadgePiece::Kind::symbol:
      case BadgePiece::Kind::symbol2:
        p.save();
        p.translate(x, y);
        symbols().at(QString::fromStdString(piece.name))(p, m.size.width(), c, badgeColor(piece.second));
        p.restore();
        break;
      case BadgePiece::Kind::text:
        p.setPen(c);
        // `drawText` expects the baseline, so the ascent is added to the top of the centred text
        // box.
        p.drawText(QPointF(x, y + fm.ascent()), QString::fromStdString(piece.name));
        break;
      case BadgePiece::Kind::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(x, y, kDotSide, kDotSide));
        break;
    }
    x += m.size.width() + kPieceGap;
  }
  return out;
}

BadgeImage paintCaption(const QString& text, QSizeF cell, qreal inset, qreal ratio) {
  const QFont font = badgeFont(kCaptionFontSize);
  const QFontMetricsF fm(font);
  const qreal lineHeight = fm.height();
  const qreal roomWidth = cell.width() - 2 * inset - 2 * kPillPadding;
  // Rounded down to whole lines: room for 1.8 lines gives 1. A cell too low for a single line
  // gives 0 or less, and `captionLines` then returns nothing.
  const int fitting = static_cast<int>(std::floor((cell.height() - 2 * inset - kPillExtraHeight) / lineHeight));
  const QStringList lines = captionLines(text, fm, roomWidth, std::min(fitting, kCaptionMaxLines));
  BadgeImage out;
  // Built from the broken lines, not from the cell's size, so cells of different sizes that break
  // the text alike get the same key.
  out.key = QStringLiteral("caption:%1:").arg(ratio) + lines.join('\n');
  if (lines.isEmpty()) return out;
  qreal textWidth = 0;
  for (const QString& line : lines) textWidth = std::max(textWidth, fm.horizontalAdvance(line));
  // One line is exactly a text pill; more lines stack beneath it.
  out.size = QSizeF(std::ceil(textWidth + 2 * kPillPadding), std::ceil(lineHeight * lines.size() + kPillExtraHeight));
  out.image = clearCanvas(out.size, ratio);
  QPainter p(&out.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(kCaptionBackgroundAlpha * 255))));
  // Taken from the height of one line, so a single line gets the round ends of a pill while two
  // lines keep the same corners on a taller plate.
  const qreal radius = (lineHeight + kPillExtraHeight) / 2;
  p.drawRoundedRect(QRectF(QPointF(0, 0), out.size), radius, radius);
  p.setFont(font);
  p.setPen(badgeColor(BadgeColor::white));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const qreal x = (out.size.width() - fm.horizontalAdvance(lines[i])) / 2;
    p.drawText(QPointF(x, kPillExtraHeight / 2 + lineHeight * i + fm.ascent()), lines[i]);
  }
  return out;
}

// The title is elided to the room that is left, and the count follows straight after the shown
// title rather than at the right edge. Heights and margins are fixed, in points.
QImage paintDayHeader(const QString& title, const QString& count, qreal width, qreal ratio, QColor titleColor,
                      QColor countColor) {
  constexpr qreal bandHeight = 34, leading = 12, gap = 8, trailing = 12, bottom = 7;
  // At least one pixel wide, since a width of 0 would give a null image that cannot be painted on.
  QImage image(QSize(std::max(1, static_cast<int>(std::ceil(width * ratio))),
                     static_cast<int>(std::ceil(bandHeight * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont titleFont;
  titleFont.setPixelSize(13);
  titleFont.setWeight(QFont::DemiBold);
  QFont countFont;
  countFont.setPixelSize(12);
  const QFontMetricsF tm(titleFont), cm(countFont);
  const qreal countWidth = cm.horizontalAdvance(count);
  // The count keeps its whole width; the title gives way first.
  const qreal titleRoom = std::max<qreal>(0, width - leading - gap - countWidth - trailing);
  const QString shownTitle = tm.elidedText(title, Qt::ElideRight, titleRoom);
  // Measured from the title's font and used for both texts, so the smaller count stands on the
  // same line.
  const qreal baseline = bandHeight - bottom - tm.descent();
  p.setFont(titleFont);
  p.setPen(titleColor);
  p.drawText(QPointF(leading, baseline), shownTitle);
  p.setFont(countFont);
  p.setPen(countColor);
  p.drawText(QPointF(leading + tm.horizontalAdvance(shownTitle) + gap, baseline), count);
  return image;
}

}  // namespace zelto
