// The backend's tables: identity, the camera table, discovery, pairing
// status and issues, connecting, camera events and the end of sessions.
#include "tether/wifi/ptpip_backend.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <utility>

#include "platform/core/uuid.h"
#include "platform/fs/app_folders.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/ptpip_pairing.h"

namespace zelto {

namespace {

// The steady clock is not moved by changes to the system time, so differences between two readings
// are real intervals. A single reading means nothing as a date.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Folds ASCII letters only, whatever the locale: 'C' (67) becomes 'c' (99), while bytes of 128 and
// above pass through. The unsigned char parameter keeps those bytes from turning negative.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Joins two hex digits of either case into one byte: "3F" gives 3 * 16 + 15 = 63. One bad digit
// yields nullopt rather than a partial value.
std::optional<std::uint8_t> hexByte(char hi, char lo) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = digit(hi), l = digit(lo);
  if (h < 0 || l < 0) return std::nullopt;
  return static_cast<std::uint8_t>(h * 16 + l);
}

// Takes exactly 32 hex digits and returns 16 bytes. Dashes are rejected too, so a UUID has to be
// stripped of them first.
std::optional<Bytes> guidFromHex(const std::string& text) {
  if (text.size() != 32) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < 32; i += 2) {
    auto b = hexByte(text[i], text[i + 1]);
    if (!b) return std::nullopt;
    out.push_back(*b);
  }
  return out;
}

/// PRETTY_HOSTNAME of /etc/machine-info, unquoted; empty when not set.
std::string prettyHostName() {
  std::ifstream in("/etc/machine-info");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
    // The prefix matched above is 16 characters long, so the value starts at index 16.
    std::string value = line.substr(16);
    // Only a matching pair of quotes is removed. The length check comes first so that a lone quote
    // is not taken as both ends, which would make size() - 2 wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

const char* pairingStatusName(PTPIPPairingStatus s) {
  switch (s) {
    case PTPIPPairingStatus::unknown: return "unknown";
    case PTPIPPairingStatus::needsPairing: return "needsPairing";
    case PTPIPPairingStatus::paired: return "paired";
    case PTPIPPairingStatus::pairedWithAnotherComputer: return "pairedWithAnotherComputer";
  }
  return "unknown";
}

TetherCamera networkCamera(std::string id, std::string name) {
  TetherCamera c;
  c.id = std::move(id);
  // The vendor is derived from the name, so this has to run before the name is moved into the
  // camera on the next line.
  c.vendor = tetherVendorFromDeviceName(name);
  c.name = std::move(name);
  c.connection = TetherConnection::network;
  c.capabilities.rawValue = 63;
  c.backendID = "ptpip";
  return c;
}

// Copies the senders out of a subscriber table. Callers do this under mutex_ and send after
// releasing it, so delivery never happens with the lock held.
template <class T>
std::vector<Sender<T>> values(const std::map<std::string, Sender<T>>& m) {
  std::vector<Sender<T>> out;
  for (const auto& entry : m) out.push_back(entry.second);
  return out;
}

}  // namespace

// MARK: Saved cameras

std::string PTPIPSavedCamera::id() const { return PTPIPBackend::cameraID(host, port); }

Json PTPIPSavedCamera::json() const { return Json{{"host", host}, {"port", port}, {"name", name}}; }

// Accepts an object only when all three keys are present with the right types; extra keys are
// ignored. Anything else gives nullopt, so damaged saved data does not throw here.
std::optional<PTPIPSavedCamera> PTPIPSavedCamera::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto host = j.find("host"), port = j.find("port"), name = j.find("name");
  if (host == j.end() || port == j.end() || name == j.end()) return std::nullopt;
  if (!host->is_string() || !name->is_string() || !port->is_number_integer()) return std::nullopt;
  // The port is read as 64 bits and checked before it is narrowed. Without the check 70000 would
  // silently become 4464 (70000 - 65536).
  const auto p = port->get<std::int64_t>();
  if (p < 0 || p > 65535) return std::nullopt;
  return PTPIPSavedCamera{host->get<std::string>(), static_cast<std::uint16_t>(p), name->get<std::string>()};
}

// MARK: Creation and identity

