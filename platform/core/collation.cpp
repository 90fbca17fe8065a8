#include "platform/core/collation.h"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace zelto {

namespace {

std::unique_ptr<icu::Collator> makeCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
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
  thread_local std::unique_ptr<icu::Collator> collator = makeCollator();
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  return a < b ? -1 : a == b ? 0 : 1;  // no collation data: plain byte order
}

}  // namespace zelto
