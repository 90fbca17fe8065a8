// The wireless transfer against the simulated camera and a scripted PTP/IP
// peer, over real link sessions on 127.0.0.1.
#include "tether/wifi/nikon_wireless_transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "platform/crypto/sha256.h"
#include "tests/support/temp_dir.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/test_support/ptpip_peer.h"
#include "tether/testing/mock_ptpip_camera.h"
#include "tether/wifi/reference_date.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
namespace Op = PTP::Op;
using Mode = MockPTPIPCamera::NikonWirelessMode;
using Case = XferOutcome::Case;

// Serves as the key in the transfer memory and as the "[...]" prefix of log lines. It picks no
// peer: `connect` gets the real endpoint separately, so its port need not match the one in use.
const std::string cameraID = "ptpip:127.0.0.1:15740";

/// An object that sniffs as NEF, with a pattern that shows misplaced bytes.
Bytes nefBytes(std::size_t size, std::uint8_t seed = 0) {
  // `i * 31` repeats every 256 bytes, so `i >> 12` adds 1 per 4096-byte block to tell chunks
  // apart. With seed 0, byte 4 is 124 and byte 4100 is 125, so a chunk written at the wrong offset
  // changes the digest.
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 12));
  const Bytes magic{0x49, 0x49, 0x2A, 0x00};
  // The magic replaces the pattern in the first four bytes, whatever the seed; `min` keeps the
  // copy inside an object shorter than that.
  std::copy(magic.begin(), magic.begin() + static_cast<std::ptrdiff_t>(std::min(size, magic.size())), b.begin());
  return b;
}

std::string digest(const Bytes& b) { return sha256Hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }

// Short values keep the tests quick: a silent upload queue costs 0.3 s instead of 5, and at 65,536
// bytes per request an object of 300,000 bytes takes five partial requests, the last for 37,856
// bytes.
PTPIPXferTuning fastTuning() {
  PTPIPXferTuning t;
  t.queueTimeout = 0.3;
  t.chunkSize = 65'536;
  return t;
}

/// A transfer over a real link session to `endpoint`, with its log and defaults.
struct Harness {
  // Declared first because `log` and `scratch` are built from its path, and members are destroyed
  // in reverse order, so the folder outlives both the log and the transfer.
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 50'000'000);
  InMemoryDefaults defaults;
  std::shared_ptr<PTPIPLinkSession> link;
  std::unique_ptr<NikonWirelessTransfer> xfer;
  // Only a name at this point; the folder appears with the first fetch, so a test can also see
  // that nothing was ever written.
  fs::path scratch = NikonWirelessTransfer::newScratchFolder(dir.path() / "caches");

  // Without `ops` the transfer works from the operations the connected camera reports; a set given
  // here replaces that list, which lets a test decide which methods count as listed.
  void connect(PTPIPEndpoint endpoint, PTPIPXferTuning tuning, std::optional<std::set<std::uint16_t>> ops = {}) {
    link = PTPIPLinkSession::make(cameraID, std::move(endpoint), Bytes(16, 0x42), "Zelto test", {},
                                  {0.05, 0.05, 0.1, 0.1, 0.2, 0.2}, log);
    // Must come before the transfer is built, because the arguments below read `link->info()`.
    link->start();
    xfer = std::make_unique<NikonWirelessTransfer>(link, log, cameraID, tuning, XferMemoryStore{defaults},
                                                   ops.value_or(link->info().operations), scratch);
  }
  // The transfer goes before the link it sends over. Derived harnesses have already done this by
  // the time it runs, so `xfer` may be null here, and `link` too, after `CameraHarness` or when
  // `connect` did not get that far.
  ~Harness() {
    xfer.reset();
    if (link) link->close();
  }
  std::vector<std::string> lines() { return log->recentLines(5000, {{"xfer"}}); }
  // Both the camera prefix and the text must be in the same line, so a match also proves that the
  // line was written for this camera.
  bool logged(const std::string& text) {
    for (const auto& l : lines())
      if (l.find("[" + cameraID + "] ") != std::string::npos && l.find(text) != std::string::npos) return true;
    return false;
  }
  // Lists whatever is in the folder, unfinished ".part" files included, so an empty result shows
  // that a failed fetch cleaned up. The `error_code` overloads turn a folder that was never made
  // into an empty list instead of an exception.
  std::vector<fs::path> scratchFiles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(scratch, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  }
  // Reads through a new store over the same defaults, so it sees what was really saved and not
  // what the transfer holds in memory.
  XferStrategy remembered() { return XferMemoryStore{defaults}.load(cameraID).strategy.value_or(XferStrategy::queue); }
};

