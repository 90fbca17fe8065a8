// tether/core/tether_log.h: the diagnostic trace of tethering.
//
// One line per step: "2025-03-01T09:15:02.417Z [tag] message". Writers never
// wait for the disk: the append runs on the serial queue "zelto.tether.log".
// When the file has grown past `maxBytes` the next line first moves it to
// "tether.log.1" (replacing the older generation). Both files are readable
// by their user only: they hold camera names and addresses. The log never
// throws; a line that cannot be written is lost.
//
// Example:
//   TetherLog log(TetherLog::defaultURL(), 1'000'000);
//   log.write("capture", "shutter released on " + TetherLog::escaped(camera.name));
//   log.recentLines(200, {{"xfer", "ptpip", "pair", "capture"}});
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/serial_queue.h"

namespace zelto {

class TetherLog {
 public:
  TetherLog(std::filesystem::path url, std::int64_t maxBytes);
  ~TetherLog();
  TetherLog(const TetherLog&) = delete;
  TetherLog& operator=(const TetherLog&) = delete;

  /// "tether.log" in the user's log folder ($XDG_STATE_HOME/Zelto).
  static std::filesystem::path defaultURL();
  /// `text` with CR, LF and other control characters written as "\r", "\n"
  /// or "\xNN", so a camera-supplied name cannot forge log lines.
  static std::string escaped(std::string_view text);

  const std::filesystem::path& url() const { return url_; }
  std::int64_t maxBytes() const { return maxBytes_; }

  /// Queues one line; returns at once, never fails.
  void write(std::string_view tag, std::string_view message);
  /// The last `limit` lines of both generations in file order, only those
  /// whose tag (text between the first "[" and the next "]") is in `tags`
  /// when given. Waits for every line written before the call.
  std::vector<std::string> recentLines(std::size_t limit,
                                       const std::optional<std::set<std::string>>& tags = {});
  /// Waits until every line queued before the call is in the file.
  void flush();

 private:
  void append(const std::string& line);
  std::filesystem::path previousGeneration() const;

  std::filesystem::path url_;
  std::int64_t maxBytes_;
  SerialQueue queue_;
};

}  // namespace zelto
