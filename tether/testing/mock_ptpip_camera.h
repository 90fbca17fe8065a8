// tether/testing/mock_ptpip_camera.h: a simulated PTP/IP camera on a
// loopback port, for tests and benchmarks.
//
// The camera is a PTP/IP responder that imitates a plain PTP camera or a
// Nikon Wi-Fi body: it listens on 127.0.0.1 with an ephemeral port, runs
// the init handshake on a command and an event connection, answers PTP
// operations (plain and Nikon vendor ones, Nikon pairing, the Nikon
// wireless transfer modes with their upload queue and polled events),
// sends events and object data, and misbehaves as its `Faults` say
// (refused initiators, silent or late or busy operations, packets written
// in slices, cut and slowed transfers, a Wi-Fi restart after pairing). It
// records what it was asked (`opLog`, `guids`, `names`, `queueCalls`,
// counters) for the owner to read back. It has no codec of its own: it
// reads and writes through the PTP/IP framer, packets and channel of the
// initiator, so it tests them from the other side.
//
// Threads: `start` runs the listener on a thread of its own
// ("zelto.mock.ptpip"); each accepted connection is served on its own
// thread, and so is each capture. One mutex guards all variable state; it
// is held only for short steps, never across a send, a read, a sleep or a
// call of the shot factory. Nothing a peer sends stops the camera: a bad
// connection is closed and the others go on. Destroying the camera stops
// it and waits for its threads.
//
// Decisions beyond the protocol: a second `start` throws; handles and
// connection numbers never wrap (past the last handle a capture stores
// nothing, past the last connection number an initiator gets Init Fail
// "busy"); 64-bit offsets and limits saturate; sizes of 2^32 or more are
// written as 0xFFFFFFFF; at most 65,535 events leave in one GetEvent (the
// rest wait for the next); pairing digits above 207 are written modulo 256.
//
// Example:
//   auto camera = MockPTPIPCamera::make({.model = "Z 8", .nikonExtension = true});
//   std::uint16_t port = camera->start();
//   // connect an initiator to 127.0.0.1:port ...
//   camera->updateFaults([](auto& f) { f.busyResponses[0x1001] = 2; });
//   camera->opCount(0x1001);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dates.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/ptpip_channel.h"
#include "tether/ptpip/ptpip_framer.h"

namespace zelto {

class TcpConnection;
class TcpListener;

class MockPTPIPCamera {
 public:
  enum class NikonWirelessMode { off, lockedPartialEx, lockedQueue, lockedGetObject, deniedAll };

  struct Faults {
    std::optional<std::uint32_t> initFailReason;
    double responseDelay = 0;
    std::set<std::uint16_t> silentOps;
    std::map<std::uint16_t, std::int64_t> busyResponses;
    std::optional<std::int64_t> dropObjectTransferAfterBytes;
    bool slicedWrites = false;
    double captureDelay = 0.05;
    double dataPacketDelay = 0;
    double wifiRestartDelay = 0.3;
    std::optional<std::int64_t> dropEveryObjectTransferAfterBytes;
    std::vector<std::uint8_t> pairingDigits{8, 0, 2, 7};
    bool pairingCodeAsASCII = false;
  };

  struct Object {
    std::string name;
    Bytes data;
    TimePoint date;
  };

  struct Property {
    PTP::DataType type = PTP::DataType::uint16;
    std::int64_t value = 0;
    bool writable = false;
    std::vector<std::int64_t> choices;
  };

  using ShotFactory = std::function<std::vector<Object>(std::int64_t shot)>;

  struct Options {
    std::string model = "Mock Camera";
    bool nikonExtension = false;  // vendorExtensionID 10, else 0
    bool supportsPartialObject = false;
    std::int64_t defaultShotSize = 4;
    bool nikonPairing = false;
    std::optional<Bytes> pairedGUID;
    NikonWirelessMode wireless = NikonWirelessMode::off;
    ShotFactory shots;  // empty: the default shots
    /// For independent clients: ObjectInfo format 0x3801 for ".jpg" and
    /// ".jpeg" names (any case), 0x3000 otherwise.
    bool interopFormats = false;
    /// For independent clients: GetStorageIDs and GetStorageInfo answer one storage.
    bool storageOperations = false;
  };

