// files/sidecar_update.cpp: the one read-merge-write path of sidecar files.
//
// Every write reads the whole sidecar and replaces it whole, so two writes
// of one file that overlap would lose the change of whichever lands first.
// Writes therefore hold a lock per sidecar file (not per photo: a RAW and
// its JPEG share one sidecar), taken from a process-wide table whose entries
// live only while someone holds or waits for them.
//
// Many sidecars are written in groups: the group's locks are taken together
// (all at once or none, so two batches never wait on each other in a
// cycle), every sidecar is read, merged and written to its temporary, then
// each is flushed and renamed into place, and each folder is synced once.
// The disk is waited for a few times per group instead of twice per file,
// and a crash still leaves every sidecar old or new, never short.
#include <pugixml.hpp>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>

#include "files/sidecar_file.h"
#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// Sidecars locked together at most; bounds the open temporaries and how
// long a single write may wait behind a batch.
constexpr std::size_t kGroupSize = 256;

class SidecarLocks {
 public:
  static SidecarLocks& shared() {
    static SidecarLocks* locks = new SidecarLocks;  // outlives every writer thread
    return *locks;
  }
  void lock(const std::vector<fs::path>& files) {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [&] {
      return std::none_of(files.begin(), files.end(), [&](const fs::path& f) { return held_.count(f) != 0; });
    });
    held_.insert(files.begin(), files.end());
  }
  void unlock(const std::vector<fs::path>& files) {
    {
      std::lock_guard guard(mutex_);
      for (const auto& f : files) held_.erase(f);
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<fs::path> held_;
};

struct HeldSidecars {
  explicit HeldSidecars(std::vector<fs::path> f) : files(std::move(f)) { SidecarLocks::shared().lock(files); }
  ~HeldSidecars() { SidecarLocks::shared().unlock(files); }
  HeldSidecars(const HeldSidecars&) = delete;
  HeldSidecars& operator=(const HeldSidecars&) = delete;
  std::vector<fs::path> files;
};

// What the lock table knows a sidecar by: its absolute, normal path.
fs::path lockKey(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  return (ec ? file : absolute).lexically_normal();
}

// One sidecar of a group: its file as the first of its photos names it, and
// the new content waiting in its temporary (none when nothing changed).
struct Pending {
  fs::path file;
  fs::path key;
  std::unique_ptr<AtomicFile> output;
  std::exception_ptr error;
};

// The document as UTF-8 XML. pugixml writes a carriage return of text as
// the byte itself, which every parser (ours too, on the read-back) folds
// with a following line feed into one line feed: another program's
// "line1&#13;&#10;line2" would come back "line1\nline2". Only text and
// attribute values can hold one (a literal one anywhere was folded when the
// file was parsed; a reference stands for one only in those two), so each is
// written as the reference "&#13;" here.
class CarriageReturnsKept final : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override {
    const std::string_view chunk(static_cast<const char*>(data), size);
    for (std::size_t at = 0;;) {
      const std::size_t cr = chunk.find('\r', at);
      text.append(chunk.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at));
      if (cr == std::string_view::npos) return;
      text += "&#13;";
      at = cr + 1;
    }
  }
  std::string text;
};

std::string serialized(const pugi::xml_document& doc, unsigned format) {
  CarriageReturnsKept out;
  doc.save(out, "  ", format, pugi::encoding_utf8);
  return std::move(out.text);
}

using Change = std::function<bool(pugi::xml_node)>;
using ReadBack = std::function<void(pugi::xml_node)>;

