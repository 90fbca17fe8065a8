// files/exiv2_setup.h: the one place that sets exiv2 up for the process.
//
// exiv2's XMP toolkit must be initialised once before files are read from
// several threads, and its messages (odd maker notes, data past the end of
// a buffer) must never reach the terminal. Every reader calls `ready()`
// first; its messages are counted per thread instead, so a reader that
// parses only the head of a file can tell whether metadata lay beyond it.
//
// Example:
//   if (!Exiv2Setup::ready()) return std::nullopt;
//   Exiv2Setup::MessageWatch watch;
//   image->readMetadata();
//   if (watch.sawTruncation()) readWholeFile();
#pragma once

namespace zelto::Exiv2Setup {

/// Sets exiv2 up once; false when its XMP toolkit cannot start.
bool ready();

/// Watches the messages exiv2 gives on this thread while it lives.
class MessageWatch {
 public:
  MessageWatch();
  /// True when exiv2 reported metadata it could not reach (an entry, a
  /// directory or a data area beyond the buffer). Pixel strips and tiles
  /// beyond the buffer do not count.
  bool sawTruncation() const;

 private:
  unsigned start_;
};

}  // namespace zelto::Exiv2Setup
