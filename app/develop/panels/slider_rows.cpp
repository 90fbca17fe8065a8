// app/develop/slider_rows.cpp
#include "app/develop/panels/slider_rows.h"

#include "app/develop/logic/mask_panel_rules.h"

namespace zelto::SliderRows {

// The text is made here from the value, so a changed value needs a new row rather than an edited
// map.
QVariantMap row(const char* key, const char* label, const char* format, double lower, double upper, double value) {
  return {{"key", key},     {"label", label}, {"format", format},
          {"lower", lower}, {"upper", upper}, {"value", value},
          {"text", QString::fromStdString(MaskPanelRules::format(format, value))}};
}

// Blocks are searched in the order given, so a key present in two of them is answered by the
// earlier one.
QVariantMap find(std::initializer_list<QVariantList> blocks, const QString& key) {
  for (const QVariantList& block : blocks) {
    for (const QVariant& r : block) {
      if (r.toMap().value("key").toString() == key) return r.toMap();
    }
  }
  return {};
}

}  // namespace zelto::SliderRows
