// What the application believes of a RAW helper's replies: a helper that
// answers twice, claims results it cannot give, sends numbers that are not
// numbers, names full of control characters, dates beyond the clock or
// replies too large, or that dies or stops once, is met with a clear error
// or a checked value (the fake helper of raw/testing plays each part).
#include "raw/raw_helper_wire.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/unicode.h"
#include "raw/raw_file_opener.h"
#include "raw/raw_helper_pool.h"
#include "raw/raw_helper_sandbox.h"
#include "raw/testing/sample_metadata.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/thrown.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using testing_support::thrown;
using namespace RawHelperWire;

RawHelperPool::Options fakeOptions() {
  RawHelperPool::Options o;
  o.helper = ZELTO_FAKE_RAW_HELPER;
  o.readTimeout = o.unpackTimeout = std::chrono::seconds(5);
  o.maxIdle = 1;
  return o;
}

// A file the fake helper acts on as `behaviour` says.
std::filesystem::path fakeFile(const std::filesystem::path& dir, const std::string& name,
                               const std::string& behaviour) {
  const auto file = dir / (name + ".cr2");
  writeTestFile(file, "FAKE-RAW-HELPER:" + behaviour + "\n" + std::string(1024, '\0'));
  return file;
}

// This process's peak resident memory since the last reset, in bytes.
std::int64_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(RawHelperReplies, ASurplusReplyIsNeverTakenForTheNextRequest) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  EXPECT_EQ(pool.metadata(fakeFile(dir.path(), "a", "surplus")).make, "STALE");
  const auto next = fakeFile(dir.path(), "b", "metadata");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.metadata(next).make, "Fake") << i;
  // A reply to a request never made is a damaged reply.
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(fakeFile(dir.path(), "c", "other-number")); });
  EXPECT_NE(e.message.find("a reply to another request"), std::string::npos) << e.message;
}

// Sizes no request can give fail before anything is allocated; a size a
// request can give, without bytes behind it, costs no memory here.
TEST(RawHelperReplies, AMosaicClaimCostsNothingUntilItsBytesCome) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  struct Claim {
    const char* name;
    const char* size;
    const char* message;
    std::int64_t reserved;  // room set aside for bytes to come
  };
  for (const Claim& c : {Claim{"3 GiB", "1048576x1536", "result larger than any photo", 0},
                         Claim{"10 GiB", "1048576x5120", "result larger than any photo", 0},
                         Claim{"2 TiB", "1048576x1048576", "result larger than any photo", 0},
                         Claim{"512 MiB, no bytes", "16384x16384", "while handing over the result", 512 << 20}}) {
    SCOPED_TRACE(c.name);
    resetPeakResident();
    const std::int64_t before = peakResident();
    const RawError e = thrown<RawError>([&] { (void)pool.mosaic(fakeFile(dir.path(), c.name, std::string("claim:") + c.size), true); });
    EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    // AddressSanitizer marks set-aside room in its shadow, an eighth of it.
    const std::int64_t shadow = RawHelperSandbox::kSanitized ? c.reserved / 8 : 0;
    EXPECT_LT(peakResident() - before, (std::int64_t{64} << 20) + shadow) << "peak resident bytes grew";
  }
}

// A decoded image is red, green and blue for each pixel: a reply of one or
// four samples a pixel would be read as another picture, and is refused.
TEST(RawHelperReplies, ADecodedImageIsTakenOnlyAsRedGreenAndBlue) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  EXPECT_EQ(pool.decode(fakeFile(dir.path(), "rgb", "samples:3")).rgb16.size(), 2u * 2u * 3u);
  for (const char* samples : {"1", "2", "4"}) {
    SCOPED_TRACE(samples);
    const RawError e = thrown<RawError>([&] {
      (void)pool.decode(fakeFile(dir.path(), std::string("s") + samples, std::string("samples:") + samples));
    });
    EXPECT_NE(e.message.find("bulk size does not match the result"), std::string::npos) << e.message;
  }
}

TEST(RawHelperReplies, NumbersAndNamesAreChecked) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  const RawMetadata m = pool.metadata(fakeFile(dir.path(), "n", "hostile-numbers"));
  EXPECT_EQ(m.iso, 0);
  EXPECT_EQ(m.shutter, 0);
  EXPECT_EQ(m.aperture, 0);
  EXPECT_EQ(m.focalLength, 0);
  EXPECT_EQ(m.make, "Canon");
  EXPECT_EQ(m.lens, "EF 50mm");
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(fakeFile(dir.path(), "l", "long-make")); });
  EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
  EXPECT_NE(e.message.find("text longer than allowed"), std::string::npos) << e.message;
}

