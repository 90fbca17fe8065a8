// catalog/catalog_store_inl.h: the timed read of CatalogStore (included by
// catalog_store.h only).
#pragma once

#include "perf/perf.h"

namespace zelto {

template <class F>
auto CatalogStore::measuredRead(const char* tag, F&& body) const
    -> std::invoke_result_t<F, Database&> {
  // Timed inside the read, so the wait for a reader connection is not counted.
  return writer_->read([&](Database& db) -> std::invoke_result_t<F, Database&> {
    return Perf::measure("catalog.query", std::string_view(tag), [&] { return body(db); });
  });
}

}  // namespace zelto
