// merge/merge_dialog.h: the values and texts of the merge dialog.
//
// The dialog turns picked catalog photos into `MergeSource` values, the
// sources and the sheet's settings into one `MergeRequest` the engines can
// run on a worker thread, and a scan of the shown photo list into
// `BracketSuggestion` values. Everything here is plain computation except
// `readMetadata`, which reads files, and the frames' `load`, which decodes
// them when the engine calls it. No Qt: the library model's pending merge
// request holds a `MergeKind`.
//
// Example:
//   auto sources = orderSources(makeSources(rows, readMetadata(paths)));
//   auto request = buildRequest(MergeKind::hdr, sources, settings, "/p/A-HDR.dng");
//   cleanOutputName(" Sunset/HDR.DNG ")   // "Sunset-HDR"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_types.h"
#include "merge/bracket_detector.h"
#include "merge/merge_options.h"
#include "merge/merge_types.h"
#include "raw/raw_decoder.h"

namespace zelto {

class CatalogStore;

enum class MergeKind { hdr, panorama };

/// "hdr", "panorama": the name of the usage counter's suffix.
std::string rawText(MergeKind kind);
/// "HDR", "Panorama": the kind in messages.
std::string mergeLabel(MergeKind kind);

/// One picked photo.
struct MergeSource {
  ImageID id;
  std::string name;  // file name as catalogued
  std::string path;  // absolute path of the RAW file
  std::optional<TimePoint> captureDate;  // the row's, else the file's, else none
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<RawMetadata> metadata;  // none: unreadable

  bool operator==(const MergeSource&) const = default;
};

/// The sheet's options, as the model holds them between merges.
struct MergeSettings {
  HDROptions::Alignment alignment = HDROptions::Alignment::rotation;
  double deghost = 0.5;
  std::optional<ImageID> referenceID;
  PanoramaOptions::Projection projection = PanoramaOptions::Projection::automatic;
  PanoramaOptions::Blend blend = PanoramaOptions::Blend::multiband;
  bool autoCrop = true;
  bool matchExposure = true;
  bool stackWithSources = true;
};

/// Everything one run needs; holds no reference to the model.
struct MergeRequest {
  MergeKind kind = MergeKind::hdr;
  std::vector<MergeFrame> frames;
  std::vector<ImageID> sourceIDs;
  HDROptions hdr;
  PanoramaOptions panorama;
  std::string destination;  // path of the DNG to write
  bool stackWithSources = true;
};

/// What the finished-merge toast shows.
struct MergeFinished {
  ImageID id;
  std::string name;  // file name of the written DNG
  MergeKind kind = MergeKind::hdr;
  std::vector<std::string> warnings;

  bool operator==(const MergeFinished&) const = default;
};

/// One exposure bracket found by the scan; never empty.
struct BracketSuggestion {
  std::vector<ImageID> ids;
  std::vector<std::string> names;
  double evSpan = 0;