std::shared_ptr<PTPIPBackend> PTPIPBackend::make(std::shared_ptr<UserDefaults> defaults, PTPIPBackendSettings settings) {
  // The backend has to be owned by a shared_ptr: its callbacks get hold of it through
  // weak_from_this(), which would give them an empty pointer otherwise and make them do nothing.
  return std::shared_ptr<PTPIPBackend>(new PTPIPBackend(std::move(defaults), std::move(settings)));
}

// scratchParent_ reads the member settings, not the parameter s, which has been moved from by
// then. This relies on settings being declared before scratchParent_ in the class, since members
// initialise in declaration order.
PTPIPBackend::PTPIPBackend(std::shared_ptr<UserDefaults> defaults, PTPIPBackendSettings s)
    : settings(std::move(s)),
      defaults_(std::move(defaults)),
      scratchParent_(settings.scratchParent.empty() ? AppFolders::fromEnvironment().caches : settings.scratchParent),
      liveViews_(LiveViewSupervisor::make()) {
  // Runs during construction, before this backend can have created scratch folders of its own
  // under the same parent.
  NikonWirelessTransfer::sweepLeftovers(scratchParent_);
}

PTPIPBackend::~PTPIPBackend() {
  std::unique_ptr<DNSSDBrowser> browser;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the wait for the browser's thread below happens after mutex_ is released.
    browser = std::move(browser_);
    for (auto& entry : pollers_) entry.second.cancel();
    for (auto& entry : pairingTasks_) entry.second.task.cancel();
  }
  browser.reset();  // waits for its thread; its handlers find the backend gone
}

// Builds the key under which a camera added by address is filed. The host is lowercased, so
// "CAM.local" and "cam.local" with port 15740 both give "ptpip:cam.local:15740" and count as one
// camera.
std::string PTPIPBackend::cameraID(const std::string& host, std::uint16_t port) {
  return "ptpip:" + lowered(host) + ":" + std::to_string(port);
}

const std::vector<std::string>& PTPIPBackend::bonjourTypes() {
  // A function-local static is built once, even with concurrent first calls, and the returned
  // reference stays valid for the callers.
  static const std::vector<std::string> types{"_ptp._tcp", "_ptpip._tcp"};
  return types;
}

// Returns the stored identity if it parses, otherwise creates one and stores it. A stored value
// that is missing, of the wrong length or not hex is replaced rather than reported.
Bytes PTPIPBackend::clientGUID(UserDefaults& defaults) {
  static constexpr const char* key = "tether.ptpip.clientGUID";
  if (auto stored = guidFromHex(defaults.stringOr(key, ""))) return *stored;
  std::string uuid = newUUIDString();
  // A UUID string has 36 characters with 4 dashes. Removing them leaves the 32 digits guidFromHex
  // demands, and the unchecked dereference on the next line depends on that.
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  Bytes guid = *guidFromHex(uuid);
  try {
    // Written without separators because guidFromHex has to read this same text back on the next
    // call.
    defaults.set(key, hexBytes(guid, {.upper = false, .separator = ""}));
  } catch (const std::exception&) {  // kept in memory; the next session asks again
  }
  return guid;
}

// Tries the pretty host name, then the network host name, then a fixed phrase, so the brackets are
// never empty.
std::string PTPIPBackend::defaultFriendlyName() {
  std::string name = prettyHostName();
  if (name.empty()) {
    // The buffer is zeroed and gethostname is given one byte less than its size, so the text stays
    // terminated even when a long name is cut off.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) name = host;
  }
  if (name.empty()) name = "this computer";
  return "Zelto (" + name + ")";
}

// Only an absent override falls back to the default. An override that is set but empty is used as
// it is.
std::string PTPIPBackend::friendlyName() const { return settings.nameOverride.value_or(defaultFriendlyName()); }

void PTPIPBackend::write(const std::string& tag, const std::string& message) const {
  if (settings.log) settings.log->write(tag, message);
}

// The clock is copied under the lock and called outside it, so a replacement clock may itself call
// into the backend without blocking on mutex_.
double PTPIPBackend::now() const {
  Clock clock;
  {
    std::lock_guard lock(mutex_);
    clock = clock_;
  }
  return clock ? clock() : monotonicSeconds();
}

