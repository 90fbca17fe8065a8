// bench/catalog/catalog_bench.cpp: catalog writes, list reads, filters,
// searches and counts on generated catalogs of 100,000 and 1,000,000 photos
// (real WAL files in a temporary folder, each built once per run when a
// benchmark first needs it; filter with '/100000$' to skip the large one).
//
// Every read is timed beside a plain-SQLite peer: the very statement the
// store runs (compiled by the store, in the same snapshot rules), prepared
// once on a read-only connection of its own to the same file, bound once,
// stepped and decoded into the same values with the bare C interface. Each
// iteration runs the store and then the peer, so both see the same load;
// the benchmark's time is the store's, "peer_ms" the peer's and "ratio"
// store over peer. Before timing, the store's and the peer's results are
// compared; a difference fails the benchmark.
//
// What the searches match (the generator below):
//   SearchNarrow    "IMG_4242"     11 photos at 100k (IMG_4242, IMG_42420...9), 111 at 1M
//   SearchFew       "lisbon"       a place: 334 photos at 100k, 3,334 at 1M
//   SearchTwoWords  "nikon 50mm"   4,000 at 100k, 40,000 at 1M
//   SearchBroad     "nikon"        20,000 at 100k, 200,000 at 1M
//
// Goals on the development machine (the product budget is 100 ms):
//   InsertBatch10k      ≤ 1 s per 10,000-photo batch
//   every read below    ratio ≤ 1.3 (the store within 1.3× of plain SQLite)
//   ListFirstPage       ≤ 5 ms   the default list's first 200 summaries
//   RatingFlagLabel     ≤ 5 ms   first page of rating ≥ 3, picks, red or blue
//   Search*             ≤ 20 ms  first page of a search (SearchTwoWords at 100k
//                                is the two-word goal)
//   CountFiltered       ≤ 5 ms   count of the filtered list at 100k
//   CountAfterWrite     ≤ 5 ms   the same count right after the store's own write
//   CountAfterOtherWrite         the same after another connection's write (a
//                                fresh count: SQLite's own scan)
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"
#include <sqlite3.h>

#include "catalog/catalog_store.h"
#include "catalog/query/image_sql.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

const char* const kMakes[] = {"Canon", "Nikon", "Sony", "Fujifilm", "Olympus"};
const char* const kLenses[] = {"24-70mm", "70-200mm", "35mm", "50mm", "100mm Macro"};
const char* const kPlaces[] = {
    "Lisbon", "Porto",    "Madrid",    "Seville", "Paris",    "Lyon",    "Marseille",  "Rome",
    "Milan",  "Naples",   "Venice",    "Vienna",  "Prague",   "Berlin",  "Hamburg",    "Munich",
    "Zurich", "Geneva",   "Amsterdam", "Utrecht", "Brussels", "Antwerp", "Copenhagen", "Oslo",
    "Bergen", "Helsinki", "Tallinn",   "Riga",    "Krakow",   "Budapest"};

// Make and lens vary independently (a fifth of the photos are Nikons, a
// fifth of those have the 50 mm); one photo in ten has a place.
NewImage generated(std::int64_t i, const std::string& prefix) {
  NewImage n;
  n.absolutePath = prefix + "/" + std::to_string(i / 500) + "/IMG_" + std::to_string(i) + ".CR2";
  n.contentHash = prefix + ":" + std::to_string(i);
  n.captureDate = timeFromSeconds(1.6e9 + static_cast<double>(i) * 37);
  n.make = kMakes[i % 5];
  n.model = std::string(kMakes[i % 5]) + " Model " + std::to_string(i % 7);
  n.lens = kLenses[(i / 5) % 5];
  n.iso = 100 << (i % 6);
  n.width = 6000;
  n.height = 4000;
  n.rating = i % 6;
  n.flag = static_cast<Flag>(i % 3);
  n.label = static_cast<ColorLabel>(i % 6);
  if (i % 10 == 0) {
    n.latitude = 38.7 + static_cast<double>(i % 97) / 100;
    n.longitude = -9.1 + static_cast<double>(i % 89) / 100;
    n.place = kPlaces[(i / 10) % 30];
  }
  return n;
}

struct Catalog {
  TempDir dir;
  std::filesystem::path path = dir.path() / "catalog.sqlite";
  std::unique_ptr<CatalogStore> store;
  sqlite3* plain = nullptr;  // the peer's connection

