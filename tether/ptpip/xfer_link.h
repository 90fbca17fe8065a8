// tether/ptpip/xfer_link.h: the link the wireless transfer talks through.
//
// Two operations of a reconnecting link: one PTP transaction with its data
// phases (`send`, answer time-out defaulting to the command time-out) and
// a wait for a usable connection (`connection`, which waits for a running
// reconnect or starts one). Both throw TetherError when the link fails.
// PTPIPLinkSession implements it; the wireless transfer keeps only what
// it needs of each answer.
//
// Example:
//   XferLink& link = *session;
//   PTPIPTransaction t = link.send(PTP::Op::getObjectInfo, {handle}, std::nullopt, {}, std::nullopt);
//   link.connection();   // returns once the link is usable again
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tether/ptpip/ptpip_connection.h"

namespace zelto {

class XferLink {
 public:
  virtual ~XferLink() = default;
  virtual PTPIPTransaction send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                                const std::optional<Bytes>& out, const PTPIPConnection::DataConsumer& onData,
                                std::optional<double> timeout) = 0;
  virtual std::shared_ptr<PTPIPConnection> connection() = 0;
};

}  // namespace zelto