  static constexpr std::uint32_t storageID = 0x00010001;
  static constexpr std::uint32_t eventTransaction = 0xFFFFFFFF;
  static constexpr std::size_t dataChunk = 16'384;

  static std::shared_ptr<MockPTPIPCamera> make(Options options);
  /// The default shots: one object "DSC_%04d.NEF" of `size` bytes, byte i = (n + 31·i) mod 256.
  static std::vector<Object> defaultShot(std::int64_t n, std::int64_t size);
  ~MockPTPIPCamera();
  MockPTPIPCamera(const MockPTPIPCamera&) = delete;
  MockPTPIPCamera& operator=(const MockPTPIPCamera&) = delete;

  // Lifecycle and connections.
  /// Listens on 127.0.0.1 and returns the port. Throws when the listener
  /// cannot be opened, and on a second call.
  std::uint16_t start();
  /// Stops listening and ends every connection. Idempotent: the destructor
  /// calls it again after a test's own call.
  void stop();
  void dropAllConnections();
  void dropEventChannels();

  // Driving the camera.
  void updateFaults(const std::function<void(Faults&)>& change);
  /// Stores `object` under the next handle (nothing past the last one);
  /// announces it with ObjectAdded when asked.
  std::optional<std::uint32_t> addObject(Object object, bool announce);
  std::optional<std::uint32_t> queueObject(Object object);
  void announceObject(std::uint32_t handle);
  void enqueuePendingEvent(std::uint16_t code, std::uint32_t parameter);
  /// Commits the pending pairing as the camera's user would: DeviceInfoChanged,
  /// then all connections drop and new ones are refused for `wifiRestartDelay`.
  bool commitPendingPair();
  void dropPendingPair();
  void unpair();
  void setPaired(Bytes guid);
  std::map<std::string, std::string> txtRecord() const;

  // Readers.
  std::vector<std::uint16_t> opLog() const;
  std::size_t opCount(std::uint16_t code) const;
  std::int64_t accepted() const;
  std::vector<Bytes> guids() const;
  std::vector<std::string> names() const;
  std::int64_t maxInFlight() const;
  std::int64_t inFlight() const;
  std::size_t objectCount() const;
  std::optional<std::int64_t> propertyValue(std::uint16_t code) const;
  bool isPaired() const;
  std::optional<Bytes> pairedGUID() const;
  bool hasPendingPair() const;
  std::int64_t shutterWhileUnpaired() const;
  std::vector<std::vector<std::uint32_t>> queueCalls() const;
  bool liveViewOn() const;
  std::uint32_t vendorExtensionID() const { return vendorExtensionID_; }
  const std::string& model() const { return options_.model; }
  bool supportsPartialObject() const { return options_.supportsPartialObject; }

 private:
  using Channel = std::shared_ptr<PTPIPChannel>;
  struct PendingPair {
    std::uint32_t connection = 0;
    Bytes guid;
  };
  struct PendingEvent {
    std::uint16_t code = 0;
    std::uint32_t parameter = 0;
  };

  explicit MockPTPIPCamera(Options options);

  // Threads and waits.
  void spawn(std::function<void()> body);
  void acceptLoop(std::shared_ptr<TcpListener> listener);
  static void wake(TcpListener& listener);
  /// Sleeps `seconds`; false when the camera stopped meanwhile.
  bool pause(double seconds);
  std::vector<Channel> allChannelsLocked() const;

  // Connections (mock_ptpip_camera.cpp).
  void serveConnection(const std::shared_ptr<TcpConnection>& connection);
  void commandHandshake(const Channel& ch, PTPIP::Framer& framer, const PTPIP::InitCommandRequest& request);
  void eventHandshake(const Channel& ch, PTPIP::Framer& framer, std::uint32_t connection);
  void refuse(const Channel& ch, std::uint32_t reason);
  void eventLoop(const Channel& ch, PTPIP::Framer& framer);
  PTPIP::Packet readPacket(PTPIPChannel& ch, PTPIP::Framer& framer);
  void sendPacket(const PTPIP::Packet& packet, PTPIPChannel& ch);
  /// Writes one whole encoded packet as the packet writer does; `more`: the
  /// next packet follows at once.
  void sendWire(ByteView wire, PTPIPChannel& ch, bool more = false);
  void broadcastEvent(std::uint16_t code, std::vector<std::uint32_t> params);
  std::optional<std::uint32_t> storeLocked(Object object);

