// ingest/background_run.h: the thread that carries one run of the import
// engine, and the value it ends with.
//
// `start` runs the body on a thread of its own; `result` waits for its
// value (any number of callers, any thread); `join` waits for the thread.
// The owner stops the body first (a run is cancelled through its control)
// and then joins, as the session destructors do.
//
// Example:
//   BackgroundRun<IngestSummary> run;
//   run.start([=]() mutable { return copyEverything(); });
//   IngestSummary s = run.result();
#pragma once

#include <future>
#include <memory>
#include <thread>

namespace zelto {

template <typename T>
class BackgroundRun {
 public:
  BackgroundRun() = default;
  ~BackgroundRun() { join(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  template <typename Body>
  void start(Body body) {
    auto promise = std::make_shared<std::promise<T>>();
    result_ = promise->get_future().share();
    thread_ = std::thread([body = std::move(body), promise]() mutable { promise->set_value(body()); });
  }
  T result() const { return result_.get(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_future<T> result_;
  std::thread thread_;
};

}  // namespace zelto