  explicit Catalog(std::int64_t photos) {
    store = std::make_unique<CatalogStore>(path);
    for (std::int64_t at = 0; at < photos; at += 10000) {
      std::vector<NewImage> batch;
      for (std::int64_t i = at; i < at + 10000; ++i) batch.push_back(generated(i, "/Photos"));
      store->insertImages(batch);
    }
    if (sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the peer's connection");
    // The peer reads with the store's reader settings (page cache and memory
    // map), so the ratio is the store's own work around the statement.
    for (const char* setting : {"mmap_size", "cache_size"}) {
      const std::string value = store->writer().read([&](Database& db) {
        return std::to_string(db.fetchInt(std::string("PRAGMA ") + setting).value_or(0));
      });
      sqlite3_exec(plain, ("PRAGMA " + std::string(setting) + " = " + value).c_str(), nullptr,
                   nullptr, nullptr);
    }
  }
  ~Catalog() { sqlite3_close(plain); }
};

Catalog& catalog(std::int64_t photos) {
  static std::map<std::int64_t, std::unique_ptr<Catalog>> built;
  auto& c = built[photos];
  if (!c) c = std::make_unique<Catalog>(photos);
  return *c;
}

// ---- the plain-SQLite peer --------------------------------------------------

class PlainStatement {
 public:
  PlainStatement(sqlite3* db, const std::string& sql, const SqlArgs& args) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    int index = 1;
    for (const SqlValue& value : args) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
              sqlite3_bind_int64(statement_, index, v);
            else if constexpr (std::is_same_v<T, double>)
              sqlite3_bind_double(statement_, index, v);
            else if constexpr (std::is_same_v<T, std::string>)
              sqlite3_bind_text(statement_, index, v.c_str(), static_cast<int>(v.size()),
                                SQLITE_TRANSIENT);
            else if constexpr (std::is_same_v<T, std::nullptr_t>)
              sqlite3_bind_null(statement_, index);
            else
              throw std::runtime_error("the benchmark's queries bind no blobs");
          },
          value);
      ++index;
    }
  }
  ~PlainStatement() { sqlite3_finalize(statement_); }
  PlainStatement(const PlainStatement&) = delete;
  PlainStatement& operator=(const PlainStatement&) = delete;

  template <class F>
  void rows(F&& body) {
    while (sqlite3_step(statement_) == SQLITE_ROW) body(statement_);
    sqlite3_reset(statement_);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string columnText(sqlite3_stmt* s, int column) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

ImageSummary plainSummary(sqlite3_stmt* s) {
  ImageSummary r;
  r.id = ImageID{sqlite3_column_int64(s, 0)};
  r.fileName = columnText(s, 1);
  r.absolutePath = columnText(s, 2);
  if (sqlite3_column_type(s, 3) != SQLITE_NULL)
    r.captureDate = timeFromSeconds(sqlite3_column_double(s, 3));
  r.rating = sqlite3_column_int64(s, 4);
  r.flag = fromString<Flag>(columnText(s, 5)).value_or(Flag::none);
  r.label = fromString<ColorLabel>(columnText(s, 6)).value_or(ColorLabel::none);
  r.width = sqlite3_column_int64(s, 7);
  r.height = sqlite3_column_int64(s, 8);
  r.orientation = sqlite3_column_int64(s, 9);
  const std::string status = columnText(s, 10);
  r.isMissing = status == "missing";
  r.isOffline = status == "offline";
  if (sqlite3_column_type(s, 11) != SQLITE_NULL) r.stackID = StackID{sqlite3_column_int64(s, 11)};
  if (sqlite3_column_type(s, 12) != SQLITE_NULL) r.stackCount = sqlite3_column_int64(s, 12);
  return r;
}

// ---- paired timing ------------------------------------------------------------

ImageSQL compiled(Catalog& c, const ImageQuery& query, bool forCounting = false) {
  return c.store->writer().read([&](Database& db) {
    return ImageSQL::build(db, query, std::chrono::system_clock::now(), forCounting);
  });
}

// Runs `store` and `peer` once each per iteration, after `before` (untimed),
// having checked that they give the same result; the iteration's time is the
// store's.
template <class Store, class Peer, class Before = void (*)()>
void paired(
    benchmark::State& state, Store&& store, Peer&& peer, Before&& before = [] {}) {
  if (store() != peer()) {
    state.SkipWithError("the store and plain SQLite disagree");
    return;
  }
  using Clock = std::chrono::steady_clock;
  double storeSeconds = 0, peerSeconds = 0;
  for (auto _ : state) {
    before();
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(store());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(peer());
    const auto t2 = Clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    storeSeconds += s;
    peerSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(s);
  }
  state.counters["peer_ms"] =
      benchmark::Counter(peerSeconds * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peerSeconds > 0 ? storeSeconds / peerSeconds : 0;
}

void page(benchmark::State& state, const ImageQuery& query, std::int64_t lower = 0,
          std::int64_t upper = 200) {
  Catalog& c = catalog(state.range(0));
  const ImageSQL sql = compiled(c, query);
  PlainStatement statement(c.plain, *ImageSQL::pageSelect(sql, lower, upper), sql.args);
  paired(
      state, [&] { return c.store->imagePage(query, lower, upper); },
      [&] {
        std::vector<ImageSummary> rows;
        statement.rows([&](sqlite3_stmt* s) { rows.push_back(plainSummary(s)); });
        return rows;
      });
}

void ids(benchmark::State& state, const ImageQuery& query) {
  Catalog& c = catalog(state.range(0));
  const ImageSQL sql = compiled(c, query);
  PlainStatement statement(c.plain, ImageSQL::idSelect(sql), sql.args);
  paired(
      state, [&] { return c.store->imageIDs(query); },
      [&] {
        std::vector<ImageID> rows;
        statement.rows(
            [&](sqlite3_stmt* s) { rows.push_back(ImageID{sqlite3_column_int64(s, 0)}); });
        return rows;
      });
}

// `before` runs ahead of each iteration, untimed.
template <class Before = void (*)()>
void count(
    benchmark::State& state, const ImageQuery& query, Before&& before = [] {}) {
  Catalog& c = catalog(state.range(0));
  const ImageSQL sql = compiled(c, query, true);
  PlainStatement statement(c.plain, ImageSQL::countSelect(sql), sql.args);
  paired(
      state, [&] { return c.store->count(query); },
      [&] {
        std::int64_t n = 0;
        statement.rows([&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); });
        return n;
      },
      before);
}

ImageQuery filtered() {
  ImageQuery q;
  q.minRating = 3;
  q.flags = {Flag::pick};
  q.labels = {ColorLabel::red, ColorLabel::blue};
  return q;
}

ImageQuery search(const char* text) {
  ImageQuery q;
  q.text = text;
  return q;
}

ImageQuery folder(const char* path) {
  ImageQuery q;
  q.folderPath = path;
  return q;
}

#define CATALOG_READ(name, body)       \
  void name(benchmark::State& state) { \
    body;                              \
  }                                    \
  BENCHMARK(name)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)