  // Operations (mock_ptpip_camera_operations.cpp).
  void commandLoop(const Channel& ch, PTPIP::Framer& framer, std::uint32_t connection);
  void handleCommand(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                     const std::vector<std::uint32_t>& params, const std::optional<Bytes>& data);
  /// The answer of the ordinary operation table.
  void answer(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
              const std::vector<std::uint32_t>& params, const std::optional<Bytes>& data, const Faults& faults);
  void unpairedShutter();
  Bytes deviceInfo() const;
  std::optional<Bytes> propDesc(std::uint16_t code) const;
  std::optional<Bytes> propValue(std::uint16_t code) const;
  bool setPropValue(std::uint16_t code, const std::optional<Bytes>& data);
  Bytes liveViewFrame() const;
  std::uint16_t objectFormat(const std::string& name) const;
  void recordOperationLocked(std::uint16_t op);
  bool takeBusyResponseLocked(std::uint16_t op);
  using StoredObject = std::shared_ptr<const Object>;  // shared: a transfer reads it outside the lock
  StoredObject lookupObjectLocked(const std::vector<std::uint32_t>& params) const;
  void finishOperation();

  // Transfers (mock_ptpip_camera_transfers.cpp).
  void sendDataPhase(PTPIPChannel& ch, std::uint32_t tid, std::uint16_t code, std::optional<ByteView> data,
                     bool objectTransfer, std::uint32_t connection);
  void sendResponse(PTPIPChannel& ch, std::uint32_t tid, std::uint16_t code);
  bool handleWirelessCommand(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                             const std::vector<std::uint32_t>& params);
  bool wirelessRead(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                    const std::vector<std::uint32_t>& params);
  void partialObjectEx(PTPIPChannel& ch, std::uint32_t connection, std::uint32_t tid,
                       const std::vector<std::uint32_t>& params);
  void advancedTransfer(PTPIPChannel& ch, std::uint32_t tid, const std::vector<std::uint32_t>& params);
  std::optional<std::uint32_t> nextQueuedJobLocked(const std::vector<std::uint32_t>& params);
  Bytes takeEventDataset();
  Bytes pairingCodeASCII(const Faults& faults) const;
  enum class CaptureKind { plain, queued, sdram };
  void startCapture(CaptureKind kind, double delay);
  void runCapture(CaptureKind kind, double delay);

  const Options options_;
  const std::uint32_t vendorExtensionID_;
  const Bytes cameraGUID_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  Faults faults_;
  std::shared_ptr<TcpListener> listener_;
  std::map<std::uint32_t, StoredObject> objects_;
  std::uint32_t nextHandle_ = 1;
  std::int64_t shotCount_ = 0;
  std::uint32_t nextConnection_ = 1;
  std::map<std::uint32_t, Channel> cmdChannels_;
  std::map<std::uint32_t, Channel> evtChannels_;
  std::set<Channel> openChannels_;  // every accepted connection until it is served out
  std::vector<std::uint16_t> opLog_;
  std::vector<Bytes> guids_;
  std::vector<std::string> names_;
  std::int64_t accepted_ = 0;
  std::int64_t inFlight_ = 0;
  std::int64_t maxInFlight_ = 0;
  bool liveViewOn_ = false;
  std::map<std::uint16_t, Property> props_;
  std::optional<Bytes> pairedGUID_;
  std::map<std::uint32_t, Bytes> connectionGUIDs_;
  std::optional<PendingPair> pendingPair_;
  std::chrono::steady_clock::time_point rejectUntil_{};
  std::int64_t shutterWhileUnpaired_ = 0;
  std::vector<std::uint32_t> queue_;
  std::optional<std::uint32_t> currentJob_;
  std::set<std::uint32_t> allowed_;
  std::vector<PendingEvent> pendingEvents_;
  std::vector<std::vector<std::uint32_t>> queueCalls_;
};

}  // namespace zelto