struct CameraHarness : Harness {
  std::shared_ptr<MockPTPIPCamera> camera;
  explicit CameraHarness(MockPTPIPCamera::Options options, PTPIPXferTuning tuning = fastTuning()) {
    camera = MockPTPIPCamera::make(std::move(options));
    connect(PTPIPEndpoint::hostPort("127.0.0.1", camera->start()), tuning);
  }
  // `camera` is a member of this struct and is destroyed before the base destructor runs. Ending
  // the transfer and the link here lets both shut down while the simulated camera still exists.
  ~CameraHarness() {
    xfer.reset();
    if (link) link->close();
    link.reset();
  }
  // Every object gets the same camera name, so tests that add several must tell them apart by
  // handle or digest. `queued` puts the object into the upload queue instead of plain storage.
  std::uint32_t add(const Bytes& data, bool queued = false) {
    MockPTPIPCamera::Object o{"DSC_0001.NEF", data, std::chrono::system_clock::now()};
    return *(queued ? camera->queueObject(std::move(o)) : camera->addObject(std::move(o), false));
  }
};

void expectFetched(const XferOutcome& outcome, const Bytes& data, XferStrategy strategy) {
  // A fatal assertion leaves only this helper, not the calling test; it stops the checks below
  // from reading a `fetched` that was never filled.
  ASSERT_EQ(outcome.kase, Case::fetched) << (outcome.error ? outcome.error->plainText() : "");
  EXPECT_EQ(outcome.fetched.strategy, strategy);
  EXPECT_EQ(outcome.fetched.size, static_cast<std::int64_t>(data.size()));
  // The extension comes from the sniffed content, which is why the data must start with the magic
  // of `nefBytes`.
  EXPECT_EQ(outcome.fetched.url.extension(), ".NEF");
  EXPECT_EQ(sha256HexOfFile(outcome.fetched.url), digest(data));
}

// --- Values of the transfer ---------------------------------------------------------------

TEST(NikonWirelessTransfer, MethodOrderListingAndMemory) {
  // The transfers here have a null link, so nothing in this test may send a request: order,
  // listing and memory have to work from the operation list and the defaults alone.
  InMemoryDefaults defaults;
  TempDir dir;
  auto log = std::make_shared<TetherLog>(dir.path() / "t.log", 1'000'000);
  const auto make = [&](std::set<std::uint16_t> ops) {
    return std::make_unique<NikonWirelessTransfer>(nullptr, log, cameraID, PTPIPXferTuning{},
                                                   XferMemoryStore{defaults}, std::move(ops), dir.path() / "s");
  };
  auto none = make({});
  // The order is not filtered by what the camera lists; unlisted methods stay in it and are
  // skipped during `resolve`.
  EXPECT_EQ(none->methodOrder(), allStrategies());
  std::vector<bool> listed;
  for (auto s : allStrategies()) listed.push_back(none->isListed(s));
  // An empty operation list does not rule out everything: the first and fourth methods still count
  // as listed. A list with only AdvancedTransfer, as below, rules out those two as well and leaves
  // just the queue.
  EXPECT_EQ(listed, (std::vector<bool>{true, false, false, true, false}));
  auto queueOnly = make({Op::nikonAdvancedTransfer});
  listed.clear();
  for (auto s : allStrategies()) listed.push_back(queueOnly->isListed(s));
  EXPECT_EQ(listed, (std::vector<bool>{false, false, false, false, true}));

  none->remember(XferStrategy::getObject);
  // The remembered method moves to the front and the others keep their relative order.
  EXPECT_EQ(none->methodOrder(), (std::vector<XferStrategy>{XferStrategy::getObject, XferStrategy::objectInfo,
                                                            XferStrategy::partialObjectEx, XferStrategy::partialObject,
                                                            XferStrategy::queue}));
  const auto first = XferMemoryStore{defaults}.load(cameraID).updated;
  // Without the pause both calls could get the same time stamp, and the strict comparison below
  // would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  none->remember(XferStrategy::getObject);  // no second line, but a newer date
  EXPECT_GT(XferMemoryStore{defaults}.load(cameraID).updated, first);
  log->flush();
  std::size_t rememberLines = 0;
  for (const auto& l : log->recentLines(100))
    rememberLines += l.find("remembering GetObject (0x1009) as the working method") != std::string::npos;
  EXPECT_EQ(rememberLines, 1u);

  none->noteTarget(WirelessCaptureTarget::card, false);
  // The repeated denial must not add a second entry, and a denial alone sets no working target.
  none->noteTarget(WirelessCaptureTarget::card, false);
  XferMemory m = XferMemoryStore{defaults}.load(cameraID);
  EXPECT_EQ(m.deniedTargets, std::vector<WirelessCaptureTarget>{WirelessCaptureTarget::card});
  EXPECT_EQ(m.target, std::nullopt);
  // A success takes the target off the denied list and makes it the remembered one. Strategy and
  // targets share one record, so the last check makes sure that writing a target keeps the
  // strategy.
  none->noteTarget(WirelessCaptureTarget::card, true);
  m = XferMemoryStore{defaults}.load(cameraID);
  EXPECT_TRUE(m.deniedTargets.empty());
  EXPECT_EQ(m.target, WirelessCaptureTarget::card);
  EXPECT_EQ(m.strategy, XferStrategy::getObject);
}

