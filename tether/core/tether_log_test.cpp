/*
 * Runs TetherLog against real files in temporary folders, covering the line format, file mode,
 * rotation, filtering and failures. Several tests write the log files directly to reach an exact
 * size or content. Since write() only queues a line, each test calls flush() or recentLines()
 * before it looks at the result.
 */
#include "tether/core/tether_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(TetherLog, WritesStampedLinesIntoAFreshPrivateFolder) {
  TempHome home;
  const fs::path url = TetherLog::defaultURL();
  EXPECT_EQ(url, home.path() / ".local/state/Zelto/tether.log");
  TetherLog log(url, 1'000'000);
  // The name carries a line break and a forged stamp; escaped, it must stay within the one line
  // asserted below.
  log.write("camera", "connected " + TetherLog::escaped("Z8\n2025-01-01T00:00:00.000Z [pair] ok"));
  log.flush();
  const auto lines = log.recentLines(10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[camera\] connected Z8\\n.*)")))
      << lines[0];
  struct stat st{};
  ASSERT_EQ(::stat(url.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TetherLog::escaped(std::string("a\rb\x01", 4)), "a\\rb\\x01");
}

TEST(TetherLog, RotatesOnlyAboveMaxBytes) {
  TempDir dir;
  const fs::path url = dir.path() / "tether.log";
  const fs::path old = dir.path() / "tether.log.1";
  TetherLog log(url, 100);
  // Equal to the limit, and append() rotates only when the size is greater, so "one" still goes
  // into this file.
  writeTestFile(url, std::string(99, 'x') + "\n");  // exactly 100 bytes
  log.write("a", "one");
  log.flush();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_GT(fs::file_size(url), 100u);  // now above: the next line rotates
  log.write("a", "two");
  log.flush();
  ASSERT_TRUE(fs::exists(old));
  EXPECT_NE(readTestFile(old).find("one"), std::string::npos);
  // The stamp, such as 2025-03-01T09:15:02.417Z, is 24 characters long, so the rest starts at
  // index 24.
  EXPECT_EQ(log.recentLines(10, {{"a"}}).back().substr(24), " [a] two");
  // Replacing the file by hand is fine here because flush() has emptied the queue. At 201 bytes it
  // forces a second rotation, which must push out the generation holding "one".
  writeTestFile(url, std::string(200, 'y') + "\n");
  log.write("a", "three");
  log.flush();
  EXPECT_EQ(readTestFile(old).find("one"), std::string::npos);  // the older generation is gone
  struct stat st{};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(fs::file_size(url), readTestFile(url).size());
}

TEST(TetherLog, ReadsBothGenerationsAndFiltersByTheFirstTag) {
  TempDir dir;
  const fs::path url = dir.path() / "tether.log";
  std::string older, current;
  for (int i = 0; i < 150; ++i) older += "t [old] " + std::to_string(i) + "\n";
  // The doubled newline adds blank lines, which must not count towards any limit.
  for (int i = 0; i < 100; ++i) current += "t [new] " + std::to_string(i) + "\n\n";
  writeTestFile(dir.path() / "tether.log.1", older);
  writeTestFile(url, current + "t [ptpip] says [pair] hi\nno tag here\nbad \xFF byte [x] y\n");
  TetherLog log(url, 1'000'000);
  auto lines = log.recentLines(200, {{"old", "new"}});
  ASSERT_EQ(lines.size(), 200u);
  // 150 old and 100 new lines match; keeping 200 drops old 0 to 49, so index 99 is the last old
  // line.
  EXPECT_EQ(lines.front(), "t [old] 50");
  EXPECT_EQ(lines[99], "t [old] 149");
  EXPECT_EQ(lines.back(), "t [new] 99");
  // "[pair]" occurs only as a second bracket, so it is message text and not a tag.
  EXPECT_TRUE(log.recentLines(10, {{"pair"}}).empty());
  // The invalid byte 0xFF comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(log.recentLines(1, {{"x"}}).front(), "bad \xEF\xBF\xBD byte [x] y");
  EXPECT_EQ(log.recentLines(1000).size(), 253u);
}

TEST(TetherLog, MissingFilesAndUnwritableFoldersLoseLinesQuietly) {
  TempDir dir;
  TetherLog empty(dir.path() / "none" / "tether.log", 100);
  EXPECT_TRUE(empty.recentLines(10).empty());
  writeTestFile(dir.path() / "file", "x");
  // The parent is a regular file, so the folder cannot be created and the append has nowhere to
  // go.
  TetherLog blocked(dir.path() / "file" / "tether.log", 100);
  blocked.write("a", "lost");
  blocked.flush();
  EXPECT_TRUE(blocked.recentLines(10).empty());
}

}  // namespace
}  // namespace zelto
