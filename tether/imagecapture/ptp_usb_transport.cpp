/*
 * Frames PTP transactions over a port whose reads may hold part of a container or several at once.
 * transact checks broken_ under the mutex and leaves the work to exchange, which writes the
 * request and reads containers until a response arrives. fill puts received bytes into buffer_,
 * and readExactly and the data loop advance start_, so surplus bytes wait there for the next
 * container. Once set, broken_ stays set, because the position in the stream is no longer known.
 */
#include "tether/imagecapture/ptp_usb_transport.h"

#include <algorithm>
#include <cstring>

namespace zelto {

namespace {
constexpr std::size_t headerSize = 12;
constexpr std::size_t readPiece = 4 << 20;
}  // namespace

PTPUsbTransport::PTPUsbTransport(std::unique_ptr<CameraPort> port, int timeoutMs)
    : port_(std::move(port)), timeoutMs_(timeoutMs) {}

// Does not take mutex_, so it need not wait for a transaction that is blocked on the pipe.
void PTPUsbTransport::close() { port_->close(); }

void PTPUsbTransport::garbled(const char* what) {
  broken_ = true;
  throw TetherError::connectionFailed(std::string("the camera sent ") + what);
}

void PTPUsbTransport::fill() {
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + readPiece);
  std::size_t n = 0;
  try {
    n = port_->read(std::span<std::uint8_t>(buffer_.data() + old, readPiece), timeoutMs_);
  } catch (...) {
    // Drops the space reserved for this read; otherwise later code would take those bytes as
    // received.
    buffer_.resize(old);
    throw;
  }
  buffer_.resize(old + n);
}

void PTPUsbTransport::readExactly(std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    if (start_ == buffer_.size()) fill();
    const std::size_t n = std::min(size, buffer_.size() - start_);
    std::memcpy(into, buffer_.data() + start_, n);
    start_ += n;
    into += n;
    size -= n;
  }
}

PTPUsbTransport::Reply PTPUsbTransport::transact(std::uint16_t op, const std::vector<std::uint32_t>& params,
                                                 const std::optional<Bytes>& out, const Sink& sink) {
  std::lock_guard lock(mutex_);
  if (broken_) throw TetherError::notConnected();
  try {
    return exchange(op, params, out, sink);
  } catch (const CaptureError&) {
    broken_ = true;  // the pipes are out of step after a cut transaction
    throw;
  }
}

PTPUsbTransport::Reply PTPUsbTransport::exchange(std::uint16_t op, const std::vector<std::uint32_t>& params,
                                                 const std::optional<Bytes>& out, const Sink& sink) {
  const std::uint32_t tid = nextTransaction_++;
  port_->write(PTP::command(op, params, tid));
  if (out) port_->write(PTP::dataContainer(op, *out, tid));

  Reply reply;
  std::exception_ptr sinkFailure;  // the data phase is still read to its end
  for (;;) {
    std::uint8_t header[headerSize];
    readExactly(header, headerSize);
    const ByteView h(header, headerSize);
    const std::uint32_t length = leU32(h, 0);
    const std::uint16_t type = leU16(h, 4);
    // Checked before the subtraction below, which would wrap to a huge unsigned size for a length
    // such as 8.
    if (length < headerSize) garbled("a reply shorter than its header");
    const std::uint64_t total = length - headerSize;
    if (type == static_cast<std::uint16_t>(PTP::ContainerType::data)) {
      Bytes kept;
      std::uint64_t received = 0;
      while (received < total) {
        if (start_ == buffer_.size()) fill();
        // Stops at the container's end: with 5 bytes still due and 21 buffered, n is 5 and the
        // other 16 stay for the response.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(total - received, buffer_.size() - start_));
        const ByteView chunk(buffer_.data() + start_, n);
        received += n;
        // After the sink has thrown, the remaining pieces are consumed but neither delivered nor
        // kept, which leaves the pipe at a container boundary.
        if (sink && !sinkFailure) {
          try {
            sink(chunk, received, total);
          } catch (...) {
            sinkFailure = std::current_exception();
          }
        } else if (!sink)
          kept.insert(kept.end(), chunk.begin(), chunk.end());
        start_ += n;
      }
      if (!sink) reply.data = std::move(kept);
      continue;
    }
    if (type != static_cast<std::uint16_t>(PTP::ContainerType::response)) garbled("a garbled reply");
    // The payload must be whole 32-bit parameters, at most five of them: 5 * 4 = 20 bytes.
    if (total % 4 != 0 || total > 20) garbled("a garbled response");
    Bytes rest(total);
    readExactly(rest.data(), rest.size());
    reply.response.code = leU16(h, 6);
    for (std::size_t i = 0; i + 4 <= rest.size(); i += 4) reply.response.params.push_back(leU32(rest, i));
    if (sinkFailure) std::rethrow_exception(sinkFailure);
    return reply;
  }
}

std::optional<Bytes> PTPUsbTransport::readEvent(int timeoutMs) { return port_->readEvent(timeoutMs); }

}  // namespace zelto
