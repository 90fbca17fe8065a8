// ingest/testing/recorded_mount_table.h: a mount table that tests write.
//
// Cards cannot be mounted in a test, so a test records mountinfo lines
// whose mount points are its own temporary folders, marks which devices
// are removable, and changes the table while a provider watches it.
//
// Example:
//   RecordedMountTable mounts;
//   mounts.set({{mountLine(1, "8:17", dir / "CARD", "vfat"), true}});
//   SystemVolumeProvider provider(mounts.factory());
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ingest/volume_watcher.h"

namespace zelto {

/// One mountinfo line (spaces in the mount point escaped as the kernel does).
inline std::string mountLine(int id, const std::string& device, const std::filesystem::path& point,
                             const std::string& fsType, const std::string& source = "/dev/sdz1") {
  std::string escaped;
  for (char c : point.string()) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  return std::to_string(id) + " 1 " + device + " / " + escaped + " rw,relatime shared:1 - " + fsType +
         " " + source + " rw\n";
}

class RecordedMountTable {
 public:
  struct Line {
    std::string text;
    bool removable = false;
  };

  void set(std::vector<Line> lines) {
    {
      std::lock_guard lock(state_->m);
      state_->lines = std::move(lines);
      ++state_->generation;
    }
    state_->cv.notify_all();
  }

  SystemVolumeProvider::SourceFactory factory() const {
    auto state = state_;
    return [state] { return std::make_unique<Source>(state); };
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Line> lines;
    int generation = 0;
    bool interrupted = false;
  };

  class Source : public MountTableSource {
   public:
    explicit Source(std::shared_ptr<State> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->m);
      seen_ = state_->generation;
    }
    MountTable read() override {
      std::lock_guard lock(state_->m);
      std::vector<Mount> mounts;
      for (const auto& line : state_->lines) {
        for (Mount m : parseMountInfo(line.text)) {
          m.removableDevice = line.removable;
          mounts.push_back(std::move(m));
        }
      }
      return MountTable(std::move(mounts));
    }
    void waitForChange(std::chrono::milliseconds timeout) override {
      std::unique_lock lock(state_->m);
      state_->cv.wait_for(lock, timeout, [&] { return interrupted_ || state_->generation != seen_; });
      seen_ = state_->generation;
    }
    void interrupt() override {
      {
        std::lock_guard lock(state_->m);
        interrupted_ = true;
      }
      state_->cv.notify_all();
    }

   private:
    std::shared_ptr<State> state_;
    int seen_ = 0;
    bool interrupted_ = false;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zelto