  bool operator==(const BracketSuggestion&) const = default;
};

/// One entry per path, in order; none where the file's metadata cannot be
/// read. Reads the files one after another on the calling thread.
std::vector<std::optional<RawMetadata>> readMetadata(const std::vector<std::string>& paths,
                                                     const RawDecoder& decoder);

/// The absolute paths of the rows, in order.
std::vector<std::string> pathsOf(const std::vector<ImageSummary>& rows);

MergeSource makeSource(const ImageSummary& row, const std::optional<RawMetadata>& metadata);
/// Paired by position; stops at the shorter list.
std::vector<MergeSource> makeSources(const std::vector<ImageSummary>& rows,
                                     const std::vector<std::optional<RawMetadata>>& metadata);
/// By capture time, undated first, equal times by name.
std::vector<MergeSource> orderSources(std::vector<MergeSource> sources);

/// The frame of a source; touches no file until the engine calls `load`.
MergeFrame makeFrame(const MergeSource& source);
std::vector<MergeFrame> makeFrames(const std::vector<MergeSource>& sources);

/// The request of a run, by the sheet's settings.
MergeRequest buildRequest(MergeKind kind, const std::vector<MergeSource>& sources, const MergeSettings& settings,
                          const std::string& destination);

/// Runs the request's engine on the calling thread (a worker): the written
/// DNG, or the engine's `MergeError` or a frame's decoding error.
MergeOutput performMerge(const MergeRequest& request, MergeControl& control);

/// Trimmed, "/" made "-", one trailing ".dng" (any case) removed.
std::string cleanOutputName(const std::string& name);
/// The proposed name: the first source's base name + "-HDR" or "-Pano";
/// "Merged-…" without sources.
std::string proposedName(MergeKind kind, const std::vector<MergeSource>& sources);
/// The first source's folder; empty without sources.
std::string proposedFolder(const std::vector<MergeSource>& sources);

/// The sheet's hint or warning about its photos.
struct MergeNote {
  std::string text;
  bool isWarning = false;
  bool operator==(const MergeNote&) const = default;
};
std::optional<MergeNote> mergeNote(MergeKind kind, const std::vector<MergeSource>& sources);

BracketCandidate bracketCandidate(const ImageSummary& row, const std::optional<RawMetadata>& metadata);
BracketCandidate bracketCandidate(const MergeSource& source);

/// The scan's limits.
struct BracketScan {
  static constexpr std::size_t maxPhotos = 20'000;
  static constexpr std::size_t chunk = 500;
  static constexpr double runGap = 40;  // seconds between capture times
  static constexpr std::size_t maxRuns = 2'000;
  static constexpr double detectorGap = 4;
  static constexpr double noteGap = 30;
};

/// Dated rows ordered by capture time, split where a row comes more than
/// 40 s after the one before; runs of one row dropped; at most 2,000 runs.
std::vector<std::vector<ImageSummary>> bracketRuns(std::vector<ImageSummary> rows);
/// The brackets of one run, given the run's metadata by position.
std::vector<BracketSuggestion> bracketSuggestions(const std::vector<ImageSummary>& run,
                                                  const std::vector<std::optional<RawMetadata>>& metadata);

/// The bracket scan of a shown list: its first 20,000 ids' catalog rows in
/// chunks of 500 (a chunk that fails is left out), their runs, and each
/// run's brackets from its files' metadata, in time order. Reads files on
/// the shared pool's threads; call it from a worker.
std::vector<BracketSuggestion> scanBrackets(const CatalogStore& store, std::vector<ImageID> ids,
                                           const RawDecoder& decoder);

/// Messages and texts of the dialog.
namespace MergeTexts {
inline constexpr const char* needTwo = "Select two or more photos to merge.";
inline constexpr const char* running = "A merge is already running.";
inline constexpr const char* chooseName = "Choose a name and folder for the result.";
inline constexpr const char* noBrackets = "No exposure brackets found in this list.";
inline constexpr std::int64_t hdrLimit = 16;
/// "Select at most 16 exposures for an HDR merge."
std::string hdrLimitMessage();
/// "Merge 3 Photos to HDR", "Stitch 5 Photos into a Panorama".
std::string sheetTitle(MergeKind kind, std::size_t count);
/// "1/250 s  f/8.0  ISO 100"; empty without a shutter time.
std::string exposureText(const RawMetadata& metadata);
/// "Off" below 0.01, else "50%".
std::string strengthText(double deghost);
/// "HDR merge cancelled." or "HDR merge failed: " + text.
std::string failure(MergeKind kind, const std::string& text, bool cancelled);
/// The importer found the written file to be a copy of the catalogued
/// photo `original` (its file name).
std::string duplicateResult(const std::string& path, const std::string& original);
/// The written file did not show up in the catalog.
std::string notImported(const std::string& path);
/// What the sheet says when a file of the asked name is in the folder
/// already: the name the result will take instead. Empty when the names match.
std::string takenName(const std::string& asked, const std::string& free);
}  // namespace MergeTexts

/// The merged photo's starting exposure: the baseline clamped to 0…5.
float startingExposure(double baselineExposureEV);
/// The merged photo first, then the sources without it.
std::vector<ImageID> stackMembers(ImageID merged, const std::vector<ImageID>& sources);

}  // namespace zelto