TEST(NikonWirelessTransfer, TextsAndNames) {
  EXPECT_EQ(NikonWirelessTransfer::hexPreview(Bytes{0x00, 0xAB, 0x7F}, 48), "00 ab 7f");
  EXPECT_EQ(NikonWirelessTransfer::hexPreview(Bytes{1, 2, 3}, 2), "01 02 ... (3 bytes)");
  EXPECT_EQ(NikonWirelessTransfer::hexPreview(Bytes{}, 2), "");
  // Several rows probe the shortest usable head: two bytes are enough for JPG, three bytes of a
  // TIFF header are not enough for NEF, and an "ftyp" cut after its third letter stays BIN. The
  // byte order of the TIFF header decides between NEF (little-endian) and TIF (big-endian).
  const std::vector<std::pair<Bytes, std::string>> sniffs{
      {{}, "BIN"},
      {{0xFF}, "BIN"},
      {{0xFF, 0xD8}, "JPG"},
      {{0x4D, 0x4D, 0x00, 0x2A}, "TIF"},
      {{0x49, 0x49, 0x2A, 0x00, 8}, "NEF"},
      {{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "HIF"},
      {{0, 0, 0, 0x18, 'f', 't', 'y'}, "BIN"},
      {{0x49, 0x49, 0x2A}, "BIN"},
  };
  for (const auto& [head, ext] : sniffs) EXPECT_EQ(NikonWirelessTransfer::sniffExtension(head), ext) << hexBytes(head);

  const auto at = parseDate("20260317 140509", "yyyyMMdd HHmmss");
  ASSERT_TRUE(at);
  // The handle is written without "0x" and without padding to eight digits; 14:05:09 becomes
  // 140509.
  EXPECT_EQ(NikonWirelessTransfer::fallbackName(0x1A2B, *at, "NEF"), "DSC_1A2B_140509.NEF");

  XferReply reply{0x2002, Bytes{1, 2}, {0x10005}, {}};
  // The refused answer (0x2002) shows its payload, while the 0x2001 answer below gives only the
  // byte count. Empty response parameters drop their part of the line, but empty request
  // parameters leave two blanks before the arrow.
  EXPECT_EQ(NikonWirelessTransfer::exchangeLine("GetObject", {0x1A2B, 0}, reply),
            "GetObject params 0x1A2B,0x0 -> 0x2002, 2 data bytes, response params 0x10005, payload 01 02");
  reply = {0x2001, Bytes(3), {}, {}};
  EXPECT_EQ(NikonWirelessTransfer::exchangeLine("GetObjectInfo", {}, reply),
            "GetObjectInfo params  -> 0x2001, 3 data bytes");
}

TEST(NikonWirelessTransfer, CandidateHandlesFromTheDescriptor) {
  const auto words = [](std::vector<std::uint32_t> w, std::size_t extra = 0) {
    Bytes b;
    for (auto v : w) appendLE32(b, v);
    b.resize(b.size() + extra, 0x11);
    return b;
  };
  struct Row {
    XferReply reply;
    std::optional<std::uint32_t> hint;
    std::vector<std::uint32_t> expected;
  };
  // The rows fix the filter: data words come first, then response parameters, then the hint,
  // without duplicates. Values below 0x10000 and 0xFFFFFFFF are dropped, while 0x10000 and
  // 0xFFFFFFFE are kept. In the first row 0x1 is too small and the second 0x10005 is a repeat, so
  // 0x10005, 0x20001 and the hint 0x30000 remain. Words are little-endian: 05 00 01 00 reads as
  // 0x10005, and the two bytes after it make no word.
  const std::vector<Row> rows{
      {{0x2001, words({0x10005, 0xFFFFFFFF, 0x20001}), {0x1, 0x10005}, {}}, 0x30000, {0x10005, 0x20001, 0x30000}},
      {{0x2001, Bytes{5, 0, 1, 0, 9, 9}, {}, {}}, std::nullopt, {0x10005}},  // 6 bytes: one word
      {{0x2001, words({0x10000, 0xFFFFFFFE, 0xFFFF}), {}, {}}, 0xFFFFFFFF, {0x10000, 0xFFFFFFFE}},
      {{0x2001, {}, {}, {}}, std::nullopt, {}},
      {{0x2001, words({0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007, 0x10008}), {}, {}},
       std::nullopt, {0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007, 0x10008}},  // 32 bytes
  };
  for (const auto& r : rows) EXPECT_EQ(NikonWirelessTransfer::candidateHandles(r.reply, r.hint), r.expected);
  // 100 bytes: exactly the first 8 words.
  std::vector<std::uint32_t> many;
  // All 25 values are distinct and pass the filter, so only the limit on words read can shorten
  // the result.
  for (std::uint32_t i = 0; i < 25; ++i) many.push_back(0x10000 + i);
  const auto got = NikonWirelessTransfer::candidateHandles({0x2001, words(many), {}, {}}, std::nullopt);
  EXPECT_EQ(got, (std::vector<std::uint32_t>(many.begin(), many.begin() + 8)));
}

TEST(NikonWirelessTransfer, ScratchFolderOutlivesTheTransferWhileItHoldsFetchedFiles) {
  TempDir dir;
  InMemoryDefaults defaults;
  const fs::path caches = dir.path() / "caches";
  const fs::path kept = NikonWirelessTransfer::newScratchFolder(caches);
  const fs::path emptied = NikonWirelessTransfer::newScratchFolder(caches);
  EXPECT_EQ(kept.filename().string().rfind("zelto-wireless-", 0), 0u);
  writeTestFile(kept / "A.NEF", "photo");
  writeTestFile(kept / "B.part", "half");
  writeTestFile(emptied / "C.part", "half");
  // Each transfer is a temporary that ends with its statement, so the destructor's cleanup runs at
  // once on a folder that already holds files.
  for (const auto& folder : {kept, emptied})
    NikonWirelessTransfer(nullptr, nullptr, cameraID, {}, XferMemoryStore{defaults}, {}, folder);
  EXPECT_TRUE(fs::exists(kept / "A.NEF"));
  EXPECT_FALSE(fs::exists(kept / "B.part"));
  EXPECT_FALSE(fs::exists(emptied));
  // The destructor must also cope with a folder that no fetch ever made.
  NikonWirelessTransfer(nullptr, nullptr, cameraID, {}, XferMemoryStore{defaults}, {}, dir.path() / "never-made");

  // Leftovers older than a day go when the backend starts; recent ones and other folders stay.
  const fs::path old = NikonWirelessTransfer::newScratchFolder(caches);
  writeTestFile(old / "D.NEF", "old photo");
  writeTestFile(caches / "previews" / "x", "cache");
  // One hour past the default `maxAge` of 24 hours.
  const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(25);
  fs::last_write_time(old / "D.NEF", dayAgo);
  // Set after the file is written, because creating an entry renews the folder's own modification
  // time.
  fs::last_write_time(old, dayAgo);
  // Aged as well, so that only its name can keep this folder from being swept.
  fs::last_write_time(caches / "previews", dayAgo);
  NikonWirelessTransfer::sweepLeftovers(caches);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(kept / "A.NEF"));
  EXPECT_TRUE(fs::exists(caches / "previews" / "x"));
}