// Reads and merges the sidecar and writes the result to a temporary whose
// flush is started; the file itself is not touched yet.
void prepare(Pending& p, const Change& change, const ReadBack& readBack, AtomicFile::Sweep sweep) {
  // A name that is no regular file, or too long a file, fails the write
  // here and is never replaced.
  std::optional<std::string> read = XMPSidecar::readSidecarFile(p.file);
  const bool existed = read.has_value();
  std::string bytes = existed ? std::move(*read) : std::string(XMPSidecar::emptyPacket);
  bytes = XMPSidecar::dom::utf8Document(std::move(bytes), p.file);
  pugi::xml_document doc;
  XMPSidecar::dom::parse(std::move(bytes), doc, p.file);
  pugi::xml_node desc = XMPSidecar::dom::description(doc);
  if (!desc) {
    throw SidecarError(SidecarError::Case::noDescription, "no rdf:Description in " + p.file.filename().string(), p.file);
  }
  if (!change(desc)) return;
  // An existing sidecar keeps its own layout (whitespace was parsed as
  // text), so the output stays the size of the input; a new one is laid
  // out. Either is then written as it reads back (an emptied element, say,
  // as "<a/>" rather than "<a></a>"), so that writing it again with the
  // same values changes no byte.
  pugi::xml_document laidOut;
  XMPSidecar::dom::parse(serialized(doc, existed ? pugi::format_raw : pugi::format_default), laidOut, p.file);
  const std::string text = serialized(laidOut, pugi::format_raw);
  if (readBack) {
    pugi::xml_document written;
    XMPSidecar::dom::parse(text, written, p.file);
    readBack(XMPSidecar::dom::description(written));
  }
  auto output = std::make_unique<AtomicFile>(p.file, sweep);
  output->write(text);
  output->startFlush();
  p.output = std::move(output);
}

// The folders of a group's sidecars, each with the names of its sidecars;
// a folder is named by its sidecars' absolute, normal form.
std::map<fs::path, std::set<std::string>> namesByFolder(std::span<const Pending> group) {
  std::map<fs::path, std::set<std::string>> folders;
  for (const Pending& p : group) {
    folders[p.key.parent_path()].insert(p.key.filename().string());
  }
  return folders;
}

void writeGroup(std::span<Pending> group, const Change& change, const ReadBack& readBack, std::size_t concurrency) {
  std::vector<fs::path> keys;
  for (const Pending& p : group) keys.push_back(p.key);
  HeldSidecars held(std::move(keys));
  auto each = [&](auto step) {
    parallelFor(group.size(), [&](std::size_t i) {
      Pending& p = group[i];
      if (p.error) return;
      try {
        step(p);
      } catch (...) {
        p.error = std::current_exception();
        p.output.reset();
      }
    }, concurrency);
  };
  // A group is swept first, so the sweep never meets its own temporaries; a
  // lone sidecar sweeps only when it is written, as any atomic file does.
  const auto sweep = group.size() == 1 ? AtomicFile::Sweep::now : AtomicFile::Sweep::byCaller;
  if (sweep == AtomicFile::Sweep::byCaller) {
    for (const auto& [folder, names] : namesByFolder(group)) sweepStaleTemporaries(folder, names);
  }
  // Every flush starts before the first wait, and every file is on disk
  // before the first rename: one journal commit covers the group.
  each([&](Pending& p) { prepare(p, change, readBack, sweep); });
  each([](Pending& p) {
    if (p.output) p.output->flush();
  });
  each([](Pending& p) {
    if (p.output) p.output->commit(AtomicFile::FolderSync::byCaller);
  });
  std::set<fs::path> written;
  for (const Pending& p : group) {
    if (p.output) written.insert(p.key.parent_path());
  }
  for (const auto& folder : written) syncFolder(folder);
}

}  // namespace

std::vector<std::exception_ptr> SidecarWriter::updateAll(const std::vector<fs::path>& photos, const Change& change,
                                                         int concurrency, const ReadBack& readBack) {
  // One entry per sidecar, in the order of its first photo.
  std::vector<Pending> sidecars;
  std::vector<std::size_t> sidecarOf;
  std::map<fs::path, std::size_t> byKey;
  for (const auto& photo : photos) {
    const fs::path file = XMPSidecar::sidecarURL(photo);
    auto [it, added] = byKey.emplace(lockKey(file), sidecars.size());
    if (added) sidecars.push_back({file, it->first, nullptr, nullptr});
    sidecarOf.push_back(it->second);
  }
  const auto inFlight = static_cast<std::size_t>(std::max(concurrency, 1));
  for (std::size_t start = 0; start < sidecars.size(); start += kGroupSize) {
    writeGroup(std::span(sidecars).subspan(start, std::min(kGroupSize, sidecars.size() - start)), change, readBack,
               inFlight);
  }
  std::vector<std::exception_ptr> errors;
  for (std::size_t s : sidecarOf) errors.push_back(sidecars[s].error);
  return errors;
}

void SidecarWriter::update(const fs::path& photo, const Change& change, const ReadBack& readBack) {
  if (auto error = updateAll({photo}, change, 1, readBack).front()) std::rethrow_exception(error);
}

}  // namespace zelto
