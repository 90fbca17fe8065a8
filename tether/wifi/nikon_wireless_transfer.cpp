// The transfer object itself: its scratch folder, the order of methods,
// what is remembered, the once-only notes and the exchange line.
#include "tether/wifi/nikon_wireless_transfer.h"

#include <algorithm>
#include <system_error>

#include "platform/core/uuid.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {
// sweepLeftovers knows its folders by this prefix alone, so folders made under a different one
// would stay behind.
constexpr const char* scratchPrefix = "zelto-wireless-";
// Must match the ending fetchObject gives its temporary files, or the destructor leaves them and
// the folder in place.
constexpr const char* partSuffix = ".part";
}  // namespace

std::string hexJoined(const std::vector<std::uint32_t>& values, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += separator;
    out += hexUpper(values[i]);
  }
  return out;
}

NikonWirelessTransfer::NikonWirelessTransfer(std::shared_ptr<XferLink> link, std::shared_ptr<TetherLog> log,
                                             std::string camera, PTPIPXferTuning tuning, XferMemoryStore store,
                                             std::set<std::uint16_t> ops, fs::path scratch)
    : link_(std::move(link)),
      log_(std::move(log)),
      camera_(std::move(camera)),
      tuning_(tuning),
      store_(store),
      ops_(std::move(ops)),
      scratch_(std::move(scratch)) {}