// A read the store answers from what it kept: a fixed number of iterations,
// since the untimed peer beside each one costs a thousand times more.
#define CATALOG_KEPT_READ(name, body) CATALOG_READ(name, body)->Iterations(50)

// ---- benchmarks -----------------------------------------------------------------

void InsertBatch10k(benchmark::State& state) {
  Catalog& c = catalog(100000);
  std::int64_t run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<NewImage> batch;
    const std::string prefix = "/Insert" + std::to_string(run++);
    for (std::int64_t i = 0; i < 10000; ++i) batch.push_back(generated(i, prefix));
    state.ResumeTiming();
    benchmark::DoNotOptimize(c.store->insertImages(batch));
  }
}
// Runs last (it grows the 100,000-photo catalog).

CATALOG_READ(ListFirstPage, page(state, ImageQuery{}));
CATALOG_READ(ListDeepPage, page(state, ImageQuery{}, 50000, 50200));
CATALOG_READ(ListIDs, ids(state, ImageQuery{}));
CATALOG_READ(FolderPage, page(state, folder("/Photos/77")));
CATALOG_READ(RatingFlagLabel, page(state, filtered()));
CATALOG_READ(FilterIDs, ids(state, filtered()));
CATALOG_READ(SearchNarrow, page(state, search("IMG_4242")));
CATALOG_READ(SearchFew, page(state, search("lisbon")));
CATALOG_READ(SearchTwoWords, page(state, search("nikon 50mm")));
CATALOG_READ(SearchBroad, page(state, search("nikon")));
CATALOG_READ(SearchIDs, ids(state, search("nikon 50mm")));
CATALOG_KEPT_READ(CountFiltered, count(state, filtered()));
CATALOG_KEPT_READ(CountSearch, count(state, search("nikon 50mm")));

// The filtered count right after the store's own rating write to a photo
// that the filter matches at ratings of 3 and above, so the count moves: the
// store moves what it kept by that row instead of counting again.
CATALOG_KEPT_READ(CountAfterWrite, {
  Catalog& c = catalog(state.range(0));
  std::int64_t rating = 0;
  count(state, filtered(), [&] { c.store->setRating(rating++ % 6, {ImageID{2}}); });
});

// The same after another connection's write: whatever the store kept is
// stale, so this is SQLite's own count.
CATALOG_READ(CountAfterOtherWrite, {
  CatalogStore other(catalog(state.range(0)).path);
  std::int64_t rating = 0;
  count(state, filtered(), [&] { other.setRating(rating++ % 6, {ImageID{1}}); });
});

BENCHMARK(InsertBatch10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