void PTPIPBackend::setClock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// Hands out a shared_ptr copy, so the session stays alive for the caller even if another thread
// removes it from the table meanwhile. Returns null when the camera has no session.
std::shared_ptr<PTPIPLinkSession> PTPIPBackend::sessionOf(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(cameraID);
  return it == sessions_.end() ? nullptr : it->second;
}

// MARK: The camera table

std::vector<Sender<DiscoveryEvent>> PTPIPBackend::subscribersLocked() const { return values(subscribers_); }

// Call this without holding mutex_. The termination callback that subscribe() installs on these
// senders takes that lock itself.
void PTPIPBackend::announce(const DiscoveryEvent& event, const std::vector<Sender<DiscoveryEvent>>& to) {
  for (const auto& s : to) s.send(event);
}

// Adding the same address again replaces the entry, since the ID is the same, and subscribers
// receive another added event for it.
TetherCamera PTPIPBackend::addCamera(const PTPIPSavedCamera& saved) {
  TetherCamera camera = networkCamera(saved.id(), saved.name);
  registerCamera(camera, PTPIPEndpoint::hostPort(saved.host, saved.port));
  if (logging())
    write("ptpip", "camera added by address: " + TetherLog::escaped(saved.name) + " " + TetherLog::escaped(saved.host) +
                       ":" + std::to_string(saved.port));
  return camera;
}

// Camera and endpoint change under one lock, so connect() can find an endpoint for each camera
// entered here. The subscriber list is taken in the same step, which ties the event to exactly
// those listening at that moment.
void PTPIPBackend::registerCamera(const TetherCamera& camera, const PTPIPEndpoint& endpoint) {
  std::vector<Sender<DiscoveryEvent>> to;
  {
    std::lock_guard lock(mutex_);
    cameras_[camera.id] = camera;
    endpoints_.insert_or_assign(camera.id, endpoint);
    to = subscribersLocked();
  }
  announce(DiscoveryEvent::added(camera), to);
}

// Takes the camera out of the list and drops its endpoint, but leaves a running session alone. A
// later connect() with this ID throws until the camera is registered again.
void PTPIPBackend::removeCamera(const std::string& cameraID) {
  std::vector<Sender<DiscoveryEvent>> to;
  {
    std::lock_guard lock(mutex_);
    cameras_.erase(cameraID);
    endpoints_.erase(cameraID);
    to = subscribersLocked();
  }
  announce(DiscoveryEvent::removed(cameraID), to);
}

std::vector<TetherCamera> PTPIPBackend::knownCameras() const {
  std::lock_guard lock(mutex_);
  std::vector<TetherCamera> out;
  for (const auto& entry : cameras_) out.push_back(entry.second);
  return out;
}

// MARK: Subscribers

template <class T>
void PTPIPBackend::subscribe(std::map<std::string, Sender<T>> PTPIPBackend::*table, const Sender<T>& tx,
                             const std::function<void()>& underLock) {
  const std::string key = newUUIDString();
  {
    std::lock_guard lock(mutex_);
    (this->*table)[key] = tx;
    // Runs in the same locked step as the insertion, so a snapshot taken here and the events sent
    // afterwards leave no gap between them. The function must not take mutex_ or call a method
    // that does.
    if (underLock) underLock();
  }
  // The channel may outlive the backend. A weak pointer keeps the callback from prolonging the
  // backend's life, and once the backend is gone there is no table left to clean up.
  std::weak_ptr<PTPIPBackend> weak = weak_from_this();
  tx.onTermination([weak, table, key] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      ((*self).*table).erase(key);
    }
  });
}

// MARK: Discovery

Receiver<DiscoveryEvent> PTPIPBackend::discoveredCameras() {
  auto [tx, rx] = makeChannel<DiscoveryEvent>();
  std::vector<TetherCamera> known;
  // Cameras already known are copied while the subscriber is being registered. One registered just
  // before is in this copy, and one registered just after arrives through registerCamera().
  subscribe(&PTPIPBackend::subscribers_, tx, [&] {
    for (const auto& entry : cameras_) known.push_back(entry.second);
  });
  for (auto& c : known) tx.send(DiscoveryEvent::added(std::move(c)));
  // Browsing starts only once the subscriber is in the table, so it hears of the first services
  // found.
  if (settings.browseBonjour) startBrowsing();
  // The explicit move is needed: rx is a structured binding, and those are not moved implicitly on
  // return.
  return std::move(rx);
}

