#include "export/naming/template_context.h"

#include <unicode/timezone.h>

#include <memory>

namespace zelto {

TemplateTimeZone TemplateTimeZone::current() {
  // ICU's default zone is the host's, detected once per process; detecting
  // it again per file would read the zone database for every export job.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return named(text.empty() ? "UTC" : text);
}

}  // namespace zelto
