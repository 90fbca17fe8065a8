// files/sidecar_update.cpp: the one read-merge-write path of sidecar files.
//
// Every write reads the whole sidecar and replaces it whole, so two writes
// of one file that overlap would lose the change of whichever lands first.
// Writes therefore hold a lock per sidecar file (not per photo: a RAW and
// its JPEG share one sidecar), taken from a process-wide table whose entries
// live only while someone holds or waits for them.
#include <pugixml.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>

#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

class SidecarLocks {
 public:
  static SidecarLocks& shared() {
    static SidecarLocks* locks = new SidecarLocks;  // outlives every writer thread
    return *locks;
  }
  void lock(const fs::path& file) {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [&] { return !held_.count(file); });
    held_.insert(file);
  }
  void unlock(const fs::path& file) {
    {
      std::lock_guard guard(mutex_);
      held_.erase(file);
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<fs::path> held_;
};

struct HeldSidecar {
  explicit HeldSidecar(fs::path f) : file(std::move(f)) { SidecarLocks::shared().lock(file); }
  ~HeldSidecar() { SidecarLocks::shared().unlock(file); }
  HeldSidecar(const HeldSidecar&) = delete;
  HeldSidecar& operator=(const HeldSidecar&) = delete;
  fs::path file;
};

}  // namespace

void SidecarWriter::update(const fs::path& photo, const std::function<bool(pugi::xml_node)>& change) {
  const fs::path file = XMPSidecar::sidecarURL(photo);
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  HeldSidecar held((ec ? file : absolute).lexically_normal());

  std::string bytes;
  bool existed = true;
  try {
    bytes = readFile(file);
  } catch (const FsError& e) {
    if (e.kase != FsError::Case::notFound) throw;
    bytes = std::string(XMPSidecar::emptyPacket);
    existed = false;
  }
  pugi::xml_document doc;
  XMPSidecar::dom::parse(std::move(bytes), doc, file);
  pugi::xml_node desc = XMPSidecar::dom::description(doc);
  if (!desc) {
    throw SidecarError(SidecarError::Case::noDescription, "no rdf:Description in " + file.filename().string(), file);
  }
  if (!change(desc)) return;
  std::ostringstream out;
  // An existing sidecar keeps its own layout (whitespace was parsed as
  // text), so the output stays the size of the input.
  doc.save(out, "  ", existed ? pugi::format_raw : pugi::format_default, pugi::encoding_utf8);
  writeFileAtomically(file, out.str());
}

}  // namespace zelto
