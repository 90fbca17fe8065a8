// platform/update/updater.h: checks the signed feed and fetches an accepted release.
//
// The updater never runs, opens or unpacks what it downloads: installing
// is the system package tool's job. A check asks for the feed and its
// signature with nothing but "User-Agent: Zelto/<version> (<system>)": no
// cookie, no identifier, no header of ours beyond that. It verifies the
// signature before parsing (see signed_feed.h) and offers the newest
// release for the channels the caller allows. A download is checked
// against the size and SHA-256 of the signed feed and only then written,
// atomically and without an execute bit, into the downloads folder; a
// mismatch leaves nothing behind.
//
// The automatic-check setting is the updater's own, under
// "ZeltoUpdateAutomaticChecks" (off until the user ticks it); while it is
// on a check is due once a day after "ZeltoUpdateLastCheck" (seconds since
// 1970). `check` and `download` block; call them off the GUI thread.
//
// Example:
//   Updater u({.feedURL = url, .publicKey = key, .version = "1.2.0", .systemVersion = "Debian 12",
//              .defaults = &defaults, .downloads = downloadsFolder()});
//   UpdateCheck c = u.check({"beta"});
//   if (c.offer) std::filesystem::path saved = u.download(*c.offer);
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/core/dates.h"
#include "platform/defaults/user_defaults.h"
#include "platform/update/signed_feed.h"

namespace zelto {

class HttpClient;

struct UpdateCheck {
  std::optional<FeedRelease> offer;  // none: up to date
};

class Updater {
 public:
  static constexpr std::string_view automaticKey = "ZeltoUpdateAutomaticChecks";
  static constexpr std::string_view lastCheckKey = "ZeltoUpdateLastCheck";
  static constexpr double checkInterval = 86'400;  // seconds

  struct Options {
    std::string feedURL;                          // https
    std::string publicKey;                        // 32 raw bytes
    std::string version;                          // this build's
    std::string systemVersion;                    // e.g. "Debian GNU/Linux 12"
    UserDefaults* defaults = nullptr;             // shared, not owned
    std::filesystem::path downloads;              // where accepted releases land
    std::optional<std::filesystem::path> caFile;  // tests' own authority
  };

  explicit Updater(Options options);

  /// "Zelto/<version> (<system>)".
  std::string userAgent() const;
  /// Fetches, verifies and reads the feed. Throws UpdateError.
  UpdateCheck check(const std::set<std::string>& allowedChannels) const;
  /// Fetches `release`, checks it and saves it; the saved file. Throws UpdateError.
  std::filesystem::path download(const FeedRelease& release) const;

  bool checksAutomatically() const;
  void setChecksAutomatically(bool on);
  /// While automatic checks are on: no check yet, or the last over a day ago.
  bool automaticCheckDue(TimePoint now) const;
  void noteChecked(TimePoint now);

 private:
  std::string fetch(const HttpClient& client, const std::string& url, std::size_t maxBytes) const;
  HttpClient client() const;
  Options options_;
};

}  // namespace zelto