// --- Resolution against the simulated camera ---------------------------------------------

TEST(NikonWirelessTransfer, ResolvesInEveryWirelessMode) {
  struct Row {
    Mode mode;
    Case outcome;
    // The method expected in the memory afterwards; it stays empty when nothing worked and nothing
    // is checked there.
    std::optional<XferStrategy> strategy;
  };
  const std::vector<Row> rows{
      {Mode::off, Case::info, XferStrategy::objectInfo},
      {Mode::lockedPartialEx, Case::fetched, XferStrategy::partialObjectEx},
      {Mode::lockedGetObject, Case::fetched, XferStrategy::getObject},
      {Mode::lockedQueue, Case::fetched, XferStrategy::queue},
      {Mode::deniedAll, Case::denied, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = row.mode});
    const Bytes data = nefBytes(300'000);
    // In the queue mode the object has to be in the upload queue; in the other modes it is only
    // stored.
    const std::uint32_t handle = h.add(data, row.mode == Mode::lockedQueue);
    const XferOutcome outcome = h.xfer->resolve(handle);
    ASSERT_EQ(outcome.kase, row.outcome) << (outcome.error ? outcome.error->plainText() : "");
    if (row.outcome == Case::info) {
      EXPECT_EQ(outcome.info.handle, handle);
      EXPECT_EQ(outcome.info.name, "DSC_0001.NEF");
      EXPECT_EQ(outcome.info.size, 300'000);
    }
    if (row.outcome == Case::fetched) {
      // For a queued object the upload queue is what gets remembered, but the bytes themselves
      // arrive by GetObject, and the fetched object records that.
      expectFetched(outcome, data, row.strategy == XferStrategy::queue ? XferStrategy::getObject : *row.strategy);
      // Exactly one file, the finished one: no ".part" file remains beside it.
      EXPECT_EQ(h.scratchFiles(), std::vector<fs::path>{outcome.fetched.url});
    }
    if (row.strategy) {
      EXPECT_EQ(h.remembered(), *row.strategy);
    }
    if (row.outcome == Case::denied) {
      // Only methods really tried are listed, in the order tried and each with its answer.
      // GetPartialObject is missing because the camera does not list it; that goes to the log
      // instead.
      EXPECT_EQ(outcome.attempts,
                (std::vector<std::string>{"GetObjectInfo 0x200F", "GetPartialObjectEx 0x200F", "GetObject 0x200F",
                                          "AdvancedTransfer 0x9010 gave no answer (nothing marked for upload?)"}));
      EXPECT_TRUE(h.logged("upload queue 0x9010 did not answer in 0.3 s"));
      EXPECT_TRUE(h.logged("GetPartialObject (0x101B) not attempted: the camera does not list it"));
      EXPECT_TRUE(h.logged("every download method was denied or unavailable: GetObjectInfo 0x200F; "));
      EXPECT_TRUE(h.scratchFiles().empty());
    }
  }
}

TEST(NikonWirelessTransfer, RememberedMethodGoesFirst) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::lockedGetObject});
  // Different seeds and sizes, so the file of the first fetch could not pass for the second.
  const Bytes a = nefBytes(100'000, 1), b = nefBytes(70'000, 2);
  expectFetched(h.xfer->resolve(h.add(a)), a, XferStrategy::getObject);
  // Counted after the first resolution, which still asked GetObjectInfo before it reached
  // GetObject.
  const std::size_t infoRequests = h.camera->opCount(Op::getObjectInfo);
  const std::uint32_t second = h.add(b);
  expectFetched(h.xfer->resolve(second), b, XferStrategy::getObject);
  EXPECT_EQ(h.camera->opCount(Op::getObjectInfo), infoRequests);  // straight to the remembered method
  EXPECT_TRUE(h.logged("resolving handle " + hexUpper(second) +
                       "; order: getObject, objectInfo, partialObjectEx, partialObject, queue"));
}

