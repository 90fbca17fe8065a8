// cull/cull_result_store.h: the disk cache of cull analyses.
//
// One small JSON file per photo in one flat folder, named by the photo id
// in decimal ("42.json", "-5.json"), holding this envelope:
//
//   "format"      integer  envelope format, always 1
//   "algorithm"   integer  analysis algorithm version of the writer
//   "mtimeNanos"  integer  source file's modification time, ns since 1970
//   "size"        integer  source file's size in bytes
//   "analysis"    object   the CullAnalysis (cull/cull_analysis.h)
//
// All five keys are required. An entry is used only while format,
// algorithm and both stamp fields match; otherwise it is ignored and left
// for the next save to replace. An entry that does not decode, or that
// holds another photo's analysis, is deleted when it is read. Saves write
// to a temporary file renamed into place, so a reader sees the old entry or
// the new one, never a part, and two saves for one photo leave the later.
// An analysis with a non-finite number cannot be encoded and is not saved.
//
// The cache is advisory: no member reports an error. The store has no lock:
// its fields never change and each photo has its own file.
//
// Example:
//   CullResultStore store(CullResultStore::defaultDirectory());
//   store.save(analysis, stamp);
//   std::optional<CullAnalysis> hit = store.load(analysis.imageID, stamp);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "cull/cull_analysis.h"
#include "files/preview_types.h"

namespace zelto {

class CullResultStore {
 public:
  static constexpr std::int64_t formatVersion = 1;
  static constexpr std::int64_t currentAlgorithm = 1;

  /// "CullAnalysis" in Zelto's cache folder ($XDG_CACHE_HOME/Zelto), or in
  /// the temporary folder's "Zelto" when there is no cache folder.
  static std::filesystem::path defaultDirectory();

  /// Creates nothing on disk.
  explicit CullResultStore(std::filesystem::path directory, std::int64_t algorithm = currentAlgorithm)
      : directory_(std::move(directory)), algorithm_(algorithm) {}

  const std::filesystem::path& directory() const { return directory_; }
  std::int64_t algorithm() const { return algorithm_; }
  /// The entry file of `imageID`.
  std::filesystem::path entryPath(ImageID imageID) const;

  /// The cached analysis of `imageID` for exactly this stamp, or none.
  std::optional<CullAnalysis> load(ImageID imageID, SourceStamp stamp) const;
  /// Writes the entry of `analysis.imageID`, creating the folder.
  void save(const CullAnalysis& analysis, SourceStamp stamp) const;
  void remove(ImageID imageID) const;
  /// Deletes the whole folder; the next save creates it again.
  void clear() const;

 private:
  std::filesystem::path directory_;
  std::int64_t algorithm_;
};

}  // namespace zelto