TEST(RawHelperReplies, AReplyLargerThanAllowedIsReportedAsSuch) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(fakeFile(dir.path(), "o", "oversize")); });
  EXPECT_NE(e.message.find("sent a reply larger than the 64 KiB allowed"), std::string::npos) << e.message;
  EXPECT_EQ(e.message.find("signal"), std::string::npos) << e.message;
}

// Seconds since 1970 of a UTC date.
std::int64_t secondsOf(int y, unsigned mo, unsigned d) {
  using namespace std::chrono;
  return sys_seconds(sys_days(year{y} / month{mo} / day{d})).time_since_epoch().count();
}

TEST(RawHelperReplies, ADateBeyondTheClockIsNoDateNeverAnother) {
  TempDir dir;
  RawHelperPool pool(fakeOptions());
  struct Case {
    std::int64_t seconds;
    const char* kept;  // nullptr: no date
  };
  for (const Case& c : {Case{secondsOf(2261, 12, 31), "2261-12-31T00:00:00Z"},
                        Case{secondsOf(1678, 1, 1), "1678-01-01T00:00:00Z"},
                        Case{secondsOf(2263, 1, 1), nullptr}, Case{secondsOf(2300, 6, 1), nullptr},
                        Case{secondsOf(9999, 12, 31), nullptr}, Case{secondsOf(1600, 1, 1), nullptr},
                        Case{std::numeric_limits<std::int64_t>::max(), nullptr}}) {
    SCOPED_TRACE(c.seconds);
    const RawMetadata m = pool.metadata(fakeFile(dir.path(), std::to_string(c.seconds), "date:" + std::to_string(c.seconds)));
    if (c.kept) {
      ASSERT_TRUE(m.captureDate);
      EXPECT_EQ(formatISO8601(*m.captureDate), c.kept);
    } else {
      EXPECT_FALSE(m.captureDate) << formatISO8601(*m.captureDate);
    }
  }
}

// A helper killed or stopped from outside is no fault of the file's: it is
// tried once more in another helper, and only a file that fails twice is
// remembered.
TEST(RawHelperReplies, AHelperKilledOrStoppedOnceIsTriedAgain) {
  TempDir dir;
  auto options = fakeOptions();
  options.readTimeout = options.unpackTimeout = std::chrono::seconds(2);
  RawHelperPool pool(options);
  const auto killed = fakeFile(dir.path(), "k", "die-once:" + (dir.path() / "k.marker").string());
  EXPECT_EQ(pool.metadata(killed).make, "Fake");
  const auto stopped = fakeFile(dir.path(), "s", "stop-once:" + (dir.path() / "s.marker").string());
  EXPECT_EQ(pool.decode(stopped).rgb16.size(), 12u);

  const auto dies = fakeFile(dir.path(), "d", "die");
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(dies); });
  EXPECT_NE(e.message.find("ended with signal 9"), std::string::npos) << e.message;
  const std::size_t started = pool.helpersStarted();
  EXPECT_EQ(thrown<RawError>([&] { (void)pool.metadata(dies); }), e) << "remembered after two failures";
  EXPECT_EQ(pool.helpersStarted(), started);
}

// A file on a volume whose server has stopped (a FUSE file system, served
// here by bindfs stopped with SIGSTOP) fails within the time limit, instead
// of holding the caller in its own open or stat.
TEST(RawHelperReplies, AFileOnAStalledVolumeFailsWithinTheTimeLimit) {
  TempDir dir;
  fakeFile(dir.path() / "real", "IMG_1", "metadata");
  const auto volume = FuseMount::bindfs(dir.path() / "real", dir.path() / "mount", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const auto file = dir.path() / "mount" / "IMG_1.cr2";
  auto options = fakeOptions();
  options.readTimeout = std::chrono::seconds(1);
  RawHelperPool pool(options);
  EXPECT_EQ(pool.metadata(file).make, "Fake");
  volume->stopServer();
  const auto start = std::chrono::steady_clock::now();
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(file); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.kase, RawError::Case::openFailed);
  EXPECT_NE(e.message.find("could not be opened within 1 s"), std::string::npos) << e.message;
  EXPECT_LT(waited, std::chrono::seconds(10)) << "held past its time limit";
}