TEST(NikonWirelessTransfer, OnceOnlyNotesAppearOncePerTransfer) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::deniedAll});
  // Both objects go through the same transfer, since the notes are kept per transfer. The summary
  // of the denial belongs to an object and so appears twice, unlike the two notes counted with it.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(h.xfer->resolve(h.add(nefBytes(5000))).kase, Case::denied);
  std::size_t unlisted = 0, metadata = 0, denied = 0;
  for (const auto& l : h.lines()) {
    unlisted += l.find("GetPartialObject (0x101B) not attempted: the camera does not list it") != std::string::npos;
    metadata += l.find("GetObjectsMetaData 0x9361/0x9434 not attempted") != std::string::npos;
    denied += l.find("every download method was denied or unavailable") != std::string::npos;
  }
  EXPECT_EQ(unlisted, 1u);
  EXPECT_EQ(metadata, 1u);
  EXPECT_EQ(denied, 2u);
}

TEST(NikonWirelessTransfer, FetchRidesOutDroppedLinksAndSlowPackets) {
  struct Row {
    const char* what;
    std::optional<std::int64_t> dropAfter;
    double packetDelay;
  };
  // With chunks of 65,536 bytes, 0 cuts the link before any object data and 30,000 cuts it in the
  // middle of the first chunk. The digest then shows that bytes of the broken chunk were neither
  // kept twice nor lost. The slow row must pass without being taken for a dead link.
  for (const Row& row : {Row{"drop at a chunk boundary", 0, 0}, Row{"drop inside a chunk", 30'000, 0},
                         Row{"slow packets", std::nullopt, 0.002}}) {
    SCOPED_TRACE(row.what);
    CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::lockedPartialEx});
    const Bytes data = nefBytes(200'000);
    const std::uint32_t handle = h.add(data);
    h.camera->updateFaults([&](auto& f) {
      f.dropObjectTransferAfterBytes = row.dropAfter;
      f.dataPacketDelay = row.packetDelay;
    });
    const auto r = h.xfer->fetchObject(handle, XferStrategy::partialObjectEx, "DSC_0001.NEF", std::nullopt, std::nullopt);
    ASSERT_TRUE(r.success) << r.refusal;
    EXPECT_EQ(r.object.name, "DSC_0001.NEF");
    EXPECT_EQ(sha256HexOfFile(r.object.url), digest(data));
  }
}