void PTPIPBackend::startBrowsing() {
  {
    std::lock_guard lock(mutex_);
    if (browsing_) return;
    // Set before the browser exists and under the lock, so two subscribers arriving together start
    // only one browser.
    browsing_ = true;
  }
  std::weak_ptr<PTPIPBackend> weak = weak_from_this();
  DNSSDBrowseHandler handler = [weak](const DNSSDBrowseEvent& e) {
    if (auto self = weak.lock()) self->browseEvent(e);
  };
  // Created without holding mutex_, because the handler leads to browseEvent(), which takes the
  // lock when it registers or removes a camera.
  auto browser = settings.browse ? settings.browse(bonjourTypes(), handler) : browseDNSSD(bonjourTypes(), handler);
  std::lock_guard lock(mutex_);
  browser_ = std::move(browser);
}

void PTPIPBackend::browseEvent(const DNSSDBrowseEvent& event) {
  switch (event.kind) {
    case DNSSDBrowseEvent::Kind::found: return serviceFound(event.service);
    case DNSSDBrowseEvent::Kind::removed: return serviceRemoved(event.service);
    case DNSSDBrowseEvent::Kind::ready:
      if (logging()) write("ptpip", "bonjour " + event.type + ": browsing");
      return;
    case DNSSDBrowseEvent::Kind::failed:
      // Service browsing here needs no permission, so a failure is never a
      // local-network denial: cameras can still be added by address.
      if (logging())
        write("ptpip", "bonjour " + (event.type.empty() ? std::string("browsing") : event.type) + ": failed -> " +
                           TetherLog::escaped(event.failure));
      return;
  }
}

// The ID comes from the service name alone, so a camera advertised under both service types has
// one entry, and the service found last supplies its endpoint.
void PTPIPBackend::serviceFound(const DNSSDService& service) {
  const std::string id = serviceCameraID(service.name);
  if (logging()) {
    std::string summary;
    for (const auto& [key, value] : service.txt)  // a std::map is sorted by key
      summary += (summary.empty() ? "" : " ") + key + "=" + value;
    if (summary.empty()) summary = "(none)";
    write("ptpip", "bonjour found \"" + TetherLog::escaped(service.name) + "\" " + TetherLog::escaped(service.type) +
                       " in " + TetherLog::escaped(service.domain) + "; TXT " + TetherLog::escaped(summary));
  }
  TetherCamera camera = networkCamera(id, service.name);
  camera.isUnpaired = PTPIPPairing::advertisedPairingMode(service.txt);
  camera.pairingSequence = PTPIPPairing::advertisedSequence(service.txt);
  if (logging()) {
    const auto apps = service.txt.find("apps");
    // isUnpaired has three states: absent means the advertisement did not tell, true means
    // unpaired, false means paired. Testing only the optional would mix up the last two.
    const std::string state = !camera.isUnpaired ? "unknown" : *camera.isUnpaired ? "unpaired" : "paired";
    write("pair", "[" + TetherLog::escaped(id) + "] bonjour apps=" +
                      (apps == service.txt.end() ? std::string("-") : TetherLog::escaped(apps->second)) +
                      " seq=" + TetherLog::escaped(camera.pairingSequence.value_or("-")) + " -> " + state);
  }
  // Done before the camera is announced, so a subscriber that asks for the pairing status on the
  // added event no longer gets an answer based on the outdated record.
  forgetStalePairing(camera);
  registerCamera(camera, PTPIPEndpoint::service(service.name, service.type, service.domain));
}

void PTPIPBackend::serviceRemoved(const DNSSDService& service) { removeCamera(serviceCameraID(service.name)); }