// Opens that a stalled volume holds take only a few of the opener's
// threads: once more of them are stuck than the whole opener has threads,
// a file on the local disk still opens, and those of the stalled volume
// fail by their deadline.
TEST(RawFileOpener, ALocalFileOpensWhileAStalledVolumeHoldsManyOpens) {
  TempDir dir;
  for (int i = 0; i < 80; ++i) writeTestFile(dir.path() / "real" / ("IMG_" + std::to_string(i) + ".CR2"), "x");
  writeTestFile(dir.path() / "local.CR2", "local");
  const auto volume = FuseMount::bindfs(dir.path() / "real", dir.path() / "mount", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  volume->stopServer();
  auto& opener = RawFileOpener::shared();
  for (int i = 0; i < 80; ++i) {
    const auto stuck = opener.open(dir.path() / "mount" / ("IMG_" + std::to_string(i) + ".CR2"),
                                   RawFileOpener::Clock::now() + std::chrono::milliseconds(20));
    EXPECT_FALSE(stuck) << "a file of the stopped volume opened";
  }
  const auto local = opener.open(dir.path() / "local.CR2", RawFileOpener::Clock::now() + testing_support::kWaitLimit);
  ASSERT_TRUE(local) << "the local file found no thread to open it";
  EXPECT_GE(local->fd, 0);
  EXPECT_EQ(local->status.st_size, 5);
  opener.close(local->fd);
}

// Closing flushes a file on its volume, so a stalled volume holds its
// closes as it holds its opens. Closing many of its files, each from a
// thread of its own, returns at once, and the opener still has threads for
// the files of other volumes.
TEST(RawFileOpener, ClosesOnAStalledVolumeNeitherHoldTheCallerNorEveryThread) {
  TempDir dir;
  constexpr int kFiles = 70;
  for (int i = 0; i < kFiles; ++i) writeTestFile(dir.path() / "real" / ("IMG_" + std::to_string(i) + ".CR2"), "x");
  writeTestFile(dir.path() / "local.CR2", "local");
  auto volume = FuseMount::bindfs(dir.path() / "real", dir.path() / "mount", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  std::vector<int> fds;
  for (int i = 0; i < kFiles; ++i) {
    const auto opened = opener.open(dir.path() / "mount" / ("IMG_" + std::to_string(i) + ".CR2"),
                                    RawFileOpener::Clock::now() + testing_support::kWaitLimit);
    ASSERT_TRUE(opened && opened->fd >= 0) << "file " << i << " of the running volume did not open";
    fds.push_back(opened->fd);
  }
  volume->stopServer();
  std::atomic<int> returned{0};
  std::vector<std::thread> closers;
  for (int fd : fds) {
    closers.emplace_back([&opener, &returned, fd] {
      opener.close(fd);
      ++returned;
    });
  }
  testing_support::pollUntil([&] { return returned == kFiles; });
  const int returnedWhileStalled = returned;
  const auto local = opener.open(dir.path() / "local.CR2", RawFileOpener::Clock::now() + testing_support::kWaitLimit);
  const bool localOpened = local && local->fd >= 0;
  if (localOpened) opener.close(local->fd);
  volume.reset();  // its server goes on and ends: whatever waited in it returns
  for (std::thread& t : closers) t.join();
  EXPECT_EQ(returnedWhileStalled, kFiles) << "closes that returned while the volume was stalled";
  EXPECT_TRUE(localOpened) << "the local file found no thread to open it";
}

// Callers that gave up on a stalled volume's opens after a few
// milliseconds tell nothing of it: the next file is waited for until its
// deadline. Once an open given up on past its deadline has hung, nothing of
// the volume answering, for longer than any look at a file waits, the
// volume is known not to answer, and a further file fails long before its
// own deadline.
TEST(RawFileOpener, AFilePastAStalledVolumesOpensFailsLongBeforeItsDeadline) {
  TempDir dir;
  constexpr int kStuck = 7;  // one short of the threads a stalled volume keeps
  for (int i = 0; i <= kStuck + 1; ++i) writeTestFile(dir.path() / "real" / ("IMG_" + std::to_string(i) + ".CR2"), "x");
  const auto volume = FuseMount::bindfs(dir.path() / "real", dir.path() / "mount", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  volume->stopServer();
  auto& opener = RawFileOpener::shared();
  const auto file = [&](int i) { return dir.path() / "mount" / ("IMG_" + std::to_string(i) + ".CR2"); };
  for (int i = 0; i < kStuck; ++i)
    EXPECT_FALSE(opener.open(file(i), RawFileOpener::Clock::now() + std::chrono::milliseconds(20)));
  const auto given = RawFileOpener::Clock::now();
  EXPECT_FALSE(opener.open(file(kStuck), given + std::chrono::seconds(3)));
  EXPECT_GE(RawFileOpener::Clock::now() - given, std::chrono::seconds(3)) << "refused before its deadline";
  const auto start = RawFileOpener::Clock::now();
  EXPECT_FALSE(opener.open(file(kStuck + 1), start + std::chrono::seconds(40))) << "a file of the stopped volume opened";
  EXPECT_LT(RawFileOpener::Clock::now() - start, std::chrono::seconds(20)) << "it waited for its deadline";
}

// Once a caller has waited in vain for a file of a stalled volume and
// given up, and nothing of the volume answers for longer than any look at a
// file waits, the volume is known not to answer: the next of its files
// fails then, long before its own deadline, a further one is tried for a
// moment only, and the file given up on fails at once. Once the volume answers again its files open as ever. Every wait is
// bounded well inside the test's own time limit, so that on a loaded
// machine a fault shows as a failure, not as a test that never ends.
TEST(RawFileOpener, AVolumeKnownNotToAnswerFailsAtOnceUntilItAnswers) {
  TempDir dir;
  for (const char* name : {"IMG_1.CR2", "IMG_2.CR2", "IMG_3.CR2"}) writeTestFile(dir.path() / "real" / name, "x");
  auto volume = FuseMount::bindfs(dir.path() / "real", dir.path() / "mount", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  const auto file = [&](int i) { return dir.path() / "mount" / ("IMG_" + std::to_string(i) + ".CR2"); };
  ASSERT_TRUE(opener.status(file(1), RawFileOpener::Clock::now() + testing_support::kWaitLimit));
  volume->stopServer();
  EXPECT_FALSE(opener.status(file(1), RawFileOpener::Clock::now() + std::chrono::seconds(5)));
  constexpr auto kLong = std::chrono::seconds(20);
  const auto failsSoon = [&](int i) {
    const auto start = RawFileOpener::Clock::now();
    const bool opened = opener.status(file(i), start + kLong).has_value();
    return !opened && RawFileOpener::Clock::now() - start < kLong / 2;
  };
  EXPECT_TRUE(failsSoon(2)) << "the file tried on the silent volume waited for its deadline";
  EXPECT_TRUE(failsSoon(3)) << "a file of the volume known not to answer waited for its deadline";
  EXPECT_TRUE(failsSoon(1)) << "the file given up on waited for its deadline";

  volume->continueServer();
  EXPECT_TRUE(testing_support::pollUntil([&] {
    const auto seen = opener.status(file(3), RawFileOpener::Clock::now() + testing_support::kWaitLimit);
    return seen && seen->error == 0;
  })) << "the volume answers again";
}

// A share that is slow but healthy (every open answers in 1.2 to 1.8 s) is
// never taken for one that does not answer: twelve callers at once, each
// giving every file more than its open takes, all get their answers.
TEST(RawFileOpener, ASlowShareAnswersManyCallersAtOnce) {
  TempDir dir;
  constexpr int kCallers = 12, kRounds = 4;
  for (int i = 0; i < kCallers * kRounds; ++i) writeTestFile(dir.path() / "real" / ("IMG_" + std::to_string(i) + ".CR2"), "x");
  const auto volume = FuseMount::slow(dir.path() / "real", dir.path() / "mount", std::chrono::milliseconds(1200),
                                      std::chrono::milliseconds(1800));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int r = 0; r < kRounds; ++r) {
        const auto file = dir.path() / "mount" / ("IMG_" + std::to_string(c * kRounds + r) + ".CR2");
        const auto seen = RawFileOpener::shared().status(file, RawFileOpener::Clock::now() + std::chrono::seconds(4));
        if (seen && seen->error == 0) ++answered;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(answered, kCallers * kRounds) << "statuses of the slow share that came back as not answering";
}

// One file that never answers (a damaged sector, a file locked on the
// server) beside files that answer at once: once its caller has given up,
// and again when it is asked for once more, every other file of the volume
// still answers, and only that file is taken for not answering.
TEST(RawFileOpener, OneFileThatNeverAnswersLeavesTheRestOfItsVolumeAnswering) {
  TempDir dir;
  constexpr int kFiles = 24;
  for (int i = 0; i < kFiles; ++i) writeTestFile(dir.path() / "real" / ("IMG_" + std::to_string(i) + ".CR2"), "x");
  const auto volume = FuseMount::slow(dir.path() / "real", dir.path() / "mount", std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(0), "IMG_0.CR2");
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  const auto file = [&](int i) { return dir.path() / "mount" / ("IMG_" + std::to_string(i) + ".CR2"); };
  for (int ask = 0; ask < 2; ++ask)
    EXPECT_FALSE(opener.status(file(0), RawFileOpener::Clock::now() + std::chrono::seconds(2))) << "the dead file opened";
  int answered = 0;
  for (int i = 1; i < kFiles; ++i) {
    const auto seen = opener.status(file(i), RawFileOpener::Clock::now() + testing_support::kWaitLimit);
    answered += seen && seen->error == 0;
  }
  EXPECT_EQ(answered, kFiles - 1) << "files beside the dead one that answered";
  const auto start = RawFileOpener::Clock::now();
  EXPECT_FALSE(opener.status(file(0), start + std::chrono::seconds(20)));
  EXPECT_LT(RawFileOpener::Clock::now() - start, std::chrono::seconds(10)) << "the dead file was waited for again";
}

// A reply's fields as the helper sends them, after the head of request 7.
template <typename T>
std::string replyOf(const T& value, Status status = Status::ok) {
  Writer w;
  putReplyHead(w, status, 7);
  put(w, value);
  if (status == Status::ok) {  // no bulk bytes
    w.u64(0);
    w.u8(0);
    w.u64(0);
  }
  return std::string(w.bytes().begin(), w.bytes().end());
}

bool plain(const std::string& text) {
  return text.size() <= kMaxNameBytes && repairedPlainText(text) == text;
}

// Every reply decodes to checked values or fails with WireError, whatever
// its bytes: nothing else is thrown, nothing is allocated beyond the
// message, and what decodes holds to the checks.
TEST(RawHelperWireFuzz, RepliesDecodeToCheckedValuesOrFailCleanly) {
  RawMetadata m = raw_test::sampleMetadata();
  m.orientation = 6;
  EmbeddedPreview p;
  p.width = 160;
  p.height = 120;
  const RawMosaic bayer({.isBayer = true, .width = 4, .height = 2, .cfa = {0, 1, 1, 2}, .blackLevel = {512, 512, 512, 512},
                         .whiteLevel = 15000, .cameraMultipliers = {2, 1, 1.5f, 1},
                         .cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .xyzToCamera = {1, 0, 0, 0, 1, 0, 0, 0, 1},
                         .make = "Canon", .model = "EOS"});
  DecodedImage d;
  d.width = 4;
  d.height = 2;
  const std::vector<std::string> seeds = {replyOf(m), replyOf(p), replyOf(bayer), replyOf(d),
                                          replyOf(RawError::unpackFailed(-4, "Unsupported file format", {}), Status::rawError)};
  const auto decode = [](const std::string& in, const auto& get) {
    std::optional<decltype(get(std::declval<Reader&>()))> out;
    Reader r(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
    try {
      const Status status = getReplyHead(r, 7);
      auto value = get(r);
      if (status == Status::ok) {
        (void)r.u64();
        (void)r.u8();
        (void)r.u64();
      }
      r.finish();
      out = std::move(value);
    } catch (const WireError&) {
    }
    return out;
  };
  fuzz::run("raw-helper-reply", seeds, 3000, [&](const std::string& in) {
    if (auto v = decode(in, [](Reader& r) { return getMetadata(r); })) {
      for (float f : {v->iso, v->shutter, v->aperture, v->focalLength}) EXPECT_TRUE(std::isfinite(f) && f >= 0) << f;
      EXPECT_TRUE(plain(v->make) && plain(v->model) && plain(v->lens));
      if (v->captureDate) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(v->captureDate->time_since_epoch());
        EXPECT_TRUE(timeFromUnixSeconds(std::int64_t{s.count()})) << s.count();
      }
    }
    if (auto v = decode(in, [](Reader& r) { return getMosaic(r); })) {
      EXPECT_TRUE(plain(v->make) && plain(v->model));
      EXPECT_LE(v->width, std::int64_t{1} << 20);
      for (float f : v->cameraMultipliers) EXPECT_TRUE(std::isfinite(f));
    }
    (void)decode(in, [](Reader& r) { return getPreview(r); });
    (void)decode(in, [](Reader& r) { return getDecoded(r); });
    if (auto e = decode(in, [](Reader& r) { return getError(r); })) {
      EXPECT_LE(e->message.size(), kMaxErrorBytes);
      EXPECT_EQ(repairedPlainText(e->message), e->message);
    }
  });
}

}  // namespace
}  // namespace zelto