TEST(NikonWirelessTransfer, CameraDroppingEveryChunkEndsAfterThreeResumesWithoutLeftovers) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::lockedPartialEx});
  const std::uint32_t handle = h.add(nefBytes(200'000));
  // Each attempt breaks off 1000 bytes into the first chunk. Progress counts only completed
  // chunks, so the log keeps saying 0 bytes and each resume starts from the beginning.
  h.camera->updateFaults([](auto& f) { f.dropEveryObjectTransferAfterBytes = 1000; });
  // `fetchObject` lets the link error out as an exception once the resumes are used up; `resolve`
  // turns the same error into a `failed` outcome.
  EXPECT_THROW(h.xfer->fetchObject(handle, XferStrategy::partialObjectEx, std::nullopt, std::nullopt, std::nullopt),
               TetherError);
  EXPECT_TRUE(h.logged("GetPartialObjectEx interrupted at 0 bytes ("));
  EXPECT_TRUE(h.logged("; waiting for the link (resume 3)"));
  EXPECT_FALSE(h.logged("(resume 4)"));
  EXPECT_TRUE(h.logged("GetPartialObjectEx " + hexLower(handle) + " gave up after 0 bytes: "));
  EXPECT_TRUE(h.scratchFiles().empty());

  // Through the resolution the link failure ends it at once, with nothing remembered.
  const XferOutcome outcome = h.xfer->resolve(handle);
  EXPECT_EQ(outcome.kase, Case::failed);
  // Reads the store directly, because `remembered()` reports an empty memory as the queue.
  EXPECT_EQ(XferMemoryStore{h.defaults}.load(cameraID).strategy, std::nullopt);
}

TEST(NikonWirelessTransfer, FullDiskEndsTheFetchWithTheScratchPathAndRemovesTheFile) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::lockedGetObject});
  const std::uint32_t handle = h.add(nefBytes(600'000));
  // Gets the pending log lines onto disk before the file size limit is lowered, since that limit
  // holds for every file of the process.
  h.log->flush();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; once it is ignored, a write past the limit fails with an
  // error that the transfer can report.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit changes, so the process may raise it again without privileges. The object
  // of 600,000 bytes cannot fit under 200,000.
  small.rlim_cur = 200'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const XferOutcome outcome = h.xfer->resolve(handle);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
  // The limit and the signal handler are restored before this first assertion, so a failure here
  // cannot leave the tests that follow with the small limit.
  ASSERT_EQ(outcome.kase, Case::failed);
  // The error names the scratch folder, not the file inside it.
  EXPECT_EQ(*outcome.error, TetherError::destinationUnwritable(h.scratch.string()));
  EXPECT_TRUE(h.scratchFiles().empty());
}

// --- The upload queue ---------------------------------------------------------------------

TEST(NikonWirelessTransfer, QueueCheckDrainsTheQueueAndReportsEachDownload) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true, .wireless = Mode::lockedQueue});
  std::vector<Bytes> objects;
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Each object differs in seed and length, so the digests below also prove the order in which
    // the queue hands them out.
    objects.push_back(nefBytes(50'000 + i * 1000, i));
    h.add(objects.back(), true);
  }
  // A limit of 0 sends no request at all, yet the summary line is still logged.
  EXPECT_TRUE(h.xfer->checkQueue(0).empty());
  EXPECT_TRUE(h.camera->queueCalls().empty());
  EXPECT_TRUE(h.logged("check queue: 0 object(s)"));

  const auto two = h.xfer->checkQueue(2);
  ASSERT_EQ(two.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sha256HexOfFile(two[i].url), digest(objects[i]));
  EXPECT_EQ(two[0].name, "DSC_0001.NEF");

  // The last object, then a queue that stays silent: the check ends with what it has and the link recovers.
  const auto rest = h.xfer->checkQueue(20);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(sha256HexOfFile(rest[0].url), digest(objects[2]));
  EXPECT_TRUE(h.logged("check queue ended: networkTimeout("));
  EXPECT_TRUE(h.logged("check queue: 1 object(s)"));
  // The first call has no parameter; each later one carries 0x2001, the status of the object
  // before it. The check for two objects makes calls one and two. The next check starts with the
  // status still pending from the second object, gets the third, and its last call meets the
  // silent queue.
  EXPECT_EQ(h.camera->queueCalls(),
            (std::vector<std::vector<std::uint32_t>>{{}, {0x2001}, {0x2001}, {0x2001}}));
  EXPECT_EQ(h.remembered(), XferStrategy::queue);
  // The time-out of the silent queue must not leave the session unusable: an ordinary request
  // still succeeds.
  EXPECT_EQ(h.link->send(Op::getDeviceInfo, {}).code, 0x2001);
}

TEST(NikonWirelessTransfer, QueueCheckNeedsTheQueueOperation) {
  CameraHarness h({.model = "Z 8", .nikonExtension = true});
  EXPECT_TRUE(h.xfer->checkQueue(20).empty());
  EXPECT_TRUE(h.logged("check queue: the camera does not list 0x9010"));
  EXPECT_TRUE(h.camera->queueCalls().empty());
}

// --- Answers only a scripted peer gives ---------------------------------------------------

/// A peer answering GetObjectSize and the partial reads from a script.
struct PeerHarness : Harness {
  PTPIPPeer peer;
  // Guards `sizeAnswer` and `partial`, which the test sets while the peer may be answering. The
  // handler holds it for the whole answer, so a test must release it before it starts a blocking
  // request.
  std::mutex mutex;
  std::optional<Bytes> sizeAnswer;
  // Has to be set before a fetch, as calling an empty function throws. It runs with `mutex` held
  // and must not lock it again.
  std::function<PeerAnswer(std::uint64_t offset, std::uint32_t limit)> partial;
  std::atomic<int> partialRequests{0};

