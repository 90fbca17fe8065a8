#include "export/denoise_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/core/fnv1a.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/file_facts.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

constexpr int kZstdLevel = 1;  // bench/export: level 1 keeps up with zstd -T8 -1; higher levels do not
constexpr std::size_t kHeader = 16;

std::int64_t costOf(const Texture& t) { return std::int64_t{t.width()} * t.height() * 8; }

void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void writeAll(int fd, const void* bytes, std::size_t length, const std::filesystem::path& file) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FsError::fromErrno(errno, "write", file);
    p += n;
    length -= static_cast<std::size_t>(n);
  }
}

/// A read-only mapping of a whole file; empty when it cannot be made.
class Mapping {
 public:
  explicit Mapping(const std::filesystem::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st{};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~Mapping() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

DenoiseCache::Key::Key(std::int64_t photo, const Texture& texture, const std::optional<std::filesystem::path>& source,
                       std::string denoiser)
    : photo(photo),
      isFloat(texture.pixelFormat() == PixelFormat::rgba16Float),
      width(texture.width()),
      height(texture.height()),
      fingerprint(source ? DenoiseCache::fingerprint(*source) : std::nullopt),
      denoiser(std::move(denoiser)) {}

DenoiseCache::DenoiseCache(Options options)
    : directory_(options.directory ? *options.directory : defaultDirectory()),
      budgetBytes_(options.budgetBytes
                       ? *options.budgetBytes
                       : memoryBudgetFor(MemoryLimit::process())),
      io_(WorkerPool::shared(), "zelto.denoise.cache", Priority::utility) {
  pressure_.start([this](MemoryPressureLevel) { purgeMemory(); }, options.pressure);
}

DenoiseCache::~DenoiseCache() { io_.waitUntilIdle(); }

DenoiseCache& DenoiseCache::shared() {
  static DenoiseCache cache;
  return cache;
}

std::filesystem::path DenoiseCache::defaultDirectory() { return AppFolders::fromEnvironment().caches / "denoise"; }

std::int64_t DenoiseCache::memoryBudgetFor(const MemoryLimit& memory) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  return memory.budget(static_cast<std::int64_t>(std::clamp(memory.physicalBytes / 8, GiB, 4 * GiB)), 8);
}

std::optional<std::string> DenoiseCache::fingerprint(const std::filesystem::path& file) {
  std::optional<FileFacts> facts;
  try {
    facts = fileFacts(file);
  } catch (const FsError&) {
    return std::nullopt;
  }
  if (!facts || facts->isDirectory) return std::nullopt;
  const std::uint64_t h = fnv1a64(file.string());
  const std::int64_t millis = facts->mtimeNanos / 1'000'000;  // toward zero, as the seconds x 1000 of the format
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%016" PRIx64 "-%" PRId64 "-%" PRId64, h,
                static_cast<std::int64_t>(facts->size), millis);
  return std::string(text.data());
}

std::string DenoiseCache::fileName(const Key& key) {
  return key.fingerprint.value_or("") + "-" + std::to_string(key.width) + "x" + std::to_string(key.height) + "-" +
         (key.isFloat ? "f" : "u") + (key.denoiser == kStandInDenoiser ? "" : "-" + key.denoiser) + "-v3.zdn";
}

std::int64_t DenoiseCache::budgetBytes() const {
  std::lock_guard guard(lock_);
  return budgetBytes_;
}
void DenoiseCache::setBudgetBytes(std::int64_t bytes) {
  std::lock_guard guard(lock_);
  budgetBytes_ = bytes;
}
std::int64_t DenoiseCache::diskBudgetBytes() const {
  std::lock_guard guard(lock_);
  return diskBudgetBytes_;
}
void DenoiseCache::setDiskBudgetBytes(std::int64_t bytes) {
  std::lock_guard guard(lock_);
  diskBudgetBytes_ = bytes;
}

std::shared_ptr<Texture> DenoiseCache::cachedTexture(const Key& key) {
  std::lock_guard guard(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.splice(entries_.end(), entries_, it);
      return entries_.back().texture;
    }
  }
  return nullptr;
}

