// tether/liveview/live_view_supervisor.h: at most one live-view run per camera.
//
// `frames` starts a run in a task of its own and returns its stream, which
// keeps only the newest frame when the consumer falls behind (the pump
// learns of each overwritten frame). A second run for the same camera
// cancels the first and waits until it has completely finished (so its
// EndLiveView goes out before the new StartLiveView). A consumer that stops
// listening cancels its run; `stop` cancels a camera's run and returns
// once the pump has ended live view. A pump failure ends the stream with
// its error. Runs hold the supervisor weakly.
//
// Example:
//   LiveViewSupervisor lv;
//   auto frames = lv.frames("ptpip:10.0.0.5:15740", [&] {
//     return std::make_unique<LiveViewPump>(*link, clock, log, LiveViewConfig{}, "Z 8");
//   });
//   while (auto f = frames.next()) show(*f);
//   lv.stop("ptpip:10.0.0.5:15740");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tether/core/channel.h"
#include "tether/core/task.h"
#include "tether/liveview/live_view_pump.h"

namespace zelto {

class LiveViewSupervisor : public std::enable_shared_from_this<LiveViewSupervisor> {
 public:
  using PumpFactory = std::function<std::unique_ptr<LiveViewPump>()>;

  struct Run {
    std::string id;  // a UUID made for the run
    Task task;
  };

  static std::shared_ptr<LiveViewSupervisor> make() { return std::shared_ptr<LiveViewSupervisor>(new LiveViewSupervisor()); }

  Receiver<LiveViewFrame> frames(const std::string& cameraID, PumpFactory pump);
  /// Returns when the camera's run, if any, has ended.
  void stop(const std::string& cameraID);
  bool isRunning(const std::string& cameraID) const;

 private:
  LiveViewSupervisor() = default;

  mutable std::mutex mutex_;
  std::map<std::string, Run> runs_;
};

}  // namespace zelto
