#include "export/naming/template_context.h"

#include <unicode/timezone.h>

#include <memory>

namespace zelto {

TemplateTimeZone TemplateTimeZone::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return named(text.empty() ? "UTC" : text);
}

}  // namespace zelto
