// profiles/profile_store.h: the user's library of camera profiles.
//
// Imported ".dcp" files live in one folder (the application uses the data
// folder's "CameraProfiles"), each under <id>.dcp, where the id is the
// SHA-256 of its bytes as 64 lower-case hex digits, so importing the same
// file twice keeps one copy. Files are written atomically. The folder
// heals itself: a ".dcp" file that is named wrongly, cannot be read, no
// longer matches its name or does not parse is moved into "quarantine/",
// where the user can still find it. Nothing is ever deleted on the store's
// own account: when the move fails the file stays where it is and is
// skipped, and a quarantined file of the same name is kept by giving the
// newcomer a unique name ("<id>-2.dcp", ...). Only `remove` deletes.
//
// The store keeps no state but its folder; every operation reads the disk
// afresh and may run on any thread.
//
// Example:
//   ProfileStore store = ProfileStore::inDataFolder(AppFolders::fromEnvironment());
//   ProfileStore::Entry e = store.importProfile("/home/me/Cam.dcp");  // throws StoreError
//   std::optional<ProfileLook> look = store.look(ProfileRef::user(e.id, e.name), neutral);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/fs/app_folders.h"
#include "profiles/dcp_profile.h"
#include "recipe/profile_ref.h"

namespace zelto {

class ProfileStore {
 public:
  struct Entry {
    std::string id;           // SHA-256 of the file, 64 lower-case hex digits
    std::string name;         // ProfileName, else the id's first 8 characters
    std::string cameraModel;  // UniqueCameraModel, possibly empty
    std::int64_t byteCount = 0;
    bool operator==(const Entry&) const = default;
  };

  /// Why a store operation failed.
  ///  - invalid: the bytes are no usable profile (`parseError` holds the
  ///    parser's case), are over 32 MiB (tooLarge), or a stored file no
  ///    longer matches its id (badHeader).
  ///  - io: a file-system step failed; the text says which ("cannot read
  ///    Cam.dcp" for an unreadable import).
  ///  - notFound: malformed id, or no such profile.
  class StoreError : public Error {
   public:
    enum class Case { invalid, io, notFound };
    StoreError(Case c, std::string description, std::optional<DCPError> parseError = std::nullopt)
        : Error(std::move(description)), kase(c), parseError(std::move(parseError)) {}
    static StoreError invalid(const DCPError& e) { return StoreError(Case::invalid, e.what(), e); }

    Case kase;
    std::optional<DCPError> parseError;  // for invalid
  };

  /// Largest profile accepted (32 MiB).
  static constexpr std::int64_t maxBytes = 33'554'432;

  explicit ProfileStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
  /// The store of the data folder's "CameraProfiles".
  static ProfileStore inDataFolder(const AppFolders& folders);

  const std::filesystem::path& directory() const { return directory_; }

  /// The id of `bytes`.
  static std::string id(std::string_view bytes);
  /// Exactly 64 lower-case hex digits.
  static bool isWellFormedID(std::string_view id);

  /// Every usable profile, sorted by lower-cased name, then id. Never
  /// fails (a missing folder lists empty and is not created); quarantines
  /// unusable ".dcp" files. No size limit applies here.
  std::vector<Entry> list() const;

  /// Imports a file: refuses one over 32 MiB (invalid/tooLarge), reports
  /// an unreadable one as io "cannot read <file name>", then `add`.
  Entry importProfile(const std::filesystem::path& file) const;

  /// Parses and stores `bytes` (an existing copy is left untouched).
  /// Throws invalid or io.
  Entry add(std::string_view bytes) const;

  /// The stored profile. notFound for a malformed id (the disk is not
  /// touched) or a missing file, io for a file that cannot be read; a file
  /// whose digest or parse fails is quarantined and reported as invalid.
  DCPProfile load(std::string_view id) const;

  /// Whether <id>.dcp exists (content not examined); false for a malformed id.
  bool contains(std::string_view id) const;

  /// Deletes <id>.dcp. notFound when `contains` is false; io on failure.
  void remove(std::string_view id) const;

  /// The look a recipe's profile reference asks for: nothing without a
  /// source; a user profile at the temperature of `neutral` (5000 K when
  /// none is given or none results), nothing when it fails to load or its
  /// look is empty; a built-in look by name. Never fails.
  std::optional<ProfileLook> look(const ProfileRef& ref,
                                  std::optional<std::array<float, 3>> neutral = std::nullopt) const;

 private:
  std::filesystem::path pathFor(std::string_view id) const;
  /// Moves `file` into quarantine/ without ever deleting it or replacing a
  /// file there; a failure leaves it in place.
  void quarantine(const std::filesystem::path& file) const;
  Entry entryFor(const std::string& id, const DCPProfile& p, std::int64_t byteCount) const;

  std::filesystem::path directory_;
};

}  // namespace zelto
