// The Wi-Fi backend against the simulated PTP/IP camera over real sockets
// on 127.0.0.1, and its tables on their own.
#include "tether/wifi/ptpip_backend.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <thread>

#include "platform/crypto/sha256.h"
#include "tests/support/temp_dir.h"
#include "tether/ptp/ptp.h"
#include "tether/session/tether_session.h"
#include "tether/testing/mock_ptpip_camera.h"
#include "tether/wifi/test_support/fast_wireless_settings.h"
#include "platform/net/test_support/fake_dns_sd_browser.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = MockPTPIPCamera::NikonWirelessMode;
using testing_support::pollUntil;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 12));
  if (size >= 4) std::copy_n(Bytes{0x49, 0x49, 0x2A, 0x00}.begin(), 4, b.begin());
  return b;
}

std::string digest(const Bytes& b) { return sha256Hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }

/// Everything a stream carries, collected on a thread of its own.
template <class T>
struct Collected {
  Receiver<T> rx;
  mutable std::mutex mutex;
  std::vector<T> values;
  std::exception_ptr error;
  std::atomic<bool> ended{false};
  std::thread thread;

  explicit Collected(Receiver<T> r) : rx(std::move(r)) {
    thread = std::thread([this] {
      try {
        while (auto v = rx.next()) {
          std::lock_guard lock(mutex);
          values.push_back(std::move(*v));
        }
      } catch (...) {
        std::lock_guard lock(mutex);
        error = std::current_exception();
      }
      ended = true;
    });
  }
  ~Collected() {
    rx.cancel();
    thread.join();
  }
  std::vector<T> snapshot() const {
    std::lock_guard lock(mutex);
    return values;
  }
  template <class P>
  std::optional<T> waitFor(P predicate, std::chrono::milliseconds timeout = testing_support::kWaitLimit) const {
    std::optional<T> found;
    pollUntil(
        [&] {
          for (const auto& v : snapshot())
            if (predicate(v)) {
              found = v;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
};

template <class Case>
auto isCase() {
  return [](const CameraEvent& e) { return std::holds_alternative<Case>(e.value); };
}

// The tests' settings, with small transfer chunks and a quick watch of the
// camera's card after a shot.
PTPIPBackendSettings fastSettings(const fs::path& dir, std::shared_ptr<TetherLog> log) {
  PTPIPBackendSettings s = fastWirelessSettings(dir, std::move(log));
  s.xferTuning.chunkSize = 65'536;
  s.xferTuning.watchProbeAfter = 0.5;
  s.xferTuning.watchSettle = 0.3;
  return s;
}

/// A backend with one simulated camera added by address.
struct Rig {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 50'000'000);
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  std::shared_ptr<MockPTPIPCamera> camera;
  std::shared_ptr<PTPIPBackend> backend;
  TetherCamera added;
  std::uint16_t port = 0;

  explicit Rig(MockPTPIPCamera::Options options = {},
               const std::function<void(PTPIPBackendSettings&)>& tweak = {}) {
    camera = MockPTPIPCamera::make(std::move(options));
    port = camera->start();
    PTPIPBackendSettings s = fastSettings(dir.path(), log);
    if (tweak) tweak(s);
    backend = PTPIPBackend::make(defaults, s);
    added = backend->addCamera({"127.0.0.1", port, "Test camera"});
  }
  ~Rig() {
    pollUntil([&] { return !backend->isWatching(added.id); });
    backend->disconnect(added.id);
  }
  std::string logText(std::set<std::string> tags = {"ptpip", "xfer", "pair", "capture"}) {
    std::string all;
    for (const auto& l : log->recentLines(5000, tags)) all += l + "\n";
    return all;
  }
  bool logged(const std::string& text) {
    return pollUntil([&] { return logText().find(text) != std::string::npos; });
  }
  fs::path download(const IncomingFile& file, std::vector<double>* progress = nullptr) {
    const fs::path out = dir.path() / ("got-" + file.name);
    backend->download(file, out, [&](double f) {
      if (progress) progress->push_back(f);
    });
    return out;
  }
};

std::string fileDigest(const fs::path& p) { return sha256HexOfFile(p); }

IncomingFile newFileOf(const std::optional<CameraEvent>& e) {
  EXPECT_TRUE(e);
  if (!e) return {};
  return std::get<CameraEvent::NewFile>(e->value).file;
}

// MARK: Identity and the camera table

TEST(PTPIPBackendIdentity, ClientGUIDIsKeptRenewedWhenDamagedAndStoredInLowerCase) {
  InMemoryDefaults d;
  d.set("tether.ptpip.clientGUID", "00112233445566778899AABBCCDDEEFF");
  const Bytes upper = PTPIPBackend::clientGUID(d);
  EXPECT_EQ(hexBytes(upper, {.upper = false, .separator = ""}), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(d.stringOr("tether.ptpip.clientGUID", ""), "00112233445566778899AABBCCDDEEFF");  // not rewritten

  for (const char* damaged : {"0011223344556677889XAABBCCDDEEFF", "abc", ""}) {
    d.set("tether.ptpip.clientGUID", damaged);
    const Bytes fresh = PTPIPBackend::clientGUID(d);
    ASSERT_EQ(fresh.size(), 16u) << damaged;
    EXPECT_EQ((fresh[6] >> 4), 4) << "a version-4 UUID";
    EXPECT_EQ(d.stringOr("tether.ptpip.clientGUID", ""), hexBytes(fresh, {.upper = false, .separator = ""}));
    EXPECT_EQ(PTPIPBackend::clientGUID(d), fresh);
  }
  EXPECT_TRUE(PTPIPBackend::defaultFriendlyName().starts_with("Zelto ("));
}

TEST(PTPIPBackendIdentity, SavedCamerasDecodeStrictlyAndShareIdsAcrossLetterCase) {
  const auto ok = PTPIPSavedCamera::decode(Json::parse(R"({"host":"Cam.local","port":15740,"name":"Z \"8\""})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id(), "ptpip:cam.local:15740");
  EXPECT_EQ(PTPIPSavedCamera::decode(ok->json()), ok);
  for (const char* bad : {R"({"host":"a","name":"b"})", R"({"host":"a","port":"1","name":"b"})",
                          R"({"host":1,"port":1,"name":"b"})", R"({"host":"a","port":70000,"name":"b"})", "[]"})
    EXPECT_FALSE(PTPIPSavedCamera::decode(Json::parse(bad))) << bad;
  const PTPIPSavedCamera a{"Cam.local", 1, "x"}, b{"cam.local", 1, "x"};
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(PTPIPBackend::cameraID("HOST", 0), "ptpip:host:0");
  EXPECT_EQ(PTPIPBackend::cameraID("h", 65535), "ptpip:h:65535");
}

TEST(PTPIPBackendTable, RegistrationsAndRemovalsReachEveryDiscoveryStream) {
  TempDir dir;
  auto defaults = std::make_shared<InMemoryDefaults>();
  auto backend = PTPIPBackend::make(defaults, fastSettings(dir.path(), nullptr));
  backend->addCamera({"Cam.local", 15740, "Nikon one"});
  Collected<DiscoveryEvent> d(backend->discoveredCameras());
  const TetherCamera second = backend->addCamera({"cam.LOCAL", 15740, "Nikon two"});
  backend->removeCamera("ptpip:nobody:1");
  ASSERT_TRUE(pollUntil([&] { return d.snapshot().size() == 3; }));
  const auto events = d.snapshot();
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(events[0].value).camera.name, "Nikon one");  // the replay
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(events[1].value).camera, second);
  EXPECT_EQ(events[2], DiscoveryEvent::removed("ptpip:nobody:1"));
  EXPECT_EQ(second.id, "ptpip:cam.local:15740");
  EXPECT_EQ(second.vendor, TetherVendor::nikon);
  EXPECT_EQ(second.capabilities.rawValue, 63);
  EXPECT_EQ(backend->knownCameras().size(), 1u);
}

TEST(PTPIPBackendTable, PairingChangesReachLiveSubscribersOnly) {
  TempDir dir;
  auto backend = PTPIPBackend::make(std::make_shared<InMemoryDefaults>(), fastSettings(dir.path(), nullptr));
  Collected<std::string> a(backend->pairingChanges());
  {
    Collected<std::string> gone(backend->pairingChanges());
  }
  Collected<std::string> b(backend->pairingChanges());
  backend->forgetPairing("ptpip:x:1");
  ASSERT_TRUE(pollUntil([&] { return a.snapshot().size() == 1 && b.snapshot().size() == 1; }));
  EXPECT_EQ(a.snapshot()[0], "ptpip:x:1");
}

TEST(PTPIPBackendTable, IssuesKeepTheNewestAndTellOnlyChanges) {
  TempDir dir;
  auto backend = PTPIPBackend::make(std::make_shared<InMemoryDefaults>(), fastSettings(dir.path(), nullptr));
  Collected<std::optional<TetherError>> first(backend->issues());
  backend->setIssue(TetherError::localNetworkDenied());
  backend->setIssue(TetherError::localNetworkDenied());
  ASSERT_TRUE(pollUntil([&] {
    auto v = first.snapshot();
    return !v.empty() && v.back() == TetherError::localNetworkDenied();
  }));
  EXPECT_LE(first.snapshot().size(), 2u) << "the equal second value is not told";
  Collected<std::optional<TetherError>> later(backend->issues());
  ASSERT_TRUE(pollUntil([&] { return later.snapshot().size() == 1; }));
  EXPECT_EQ(later.snapshot()[0], TetherError::localNetworkDenied());
}

TEST(PTPIPBackendTable, PairingStatusFollowsRecordThenAdvertisementThenSession) {
  TempDir dir;
  auto defaults = std::make_shared<InMemoryDefaults>();
  auto backend = PTPIPBackend::make(defaults, fastSettings(dir.path(), nullptr));
  backend->serviceFound({"Nikon Z 8", "_ptp._tcp", "local", {{"apps", "$DSC"}}});
  EXPECT_EQ(backend->pairingStatus("ptpip:svc:Nikon Z 8"), PTPIPPairingStatus::paired);
  backend->serviceFound({"Nikon Z 8", "_ptp._tcp", "local", {{"apps", "PAIR"}}});
  EXPECT_EQ(backend->pairingStatus("ptpip:svc:Nikon Z 8"), PTPIPPairingStatus::needsPairing);
  PTPIPPairingStore{*defaults}.save(
      {{"ptpip:svc:Nikon Z 8", {PTPIPPairingStore::Record::State::other, std::nullopt, std::chrono::system_clock::now()}}});
  EXPECT_EQ(backend->pairingStatus("ptpip:svc:Nikon Z 8"), PTPIPPairingStatus::pairedWithAnotherComputer);
  EXPECT_EQ(backend->pairingStatus("ptpip:10.0.0.1:15740"), PTPIPPairingStatus::unknown);

  PTPDeviceInfo info;
  EXPECT_FALSE(PTPIPBackend::isRestricted(info));
  info.operations = {PTP::Op::nikonGetPairingCode, PTP::Op::initiateCapture};
  EXPECT_FALSE(PTPIPBackend::isRestricted(info));
  info.operations = {PTP::Op::nikonGetPairingCode};
  EXPECT_TRUE(PTPIPBackend::isRestricted(info));
}

// MARK: Discovery

TEST(PTPIPBackendDiscovery, ServicesBecomeCamerasWithTheirPairingFactsAndGoWhenRemoved) {
  TempDir dir;
  auto log = std::make_shared<TetherLog>(dir.path() / "tether.log", 1'000'000);
  auto defaults = std::make_shared<InMemoryDefaults>();
  FakeDNSSDBrowsing browsing;
  PTPIPBackendSettings s = fastSettings(dir.path(), log);
  s.browseBonjour = true;
  s.browse = browsing.factory();
  auto backend = PTPIPBackend::make(defaults, s);
  const std::string odd = "Z 8 \"studio\" \xC3\xA9\n2";
  const std::string id = "ptpip:svc:" + odd;
  // A pairing stored long ago is forgotten once the camera asks to pair again; a fresh one stays.
  PTPIPPairingStore{*defaults}.save({{id, {PTPIPPairingStore::Record::State::paired, "00",
                                           std::chrono::system_clock::now() - std::chrono::seconds(300)}}});
  Collected<std::string> changes(backend->pairingChanges());
  Collected<DiscoveryEvent> d(backend->discoveredCameras());
  Collected<DiscoveryEvent> second(backend->discoveredCameras());
  ASSERT_TRUE(pollUntil([&] { return browsing.started() == 1; })) << "one browser for all streams";
  EXPECT_EQ(browsing.types(), (std::vector<std::string>{"_ptp._tcp", "_ptpip._tcp"}));

  browsing.emit({DNSSDBrowseEvent::Kind::found, "_ptp._tcp", {odd, "_ptp._tcp", "local", {{"apps", "PAIR"}, {"seq", "3"}}}, {}});
  auto found = d.waitFor([](const DiscoveryEvent& e) { return std::holds_alternative<DiscoveryEvent::Added>(e.value); });
  ASSERT_TRUE(found);
  const TetherCamera camera = std::get<DiscoveryEvent::Added>(found->value).camera;
  EXPECT_EQ(camera.id, id);
  EXPECT_EQ(camera.name, odd);
  EXPECT_EQ(camera.isUnpaired, true);
  EXPECT_EQ(camera.pairingSequence, "3");
  EXPECT_TRUE(PTPIPPairingStore{*defaults}.load().empty());
  EXPECT_TRUE(changes.waitFor([&](const std::string& c) { return c == id; }));

  browsing.emit({DNSSDBrowseEvent::Kind::found, "_ptp._tcp", {"Quiet", "_ptp._tcp", "local", {}}, {}});
  browsing.emit({DNSSDBrowseEvent::Kind::failed, "_ptpip._tcp", {}, "Daemon not running"});
  browsing.emit({DNSSDBrowseEvent::Kind::removed, "_ptp._tcp", {odd, "_ptp._tcp", "local", {}}, {}});
  EXPECT_TRUE(d.waitFor([&](const DiscoveryEvent& e) { return e == DiscoveryEvent::removed(id); }));
  EXPECT_TRUE(second.waitFor([&](const DiscoveryEvent& e) { return e == DiscoveryEvent::removed(id); }));
  log->flush();
  std::string text;
  for (const auto& l : log->recentLines(100)) text += l + "\n";
  EXPECT_NE(text.find("bonjour found \"Z 8 \"studio\" \xC3\xA9\\n2\" _ptp._tcp in local; TXT apps=PAIR seq=3"),
            std::string::npos) << text;
  EXPECT_NE(text.find("forgetting the stored paired pairing"), std::string::npos);
  EXPECT_NE(text.find("TXT (none)"), std::string::npos);
  EXPECT_NE(text.find("] bonjour apps=- seq=- -> unknown"), std::string::npos);
  EXPECT_NE(text.find("bonjour _ptpip._tcp: failed -> Daemon not running"), std::string::npos);
  EXPECT_EQ(text.find("\n2\""), std::string::npos) << "no raw line break from a service name";
}

// MARK: DNS-SD for real, in a private network

extern "C" char** environ;

bool onPath(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

/// A process of our own (the independent publisher), ended by the test.
struct Spawned {
  pid_t pid = -1;
  explicit Spawned(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
  }
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Spawned() { end(); }
};

TEST(PTPIPBackendDNSSD, PublishedCamerasAreFoundConnectedAndRemoved) {
  if (!std::getenv("ZELTO_DNSSD_NAMESPACE")) {
    for (const char* tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-publish"})
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/test installs it)";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string command = "ZELTO_DNSSD_NAMESPACE=1 unshare --net --mount sh '" ZELTO_DNSSD_NAMESPACE_SCRIPT "' '" +
                                self.string() + "' --gtest_filter=PTPIPBackendDNSSD.* 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 77 || output.find("unshare failed") != std::string::npos)
      GTEST_SKIP() << "a private network namespace cannot be made here: " << output;
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // Inside the namespace: the real Avahi client against the private daemon.
  Rig rig({.model = "Z 8"}, [](PTPIPBackendSettings& s) { s.browseBonjour = true; });
  const std::string name = "Z 8 (3001234)";
  const std::string id = PTPIPBackend::serviceCameraID(name);
  PTPIPPairingStore{*rig.defaults}.save({{id, {PTPIPPairingStore::Record::State::paired, "00",
                                                std::chrono::system_clock::now() - std::chrono::seconds(300)}}});
  Collected<DiscoveryEvent> found(rig.backend->discoveredCameras());
  Spawned publisher({"avahi-publish", "-s", name, "_ptp._tcp", std::to_string(rig.port), "apps=PAIR", "seq=3"});
  ASSERT_GT(publisher.pid, 0);
  const auto added = found.waitFor(
      [&](const DiscoveryEvent& e) {
        auto* a = std::get_if<DiscoveryEvent::Added>(&e.value);
        return a && a->camera.id == id;
      },
      8000ms);
  ASSERT_TRUE(added) << rig.logText();
  const TetherCamera camera = std::get<DiscoveryEvent::Added>(added->value).camera;
  EXPECT_EQ(camera.isUnpaired, true);
  EXPECT_EQ(camera.pairingSequence, "3");
  EXPECT_TRUE(PTPIPPairingStore{*rig.defaults}.load().empty()) << "the stale pairing is forgotten";

  Collected<CameraEvent> events(rig.backend->connect(camera));
  EXPECT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  rig.backend->disconnect(id);
  publisher.end();
  EXPECT_TRUE(found.waitFor([&](const DiscoveryEvent& e) { return e == DiscoveryEvent::removed(id); }))
      << rig.logText();
}

// MARK: Connecting

TEST(PTPIPBackendConnect, FailuresAreClearAndNeedNoTraffic) {
  TempDir dir;
  auto defaults = std::make_shared<InMemoryDefaults>();
  auto backend = PTPIPBackend::make(defaults, fastSettings(dir.path(), nullptr));
  TetherCamera unknown;
  unknown.id = "ptpip:10.9.9.9:1";
  try {
    backend->connect(unknown);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  // Nobody listens on the port of a stopped camera.
  std::uint16_t port = 0;
  {
    auto gone = MockPTPIPCamera::make({});
    port = gone->start();
  }
  const TetherCamera c = backend->addCamera({"127.0.0.1", port, "Gone"});
  try {
    backend->connect(c);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e.kase, TetherError::Case::networkUnreachable) << e.plainText();
  }
  EXPECT_FALSE(backend->isConnected(c.id));

  // A host that takes the connection but never answers the handshake.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const TetherCamera mute = backend->addCamera({"127.0.0.1", ntohs(address.sin_port), "Mute"});
  const auto started = std::chrono::steady_clock::now();
  try {
    backend->connect(mute);
    ADD_FAILURE();
  } catch (const TetherError& e) {
    EXPECT_EQ(e.kase, TetherError::Case::networkTimeout) << e.plainText();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the connect time-out (1 s here) ends it";
  ::close(silent);
}

TEST(PTPIPBackendConnect, AnInitFailForAnotherComputerIsRemembered) {
  Rig rig;
  rig.camera->updateFaults([](auto& f) { f.initFailReason = 1; });
  Collected<std::string> changes(rig.backend->pairingChanges());
  try {
    rig.backend->connect(rig.added);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::pairedWithAnotherComputer());
  }
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::pairedWithAnotherComputer);
  EXPECT_TRUE(changes.waitFor([&](const std::string& id) { return id == rig.added.id; }));
  // The test of the add form writes nothing.
  PTPIPPairingStore{*rig.defaults}.save({});
  EXPECT_THROW(rig.backend->testConnection("127.0.0.1", rig.port), TetherError);
  EXPECT_TRUE(PTPIPPairingStore{*rig.defaults}.load().empty());
}

TEST(PTPIPBackendConnect, PlainCameraConnectsTestsAndReportsItsLink) {
  Rig rig({.model = "Plain 1"});
  const PTPIPTestResult test = rig.backend->testConnection("127.0.0.1", rig.port);
  EXPECT_EQ(test.model, "Plain 1");
  EXPECT_EQ(test.manufacturer, "Mock");
  EXPECT_GE(test.roundTripMS, 0);
  // A busy answer to GetDeviceInfo does not keep the camera from connecting.
  rig.camera->updateFaults([](auto& f) { f.busyResponses[PTP::Op::getDeviceInfo] = 1; });
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  EXPECT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  EXPECT_FALSE(rig.backend->hasTransfer(rig.added.id));
  EXPECT_FALSE(rig.backend->hasIdlePoll(rig.added.id));
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::unknown);
  Collected<PTPIPLinkStatus> status(rig.backend->linkStatus(rig.added.id));
  EXPECT_TRUE(status.waitFor([](const PTPIPLinkStatus& s) { return s.state.kase == PTPIPLinkState::Case::connected; }));

  rig.backend->disconnect(rig.added.id);
  ASSERT_TRUE(pollUntil([&] { return events.ended.load(); }));
  for (const auto& e : events.snapshot()) EXPECT_FALSE(std::holds_alternative<CameraEvent::Disconnected>(e.value));
  Collected<PTPIPLinkStatus> closed(rig.backend->linkStatus(rig.added.id));
  ASSERT_TRUE(pollUntil([&] { return closed.ended.load(); }));
  ASSERT_EQ(closed.snapshot().size(), 1u);
  EXPECT_EQ(closed.snapshot()[0].state, PTPIPLinkState::closed());
  EXPECT_TRUE(rig.logged("disconnected by user"));
}

// MARK: Events, announcement and downloads on a plain camera

TEST(PTPIPBackendEvents, TheEventTableReachesTheStreamAndTheLog) {
  Rig rig;
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  auto session = rig.backend->sessionOf(rig.added.id);
  ASSERT_TRUE(session);
  session->deliverEvent({PTP::Event::devicePropChanged, {0x5005}});
  session->deliverEvent({PTP::Event::storeFull, {}});
  session->deliverEvent({PTP::Event::deviceInfoChanged, {1}});
  session->deliverEvent({0xC005, {}});
  session->deliverEvent({PTP::Event::objectAdded, {}});
  EXPECT_TRUE(events.waitFor(isCase<CameraEvent::PropertiesChanged>()));
  EXPECT_TRUE(events.waitFor([](const CameraEvent& e) {
    auto* w = std::get_if<CameraEvent::Warning>(&e.value);
    return w && w->error == TetherError::cardFull();
  }));
  EXPECT_TRUE(rig.logged("DeviceInfoChanged (0x4008) params [1]; the operation list may have changed"));
  EXPECT_TRUE(rig.logged("unhandled event 0xC005"));
  EXPECT_TRUE(rig.logged("object event without a handle"));
  EXPECT_EQ(rig.backend->objectEventCount(rig.added.id), 1);
}

TEST(PTPIPBackendDownload, AnnouncedObjectsArriveWholeAndResumeAfterDrops) {
  struct Case {
    bool partial;
    std::int64_t dropAfter;
    const char* expectOp;
  };
  for (const Case c : {Case{true, 100'000, "GetPartial"}, Case{false, 70'000, "restart"}}) {
    SCOPED_TRACE(c.expectOp);
    Rig rig({.supportsPartialObject = c.partial});
    Collected<CameraEvent> events(rig.backend->connect(rig.added));
    const Bytes data = pattern(300'000, 7);
    rig.camera->addObject({"DSC_0001.NEF", data, std::chrono::system_clock::now()}, true);
    const IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
    EXPECT_EQ(file.name, "DSC_0001.NEF");
    EXPECT_EQ(file.byteCount, 300'000);
    EXPECT_EQ(file.objectID, "1");
    rig.camera->updateFaults([&](auto& f) { f.dropObjectTransferAfterBytes = c.dropAfter; });
    std::vector<double> progress;
    const fs::path out = rig.download(file, &progress);
    EXPECT_EQ(fileDigest(out), digest(data));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    const std::string text = rig.logText();
    EXPECT_NE(text.find("download interrupted at"), std::string::npos) << text;
    if (c.partial) {
      EXPECT_GE(rig.camera->opCount(PTP::Op::getPartialObject), 1u);
      EXPECT_NE(text.find("(resume 1)"), std::string::npos);
    } else {
      EXPECT_EQ(rig.camera->opCount(PTP::Op::getPartialObject), 0u);
      EXPECT_GE(rig.camera->opCount(PTP::Op::getObject), 2u);
    }
  }
}

TEST(PTPIPBackendDownload, AFourthInterruptionEndsTheDownload) {
  Rig rig({.supportsPartialObject = true});
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  rig.camera->addObject({"DSC_0009.NEF", pattern(400'000, 2), std::chrono::system_clock::now()}, true);
  const IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
  rig.camera->updateFaults([](auto& f) { f.dropEveryObjectTransferAfterBytes = 60'000; });
  try {
    rig.download(file);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_TRUE(e.kase == TetherError::Case::networkUnreachable || e.kase == TetherError::Case::connectionFailed ||
                e.kase == TetherError::Case::networkTimeout || e.kase == TetherError::Case::notConnected)
        << e.plainText();
  }
  const std::string text = rig.logText();
  EXPECT_NE(text.find("(resume 3)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(resume 4)"), std::string::npos) << text;
}

TEST(PTPIPBackendDownload, ErrorsNameTheirCause) {
  Rig rig;
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  IncomingFile unknown{rig.added.id, "999", "DSC_9.NEF", std::nullopt, std::nullopt, std::nullopt};
  try {
    rig.download(unknown);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::downloadFailed("the camera no longer lists DSC_9.NEF"));
  }
  rig.camera->addObject({"DSC_0002.NEF", pattern(5000, 1), std::chrono::system_clock::now()}, true);
  const IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
  try {
    rig.backend->download(file, rig.dir.path() / "missing" / "x.part", {});
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::destinationUnwritable((rig.dir.path() / "missing").string()));
  }
  IncomingFile other = file;
  other.cameraID = "ptpip:nobody:1";
  EXPECT_THROW(rig.download(other), TetherError);
}

TEST(PTPIPBackendDownload, RenumberedObjectsAreFoundAgainByNameAndSize) {
  Rig rig;
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  const Bytes data = pattern(40'000, 4);
  rig.camera->addObject({"DSC_0003.NEF", pattern(10'000, 1), std::chrono::system_clock::now()}, false);
  rig.camera->addObject({"DSC_0004.NEF", data, std::chrono::system_clock::now()}, true);
  IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
  auto session = rig.backend->sessionOf(rig.added.id);
  // After a reconnect the camera knows the object under another handle.
  session->withKnownObjects([&](auto& known) { known[file.objectID].handle = 0x7777; });
  EXPECT_EQ(fileDigest(rig.download(file)), digest(data));
  session->withKnownObjects([&](auto& known) { known[file.objectID].handle = 0x7777; });
  session->withKnownObjects([&](auto& known) { known[file.objectID].name = "DSC_0005.NEF"; });
  file.name = "DSC_0005.NEF";
  try {
    rig.download(file);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::downloadFailed("the camera no longer has DSC_0005.NEF"));
  }
}

// MARK: Nikon cameras: transfers, shutter, polling

MockPTPIPCamera::Options nikon(Mode mode, std::int64_t shotSize = 200'000) {
  return {.model = "Z 8", .nikonExtension = true, .supportsPartialObject = true, .defaultShotSize = shotSize,
          .wireless = mode};
}

TEST(PTPIPBackendNikon, ShotsIntoMemoryAreWatchedFetchedAndKeptWhenTheCameraGoes) {
  Rig rig(nikon(Mode::lockedGetObject));
  rig.backend->setCaptureTarget(WirelessCaptureTarget::memory, rig.added.id);
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  EXPECT_TRUE(rig.backend->hasTransfer(rig.added.id));
  EXPECT_TRUE(rig.backend->hasIdlePoll(rig.added.id));
  rig.backend->capture(rig.added.id);
  EXPECT_TRUE(rig.logged("shutter released via 0x90c0 (target memory, setting memory)"));
  const IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
  ASSERT_TRUE(file.localURL) << rig.logText();
  EXPECT_NE(file.objectID.find('@'), std::string::npos);
  // The camera goes before the session takes the frame in: the fetched copy still arrives.
  rig.backend->disconnect(rig.added.id);
  const fs::path out = rig.download(file);
  EXPECT_EQ(fileDigest(out), digest(MockPTPIPCamera::defaultShot(1, 200'000)[0].data));
  EXPECT_FALSE(fs::exists(*file.localURL));
  ASSERT_TRUE(pollUntil([&] { return !rig.backend->isWatching(rig.added.id); }));
}

TEST(PTPIPBackendNikon, ObjectInfoCamerasAnnounceOnceWithinTheWindow) {
  Rig rig(nikon(Mode::lockedPartialEx));
  double clock = 1000;
  std::mutex clockMutex;
  rig.backend->setClock([&] {
    std::lock_guard lock(clockMutex);
    return clock;
  });
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  const auto handle = rig.camera->addObject({"DSC_0100.NEF", pattern(150'000, 3), std::chrono::system_clock::now()}, false);
  ASSERT_TRUE(handle);
  auto session = rig.backend->sessionOf(rig.added.id);
  session->deliverEvent({PTP::Event::objectAdded, {*handle}});
  session->deliverEvent({PTP::Event::objectAdded, {*handle}});
  EXPECT_TRUE(rig.logged("was just announced already: not handled twice"));
  {
    std::lock_guard lock(clockMutex);
    clock += 4;
  }
  session->deliverEvent({PTP::Event::objectAdded, {*handle}});
  ASSERT_TRUE(pollUntil([&] {
    int n = 0;
    for (const auto& e : events.snapshot()) n += std::holds_alternative<CameraEvent::NewFile>(e.value);
    return n == 2;
  })) << rig.logText();
  const IncomingFile file = newFileOf(events.waitFor(isCase<CameraEvent::NewFile>()));
  EXPECT_EQ(fileDigest(file.localURL ? *file.localURL : rig.download(file)), digest(pattern(150'000, 3)));
}

TEST(PTPIPBackendNikon, ShutterReleasesNeedAPairedCameraAndASession) {
  Rig rig({.model = "Z 6", .nikonExtension = true, .nikonPairing = true});
  EXPECT_THROW(rig.backend->capture(rig.added.id), TetherError);  // not connected
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::needsPairing);
  for (auto attempt : std::vector<std::function<void()>>{
           [&] { rig.backend->capture(rig.added.id); }, [&] { rig.backend->properties(rig.added.id); },
           [&] { rig.backend->setProperty(TetherProperty::iso, 100, rig.added.id); }}) {
    try {
      attempt();
      ADD_FAILURE();
    } catch (const TetherError& e) {
      EXPECT_EQ(e.kase, TetherError::Case::pairingRequired);
    }
  }
  Collected<LiveViewFrame> live(rig.backend->liveViewFrames(rig.added.id));
  ASSERT_TRUE(pollUntil([&] { return live.ended.load(); }));
  EXPECT_TRUE(live.error);
  EXPECT_EQ(rig.camera->shutterWhileUnpaired(), 0);
  EXPECT_TRUE(rig.logged("refused to release the shutter: the camera is not paired with Zelto yet (nothing was sent)"));
  EXPECT_TRUE(rig.logged("refused to change camera settings"));
  EXPECT_TRUE(rig.logged("status needsPairing, restricted operation list: true"));

  // Pairing through the backend closes the session, and the camera connects afterwards.
  Collected<PTPIPPairingPhase> phases(rig.backend->pair(rig.added.id));
  ASSERT_TRUE(pollUntil([&] { return rig.camera->hasPendingPair(); }));
  ASSERT_TRUE(rig.camera->commitPendingPair());
  ASSERT_TRUE(pollUntil([&] { return phases.ended.load(); }));
  ASSERT_FALSE(phases.snapshot().empty());
  EXPECT_EQ(phases.snapshot().back(), PTPIPPairingPhase::paired());
  EXPECT_TRUE(rig.logged("closing the open session before pairing"));
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::paired);
  Collected<CameraEvent> again(rig.backend->connect(rig.added));
  ASSERT_TRUE(again.waitFor(isCase<CameraEvent::Ready>()));
  rig.backend->capture(rig.added.id);
  EXPECT_TRUE(again.waitFor(isCase<CameraEvent::NewFile>()));
}

TEST(PTPIPBackendNikon, ASecondPairingCancelsTheFirstAndRunsAfterIt) {
  Rig rig({.model = "Z 6", .nikonExtension = true, .nikonPairing = true});
  Collected<PTPIPPairingPhase> first(rig.backend->pair(rig.added.id));
  ASSERT_TRUE(first.waitFor([](const PTPIPPairingPhase& p) { return p.kase == PTPIPPairingPhase::Case::pairing; }));
  Collected<PTPIPPairingPhase> second(rig.backend->pair(rig.added.id));
  ASSERT_TRUE(pollUntil([&] { return first.ended.load(); }));
  EXPECT_EQ(first.snapshot().back(), PTPIPPairingPhase::failed(PTPIPPairingFailure::cancelled()));
  ASSERT_TRUE(second.waitFor([](const PTPIPPairingPhase& p) { return p.kase == PTPIPPairingPhase::Case::pairing; }));
  rig.backend->cancelPairing(rig.added.id);
  ASSERT_TRUE(pollUntil([&] { return second.ended.load(); }));
  EXPECT_EQ(second.snapshot().back(), PTPIPPairingPhase::failed(PTPIPPairingFailure::cancelled()));
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::unknown);
}

TEST(PTPIPBackendNikon, PairingAnUnknownCameraFailsAtOnceAndCancelIsLogged) {
  Rig rig;
  Collected<PTPIPPairingPhase> phases(rig.backend->pair("ptpip:nobody:1"));
  ASSERT_TRUE(pollUntil([&] { return phases.ended.load(); }));
  ASSERT_EQ(phases.snapshot().size(), 1u);
  EXPECT_EQ(phases.snapshot()[0],
            PTPIPPairingPhase::failed(PTPIPPairingFailure::unreachable("this camera is not known any more")));
  rig.backend->cancelPairing("ptpip:nobody:1");
  EXPECT_TRUE(rig.logged("[ptpip:nobody:1] cancel requested"));
}

TEST(PTPIPBackendNikon, SettingsReadWriteAndLiveViewRunThroughTheSession) {
  Rig rig(nikon(Mode::lockedPartialEx));
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  const auto states = rig.backend->properties(rig.added.id);
  ASSERT_FALSE(states.empty());
  const auto iso = std::find_if(states.begin(), states.end(), [](const auto& s) { return s.property == TetherProperty::iso; });
  ASSERT_NE(iso, states.end());
  ASSERT_FALSE(iso->choices.empty());
  const std::int64_t wanted = iso->choices.back().raw;
  rig.backend->setProperty(TetherProperty::iso, wanted, rig.added.id);
  EXPECT_EQ(rig.camera->propertyValue(PTP::Prop::exposureIndex), wanted);
  EXPECT_TRUE(events.waitFor(isCase<CameraEvent::PropertiesChanged>())) << "the camera's 0x4006 reaches the stream";

  Collected<LiveViewFrame> live(rig.backend->liveViewFrames(rig.added.id));
  ASSERT_TRUE(pollUntil([&] { return !live.snapshot().empty(); })) << rig.logText();
  EXPECT_FALSE(live.snapshot()[0].jpeg.empty());
  EXPECT_FALSE(rig.backend->shouldIdlePoll(rig.backend->sessionOf(rig.added.id), rig.added.id));
  rig.backend->stopLiveView(rig.added.id);
  EXPECT_FALSE(rig.camera->liveViewOn());
}

TEST(PTPIPBackendNikon, UploadQueueCheckPublishesWhatWaits) {
  Rig rig(nikon(Mode::lockedQueue));
  EXPECT_EQ(rig.backend->checkQueue(rig.added.id), 0);  // not connected
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  rig.camera->queueObject({"DSC_0200.NEF", pattern(90'000, 9), std::chrono::system_clock::now()});
  rig.camera->queueObject({"DSC_0201.NEF", pattern(80'000, 5), std::chrono::system_clock::now()});
  const int n = rig.backend->checkQueue(rig.added.id);
  EXPECT_GE(n, 1) << rig.logText();
  ASSERT_TRUE(pollUntil([&] {
    int files = 0;
    for (const auto& e : events.snapshot()) files += std::holds_alternative<CameraEvent::NewFile>(e.value);
    return files >= n;
  }));
  EXPECT_TRUE(rig.backend->transferDescription(rig.added.id));
}

TEST(PTPIPBackendNikon, IdlePollStopsAfterFiveFailuresAndWatchesGiveUpQuietly) {
  MockPTPIPCamera::Options options = nikon(Mode::lockedGetObject);
  options.shots = [](std::int64_t) { return std::vector<MockPTPIPCamera::Object>{}; };  // a shot that stores nothing
  Rig rig(options);
  rig.camera->updateFaults([](auto& f) { f.busyResponses[PTP::Op::nikonGetEvent] = 5; });
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  EXPECT_TRUE(rig.logged("idle GetEvent failed 5 times in a row: stopping the idle poll"));
  ASSERT_TRUE(pollUntil([&] { return !rig.backend->hasIdlePoll(rig.added.id); }));
  const auto polls = rig.camera->opCount(PTP::Op::nikonGetEvent);
  rig.backend->setCaptureTarget(WirelessCaptureTarget::memory, rig.added.id);
  rig.backend->capture(rig.added.id);
  EXPECT_TRUE(rig.backend->isWatching(rig.added.id));
  EXPECT_TRUE(rig.logged("no frame announced within 1 s of the shutter (event channel and GetEvent)"));
  EXPECT_GT(rig.camera->opCount(PTP::Op::nikonGetEvent), polls) << "the watch polls after the shot";
  EXPECT_GE(rig.camera->opCount(PTP::Op::nikonDeviceReady), 1u);
  EXPECT_GE(rig.camera->opCount(PTP::Op::getObjectInfo), 1u) << "the memory handle was probed";
  EXPECT_FALSE(rig.backend->isWatching(rig.added.id));
}

TEST(PTPIPBackendNikon, ASessionLostForGoodEndsTheStreamWithItsReason) {
  Rig rig(nikon(Mode::lockedGetObject));
  Collected<std::string> changes(rig.backend->pairingChanges());
  Collected<CameraEvent> events(rig.backend->connect(rig.added));
  ASSERT_TRUE(events.waitFor(isCase<CameraEvent::Ready>()));
  rig.camera->updateFaults([](auto& f) { f.initFailReason = 1; });
  rig.camera->dropAllConnections();
  const auto end = events.waitFor(isCase<CameraEvent::Disconnected>());
  ASSERT_TRUE(end) << rig.logText();
  EXPECT_EQ(std::get<CameraEvent::Disconnected>(end->value).error, TetherError::pairedWithAnotherComputer());
  ASSERT_TRUE(pollUntil([&] { return events.ended.load(); }));
  EXPECT_FALSE(rig.backend->isConnected(rig.added.id));
  EXPECT_FALSE(rig.backend->hasTransfer(rig.added.id));
  EXPECT_EQ(rig.backend->pairingStatus(rig.added.id), PTPIPPairingStatus::pairedWithAnotherComputer);
  EXPECT_TRUE(changes.waitFor([&](const std::string& id) { return id == rig.added.id; }));
  EXPECT_TRUE(rig.logged("session lost for good: pairedWithAnotherComputer"));
}

TEST(PTPIPBackendSession, ACaptureEndsAsAFrameInTheSessionFolder) {
  Rig rig(nikon(Mode::lockedPartialEx, 300'000));
  const fs::path folder = rig.dir.path() / "Studio";
  auto session = TetherSession::create({rig.backend}, {"Studio", folder, "{session}_{counter:4}", 1,
                                                       TetherSettings::PairPolicy::both, 0, 1.5},
                                       std::make_shared<SystemTetherClock>(), rig.log);
  std::mutex mutex;
  std::vector<TetherFrame> frames;
  session->setFrameHandler([&](const TetherFrame& f) {
    std::lock_guard lock(mutex);
    frames.push_back(f);
  });
  session->start();
  ASSERT_TRUE(pollUntil([&] { return !session->knownCameras().empty(); }));
  session->connect(rig.added.id);
  ASSERT_TRUE(pollUntil([&] { return rig.backend->isConnected(rig.added.id); }));
  ASSERT_TRUE(pollUntil([&] { return session->connectedCamera().has_value(); }));
  session->capture();
  ASSERT_TRUE(pollUntil([&] {
    std::lock_guard lock(mutex);
    return !frames.empty();
  })) << rig.logText();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(frames[0].url.parent_path(), folder);
    EXPECT_EQ(fileDigest(frames[0].url), digest(MockPTPIPCamera::defaultShot(1, 300'000)[0].data));
  }
  session->shutdown();
}

// MARK: Pure rules

TEST(PTPIPBackendRules, NikonEventListsDecodeWhatFits) {
  Bytes three{3, 0, 0x02, 0x40, 1, 0, 0, 0, 9, 9, 9, 9};
  auto one = PTPIPBackend::decodeNikonEventList(three);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (PTPIPEvent{0x4002, {1}}));
  Bytes many{100, 0};
  for (int k = 0; k < 100; ++k) many.insert(many.end(), {0x01, 0xC1, static_cast<std::uint8_t>(k), 0, 0, 0});
  EXPECT_EQ(PTPIPBackend::decodeNikonEventList(many).size(), 64u);
  EXPECT_TRUE(PTPIPBackend::decodeNikonEventList(std::nullopt).empty());
  EXPECT_TRUE(PTPIPBackend::decodeNikonEventList(Bytes{1}).empty());
}

TEST(PTPIPBackendRules, ObjectIdsWarningsAndTargets) {
  EXPECT_EQ(PTPIPBackend::objectID(0x1A2B, PTP::Event::objectAdded, std::vector<std::uint32_t>{0x1A2B}), "6699");
  EXPECT_TRUE(PTPIPBackend::objectID(5, PTP::Event::objectAddedInSdram, std::vector<std::uint32_t>{}).starts_with("5@"));
  EXPECT_TRUE(PTPIPBackend::objectID(0xFFFF0001, PTP::Event::objectAdded, std::nullopt).starts_with("4294901761@"));

  TempDir dir;
  auto defaults = std::make_shared<InMemoryDefaults>();
  auto backend = PTPIPBackend::make(defaults, fastSettings(dir.path(), nullptr));
  double t = 100;
  backend->setClock([&] { return t; });
  EXPECT_TRUE(backend->noteBlocked("c"));
  t += 2;
  EXPECT_FALSE(backend->noteBlocked("c"));
  t += 4;
  EXPECT_TRUE(backend->noteBlocked("c"));

  for (int i = 0; i < 64; ++i) EXPECT_FALSE(backend->wasJustAnnounced("c|" + std::to_string(i)));
  EXPECT_TRUE(backend->wasJustAnnounced("c|0"));
  t += 31;
  EXPECT_FALSE(backend->wasJustAnnounced("c|new"));  // 65 entries: the old ones go
  EXPECT_FALSE(backend->wasJustAnnounced("c|1"));

  const std::string id = "ptpip:svc:Z 8";
  EXPECT_EQ(backend->effectiveCaptureTarget(id), WirelessCaptureTarget::card);
  XferMemory m;
  m.deniedTargets = {WirelessCaptureTarget::card};
  XferMemoryStore{*defaults}.save(m, id);
  EXPECT_EQ(backend->effectiveCaptureTarget(id), WirelessCaptureTarget::memory);
  m.deniedTargets.push_back(WirelessCaptureTarget::memory);
  XferMemoryStore{*defaults}.save(m, id);
  EXPECT_EQ(backend->effectiveCaptureTarget(id), WirelessCaptureTarget::card);
  backend->setCaptureTarget(WirelessCaptureTarget::memory, id);
  EXPECT_EQ(backend->effectiveCaptureTarget(id), WirelessCaptureTarget::memory);
}

TEST(PTPIPBackendRules, EveryBackendRequirementReachesItsOperation) {
  TempDir dir;
  auto backend = PTPIPBackend::make(std::make_shared<InMemoryDefaults>(), fastSettings(dir.path(), nullptr));
  TetherBackend& asBackend = *backend;
  EXPECT_EQ(asBackend.identifier(), "ptpip");
  EXPECT_EQ(asBackend.displayName(), "Wi-Fi / Ethernet (PTP/IP)");
  for (auto call : std::vector<std::function<void()>>{[&] { asBackend.capture("x"); },
                                                       [&] { asBackend.properties("x"); },
                                                       [&] { asBackend.setProperty(TetherProperty::iso, 1, "x"); }}) {
    try {
      call();
      ADD_FAILURE();
    } catch (const TetherError& e) {
      EXPECT_EQ(e, TetherError::notConnected());
    }
  }
  auto live = asBackend.liveViewFrames("x");
  try {
    live.next();
    ADD_FAILURE();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  asBackend.stopLiveView("x");
  asBackend.disconnect("x");
}

}  // namespace
}  // namespace zelto