  explicit PeerHarness(std::uint64_t endlessLimit = 0x80000000) {
    peer.serveForever([this](const PeerChannel::Request& r) {
      std::lock_guard lock(mutex);
      // Without a scripted size the peer refuses with 0x2009, which makes the fetch treat the
      // object's size as unknown.
      if (r.command.op == Op::nikonGetObjectSize) return sizeAnswer ? PeerAnswer{0x2001, sizeAnswer} : PeerAnswer{0x2009};
      if (r.command.op == Op::nikonGetPartialObjectEx) {
        ++partialRequests;
        const auto& p = r.command.params;
        // The offset comes as two 32-bit halves, low one first. It is widened before the shift:
        // 0x3000 and 0 give 12,288, while a high half of 1 adds 4 GiB.
        return partial(p[1] + (std::uint64_t{p[2]} << 32), p[3]);
      }
      return PTPIPPeer::defaultAnswer(r);
    });
    PTPIPXferTuning t = fastTuning();
    t.chunkSize = 100;  // asks for 4096
    t.endlessObjectLimit = endlessLimit;
    connect(peer.endpoint(), t, std::set<std::uint16_t>{Op::nikonGetObjectSize, Op::nikonGetPartialObjectEx});
  }
  // The peer has to stop here, in the body: its handler uses `mutex` and the scripted answers,
  // which are destroyed before `peer` because they are declared after it.
  ~PeerHarness() {
    xfer.reset();
    if (link) link->close();
    peer.stop();
  }
  // Passing no name makes the transfer build one from the handle, and passing no size makes it ask
  // GetObjectSize.
  NikonWirelessTransfer::FetchResult fetch(std::optional<std::int64_t> size = {}) {
    return xfer->fetchObject(0x1A2B, XferStrategy::partialObjectEx, std::nullopt, size, std::nullopt);
  }
};

TEST(NikonWirelessTransfer, ObjectSizeAnswers) {
  PeerHarness h;
  const auto le64 = [](std::uint64_t v) {
    Bytes b;
    appendLE64(b, v);
    return b;
  };
  const std::vector<std::pair<std::optional<Bytes>, std::optional<std::int64_t>>> rows{
      {Bytes{0x00, 0x10, 0, 0, 0, 0, 0, 0}, 4096},
      {le64(0x100000000), std::nullopt},  // 4 GiB
      {le64(0), std::nullopt},
      {Bytes(7, 1), std::nullopt},
      {std::nullopt, std::nullopt},       // refused
  };
  for (const auto& [answer, size] : rows) {
    {
      // The inner block frees the lock before `objectSize` is called. The handler needs the same
      // mutex to answer, so holding it across that blocking request would leave both sides
      // waiting.
      std::lock_guard lock(h.mutex);
      h.sizeAnswer = answer;
    }
    EXPECT_EQ(h.xfer->objectSize(0x1A2B), size);
  }
  InMemoryDefaults defaults;
  NikonWirelessTransfer unlisted(h.link, h.log, cameraID, {}, XferMemoryStore{defaults}, {Op::getObject}, h.scratch);
  EXPECT_EQ(unlisted.objectSize(0x1A2B), std::nullopt);
}

