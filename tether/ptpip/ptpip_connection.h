// tether/ptpip/ptpip_connection.h: the PTP/IP initiator's connection to one
// camera: a command and an event channel.
//
// `handshake` opens both channels (InitCommandRequest/Ack, then
// InitEventRequest/Ack) and starts the event loop, which hands camera
// events to `events` and answers probe requests. `transact` runs one PTP
// transaction with its data phases on the command channel; the caller
// holds `gate` around it, so there is one reader of the command channel at
// a time. Any failed transaction ends the connection for good and reports
// the first failure to `onLost` (never after `close`). The end of the event
// channel alone only sets `eventsLost` and calls `onEventsLost`: the
// command channel keeps serving. Nothing here reconnects; the link session
// replaces a dead connection.
//
// Everything from the camera is untrusted: packet lengths are bounded by
// the framer; every wait is bounded both by its silence and by a total for
// the whole exchange (`PTPIPTimeouts::totalFactor`), which probe requests,
// events and trickled bytes do not extend; Data and EndData are refused
// outside a data phase (before its StartData, after its EndData, or beyond
// the bytes announced; only a lone EndData, at most `maxControlPacket`
// long, may stand for a whole phase), a second StartData is refused, and so is a StartData
// announcing more than `maxCollectedBytes` for a phase collected in memory,
// before any of its data arrives. A packet still arriving may be no longer
// than what the transaction expects (the rest of the data phase, else a
// small control packet), so memory stays proportional to what was announced.
// Camera names are escaped in log lines. Log lines show only a short prefix of the client GUID, the
// identity a paired camera trusts.
//
// Example:
//   auto c = PTPIPConnection::make(endpoint, guid, "Zelto (studio)", {}, log, "ptpip:10.0.0.5:15740");
//   auto hs = c->handshake();
//   { AsyncGate::Hold hold(c->gate); c->transact(PTP::Op::openSession, {1}, {}, {}, 10); }
//   c->close();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tether/core/channel.h"
#include "tether/core/task.h"
#include "tether/core/tether_clock.h"
#include "tether/core/tether_log.h"
#include "tether/ptp/ptp_link.h"
#include "tether/ptpip/async_gate.h"
#include "tether/ptpip/ptpip_channel.h"
#include "tether/ptpip/ptpip_framer.h"

namespace zelto {

struct PTPIPEvent {
  std::uint16_t code = 0;
  std::vector<std::uint32_t> params;
  bool operator==(const PTPIPEvent&) const = default;
};

struct PTPIPLinkQuality {
  std::optional<double> rttMS;           // smoothed round trip, milliseconds
  std::optional<double> throughputMBps;  // smoothed, mebibytes per second
  bool operator==(const PTPIPLinkQuality&) const = default;
};

struct PTPIPTransaction {
  PTPReply reply;
  std::optional<std::uint64_t> announcedBytes;  // absent when no data phase came
  std::int64_t receivedBytes = 0;               // payload bytes in Data and EndData packets
};

class PTPIPConnection : public std::enable_shared_from_this<PTPIPConnection> {
 public:
  struct Handshake {
    std::uint32_t connection = 0;
    Bytes cameraGUID;
    std::string cameraName;
  };
  /// Handed each data-in payload as it arrives; may throw to end the transaction.
  using DataConsumer = std::function<void(ByteView)>;

  /// Bytes of a data-out chunk.
  static constexpr std::size_t dataChunk = 65'536;
  /// The most a data-in phase collected without a consumer may hold.
  static constexpr std::uint64_t maxCollectedBytes = 512ull << 20;
  /// Silence allowed on the event channel before it counts as ended.
  static constexpr double eventSilence = 3600;
  /// The longest packet accepted on the command channel outside a data phase.
  static constexpr std::uint64_t maxControlPacket = 65'536;

  static std::shared_ptr<PTPIPConnection> make(PTPIPEndpoint endpoint, Bytes clientGUID, std::string friendlyName,
                                               PTPIPTimeouts timeouts, std::shared_ptr<TetherLog> log,
                                               std::string tag,
                                               std::shared_ptr<TetherClock> clock = nullptr);
  ~PTPIPConnection();

  /// Called once, first. Throws PTPIPFailure; a failed handshake has closed the connection.
  Handshake handshake();
  /// One transaction; the caller holds `gate`. Throws PTPIPFailure (or
  /// Cancelled when `onData` throws it); every failure ends the connection.
  PTPIPTransaction transact(std::uint16_t opcode, const std::vector<std::uint32_t>& params,
                            const std::optional<Bytes>& dataOut, const DataConsumer& onData,
                            double responseTimeout);
  /// Ends the connection for good without calling `onLost`. Idempotent.
  void close();

