// ingest/session_box.h: remembers an event import's pause and cancel and
// hands them to whichever copy is running, including one that starts
// after the request.
//
// The box's lock guards only its own flags and the current session; a
// control is touched after that lock is released. A second lock keeps
// the applications to controls in the order the requests were made, so a
// resume that races an `attach` can never leave the new copy paused while
// the box reads "running" (attach and setPaused both apply under it). `cancelled`
// never goes back; once set, every attached session is cancelled at once.
//
// Example:
//   box->attach(session);   // pauses or cancels it when the import is
//   ...                     // already paused or cancelled
//   box->detach();
#pragma once

#include <memory>
#include <mutex>

#include "ingest/ingest_session.h"

namespace zelto {

class SessionBox {
 public:
  void cancel();
  void setPaused(bool paused);
  /// Makes `session` current and applies a pending cancel or pause to it.
  void attach(std::shared_ptr<IngestSession> session);
  void detach();

  bool isCancelled() const;
  bool isPaused() const;

 private:
  mutable std::mutex m_;   // the fields below
  std::mutex apply_;       // orders the calls on controls; taken before m_, never inside it
  bool cancelled_ = false;
  bool paused_ = false;
  std::shared_ptr<IngestSession> current_;
};

}  // namespace zelto
