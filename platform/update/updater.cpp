/*
 * Fetches a signed release feed, picks at most one release to offer, and saves an offered release
 * once its bytes match the feed's size and hash. Both network paths run through fetch, which
 * reports transport failures and refused statuses alike as network errors; check and download then
 * relabel some of them. The FeedRelease given to download must come from check, because download
 * itself looks at no signature. Checking does not record its own time, so the caller has to call
 * noteChecked for the interval to start again.
 */
#include "platform/update/updater.h"

#include <sys/stat.h>

#include "platform/crypto/sha256.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "platform/net/http_client.h"
#include "platform/net/url.h"

namespace zelto {

namespace {

// Used for both writing and reading the last check time, so the stored number and the one it is
// compared with share a unit.
double secondsSince1970(TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

constexpr std::size_t kMaxFeedBytes = 4u << 20;

// The last path component of the download address, when it is a plain file name.
std::optional<std::string> downloadName(const std::string& url) {
  std::optional<Url> u = Url::parse(url);
  if (!u) return std::nullopt;
  // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path becomes
  // the name. "/pool/app_1.3.deb" gives "app_1.3.deb"; "/pool/" gives an empty name, which is
  // refused below.
  std::string name = u->path.substr(u->path.find_last_of('/') + 1);
  // The name is used undecoded, so an escape such as %2F is refused rather than carried into a
  // file name. The leading dot test also keeps hidden files out.
  if (name.empty() || name == "." || name == ".." || name.find('%') != std::string::npos || name.front() == '.') {
    return std::nullopt;
  }
  return name;
}

}  // namespace

Updater::Updater(Options options) : options_(std::move(options)) {}

std::string Updater::userAgent() const { return "Zelto/" + options_.version + " (" + options_.systemVersion + ")"; }

HttpClient Updater::client() const { return HttpClient({.userAgent = userAgent(), .caFile = options_.caFile}); }

std::string Updater::fetch(const HttpClient& client, const std::string& url, std::size_t maxBytes) const {
  HttpRequest request{.url = url};
  request.maxResponseBytes = maxBytes;
  HttpResponse answer;
  try {
    answer = client.send(request);
  } catch (const NetError& e) {
    throw UpdateError(UpdateError::Case::network, "Could not reach the update server: " + std::string(e.what()));
  }
  // Anything outside 200 to 299 is a failure, including a redirect status that arrives here, so an
  // error page's body is never taken for a feed or a release.
  if (answer.status < 200 || answer.status > 299) {
    throw UpdateError(UpdateError::Case::network,
                      "The update server answered with status " + std::to_string(answer.status) + ".");
  }
  // A member of a local is not moved implicitly on return; without the move a whole release would
  // be copied.
  return std::move(answer.body);
}

UpdateCheck Updater::check(const std::set<std::string>& allowedChannels) const {
  // Tested before any request, so a build without a usable feed address or a 32-byte key contacts
  // no server.
  if (!isSecureFeed(options_.feedURL) || options_.publicKey.size() != 32) {
    throw UpdateError(UpdateError::Case::notConfigured, std::string(kNoFeedExplanation));
  }
  // One client for both: the signature comes over the feed's connection.
  const HttpClient connection = client();
  const std::string feed = fetch(connection, options_.feedURL, kMaxFeedBytes);
  std::string signature;
  try {
    // The suffix goes on the end of the whole address: "feed.json" is paired with "feed.json.sig".
    // Any failure to get it, even a dropped connection, is reported as an unsigned feed.
    signature = fetch(connection, options_.feedURL + ".sig", 4096);
  } catch (const UpdateError&) {
    throw UpdateError(UpdateError::Case::unsigned_, "The update feed is not signed, so it was ignored.");
  }
  std::vector<FeedRelease> releases = verifiedFeed(feed, signature, options_.publicKey);
  return {pickOffer(releases, allowedChannels, options_.version)};
}

std::filesystem::path Updater::download(const FeedRelease& release) const {
  std::optional<Url> url = Url::parse(release.url);
  if (!url || url->scheme != "https") {
    throw UpdateError(UpdateError::Case::insecureDownload,
                      "The update feed names a download that is not a secure (https) address.");
  }
  std::optional<std::string> name = downloadName(release.url);
  if (!name) throw UpdateError(UpdateError::Case::malformedFeed, "The update feed names no file to download.");
  std::string bytes;
  try {
    // A release of exactly the promised size stays below the limit: for 1000 bytes the limit is
    // 1001.
    bytes = fetch(client(), release.url, static_cast<std::size_t>(release.size) + 1);
  } catch (const UpdateError& e) {
    if (e.kase != UpdateError::Case::network) throw;
    // From here a dropped connection or a 404 reads as a mismatch, not as an unreachable update
    // server.
    throw UpdateError(UpdateError::Case::downloadMismatch,
                      "The download could not be completed or is not the release the feed describes.");
  }
  // The size is compared first, so a body of the wrong length is not hashed. The hashes are
  // compared as text, so the feed must use the same letter case as sha256Hex.
  if (bytes.size() != release.size || sha256Hex(bytes) != release.sha256) {
    throw UpdateError(UpdateError::Case::downloadMismatch,
                      "The download is not the release the feed describes, so it was discarded.");
  }
  // Joining with an absolute path would replace the folder; downloadName returns no slash, so the
  // target stays directly inside downloads.
  const std::filesystem::path target = options_.downloads / *name;
  try {
    ensureFolder(options_.downloads);
    writeFileAtomically(target, bytes);
    ::chmod(target.c_str(), 0644);  // a document, never a program
  } catch (const FsError& e) {
    throw UpdateError(UpdateError::Case::cannotSave, "The update could not be saved: " + std::string(e.what()));
  }
  return target;
}

bool Updater::checksAutomatically() const {
  return options_.defaults && options_.defaults->boolOr(automaticKey, false);
}

void Updater::setChecksAutomatically(bool on) {
  if (options_.defaults) options_.defaults->set(automaticKey, on);
}

bool Updater::automaticCheckDue(TimePoint now) const {
  if (!checksAutomatically()) return false;
  // No null test is needed here: checksAutomatically has already returned false when there is no
  // defaults store.
  std::optional<Json> last = options_.defaults->value(lastCheckKey);
  if (!last || !last->is_number()) return true;
  // A missing or non-numeric time counted as due above. Otherwise a check noted at 1,000,000 is
  // due again from 1,086,400, that second included.
  return secondsSince1970(now) - last->get<double>() >= checkInterval;
}

void Updater::noteChecked(TimePoint now) {
  if (options_.defaults) options_.defaults->set(lastCheckKey, secondsSince1970(now));
}

}  // namespace zelto