  /// The events of the event channel; the stream ends with the connection
  /// or the event channel. Taken once (later calls get an ended receiver).
  Receiver<PTPIPEvent> takeEvents();
  void setOnLost(std::function<void(const PTPIPFailure&)> callback);
  void setOnEventsLost(std::function<void()> callback);

  PTPIPLinkQuality quality() const;
  /// Clock time of the last successful send, transaction or handshake.
  double lastActivity() const;
  bool isDead() const;
  bool eventsLost() const;
  std::uint32_t lastTransactionID() const;
  /// Sets the id of the last transaction (the next one uses the one after it).
  void setLastTransactionID(std::uint32_t tid);

  const PTPIPEndpoint endpoint;
  const Bytes clientGUID;
  const std::string friendlyName;
  const PTPIPTimeouts timeouts;
  const std::string tag;
  AsyncGate gate;

 private:
  PTPIPConnection(PTPIPEndpoint endpoint, Bytes clientGUID, std::string friendlyName, PTPIPTimeouts timeouts,
                  std::shared_ptr<TetherLog> log, std::string tag, std::shared_ptr<TetherClock> clock);

  void write(const std::string& message) const;
  bool logging() const { return log_ != nullptr; }
  void touch();
  void sendPacket(PTPIPChannel& channel, const PTPIP::Packet& packet);
  using LogWriter = std::function<void(const std::string&)>;  // empty without a log
  LogWriter writer() const;
  /// How long one read may wait, and how big a packet it may gather.
  struct ReadLimits {
    double silence;        // seconds without bytes
    double deadline;       // steady-clock seconds by which the packet must be whole
    std::uint64_t longest = PTPIP::maxPacketLength;  // bytes of a packet still arriving
  };
  /// A decoded packet, or (when asked for) a Data or EndData packet as a view
  /// into the framer's buffer, valid until that framer is read again.
  using Incoming = std::variant<PTPIP::Packet, PTPIP::DataView>;
  PTPIP::Packet readPacket(PTPIPChannel& channel, PTPIP::Framer& framer, const ReadLimits& limits,
                           const std::string& activity, bool logPackets);
  static PTPIP::Packet readFramed(PTPIPChannel& channel, PTPIP::Framer& framer, const ReadLimits& limits,
                                  const std::string& activity, bool logPackets, const LogWriter& write);
  static Incoming readIncoming(PTPIPChannel& channel, PTPIP::Framer& framer, const ReadLimits& limits,
                               const std::string& activity, bool logPackets, const LogWriter& write, bool viewData);
  Incoming readCommand(PTPIPChannel& channel, const ReadLimits& limits, const std::string& activity,
                       bool logPackets, bool viewData);
  ReadLimits handshakeLimits() const;
  Handshake runHandshake(std::shared_ptr<PTPIPChannel>& eventChannel);
  PTPIPTransaction runTransaction(PTPIPChannel& command, std::uint16_t opcode, std::uint32_t tid,
                                  const std::vector<std::uint32_t>& params, const std::optional<Bytes>& dataOut,
                                  const DataConsumer& onData, double responseTimeout, double started);
  void updateQuality(std::int64_t receivedBytes, double elapsedSeconds);
  void startEventLoop(std::shared_ptr<PTPIPChannel> channel, PTPIP::Framer framer);
  static void eventLoop(std::weak_ptr<PTPIPConnection> weak, std::shared_ptr<PTPIPChannel> channel,
                        PTPIP::Framer framer, Sender<PTPIPEvent> events);
  void fail(const PTPIPFailure& failure);

  std::shared_ptr<TetherLog> log_;
  std::shared_ptr<TetherClock> clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<PTPIPChannel> command_;
  std::shared_ptr<PTPIPChannel> eventChannel_;
  PTPIP::Framer framer_;
  std::uint32_t transactionID_ = 0;
  bool dead_ = false;
  bool eventsLost_ = false;
  PTPIPLinkQuality quality_;
  double lastActivity_ = 0;
  Task eventTask_;
  Sender<PTPIPEvent> eventSender_;
  Receiver<PTPIPEvent> events_;
  std::function<void(const PTPIPFailure&)> onLost_;
  std::function<void()> onEventsLost_;
};

/// The client GUID is what a paired camera trusts: log lines show only its
/// first four bytes, then "…".
std::string guidPrefix(const Bytes& guid);

/// "0x%X" per value, joined by "," in brackets: "[0x5001,0x2]".
std::string ptpParamList(const std::vector<std::uint32_t>& params);

}  // namespace zelto
