// ingest/ingest_plan.h: the plan of one import and the check made before
// it is copied.
//
// The planner fills a plan; the sheet changes which items are selected;
// `preflight` refuses a plan that cannot be started: nothing selected, two
// selected files bound for one destination (names compared as the
// claimed-name keys compare: NFC and lower case for valid UTF-8, raw bytes
// otherwise), an unusable destination, or too little free space including
// the safety margin.
//
// Example:
//   plan.setSelected(true, {3, 4});
//   plan.preflight(SystemFreeSpaceProvider());   // throws IngestError
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export/naming/collision_policy.h"
#include "export/naming/filename_template.h"
#include "export/naming/folder_template.h"
#include "export/naming/template_context.h"
#include "ingest/ingest_error.h"
#include "platform/core/dates.h"

namespace zelto {

struct IngestFile {
  enum class Kind { raw, image, sidecar, video };
  std::filesystem::path source;
  std::int64_t size = 0;
  TimePoint modified{};
  Kind kind = Kind::raw;
  std::string relativePath;
  std::filesystem::path destination;
  /// The planner found this file at `destination` already: it is not copied.
  bool alreadyThere = false;
  bool operator==(const IngestFile&) const = default;
};

struct IngestSkipReason {
  enum class Kind { duplicateInDestination, duplicateInSource, destinationExists, duplicateInCatalog, nameCollisionInPlan };
  Kind kind = Kind::duplicateInCatalog;
  std::filesystem::path url;  // the other file, where the case has one
  bool isDuplicate() const {
    return kind == Kind::duplicateInDestination || kind == Kind::duplicateInSource || kind == Kind::duplicateInCatalog;
  }
  bool operator==(const IngestSkipReason&) const = default;
};

struct IngestItem {
  std::int64_t id = 0;
  IngestFile primary;
  std::vector<IngestFile> companions;
  std::optional<TimePoint> captureDate;
  std::string camera;
  std::string lens;
  std::optional<std::string> contentHash;
  bool isSelected = true;
  std::optional<IngestSkipReason> skipReason;
  std::optional<std::string> problem;
  bool willOverwrite = false;
  std::optional<std::int64_t> utcOffset;

  std::vector<IngestFile> allFiles() const;
  std::int64_t totalBytes() const;
  /// The bytes of the files not `alreadyThere`.
  std::int64_t bytesToCopy() const;
  /// The photo's clock reading as an instant: the capture date moved by its
  /// offset (none recorded: unchanged), else the primary's modification
  /// date moved by `fallback`'s offset at that date; none when the
  /// modification date is unknown (the distant past).
  std::optional<TimePoint> wallClockDate(const TemplateTimeZone& fallback) const;
  bool operator==(const IngestItem&) const = default;
};

struct IngestOptions {
  FolderTemplate folderTemplate = FolderTemplate::empty();
  FilenameTemplate filenameTemplate = FilenameTemplate::originalName();
  CollisionPolicy collisionPolicy = CollisionPolicy::rename;
  bool includeCompanions = true;
  bool detectDuplicates = true;
  std::int64_t sequenceStart = 1;
  bool lowercaseExtensions = false;
  TemplateTimeZone fallbackTimeZone = TemplateTimeZone::current();
  double spaceMarginFraction = 0.02;
  std::int64_t spaceMarginMinimum = 64LL * 1024 * 1024;
};

/// The key under which a destination name is claimed.
std::string destinationKey(const std::filesystem::path& destination);

struct IngestPlan {
  std::filesystem::path source;
  std::filesystem::path destination;
  IngestOptions options;
  std::vector<IngestItem> items;
  std::optional<std::int64_t> freeSpaceAtPlanning;
  /// Files of the source that are not RAW photos and are copied with none
  /// (XMP sidecars are not counted): what the plan leaves out.
  std::vector<std::filesystem::path> leftOut;
  /// XMP sidecars of the source that belong to no photo of the plan: they
  /// are neither copied nor ever erased.
  std::vector<std::filesystem::path> unclaimedSidecars;

  std::vector<IngestItem> selectedItems() const;
  std::int64_t selectedBytes() const;
  int selectedFileCount() const;
  int duplicateCount() const;
  /// `selectedBytes` plus max(fraction × bytes, minimum).
  std::int64_t requiredSpace() const;
  void setSelected(bool value, const std::set<std::int64_t>& ids);
  /// Throws IngestError when the plan cannot be started.
  void preflight(const FreeSpaceProvider& freeSpace) const;
};

}  // namespace zelto
