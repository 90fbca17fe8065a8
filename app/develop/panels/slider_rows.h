// app/develop/panels/slider_rows.h: the rows of the mask and spot tools' small sliders.
//
// A row is a map of key, label, format, lower, upper, value and text (the
// value through its format, never "-0"), as the QML slider row reads it.
// A panel model keeps its rows in named blocks and looks one up by key.
//
// Example:
//   QVariantMap r = SliderRows::row("spot.size", "Spot size", "%.0f", 1, 250, 20);   // text "20"
//   SliderRows::find({toolRows(), selectedRows()}, "spot.size")
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <initializer_list>

namespace zelto::SliderRows {

QVariantMap row(const char* key, const char* label, const char* format, double lower, double upper, double value);
/// The first row with `key` in `blocks`; empty when there is none.
QVariantMap find(std::initializer_list<QVariantList> blocks, const QString& key);

}  // namespace zelto::SliderRows
