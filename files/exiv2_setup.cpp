#include "files/exiv2_setup.h"

#include <exiv2/exiv2.hpp>
#include "platform/core/warm_memory.h"

#include <cstring>

namespace zelto::Exiv2Setup {

namespace {

thread_local unsigned truncations = 0;

void countMessage(int level, const char* message) {
  if (level < Exiv2::LogMsg::warn || !message) return;
  // Image data (strips, tiles) past the buffer is no metadata.
  if (std::strstr(message, "outside of the data area")) return;
  ++truncations;
}

}  // namespace

bool ready() {
  static const bool ok = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(countMessage);
    keepFreedMemoryWarm();  // exiv2 frees a few hundred KiB per read
    return Exiv2::XmpParser::initialize();
  }();
  return ok;
}

MessageWatch::MessageWatch() : start_(truncations) {}

bool MessageWatch::sawTruncation() const { return truncations != start_; }

}  // namespace zelto::Exiv2Setup