TEST(NikonWirelessTransfer, FetchEndsObjectsByTheirSizeOrByShortAnswers) {
  struct Row {
    const char* what;
    std::optional<std::uint64_t> cameraSize;  // GetObjectSize
    std::uint64_t delivered;                  // bytes the camera hands out in all
    std::optional<std::uint16_t> stopCode;    // answered once the bytes are out (instead of empty data)
    bool success;
    std::string refusal;
    std::int64_t size;
  };
  // Each request asks for 4096 bytes. A known size of 10,000 ends after 4096 + 4096 + 1808. When
  // the size is unknown, the 1808 bytes are the first short answer and the empty one after them is
  // the second, which ends the object. A refusal at 8192 bytes then also counts as the end, but
  // with a known size the same refusal at 5000 of 10,000 bytes is a failure.
  const std::vector<Row> rows{
      {"size known", 10'000, 10'000, std::nullopt, true, "", 10'000},
      {"more bytes than the size", 1000, 1200, std::nullopt, false,
       "GetPartialObjectEx incomplete (1200 of 1000 bytes)", 0},
      {"fewer bytes, then a refusal", 10'000, 5000, 0x2002, false,
       "GetPartialObjectEx stopped at 5000 of 10000 bytes (0x2002)", 0},
      {"size unknown, two short answers", std::nullopt, 10'000, std::nullopt, true, "", 10'000},
      {"size unknown, a refusal ends it", std::nullopt, 8192, 0x2002, true, "", 8192},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PeerHarness h;
    const Bytes object = nefBytes(row.delivered);
    {
      std::lock_guard lock(h.mutex);
      if (row.cameraSize) h.sizeAnswer = [&] { Bytes b; appendLE64(b, *row.cameraSize); return b; }();
      h.partial = [&](std::uint64_t offset, std::uint32_t limit) {
        // The full chunk is requested even when a known size leaves less to read, so the peer has
        // to cut the last answer itself.
        EXPECT_EQ(limit, 4096u);
        if (offset >= object.size()) return row.stopCode ? PeerAnswer{*row.stopCode} : PeerAnswer{0x2001, Bytes{}};
        // "more bytes than the size": the whole rest in one answer.
        const std::size_t n = row.cameraSize && row.delivered > *row.cameraSize ? object.size() - offset
                                                                               : std::min<std::size_t>(limit, object.size() - offset);
        return PeerAnswer{0x2001, Bytes(object.begin() + static_cast<std::ptrdiff_t>(offset),
                                        object.begin() + static_cast<std::ptrdiff_t>(offset + n))};
      };
    }
    const auto r = h.fetch();
    EXPECT_EQ(r.success, row.success) << r.refusal;
    EXPECT_EQ(r.refusal, row.refusal);
    if (r.success) {
      EXPECT_EQ(r.object.size, row.size);
      EXPECT_EQ(sha256HexOfFile(r.object.url), digest(Bytes(object.begin(), object.begin() + row.size)));
      EXPECT_EQ(r.object.name.rfind("DSC_1A2B_", 0), 0u);
      EXPECT_EQ(r.object.url.extension(), ".NEF");
    }
    // A refused fetch must remove its partial file; a successful one leaves just the finished
    // file.
    EXPECT_EQ(h.scratchFiles().size(), r.success ? 1u : 0u);
  }
}

TEST(NikonWirelessTransfer, EndlessObjectStopsAtTheLimit) {
  PeerHarness h(40'000);
  {
    std::lock_guard lock(h.mutex);
    // Full chunks at any offset and no size: neither a short answer nor a refusal ever comes, so
    // only the limit can end this fetch.
    h.partial = [](std::uint64_t, std::uint32_t limit) { return PeerAnswer{0x2001, nefBytes(limit)}; };
  }
  const auto r = h.fetch();
  ASSERT_TRUE(r.success) << r.refusal;
  // Nine answers make 36,864 bytes, still under 40,000; the tenth brings 40,960. The limit is
  // checked between whole answers, so nothing is trimmed, and the fetch still counts as a success.
  EXPECT_EQ(r.object.size, 40'960);  // the answer that passed the limit ends it
  EXPECT_EQ(h.partialRequests, 10);
  EXPECT_TRUE(h.logged("stopping at 40000 bytes: refusing to read an endless object"));
}

TEST(NikonWirelessTransfer, LostLinkResumesAtTheOffsetInFlight) {
  PeerHarness h;
  const Bytes object = nefBytes(20'000);
  std::atomic<int> hangUps{0};
  {
    std::lock_guard lock(h.mutex);
    h.sizeAnswer = [&] { Bytes b; appendLE64(b, object.size()); return b; }();
    h.partial = [&](std::uint64_t offset, std::uint32_t limit) {
      // The link session sends a lost request once more by itself; the second loss reaches the fetch.
      if (offset == 12'288 && hangUps < 2) {
        ++hangUps;
        PeerAnswer a;
        a.hangUp = true;
        return a;
      }
      const std::size_t n = std::min<std::size_t>(limit, object.size() - offset);
      return PeerAnswer{0x2001, Bytes(object.begin() + static_cast<std::ptrdiff_t>(offset),
                                      object.begin() + static_cast<std::ptrdiff_t>(offset + n))};
    };
  }
  const auto r = h.fetch();
  ASSERT_TRUE(r.success) << r.refusal;
  EXPECT_EQ(sha256HexOfFile(r.object.url), digest(object));
  EXPECT_TRUE(h.logged("GetPartialObjectEx interrupted at 12288 bytes ("));
  EXPECT_TRUE(h.logged("(resume 1)"));
  EXPECT_EQ(h.scratchFiles().size(), 1u);
}

TEST(NikonWirelessTransfer, FirstAnswersAreRefusalsNotFailures) {
  // A refusal or empty data in the very first answer comes back as a `refusal` text and not as an
  // exception, so `resolve` can go on to the next method. No file may remain in either case.
  for (const auto& [answer, refusal] : std::vector<std::pair<PeerAnswer, std::string>>{
           {PeerAnswer{0x2009}, "GetPartialObjectEx 0x2009"},
           {PeerAnswer{0x2001, Bytes{}}, "GetPartialObjectEx returned no data"}}) {
    PeerHarness h;
    {
      std::lock_guard lock(h.mutex);
      h.partial = [a = answer](std::uint64_t, std::uint32_t) { return a; };
    }
    const auto r = h.fetch();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.refusal, refusal);
    EXPECT_TRUE(h.scratchFiles().empty());
  }
}

}  // namespace
}  // namespace zelto
