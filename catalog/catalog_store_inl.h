// catalog/catalog_store_inl.h: the timed read of CatalogStore (included by
// catalog_store.h only).
#pragma once

#include <cstdint>

namespace zelto {

namespace detail {
/// Records `nanos` under the span "catalog.query" with `tag`.
void recordCatalogQuery(const char* tag, std::int64_t nanos) noexcept;
std::int64_t catalogClockNanos() noexcept;
}  // namespace detail

template <class F>
auto CatalogStore::measuredRead(const char* tag, F&& body) const
    -> std::invoke_result_t<F, Database&> {
  return writer_->read([&](Database& db) -> std::invoke_result_t<F, Database&> {
    const std::int64_t start = detail::catalogClockNanos();
    struct Record {
      const char* tag;
      std::int64_t start;
      ~Record() { detail::recordCatalogQuery(tag, detail::catalogClockNanos() - start); }
    } record{tag, start};
    return body(db);
  });
}

}  // namespace zelto
