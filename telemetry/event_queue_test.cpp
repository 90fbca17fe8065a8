// telemetry/event_queue_test.cpp: the queue over real files.
#include "telemetry/event_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/uuid.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

// The name carries n, so tests can check order and identity by name, while the id is new at each
// call. The padding sets the encoded size.
TelemetryEvent makeEvent(int n, std::string padding = {}) {
  JSONObject p{{"n", n}};
  if (!padding.empty()) p.emplace("pad", std::move(padding));
  return {newUUIDString(), "e" + std::to_string(n), std::move(p), *parseISO8601("2025-03-01T09:30:00Z")};
}

std::string fileOf(std::vector<TelemetryEvent> events) { return EventQueue::encodeFile(events); }

class EventQueueTest : public testing::Test {
 protected:
  TempDir dir;
  // Built from `dir`, which therefore has to be declared first. The two subfolders do not exist
  // until something is written.
  std::filesystem::path file = dir.path() / "Zelto" / "Telemetry" / "queue.json";
};

// Loading does not enforce the 200-event limit; the first append does.
TEST_F(EventQueueTest, LoadsAnOversizedFileWholeAndTrimsOnTheNextAppend) {
  std::vector<TelemetryEvent> stored;
  for (int i = 0; i < 250; ++i) stored.push_back(makeEvent(i));
  writeTestFile(file, fileOf(stored));
  EventQueue queue(file);
  EXPECT_EQ(queue.count(), 250u);
  queue.append(makeEvent(250));
  ASSERT_EQ(queue.count(), 200u);
  // Events 0 to 250 are 251 in number, so the oldest 51, e0 to e50, are gone and e51 leads.
  EXPECT_EQ(queue.peek(1)[0].name, "e51");
  EXPECT_EQ(queue.snapshot().back().name, "e250");
  queue.flush();
  EXPECT_EQ(jq("length", readTestFile(file)), "200");
  EXPECT_EQ(jq(".[0].name", readTestFile(file)), "\"e51\"");
  EXPECT_EQ(jq("[.[].timestamp | endswith(\":00Z\")] | all", readTestFile(file)), "true");
  EXPECT_TRUE(queue.peek(0).empty());
  // Asking for more than there is returns what there is.
  EXPECT_EQ(queue.peek(1000).size(), 200u);
}

TEST_F(EventQueueTest, GarbledFilesReadAsEmptyAndStayUntilTheNextWrite) {
  const std::string good = fileOf({makeEvent(1)});
  // In order: valid JSON that is not an array, a truncated array, no JSON at all, and a valid
  // event followed by one without "properties". The last case shows that one bad element discards
  // the good one too.
  const std::string cases[] = {
      "{}",
      "[1,2",
      "not json",
      good.substr(0, good.size() - 1) + R"(,{"id":")" + newUUIDString() + R"(","name":"x","timestamp":"2025-03-01T09:30:00Z"}])",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 40));
    writeTestFile(file, content);
    EventQueue queue(file);
    EXPECT_EQ(queue.count(), 0u);
    // Loading leaves the unusable file byte for byte as it was; only the append below replaces it.
    EXPECT_EQ(readTestFile(file), content);
    queue.append(makeEvent(7));
    queue.flush();
    EXPECT_EQ(jq("map(.name)", readTestFile(file)), R"(["e7"])");
  }
}

TEST_F(EventQueueTest, ClearDeletesTheFileAndAnAppendMakesFolderAndFileAgain) {
  EventQueue queue(file);  // the folder does not exist yet
  queue.append(makeEvent(1));
  queue.flush();
  ASSERT_TRUE(std::filesystem::exists(file));
  queue.clear();
  // Waits for the deletion, which happens on the writer queue and not inside `clear`.
  queue.flush();
  EXPECT_FALSE(std::filesystem::exists(file));
  // Removes the folders under a live queue to show that they are created at each write, not just
  // once.
  std::filesystem::remove_all(dir.path() / "Zelto");
  queue.append(makeEvent(2));
  queue.flush();
  EXPECT_EQ(jq("length", readTestFile(file)), "1");
}

TEST_F(EventQueueTest, RemoveKeepsOrderAndUnknownIdsChangeNothing) {
  EventQueue queue(file);
  std::vector<TelemetryEvent> events;
  for (int i = 0; i < 5; ++i) {
    events.push_back(makeEvent(i));
    queue.append(events.back());
  }
  // An id that matches nothing is no error and leaves all five events in place.
  queue.remove({newUUIDString()});
  EXPECT_EQ(queue.count(), 5u);
  queue.remove({events[1].id, events[3].id});
  std::vector<std::string> names;
  for (const auto& e : queue.snapshot()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"e0", "e2", "e4"}));
}

TEST_F(EventQueueTest, FileIsTrimmedToFourMillionBytesByQuarters) {
  // Eight events of 600,000 bytes encode to about 4.8 MB: the two oldest go.
  const std::string pad(600'000, 'x');
  EventQueue queue(file);
  for (int i = 0; i < 8; ++i) queue.append(makeEvent(i, pad));
  queue.flush();
  // Trimming affects the file alone: memory still holds all eight events.
  EXPECT_EQ(queue.count(), 8u);
  const std::string written = readTestFile(file);
  EXPECT_LE(written.size(), EventQueue::maxQueueFileBytes);
  EXPECT_EQ(jq("[length, .[0].name]", written), R"([6,"e2"])");

  // One event alone larger than the limit is still written.
  queue.clear();
  // The 4,100,000 bytes of padding already exceed the limit of 4,000,000, but the last remaining
  // event is never dropped.
  queue.append(makeEvent(9, std::string(4'100'000, 'y')));
  queue.flush();
  EXPECT_EQ(jq("length", readTestFile(file)), "1");
}

// Without a location, `flush` returns at once and `clear` has nothing to delete.
TEST_F(EventQueueTest, QueueWithoutLocationNeverTouchesFiles) {
  EventQueue queue(std::nullopt);
  queue.append(makeEvent(1));
  queue.flush();
  queue.clear();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(EventQueueTest, KillDuringWritesNeverLeavesHalfAFile) {
  for (int round = 0; round < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WorkerPool pool(1);  // the parent's pool threads do not exist in the child
      EventQueue queue(file, pool);
      // The child never leaves this loop, so it cannot return into the test framework and run the
      // remaining tests a second time. Flushing after each append makes it replace the file over
      // and over.
      for (int i = 0;; ++i) {
        queue.append(makeEvent(i, std::string(20'000, 'z')));
        queue.flush();
      }
    }
    // Kill it mid-stream: once its file exists, while writes keep coming.
    testing_support::pollUntil([&] { return std::filesystem::exists(file); });
    // Waits 20, 50 and 80 ms in the three rounds, so that the kill lands at different points of
    // the write stream.
    usleep(20'000 + round * 30'000);
    kill(child, SIGKILL);
    int status = 0;
    // Once the child has been reaped it can no longer change the file, so the reads below see its
    // final state.
    waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string length = jq("length", readTestFile(file));
    EXPECT_GT(std::stoi(length), 0) << length;
    // From the second round on, the child too begins by loading what the killed one left behind.
    EventQueue reloaded(file);
    // The queue must load exactly as many events as the file holds; half a file would load as
    // zero.
    EXPECT_EQ(std::to_string(reloaded.count()), length);
  }
}

}  // namespace
}  // namespace zelto