void DenoiseCache::insertInMemory(const std::shared_ptr<Texture>& texture, const Key& key) {
  std::lock_guard guard(lock_);
  entries_.remove_if([&](const Entry& e) { return e.key == key; });
  entries_.push_back({key, texture});
  std::int64_t total = 0;
  for (const Entry& e : entries_) total += costOf(*e.texture);
  while (total > budgetBytes_ && entries_.size() >= 2) {
    total -= costOf(*entries_.front().texture);
    entries_.pop_front();
  }
}

void DenoiseCache::purgeMemory() {
  std::lock_guard guard(lock_);
  entries_.clear();
}

std::size_t DenoiseCache::memoryEntryCount() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

void DenoiseCache::waitUntilIdle() { io_.waitUntilIdle(); }

void DenoiseCache::store(const std::shared_ptr<Texture>& texture, const Key& key) {
  if (!texture) return;
  insertInMemory(texture, key);
  if (!key.fingerprint) return;
  const std::filesystem::path file = directory_ / fileName(key);
  io_.async([this, texture, file] {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) && !ec) {
      try {
        writeFile(*texture, file);
      } catch (const std::exception&) {
        // A cache file is only an optimisation: the next export denoises again.
      }
    }
    trimDisk();
  });
}

bool DenoiseCache::folderIsSafe() const {
  struct stat st{};
  if (::lstat(directory_.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && st.st_uid == ::geteuid();
}

std::shared_ptr<Texture> DenoiseCache::texture(const Key& key, const std::shared_ptr<Device>& device) {
  if (auto hit = cachedTexture(key)) return hit;
  if (!key.fingerprint || !device || !folderIsSafe()) return nullptr;
  const std::filesystem::path file = directory_ / fileName(key);
  auto loaded = readFile(file, key.width, key.height, *device);
  if (!loaded) return nullptr;
  ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);  // now; errors do not matter
  insertInMemory(loaded, key);
  return loaded;
}

std::future<std::shared_ptr<Texture>> DenoiseCache::fetchTexture(const Key& key,
                                                                 const std::shared_ptr<Device>& device) {
  auto promise = std::make_shared<std::promise<std::shared_ptr<Texture>>>();
  auto future = promise->get_future();
  if (auto hit = cachedTexture(key)) {
    promise->set_value(hit);
    return future;
  }
  if (!key.fingerprint) {
    promise->set_value(nullptr);
    return future;
  }
  WorkerPool::shared().submit(
      [this, key, device, promise] {
        try {
          promise->set_value(texture(key, device));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      },
      Priority::userInitiated);
  return future;
}

void DenoiseCache::writeFile(const Texture& texture, const std::filesystem::path& file) const {
  if (texture.pixelFormat() != PixelFormat::rgba16Float || texture.storageMode() == StorageMode::privateStorage) {
    return;
  }
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the folder", folder);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) throw FsError::fromErrno(errno, "inspect the folder", folder);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw FsError(FsError::Case::permissionDenied, folder,
                  "The denoise cache folder " + folder.string() + " is a link or belongs to another user");
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    throw FsError::fromErrno(errno, "restrict the folder", folder);
  }

  const std::filesystem::path part = file.string() + ".part";
  ::unlink(part.c_str());  // left by a write that failed
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) throw FsError::fromErrno(errno, "create", part);

  const int w = texture.width(), h = texture.height();
  const std::vector<std::uint8_t> pixels = texture.readBytes();
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 8;
  const std::size_t bands = (static_cast<std::size_t>(h) + kDenoiseCacheBandRows - 1) / kDenoiseCacheBandRows;
  std::vector<std::vector<std::uint8_t>> blocks(bands);
  parallelFor(bands, [&](std::size_t k) {
    const std::size_t first = k * kDenoiseCacheBandRows;
    const std::size_t rows = std::min<std::size_t>(kDenoiseCacheBandRows, static_cast<std::size_t>(h) - first);
    const std::size_t bytes = rows * rowBytes;
    std::vector<std::uint8_t> block(ZSTD_compressBound(bytes) + 4);
    const std::size_t n = ZSTD_compress(block.data() + 4, block.size() - 4, pixels.data() + first * rowBytes, bytes,
                                        kZstdLevel);
    if (ZSTD_isError(n) || n == 0) return;  // the file is abandoned below
    putU32(block.data(), static_cast<std::uint32_t>(n));
    block.resize(n + 4);
    blocks[k] = std::move(block);
  });
  try {
    std::uint8_t header[kHeader];
    std::memcpy(header, "ZDN1", 4);
    putU32(header + 4, static_cast<std::uint32_t>(w));
    putU32(header + 8, static_cast<std::uint32_t>(h));
    putU32(header + 12, kDenoiseCacheBandRows);
    writeAll(fd.get(), header, kHeader, part);
    for (const auto& block : blocks) {
      if (block.empty()) {
        ::close(fd.release());
        ::unlink(part.c_str());
        return;
      }
      writeAll(fd.get(), block.data(), block.size(), part);
    }
  } catch (...) {
    ::close(fd.release());
    ::unlink(part.c_str());
    throw;
  }
  if (::close(fd.release()) != 0) {
    const int e = errno;
    ::unlink(part.c_str());
    throw FsError::fromErrno(e, "close", part);
  }
  if (::rename(part.c_str(), file.c_str()) != 0) {
    const int e = errno;
    ::unlink(part.c_str());
    throw FsError::fromErrno(e, "rename", part);
  }
}

