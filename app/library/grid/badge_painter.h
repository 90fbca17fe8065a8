// app/library/grid/badge_painter.h: the small images the photo cells and day bands are drawn from.
//
// Each badge pill and each day header is painted once with QPainter into an
// image at the screen's device pixel ratio and then reused: the collection
// view keys its textures by what the image shows (`key`), so ten thousand
// unmarked three-star photos share one pill. The symbols are our own
// vector drawings, named like the symbols the badge rules use; an unknown
// name draws nothing and its piece is left out.
//
// Example:
//   BadgeImage pill = paintPill(pills[0], 2.0);   // 2× pixels, `size` in points
//   BadgeImage words = paintCaption("Preparing preview…", {69, 69}, 4, 1.0);  // two lines
//   QImage header = paintDayHeader("Friday, 17 May 2024", "12 photos", 1000, 2.0);
#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include "app/library/logic/cell_presentation.h"

namespace zelto {

QColor badgeColor(BadgeColor c);

struct BadgeImage {
  QImage image;   // device pixels, device pixel ratio set
  QSizeF size;    // points; empty when the pill has no drawable piece
  QString key;    // what the image shows, at which ratio
};

/// The pill's image; `size` empty when none of its pieces can be drawn.
BadgeImage paintPill(const BadgePill& pill, qreal devicePixelRatio);
/// The size in points of the pill as `paintPill` draws it.
QSizeF measurePill(const BadgePill& pill);
/// True when `name` is a symbol these drawings know.
bool knowsSymbol(const QString& name);

/// A placeholder's words on a dark plate that keeps `inset` points inside a
/// cell of `cell` points: one line when it fits, else wrapped at word
/// boundaries into as many lines as the cell holds, the last one elided.
/// `size` is empty when the cell is too small for a legible line; the cell
/// then shows its plain placeholder.
BadgeImage paintCaption(const QString& text, QSizeF cell, qreal inset, qreal devicePixelRatio);

/// A day band of `width` points: the title from 12 points in, truncated at
/// its end, the count 8 points after it and never closer than 12 points to
/// the right edge; both near the band's bottom.
QImage paintDayHeader(const QString& title, const QString& count, qreal width, qreal devicePixelRatio,
                      QColor titleColor, QColor countColor);

}  // namespace zelto
