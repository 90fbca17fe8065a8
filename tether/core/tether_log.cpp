/*
 * Appends stamped lines to a log file from a serial queue, keeps one older generation beside it
 * and reads both back. write() formats the line on the calling thread and hands it to append(),
 * which rotates and writes on the queue. Because appends run one at a time, the size check and the
 * rename need no lock within one TetherLog. Reading waits for the queue to drain first.
 */
#include "tether/core/tether_log.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/dates.h"
#include "platform/core/unicode.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/append_file.h"

namespace zelto {

namespace {

// Only the first bracket pair counts: "t [ptpip] says [pair] hi" gives "ptpip". A line without a
// complete pair has no tag, which differs from the empty tag of "[]".
std::optional<std::string> tagOf(std::string_view line) {
  const std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(open + 1, close - open - 1));
}

void readLines(const std::filesystem::path& path, std::vector<std::string>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  const std::string text = repairedUTF8(bytes);
  std::size_t start = 0;
  // Blank lines are dropped and a last line without a newline is kept: "a\n\nb" adds "a" and "b".
  // Setting start one past end, even at the end of the text, is what ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

TetherLog::TetherLog(std::filesystem::path url, std::int64_t maxBytes)
    : url_(std::move(url)), maxBytes_(maxBytes),
      queue_(WorkerPool::shared(), "zelto.tether.log", Priority::utility) {}

// Queued jobs hold a raw `this`, so they must finish before the members go away.
TetherLog::~TetherLog() { queue_.waitUntilIdle(); }

std::filesystem::path TetherLog::defaultURL() {
  return AppFolders::fromEnvironment().logs / "tether.log";
}

std::string TetherLog::escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test;
    // the cast lets them through unescaped.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::filesystem::path TetherLog::previousGeneration() const {
  return std::filesystem::path(url_.string() + ".1");
}

void TetherLog::write(std::string_view tag, std::string_view message) {
  // Stamped here rather than on the queue, so the time is that of the call even when the disk lags
  // behind.
  std::string line = formatISO8601(std::chrono::system_clock::now(), true);
  line.reserve(line.size() + tag.size() + message.size() + 5);
  line += " [";
  line += tag;
  line += "] ";
  line += message;
  line += '\n';
  queue_.async([this, line = std::move(line)] { append(line); });
}

void TetherLog::append(const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(url_.parent_path(), ec);
  const auto size = std::filesystem::file_size(url_, ec);
  // A missing file sets ec and skips the rotation. The size is tested before the new line is
  // added, so a file can end above maxBytes until the next append.
  if (!ec && static_cast<std::int64_t>(size) > maxBytes_) {
    std::filesystem::remove(previousGeneration(), ec);
    std::filesystem::rename(url_, previousGeneration(), ec);
  }
  appendToFile(url_, line);  // a log that cannot be written loses the line, nothing else
}

std::vector<std::string> TetherLog::recentLines(std::size_t limit,
                                                const std::optional<std::set<std::string>>& tags) {
  queue_.waitUntilIdle();
  std::vector<std::string> lines;
  readLines(previousGeneration(), lines);
  readLines(url_, lines);
  if (tags) {
    std::vector<std::string> kept;
    for (auto& line : lines) {
      const auto tag = tagOf(line);
      if (tag && tags->count(*tag)) kept.push_back(std::move(line));
    }
    lines = std::move(kept);
  }
  // The limit applies after the tag filter, and the oldest lines are cut from the front.
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<long>(limit));
  return lines;
}

void TetherLog::flush() { queue_.waitUntilIdle(); }

}  // namespace zelto