std::shared_ptr<Texture> DenoiseCache::readFile(const std::filesystem::path& file, int width, int height,
                                                Device& device) {
  const Mapping map(file);
  const std::uint8_t* p = map.data();
  const std::size_t size = map.size();
  if (!p || size < kHeader || std::memcmp(p, "ZDN1", 4) != 0) return nullptr;
  if (width < 1 || height < 1 || getU32(p + 4) != static_cast<std::uint32_t>(width) ||
      getU32(p + 8) != static_cast<std::uint32_t>(height)) {
    return nullptr;
  }
  const std::uint32_t rowsPerBand = getU32(p + 12);
  if (rowsPerBand == 0) return nullptr;
  const std::size_t bands = (static_cast<std::size_t>(height) + rowsPerBand - 1) / rowsPerBand;
  struct Block {
    std::size_t offset, length;
  };
  std::vector<Block> blocks;
  blocks.reserve(bands);
  std::size_t at = kHeader;
  for (std::size_t k = 0; k < bands; ++k) {
    if (size - at < 4) return nullptr;
    const std::size_t length = getU32(p + at);
    at += 4;
    if (length == 0 || size - at < length) return nullptr;
    blocks.push_back({at, length});
    at += length;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 8;
  std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(height));
  std::atomic<bool> failed{false};
  parallelFor(bands, [&](std::size_t k) {
    const std::size_t first = k * rowsPerBand;
    const std::size_t rows = std::min<std::size_t>(rowsPerBand, static_cast<std::size_t>(height) - first);
    const std::size_t expected = rows * rowBytes;
    const Block b = blocks[k];
    if (ZSTD_getFrameContentSize(p + b.offset, b.length) != expected) {
      failed = true;
      return;
    }
    const std::size_t n = ZSTD_decompress(pixels.data() + first * rowBytes, expected, p + b.offset, b.length);
    if (ZSTD_isError(n) || n != expected) failed = true;
  });
  if (failed) return nullptr;
  auto t = device.makeTexture({PixelFormat::rgba16Float, width, height, usageShaderRead, StorageMode::shared});
  if (!t) return nullptr;
  t->replace(pixels.data(), rowBytes);
  return t;
}

void DenoiseCache::trimDisk() const {
  if (!folderIsSafe()) return;
  struct File {
    std::filesystem::path path;
    std::int64_t size;
    std::int64_t mtime;
  };
  std::vector<File> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({it->path(), st.st_size,
                     std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec});
  }
  if (ec) return;
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.mtime < b.mtime; });
  std::int64_t total = 0;
  for (const File& f : files) total += f.size;
  const std::int64_t budget = diskBudgetBytes();
  for (std::size_t i = 0; total > budget && files.size() - i >= 2; ++i) {
    ::unlink(files[i].path.c_str());
    total -= files[i].size;
  }
}

}  // namespace zelto