// Drops a stored pairing record when the camera itself advertises that it is unpaired. An
// advertisement that says paired, or nothing, leaves the record alone.
void PTPIPBackend::forgetStalePairing(const TetherCamera& camera) {
  PTPIPPairingStore store{*defaults_};
  auto records = store.load();
  auto it = records.find(camera.id);
  if (it == records.end() || camera.isUnpaired != true) return;
  // The record's date is wall-clock time, hence system_clock. A record 45 seconds old is kept
  // although the camera advertises otherwise, one 121 seconds old is dropped, and a date in the
  // future gives a negative age and is kept.
  const double age = std::chrono::duration<double>(std::chrono::system_clock::now() - it->second.date).count();
  if (age <= 120) return;
  if (logging())
    write("pair", "[" + TetherLog::escaped(camera.id) + "] camera advertises apps=PAIR again; forgetting the stored " +
                      (it->second.state == PTPIPPairingStore::Record::State::paired ? "paired" : "other") + " pairing");
  records = store.load();
  records.erase(camera.id);
  store.save(records);
  // Sent after the save, because listeners receive only the ID and have to read the new state from
  // the store through pairingStatus().
  notifyPairingChanged(camera.id);
}

// MARK: Issues, pairing status and pairing changes

Receiver<std::optional<TetherError>> PTPIPBackend::issues() {
  auto [tx, rx] = makeChannel<std::optional<TetherError>>(ChannelBuffer::newest);
  std::optional<TetherError> current;
  subscribe(&PTPIPBackend::issueSubs_, tx, [&] { current = lastIssue_; });
  // A new subscriber gets the present state at once, including an empty value when there is no
  // issue, and need not wait for the next change.
  tx.send(current);
  return std::move(rx);
}

void PTPIPBackend::setIssue(const std::optional<TetherError>& issue) {
  std::vector<Sender<std::optional<TetherError>>> to;
  {
    std::lock_guard lock(mutex_);
    // Setting an equal issue again sends nothing, so subscribers see changes only. An empty value
    // clears the issue and is sent like any other change.
    if (lastIssue_ == issue) return;
    lastIssue_ = issue;
    to = values(issueSubs_);
  }
  for (const auto& s : to) s.send(issue);
}

// Both conditions are needed: the camera offers the pairing code operation and does not offer
// capture. A camera that lists both, or neither, is not treated as restricted.
bool PTPIPBackend::isRestricted(const PTPDeviceInfo& info) {
  return info.operations.contains(PTP::Op::nikonGetPairingCode) && !info.operations.contains(PTP::Op::initiateCapture);
}

// Combines three sources: the stored record, what the camera last advertised and whether its
// session came up restricted. An ID known to none of them is passed on as no record, no
// advertisement and not restricted.
PTPIPPairingStatus PTPIPBackend::pairingStatus(const std::string& cameraID) {
  const auto records = PTPIPPairingStore{*defaults_}.load();
  const auto record = records.find(cameraID);
  std::optional<bool> advertised;
  bool restricted = false;
  {
    std::lock_guard lock(mutex_);
    if (auto c = cameras_.find(cameraID); c != cameras_.end()) advertised = c->second.isUnpaired;
    restricted = restrictedSessions_.contains(cameraID);
  }
  return PTPIPPairingStore::status(
      record == records.end() ? std::nullopt : std::optional<PTPIPPairingStore::Record>(record->second), advertised,
      restricted);
}

// Unlike issues(), nothing is sent on subscribing; only later changes arrive, as camera IDs.
Receiver<std::string> PTPIPBackend::pairingChanges() {
  auto [tx, rx] = makeChannel<std::string>();
  subscribe(&PTPIPBackend::pairingChangeSubs_, tx);
  return std::move(rx);
}

void PTPIPBackend::notifyPairingChanged(const std::string& cameraID) {
  std::vector<Sender<std::string>> to;
  {
    std::lock_guard lock(mutex_);
    to = values(pairingChangeSubs_);
  }
  for (const auto& s : to) s.send(cameraID);
}

// MARK: Connecting

std::shared_ptr<PTPIPLinkSession> PTPIPBackend::openSession(const std::string& id, const PTPIPEndpoint& endpoint,
                                                            std::vector<double> reconnectDelays) const {
  // Real connections and connection tests both come through here, so the camera meets the same
  // GUID and name in either case.
  return PTPIPLinkSession::make(id, endpoint, clientGUID(*defaults_), friendlyName(), settings.timeouts,
                                std::move(reconnectDelays), settings.log);
}

