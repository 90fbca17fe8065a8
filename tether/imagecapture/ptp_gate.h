// tether/imagecapture/ptp_gate.h: one PTP command at a time across every
// camera of the USB backend, callers served first in, first out.
//
// The same gate as a PTP/IP connection's: release hands it straight to the
// oldest waiter, a waiting acquire neither times out nor ends on
// cancellation, and `Hold` releases on every path.
//
// Example:
//   PTPGate::Hold hold(gate);   // acquire
//   transport.transact(...);    // released when `hold` goes
#pragma once

#include "tether/ptpip/async_gate.h"

namespace zelto {

using PTPGate = AsyncGate;

}  // namespace zelto