NikonWirelessTransfer::~NikonWirelessTransfer() {
  // Fetched files may be the only copy of a shot: only unfinished files go,
  // and the folder only when nothing else is left in it.
  std::error_code ec;
  for (fs::directory_iterator it(scratch_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == partSuffix) fs::remove(it->path(), ec);
  fs::remove(scratch_, ec);  // fails harmlessly while files remain
}

// Only forms the path; prepareScratch creates the folder when a fetch starts.
fs::path NikonWirelessTransfer::newScratchFolder(const fs::path& caches) {
  return caches / (scratchPrefix + newUUIDString());
}

// Removes scratch folders that earlier objects left behind. With a maxAge of 3600 seconds, a
// folder whose newest entry is two hours old goes, finished photos included, and one touched ten
// minutes ago stays.
void NikonWirelessTransfer::sweepLeftovers(const fs::path& caches, std::chrono::seconds maxAge) {
  std::error_code ec;
  const auto cutoff = fs::file_time_type::clock::now() - maxAge;
  for (fs::directory_iterator it(caches, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Skips everything that is not a directory with the scratch prefix, as the caches folder may
    // hold other things.
    if (name.rfind(scratchPrefix, 0) != 0 || !it->is_directory(ec)) continue;
    // The newest file inside counts: a folder still being filled is left alone.
    auto newest = fs::last_write_time(it->path(), ec);
    for (fs::directory_iterator f(it->path(), ec), fend; !ec && f != fend; f.increment(ec))
      newest = std::max(newest, fs::last_write_time(f->path(), ec));
    // A folder that could not be listed is kept, because its age is not known.
    if (!ec && newest < cutoff) fs::remove_all(it->path(), ec);
    // Keeps an error in one folder from being carried over to the next.
    ec.clear();
  }
}

// Can be called before each fetch, as an existing folder is no error. Errors of the single steps
// are not reported: the result says only whether the folder is there at the end.
bool NikonWirelessTransfer::prepareScratch() {
  std::error_code ec;
  fs::create_directories(scratch_.parent_path(), ec);
  fs::create_directory(scratch_, ec);
  fs::permissions(scratch_, fs::perms::owner_all, fs::perm_options::replace, ec);
  return fs::is_directory(scratch_, ec);
}

// Moves the remembered method to the front and keeps the others in their order: with A, B, C and C
// remembered, the result is C, A, B.
std::vector<XferStrategy> NikonWirelessTransfer::methodOrder() const {
  std::vector<XferStrategy> order = allStrategies();
  if (const auto remembered = store_.load(camera_).strategy) {
    std::erase(order, *remembered);
    order.insert(order.begin(), *remembered);
  }
  return order;
}

// With no operation list at all, only GetObjectInfo and GetObject are tried; the other methods
// need to be listed.
bool NikonWirelessTransfer::isListed(XferStrategy method) const {
  if (ops_.empty()) return method == XferStrategy::objectInfo || method == XferStrategy::getObject;
  return ops_.contains(operationCode(method));
}

// Loads before saving, so the remembered capture target and denied targets survive. The log line
// appears only on a change, while the time is updated on each call.
void NikonWirelessTransfer::remember(XferStrategy strategy) {
  XferMemory memory = store_.load(camera_);
  if (memory.strategy != strategy)
    write("remembering " + displayName(strategy) + " as the working method for this camera");
  memory.strategy = strategy;
  memory.updated = std::chrono::system_clock::now();
  store_.save(memory, camera_);
}

// A working target becomes the remembered one and leaves the denied list. A denied one is listed
// once, and the remembered target stays as it was.
void NikonWirelessTransfer::noteTarget(WirelessCaptureTarget target, bool works) {
  XferMemory memory = store_.load(camera_);
  if (works) {
    memory.target = target;
    std::erase(memory.deniedTargets, target);
  } else if (std::find(memory.deniedTargets.begin(), memory.deniedTargets.end(), target) ==
             memory.deniedTargets.end()) {
    memory.deniedTargets.push_back(target);
  }
  memory.updated = std::chrono::system_clock::now();
  store_.save(memory, camera_);
  write("capture target " + rawValue(target) + ": " + (works ? "downloads work" : "downloads denied"));
}

void NikonWirelessTransfer::write(const std::string& line) const {
  if (log_) log_->write("xfer", "[" + camera_ + "] " + line);
}

// insert reports true only for a new key, so each note appears once in this object's lifetime. The
// line is written after the lock is released.
void NikonWirelessTransfer::noteOnce(const std::string& key, const std::string& line) {
  bool fresh = false;
  {
    std::lock_guard lock(mutex_);
    fresh = noted_.insert(key).second;
  }
  if (fresh) write(line);
}

// Hands the response code back unjudged; callers must compare it with ok themselves. A missing
// data phase becomes empty data, so callers cannot tell the two apart.
XferReply NikonWirelessTransfer::request(std::uint16_t code, const std::vector<std::uint32_t>& params,
                                         std::optional<double> timeout) {
  PTPIPTransaction t = link_->send(code, params, std::nullopt, {}, timeout);
  Bytes data = t.reply.data ? std::move(*t.reply.data) : Bytes{};
  return {t.reply.code, std::move(data), std::move(t.reply.params), t.announcedBytes};
}

// Swallows a link failure, unlike the direct link_->connection() call in fetchObject, where the
// failure has to end the fetch.
void NikonWirelessTransfer::waitForLink() {
  try {
    link_->connection();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {  // the next request reports the link's state
  }
}

// 200 bytes with a limit of 128 show the first 128 and then " ... (200 bytes)".
std::string NikonWirelessTransfer::hexPreview(ByteView data, std::size_t limit) {
  std::string out = hexBytes(data.first(std::min(limit, data.size())), {.upper = false, .separator = " "});
  if (data.size() > limit) out += " ... (" + std::to_string(data.size()) + " bytes)";
  return out;
}

std::string NikonWirelessTransfer::exchangeLine(const std::string& name, const std::vector<std::uint32_t>& params,
                                                const XferReply& reply) {
  std::string line = name + " params " + hexJoined(params) + " -> " + hex4(reply.code) + ", " +
                     std::to_string(reply.data.size()) + " data bytes";
  if (!reply.params.empty()) line += ", response params " + hexJoined(reply.params);
  // The data of a failed request may explain it, so up to 48 bytes are shown; for an ok reply the
  // byte count is enough.
  if (reply.code != PTP::Response::ok && !reply.data.empty()) line += ", payload " + hexPreview(reply.data, 48);
  return line;
}

void NikonWirelessTransfer::logExchange(const std::string& name, const std::vector<std::uint32_t>& params,
                                        const XferReply& reply) const {
  // The check spares building the text when nothing is logged.
  if (logging()) write(exchangeLine(name, params, reply));
}

}  // namespace zelto