// Opens a session and returns its event stream. An unknown camera throws before an existing
// session is touched; a failed start throws after that session has been closed.
Receiver<CameraEvent> PTPIPBackend::connect(const TetherCamera& camera) {
  const std::string id = camera.id;
  std::optional<PTPIPEndpoint> endpoint;
  std::shared_ptr<PTPIPLinkSession> previous;
  {
    std::lock_guard lock(mutex_);
    if (auto e = endpoints_.find(id); e != endpoints_.end()) endpoint = e->second;
  }
  if (!endpoint) throw TetherError::notConnected();
  if ((previous = sessionOf(id))) previous->close();

  auto session = openSession(id, *endpoint, settings.reconnectDelays);
  auto [events, eventsRx] = makeChannel<CameraEvent>();
  auto [objects, objectsRx] = makeChannel<PTPIPEvent>();
  std::weak_ptr<PTPIPBackend> weak = weak_from_this();
  // Both handlers are installed before start(), so nothing that happens during the start is
  // missed. They hold the backend weakly, since the backend holds the session and a strong pointer
  // would form a cycle.
  session->setOnEvent([weak, id, objects = objects, events = events](const PTPIPEvent& e) {
    if (auto self = weak.lock()) self->handleEvent(e, id, objects, events);
  });
  session->setOnGivenUp([weak, id, events = events](const TetherError& failure) {
    if (auto self = weak.lock()) return self->sessionGivenUp(failure, id, events);
    // With the backend gone nobody else would end the stream, so the reason is sent and the stream
    // finished right here.
    events.send(CameraEvent::disconnected(failure));
    events.finish();
  });
  try {
    session->start();
  } catch (const TetherError& error) {
    // A refusal may reveal that the camera is paired elsewhere, which is recorded before the error
    // goes on to the caller. The session is not in the tables yet, so closing it is enough.
    noteInitFail(error, id);
    session->close();
    throw;
  }

  const PTPDeviceInfo info = session->info();
  const bool restricted = isRestricted(info);
  {
    std::lock_guard lock(mutex_);
    sessions_[id] = session;
    streams_[id] = events;
    if (restricted)
      restrictedSessions_.insert(id);
    else
      restrictedSessions_.erase(id);
  }
  // Asked only after restrictedSessions_ has been updated, because pairingStatus() reads that set.
  const PTPIPPairingStatus status = pairingStatus(id);
  if ((restricted || status == PTPIPPairingStatus::needsPairing) && logging())
    write("pair", "[" + TetherLog::escaped(id) + "] connected, status " + pairingStatusName(status) +
                      ", restricted operation list: " + (restricted ? "true" : "false") + " (" +
                      std::to_string(info.operations.size()) + " operations, 0x100E listed: " +
                      (info.operations.contains(PTP::Op::initiateCapture) ? "true" : "false") + ")");
  if (status == PTPIPPairingStatus::needsPairing) session->setKeepAliveOn(false);
  if (info.vendor() == TetherVendor::nikon) setUpNikon(session, info, id);

  Task announcer([weak, queue = std::make_shared<Receiver<PTPIPEvent>>(std::move(objectsRx)), session, id,
                  events = events]() mutable { consumeObjectEvents(weak, std::move(*queue), session, id, events); });
  // When the event stream ends, the object channel is finished with it, so the announcer's queue
  // receives no further objects.
  events.onTermination([objects = objects] { objects.finish(); });
  if (logging())
    write("ptpip", "[" + TetherLog::escaped(id) + "] session ready: " + TetherLog::escaped(info.manufacturer) + " " +
                       TetherLog::escaped(info.model));
  // Sent last, when the tables are filled and any Nikon transfer is set up, so a listener can use
  // the camera as soon as it sees this event.
  events.send(CameraEvent::ready());
  return std::move(eventsRx);
}

