// app/onboarding/testing/notice_states.h: bringing the application's models
// into the states its notices report, through their own operations.
//
// For the notices' UI tests and the overlay benchmark: photos imported
// into the library, a hot-folder tether session, a card volume, a finished
// HDR merge of three bracketed DNGs and a finished archive run to a local
// folder. Each waits for its model and says false when it did not get there.
//
// Example:
//   auto ids = importSampleCopies(app.library(), home / "shoot", 2);
//   ASSERT_TRUE(connectHotFolder(app.tether(), home / "hot", home / "session"));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ingest/volume_info.h"
#include "photo/image_id.h"

namespace zelto {

class ArchiveModel;
class LibraryModel;
class MergeModel;
class TetherModel;

namespace testing_support {

/// `n` copies of the CR2 sample in `folder`, each with its own bytes, imported; the library's ids.
std::vector<ImageID> importSampleCopies(LibraryModel& library, const std::filesystem::path& folder, int n);

/// A copy of the CR2 sample at `file`, its bytes its own (they end in its path).
void writeSampleCopy(const std::filesystem::path& file);

/// Starts the tether session over the hot folder `hot` and connects it; frames land in `session`.
bool connectHotFolder(TetherModel& tether, const std::filesystem::path& hot, const std::filesystem::path& session);

/// A removable card mounted at `root`.
VolumeInfo cardVolume(const std::filesystem::path& root, std::string name, std::optional<std::string> uuid);

/// Three DNGs shot a second apart at three shutter speeds, imported from `folder`, found as a
/// bracket and merged to HDR; true once the merge model holds the finished result and the suggestion.
bool finishBracketMerge(LibraryModel& library, MergeModel& merge, const std::filesystem::path& folder);

/// One file in `source` archived (kept locally) into the archive root `root`, to its finished toast.
bool finishArchiveRun(ArchiveModel& archive, const std::filesystem::path& source, const std::filesystem::path& root);

}  // namespace testing_support
}  // namespace zelto
