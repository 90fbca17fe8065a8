// The RAW helper processes: a helper that crashes, hangs, balloons or tries
// to leave its sandbox fails the file with unpackFailed, the failure is
// remembered for the file's stamp, and the next file decodes.
#include "raw/raw_helper_pool.h"
#include "raw/raw_helper_sandbox.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <functional>
#include <string>

#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using testing_support::thrown;

// The process's pool replaced by one that acts on fault fixtures, with short
// time-outs and a small memory limit, for the life of the value.
struct FaultyHelpers {
  std::shared_ptr<RawHelperPool> pool;
  explicit FaultyHelpers(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    RawHelperPool::Options o;
    o.readTimeout = o.unpackTimeout = timeout;
    o.memoryLimit = std::uint64_t{1} << 30;
    o.testFaults = true;
    pool = std::make_shared<RawHelperPool>(o);
    RawHelperPool::setShared(pool);
  }
  ~FaultyHelpers() { RawHelperPool::setShared(nullptr); }
};

std::filesystem::path faultFixture(const TempDir& dir, const std::string& fault) {
  const auto file = dir.path() / (fault + ".nef");
  writeTestFile(file, "ZELTO-RAW-HELPER-FAULT:" + fault + "\n" + std::string(4096, '\0'));
  return file;
}

TEST(RawHelperPool, CrashHangAndBalloonFailTheFileAndTheNextFileDecodes) {
  struct Fault {
    std::string name;
    std::string message;  // a part of unpackFailed's message
  };
  std::vector<Fault> faults = {{"crash", RawHelperSandbox::kSanitized ? "ended" : "ended with signal 11"},
                               {"hang", "did not finish within 3 s"}};
  if (!RawHelperSandbox::kSanitized) faults.push_back({"balloon", "exceeded its memory limit of 1024 MiB"});
  TempDir dir;
  DngOptions o;
  o.previews = {{48, 32}};
  const auto good = dir.path() / "good.dng";
  writeTestFile(good, makeDng(o));
  const FaultyHelpers helpers(std::chrono::seconds(3));
  const LibRawDecoder raw;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const auto file = faultFixture(dir, f.name);
    std::vector<std::function<void()>> ops = {[&] { (void)raw.metadata(file); },
                                              [&] { (void)raw.mosaic(file); }};
    if (f.name != "hang") {  // each hang costs its time-out
      ops.push_back([&] { (void)raw.embeddedPreview(file, 100); });
      ops.push_back([&] { (void)raw.decode(file); });
    }
    for (const auto& op : ops) {
      const RawError e = thrown<RawError>(op);
      EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
      EXPECT_EQ(e.code, -1);
      EXPECT_NE(e.message.find(f.message), std::string::npos) << e.message;
      EXPECT_EQ(e.path, file);
    }
    EXPECT_EQ(raw.metadata(good).width, 32);
    EXPECT_EQ(raw.decode(good).rgb16.size(), 32u * 32u * 3u);
  }
}

TEST(RawHelperPool, AFailureIsRememberedForTheFilesStamp) {
  TempDir dir;
  const FaultyHelpers helpers;
  const LibRawDecoder raw;
  const auto file = faultFixture(dir, "crash");
  const RawError first = thrown<RawError>([&] { (void)raw.metadata(file); });
  const std::size_t started = helpers.pool->helpersStarted();
  EXPECT_EQ(thrown<RawError>([&] { (void)raw.metadata(file); }), first) << "the same file, unchanged";
  EXPECT_EQ(helpers.pool->helpersStarted(), started) << "no helper was risked on it";
  // Other operations on the file are tried: a bad thumbnail need not spoil
  // the metadata.
  EXPECT_EQ(thrown<RawError>([&] { (void)raw.mosaic(file); }).kase, RawError::Case::unpackFailed);
  EXPECT_GT(helpers.pool->helpersStarted(), started);

  // The file replaced by a good one is read again.
  DngOptions o;
  writeTestFile(file, makeDng(o));
  EXPECT_EQ(raw.metadata(file).width, 32);
}

// A card pulled out mid-read is a read error of that moment, not a fault of
// the file: it is not remembered.
TEST(RawHelperPool, AFileLostWhileMappedIsAReadErrorNotRemembered) {
  TempDir dir;
  const FaultyHelpers helpers;
  const LibRawDecoder raw;
  const auto file = faultFixture(dir, "truncated");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RawError e = thrown<RawError>([&] { (void)raw.embeddedPreview(file); });
    EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
    EXPECT_EQ(e.code, LIBRAW_IO_ERROR);
  }
  EXPECT_EQ(helpers.pool->helpersStarted(), 2u) << "each attempt reached a helper";
}