void PTPIPBackend::setUpNikon(const std::shared_ptr<PTPIPLinkSession>& session, const PTPDeviceInfo& info,
                              const std::string& cameraID) {
  auto transfer = std::make_shared<NikonWirelessTransfer>(
      session, settings.log, cameraID, settings.xferTuning, XferMemoryStore{*defaults_}, info.operations,
      NikonWirelessTransfer::newScratchFolder(scratchParent_));
  std::shared_ptr<NikonWirelessTransfer> previous;  // ended outside the lock
  {
    std::lock_guard lock(mutex_);
    // The new transfer goes in and the old one comes out in a single locked step, so the table
    // never lacks an entry while a transfer is being replaced.
    previous = std::exchange(transfers_[cameraID], transfer);
  }
  previous.reset();
  startIdlePoll(session, cameraID);
}

// Uses a separate session that is never entered in the tables and has no reconnect delays. It is
// closed on success and on failure alike, and a failure reaches the caller unchanged.
PTPIPTestResult PTPIPBackend::testConnection(const std::string& host, std::uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  auto session = openSession("test:" + host, PTPIPEndpoint::hostPort(host, port), {});
  try {
    session->start();
  } catch (...) {
    session->close();
    throw;
  }
  const PTPDeviceInfo info = session->info();
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The cast cuts off fractions: 0.2378 seconds is reported as 237 ms. The time covers starting
  // and reading the device info, not closing.
  PTPIPTestResult result{info.model, info.manufacturer, info.serial, static_cast<int>(elapsed * 1000)};
  session->close();
  return result;
}

Receiver<PTPIPLinkStatus> PTPIPBackend::linkStatus(const std::string& cameraID) {
  if (auto session = sessionOf(cameraID)) return session->statusUpdates();
  auto [tx, rx] = makeChannel<PTPIPLinkStatus>();
  // A camera without a session still gets a proper stream: one closed status, then the end.
  tx.send(PTPIPLinkStatus{PTPIPLinkState::closed(), {}, std::nullopt, std::nullopt});
  tx.finish();
  return std::move(rx);
}

// MARK: Camera events and the end of sessions

void PTPIPBackend::handleEvent(const PTPIPEvent& event, const std::string& cameraID, const Sender<PTPIPEvent>& objects,
                               const Sender<CameraEvent>& events) {
  const std::string prefix = "[" + TetherLog::escaped(cameraID) + "] ";
  switch (event.code) {
    case PTP::Event::objectAdded:
    case PTP::Event::objectAddedInSdram: {
      {
        std::lock_guard lock(mutex_);
        // A first event creates the entry at 0 and raises it to 1. Neither disconnect() nor
        // sessionGivenUp() resets the count, so it runs on across sessions.
        objectEventCounts_[cameraID] += 1;
      }
      // Only queued here. The task started in connect() works through the queue, which keeps
      // object handling out of the session's event callback.
      objects.send(event);
      return;
    }
    case PTP::Event::devicePropChanged:
      events.send(CameraEvent::propertiesChanged());
      return;
    case PTP::Event::deviceInfoChanged:
      if (logging()) {
        std::string list;
        for (auto p : event.params) list += (list.empty() ? "" : ", ") + std::to_string(p);
        write("ptpip", prefix + "DeviceInfoChanged (0x4008) params [" + list + "]; the operation list may have changed");
      }
      return;
    case PTP::Event::storeFull:
      // A full card is a warning: the stream stays open and the session goes on.
      events.send(CameraEvent::warning(TetherError::cardFull()));
      return;
    case PTP::Event::captureComplete:
    case PTP::Event::captureCompleteRecInSdram:
      if (logging()) write("ptpip", prefix + "capture complete");
      return;
    default:
      if (logging()) write("ptpip", prefix + "unhandled event " + hex4(event.code));
      return;
  }
}

