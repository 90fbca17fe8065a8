#include "platform/core/collation.h"

#include <memory>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace zelto {

namespace {

// The C and POSIX locales (C.UTF-8 among them) map to ICU's en_US_POSIX,
// whose tailoring orders by code point: all capitals first, digits one by
// one. The root collation is what a file browser shows there.
bool isPosix(std::string_view name) { return name.empty() || name == "c" || name.starts_with("en_US_POSIX"); }

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c;
  if (!isPosix(locale.getName())) c.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !c) {
    status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) c.reset();
  }
  if (c) {
    status = U_ZERO_ERROR;
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setStrength(icu::Collator::SECONDARY);
  }
  return c;
}

}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
  // Made again when the default locale changed since.
  thread_local std::string madeFor;
  thread_local std::unique_ptr<icu::Collator> collator;
  const icu::Locale& locale = icu::Locale::getDefault();
  if (!collator || madeFor != locale.getName()) {
    collator = makeCollator(locale);
    madeFor = locale.getName();
  }
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  return a < b ? -1 : a == b ? 0 : 1;  // no collation data: plain byte order
}

}  // namespace zelto