TEST(RawHelperPool, TheHelperCannotOpenSocketsOrFiles) {
  if (RawHelperSandbox::kSanitized) GTEST_SKIP() << "no system-call filter under sanitizers";
  TempDir dir;
  const FaultyHelpers helpers;
  const LibRawDecoder raw;
  // Refused, the helper goes on to LibRaw, which does not know the file.
  const RawError e = thrown<RawError>([&] { (void)raw.metadata(faultFixture(dir, "escape")); });
  EXPECT_EQ(e.kase, RawError::Case::openFailed) << e.message;
}

TEST(RawHelperPool, AMissingHelperFailsEveryReadClearly) {
  TempDir dir;
  DngOptions o;
  const auto good = dir.path() / "good.dng";
  writeTestFile(good, makeDng(o));
  RawHelperPool::Options options;
  options.helper = dir.path() / "no_such_helper";
  RawHelperPool pool(options);
  const RawError e = thrown<RawError>([&] { (void)pool.metadata(good); });
  EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
  EXPECT_NE(e.message.find("cannot be started"), std::string::npos) << e.message;
}

// Where the kernel does not let us read the helper's memory, results come
// through the pipe, the same to the last byte.
TEST(RawHelperPool, ResultsThroughThePipeEqualThoseReadFromTheHelper) {
  RawHelperPool::Options options;
  options.readHelperMemory = false;
  RawHelperPool piped(options);
  RawHelperPool direct(RawHelperPool::Options{});
  const std::filesystem::path cr2 = ZELTO_CR2_SAMPLE;
  const RawMosaic mosaic = piped.mosaic(cr2, true);
  EXPECT_TRUE(mosaic.isUsable());
  EXPECT_EQ(mosaic, direct.mosaic(cr2, true));
  const EmbeddedPreview preview = piped.thumbnail(cr2);
  EXPECT_GT(preview.data.size(), 100'000u);
  EXPECT_EQ(preview, direct.thumbnail(cr2));
}

TEST(RawHelperPool, TheHelperIsFoundAndReused) {
  EXPECT_TRUE(std::filesystem::exists(RawHelperPool::helperPath())) << RawHelperPool::helperPath();
  TempDir dir;
  DngOptions o;
  const auto good = dir.path() / "good.dng";
  writeTestFile(good, makeDng(o));
  RawHelperPool pool(RawHelperPool::Options{});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pool.metadata(good).height, 32);
  EXPECT_EQ(pool.helpersStarted(), 1u);
}

// A TIFF-based raw file from another maker: the DNG writer's file with its
// DNG version tag renamed, so that LibRaw takes it for the maker's own format.
std::string makerRaw(const std::string& make, const std::string& model) {
  DngOptions o;
  o.make = make;
  o.model = model;
  o.previews = {{160, 120}, {48, 32}};
  std::string bytes = makeDng(o);
  if (const auto at = bytes.find(std::string("\x12\xC6\x01\x00", 4)); at != std::string::npos) bytes[at] = 0x13;
  return bytes;
}

// Mutated Nikon and Kodak headers, whose thumbnails LibRaw unpacks past its
// buffers: every read ends in its result or a RawError, whatever becomes of
// the helper (scripts/fuzz runs this under asan, where a report of the
// helper's ends that helper only).
TEST(RawFuzz, MutatedNefAndKdcHeadersFailOnlyTheHelper) {
  TempDir dir;
  const auto file = dir.path() / "f.nef";
  const LibRawDecoder raw;
  const std::vector<std::string> seeds = {makerRaw("NIKON CORPORATION", "NIKON D90"),
                                          makerRaw("EASTMAN KODAK COMPANY", "KODAK DCS Pro 14N"),
                                          makerRaw("Kodak", "EasyShare Z1015 IS")};
  fuzz::run("raw-nef-kdc", seeds, 300, [&](const std::string& in) {
    writeTestFile(file, in);
    for (const auto& op : std::initializer_list<std::function<void()>>{
             [&] { (void)raw.metadata(file); }, [&] { (void)raw.embeddedPreview(file); },
             [&] { (void)raw.embeddedPreview(file, 100); }, [&] { (void)raw.mosaic(file); }}) {
      try {
        op();
      } catch (const RawError&) {
        // refused cleanly
      }
    }
  });
}

}  // namespace
}  // namespace zelto