void PTPIPBackend::sessionGivenUp(const TetherError& failure, const std::string& cameraID,
                                  const Sender<CameraEvent>& events) {
  if (logging()) write("ptpip", "[" + TetherLog::escaped(cameraID) + "] session lost for good: " + failure.plainText());
  std::shared_ptr<NikonWirelessTransfer> transfer;  // its end tidies files: outside the lock
  std::shared_ptr<PTPIPLinkSession> session;
  std::optional<Sender<CameraEvent>> stream;
  {
    std::lock_guard lock(mutex_);
    // This extra reference must be taken before dropPollStateLocked() erases the table's own.
    // Otherwise the transfer could be destroyed, and its files tidied, with mutex_ held.
    if (auto t = transfers_.find(cameraID); t != transfers_.end()) transfer = t->second;
    dropPollStateLocked(cameraID);
    // No longer connected by the time the stream's end is seen.
    if (auto it = sessions_.find(cameraID); it != sessions_.end()) {
      session = std::move(it->second);
      sessions_.erase(it);
    }
    if (auto it = streams_.find(cameraID); it != streams_.end()) {
      stream = std::move(it->second);
      streams_.erase(it);
    }
  }
  transfer.reset();
  // The pairing record is written before the disconnected event, so a listener reacting to that
  // event already finds the new pairing status.
  noteInitFail(failure, cameraID);
  events.send(CameraEvent::disconnected(failure));
  events.finish();
}

void PTPIPBackend::noteInitFail(const TetherError& error, const std::string& cameraID) {
  if (error.kase != TetherError::Case::pairedWithAnotherComputer) return;
  if (logging())
    write("pair", "[" + TetherLog::escaped(cameraID) + "] Init_Fail reason 1: this camera profile is paired to another computer");
  PTPIPPairingStore store{*defaults_};
  auto records = store.load();
  // Replaces whatever was stored, even a paired record. The fresh date also restarts the 120
  // seconds during which forgetStalePairing() leaves the record alone.
  records.insert_or_assign(cameraID, PTPIPPairingStore::Record{PTPIPPairingStore::Record::State::other, std::nullopt,
                                                               std::chrono::system_clock::now()});
  store.save(records);
  notifyPairingChanged(cameraID);
}

// The caller must hold mutex_ and should keep its own reference to the transfer, so that erasing
// the entry here does not end it under the lock.
void PTPIPBackend::dropPollStateLocked(const std::string& cameraID) {
  if (auto p = pollers_.find(cameraID); p != pollers_.end()) {
    p->second.cancel();
    pollers_.erase(p);
  }
  transfers_.erase(cameraID);
  watching_.erase(cameraID);
}

// Ends things in order: live view, polling and transfer, event stream, then the session. An ID
// that is not connected passes through without error.
void PTPIPBackend::disconnect(const std::string& cameraID) {
  liveViews_->stop(cameraID);
  std::shared_ptr<PTPIPLinkSession> session;
  Sender<CameraEvent> events;
  std::shared_ptr<NikonWirelessTransfer> transfer;  // ended outside the lock
  {
    std::lock_guard lock(mutex_);
    if (auto t = transfers_.find(cameraID); t != transfers_.end()) transfer = t->second;
    dropPollStateLocked(cameraID);
  }
  // Released between the two locked steps, while the session is still registered and open. Closing
  // the session first would take the link away from a transfer that is just ending.
  transfer.reset();
  {
    std::lock_guard lock(mutex_);
    if (auto s = sessions_.find(cameraID); s != sessions_.end()) {
      session = s->second;
      sessions_.erase(s);
    }
    if (auto s = streams_.find(cameraID); s != streams_.end()) {
      events = s->second;
      streams_.erase(s);
    }
  }
  // The sender is empty when there was no stream. A disconnect asked for by the user ends the
  // stream without a disconnected event, unlike sessionGivenUp().
  if (events) events.finish();
  if (session) session->close();
  if (logging()) write("ptpip", "[" + TetherLog::escaped(cameraID) + "] disconnected by user");
}

// MARK: Queries

bool PTPIPBackend::isWatching(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  return watching_.contains(cameraID);
}

bool PTPIPBackend::hasIdlePoll(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  auto p = pollers_.find(cameraID);
  // A poll that has finished by itself may still be in the table, so being present is not enough.
  return p != pollers_.end() && !p->second.isDone();
}

bool PTPIPBackend::hasTransfer(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  return transfers_.contains(cameraID);
}

// Looks at the table, not at the link itself: the answer stays true for a session that has trouble
// but has not been given up.
bool PTPIPBackend::isConnected(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(cameraID);
}

int PTPIPBackend::objectEventCount(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  // Uses find() so that asking about an unknown camera gives 0 without creating an entry.
  auto it = objectEventCounts_.find(cameraID);
  return it == objectEventCounts_.end() ? 0 : it->second;
}

}  // namespace zelto
