// tether/wifi/nikon_wireless_transfer.h: getting announced photos off a
// Nikon camera on Wi-Fi.
//
// One transfer per connected camera, over the camera's link session. For
// an announced handle `resolve` tries the methods of `XferStrategy` in
// `methodOrder` (the one that worked last first), skipping those the
// camera does not list, and stops at the first that gives the object's
// facts (GetObjectInfo) or the object itself (a chunked fetch, or the
// camera's upload queue). `checkQueue` drains the upload queue on the
// user's request. What worked is remembered in the transfer memory.
//
// Fetched objects land in `scratch` ("zelto-wireless-" + UUID in the
// caches folder, mode 0700, made on the first fetch) under a UUID name
// with the sniffed extension; the camera's name travels in the result.
// For shots taken into camera memory such a file is the only copy, so the
// transfer's end deletes only unfinished ".part" files and removes the
// folder only when it is empty; `sweepLeftovers` removes folders left
// over for more than a day when the backend starts.
//
// Log lines go to the tether log under "xfer" as "[" + camera + "] " +
// line; nothing is logged or built without a log. Lines that would repeat
// for every photo are noted once per transfer.
//
// Threads: any number of threads may use one transfer; `noted` and
// `pendingStatus` are guarded by the transfer's mutex, which is never held
// across a request, a wait or a log write. Every request is blocking.
//
// Example:
//   NikonWirelessTransfer xfer(link, log, "ptpip:svc:Z 8", {}, XferMemoryStore{defaults},
//                              link->info().operations,
//                              NikonWirelessTransfer::newScratchFolder(AppFolders::fromEnvironment().caches));
//   XferOutcome outcome = xfer.resolve(0x0A000001);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tether/core/tether_error.h"
#include "tether/core/tether_log.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/ptpip/ptpip_link_session.h"
#include "tether/ptpip/xfer_link.h"
#include "tether/wifi/xfer_memory.h"

namespace zelto {

/// Each value as "0x%X", joined by `separator`: "0x1A2B,0x0".
std::string hexJoined(const std::vector<std::uint32_t>& values, std::string_view separator = ",");

/// The timings and chunk size of a wireless transfer.
struct PTPIPXferTuning {
  double queueTimeout = 5.0;          // answer time-out of AdvancedTransfer (0x9010)
  std::int64_t chunkSize = 1'048'576;  // bytes per partial request (at least 4096 are asked for)
  double idlePollInterval = 1.0;
  double watchDuration = 12.0;
  double watchStep = 0.25;
  double watchProbeAfter = 3.0;  // a shot into camera memory not announced by then: its memory handle is asked
  double watchSettle = 1.5;      // the watch ends this long after it first saw a frame announced
  std::uint64_t endlessObjectLimit = 0x80000000;  // an object of unknown size is cut after this many bytes (2 GiB)
  bool operator==(const PTPIPXferTuning&) const = default;
};

/// The transfer's record of one answer.
struct XferReply {
  std::uint16_t code = 0;
  Bytes data;
  std::vector<std::uint32_t> params;
  std::optional<std::uint64_t> announced;
};

/// An object the transfer has downloaded into its scratch folder.
struct FetchedObject {
  std::filesystem::path url;
  std::string name;
  std::int64_t size = 0;
  TimePoint date;
  std::uint32_t handle = 0;
  XferStrategy strategy = XferStrategy::getObject;
  bool operator==(const FetchedObject&) const = default;
};

/// What the transfer found out about one announced object.
struct XferOutcome {
  enum class Case { info, fetched, denied, failed, ignored };
  Case kase = Case::ignored;
  PTPIPLinkSession::ObjectRecord info;
  FetchedObject fetched;
  std::vector<std::string> attempts;  // denied
  std::optional<TetherError> error;   // failed

  static XferOutcome ofInfo(PTPIPLinkSession::ObjectRecord r) { return {Case::info, std::move(r), {}, {}, {}}; }
  static XferOutcome ofFetched(FetchedObject f) { return {Case::fetched, {}, std::move(f), {}, {}}; }
  static XferOutcome denied(std::vector<std::string> a) { return {Case::denied, {}, {}, std::move(a), {}}; }
  static XferOutcome failed(TetherError e) { return {Case::failed, {}, {}, {}, std::move(e)}; }
  static XferOutcome ignored() { return {}; }
};

class NikonWirelessTransfer {
 public:
  /// One download attempt with one method.
  struct FetchResult {
    bool success = false;
    FetchedObject object;  // success
    std::string refusal;   // otherwise: why the method did not deliver
    static FetchResult ok(FetchedObject o) { return {true, std::move(o), {}}; }
    static FetchResult refused(std::string why) { return {false, {}, std::move(why)}; }
  };

  NikonWirelessTransfer(std::shared_ptr<XferLink> link, std::shared_ptr<TetherLog> log, std::string camera,
                        PTPIPXferTuning tuning, XferMemoryStore store, std::set<std::uint16_t> ops,
                        std::filesystem::path scratch);
  ~NikonWirelessTransfer();
  NikonWirelessTransfer(const NikonWirelessTransfer&) = delete;
  NikonWirelessTransfer& operator=(const NikonWirelessTransfer&) = delete;

  /// "zelto-wireless-" + a new UUID inside `caches` (not created).
  static std::filesystem::path newScratchFolder(const std::filesystem::path& caches);
  /// Removes the scratch folders in `caches` untouched for longer than `maxAge`.
  static void sweepLeftovers(const std::filesystem::path& caches,
                             std::chrono::seconds maxAge = std::chrono::hours(24));

  // The order of methods and what is remembered.
  std::vector<XferStrategy> methodOrder() const;
  bool isListed(XferStrategy method) const;
  void remember(XferStrategy strategy);
  void noteTarget(WirelessCaptureTarget target, bool works);

  // Resolution and the upload queue (never throw).
  XferOutcome resolve(std::uint32_t handle);
  std::vector<FetchedObject> checkQueue(int limit);

  // The fetch paths.
  FetchResult fetchObject(std::uint32_t handle, XferStrategy strategy, std::optional<std::string> name,
                          std::optional<std::int64_t> size, std::optional<TimePoint> date);
  std::optional<XferOutcome> fetchFromUploadQueue(std::optional<std::uint32_t> hint, std::vector<std::string>& notes);
  /// Size by GetObjectSize (0x9421) when the camera lists it; nullopt for 0, 4 GiB or more, or a short answer.
  std::optional<std::int64_t> objectSize(std::uint32_t handle);

  // Small pure helpers.
  static std::vector<std::uint32_t> candidateHandles(const XferReply& reply, std::optional<std::uint32_t> hint);
  static void addCandidate(std::vector<std::uint32_t>& list, std::uint32_t value);
  /// The first `limit` bytes as lower-case hex separated by blanks, then " ... (N bytes)" when cut.
  static std::string hexPreview(ByteView data, std::size_t limit);
  /// "TIF", "NEF", "JPG", "HIF" or "BIN" from the object's first bytes.
  static std::string sniffExtension(ByteView head);
  /// "DSC_" + handle in hex + "_" + local HHmmss + "." + extension.
  static std::string fallbackName(std::uint32_t handle, TimePoint date, const std::string& extension);
  /// The exchange line of one request.
  static std::string exchangeLine(const std::string& name, const std::vector<std::uint32_t>& params,
                                  const XferReply& reply);

  const std::string& camera() const { return camera_; }
  const std::filesystem::path& scratch() const { return scratch_; }
  const PTPIPXferTuning& tuning() const { return tuning_; }

 private:
  struct Fetch;

  XferReply request(std::uint16_t code, const std::vector<std::uint32_t>& params,
                    std::optional<double> timeout = std::nullopt);
  void write(const std::string& line) const;
  bool logging() const { return log_ != nullptr; }
  void noteOnce(const std::string& key, const std::string& line);
  void logExchange(const std::string& name, const std::vector<std::uint32_t>& params, const XferReply& reply) const;
  void waitForLink();
  bool prepareScratch();
  std::optional<XferOutcome> tryMethod(XferStrategy m, std::uint32_t handle, std::vector<std::string>& attempts);
  std::optional<XferOutcome> objectInfoOutcome(std::uint32_t handle, std::vector<std::string>& attempts);
  std::optional<XferOutcome> failure(XferStrategy m, std::exception_ptr error, std::vector<std::string>& attempts);
  std::optional<XferOutcome> queueSuccess(const FetchedObject& object);
  std::optional<XferOutcome> fetchTaken(std::uint32_t handle, const PTPObjectInfo& info,
                                        std::vector<std::string>& notes);
  std::optional<XferOutcome> fetchBlind(const std::vector<std::uint32_t>& candidates, std::vector<std::string>& notes);

  std::shared_ptr<XferLink> link_;
  std::shared_ptr<TetherLog> log_;
  const std::string camera_;
  const PTPIPXferTuning tuning_;
  const XferMemoryStore store_;
  const std::set<std::uint16_t> ops_;
  const std::filesystem::path scratch_;
  mutable std::mutex mutex_;
  std::optional<std::uint16_t> pendingStatus_;
  std::set<std::string> noted_;
};

}  // namespace zelto
