// merge/merge_dialog.cpp: sources, requests, the bracket scan's runs and the dialog's texts.
#include "merge/merge_dialog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "merge/hdr_merge.h"
#include "merge/panorama_stitch.h"
#include "raw/libraw_decoder.h"

namespace zelto {
namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut off, and the buffer
// is still terminated.
std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

bool endsWithDngAnyCase(const std::string& s) {
  static const std::string dng = ".dng";
  if (s.size() < dng.size()) return false;
  // Compares the last four characters, lowering only those of s. The cast is needed because
  // tolower is undefined for negative char values.
  return std::equal(dng.begin(), dng.end(), s.end() - static_cast<std::ptrdiff_t>(dng.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::string trimmed(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  auto begin = std::find_if_not(s.begin(), s.end(), blank);
  // The backward search stops at begin, so a string of blanks gives an empty result and not a
  // reversed range.
  auto end = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
  return {begin, end};
}

BracketCandidate candidateOf(std::optional<TimePoint> date, std::int64_t width, std::int64_t height,
                             const std::optional<RawMetadata>& m) {
  BracketCandidate c;
  c.captureDate = date;
  c.width = width;
  c.height = height;
  // Without metadata the exposure and camera fields keep their defaults; date and size are still
  // set.
  if (m) {
    c.shutter = m->shutter;
    c.iso = m->iso;
    c.aperture = m->aperture;
    c.focalLength = m->focalLength;
    c.make = m->make;
    c.model = m->model;
  }
  return c;
}

}  // namespace

std::string rawText(MergeKind kind) { return kind == MergeKind::hdr ? "hdr" : "panorama"; }
std::string mergeLabel(MergeKind kind) { return kind == MergeKind::hdr ? "HDR" : "Panorama"; }

// Returns one entry for each path, in the same order. A file that cannot be read gives an empty
// entry and not a shorter list, because makeSources and bracketSuggestions pair metadata with rows
// by index.
std::vector<std::optional<RawMetadata>> readMetadata(const std::vector<std::string>& paths,
                                                     const RawDecoder& decoder) {
  std::vector<std::optional<RawMetadata>> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    try {
      out.emplace_back(decoder.metadata(path));
    } catch (const std::exception&) {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

std::vector<std::string> pathsOf(const std::vector<ImageSummary>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.absolutePath);
  return out;
}

MergeSource makeSource(const ImageSummary& row, const std::optional<RawMetadata>& metadata) {
  MergeSource s{row.id, row.fileName, row.absolutePath, row.captureDate, row.width, row.height, metadata};
  // The row's own date wins; the file's date only fills a gap.
  if (!s.captureDate && metadata) s.captureDate = metadata->captureDate;
  return s;
}

std::vector<MergeSource> makeSources(const std::vector<ImageSummary>& rows,
                                     const std::vector<std::optional<RawMetadata>>& metadata) {
  std::vector<MergeSource> out;
  // If the lists differ in length, the surplus of the longer one is ignored.
  const std::size_t n = std::min(rows.size(), metadata.size());
  for (std::size_t i = 0; i < n; ++i) out.push_back(makeSource(rows[i], metadata[i]));
  return out;
}

// Sorts by capture time, then by name. Undated sources count as the earliest time and come first.
// Names compare character by character, so "IMG_10" sorts before "IMG_9".
std::vector<MergeSource> orderSources(std::vector<MergeSource> sources) {
  std::stable_sort(sources.begin(), sources.end(), [](const MergeSource& a, const MergeSource& b) {
    const TimePoint ta = a.captureDate.value_or(TimePoint::min());
    const TimePoint tb = b.captureDate.value_or(TimePoint::min());
    if (ta != tb) return ta < tb;
    return a.name < b.name;
  });
  return sources;
}

MergeFrame makeFrame(const MergeSource& source) {
  MergeFrame frame;
  frame.name = source.name;
  if (source.metadata) {
    frame.exposure = {source.metadata->shutter, source.metadata->iso, source.metadata->aperture};
    frame.focalLength = source.metadata->focalLength;
  }
  frame.captureDate = source.captureDate;
  // Nothing is decoded here: the raw data is read when load is called. The path is captured by
  // value, so the frame does not depend on the source staying alive.
  frame.load = [path = std::filesystem::path(source.path)] { return LibRawDecoder().mosaic(path); };
  return frame;
}

std::vector<MergeFrame> makeFrames(const std::vector<MergeSource>& sources) {
  std::vector<MergeFrame> out;
  out.reserve(sources.size());
  for (const auto& s : sources) out.push_back(makeFrame(s));
  return out;
}

// Frames and sourceIDs are built from the same list in the same order, so one index is valid in
// both; referenceIndex depends on that.
MergeRequest buildRequest(MergeKind kind, const std::vector<MergeSource>& sources, const MergeSettings& settings,
                          const std::string& destination) {
  MergeRequest r;
  r.kind = kind;
  r.frames = makeFrames(sources);
  for (const auto& s : sources) r.sourceIDs.push_back(s.id);
  r.hdr.alignment = settings.alignment;
  r.hdr.deghostStrength = settings.deghost;
  if (settings.referenceID) {
    const auto it = std::find(r.sourceIDs.begin(), r.sourceIDs.end(), *settings.referenceID);
    // A reference that is no longer among the sources is ignored, and the index keeps its default.
    if (it != r.sourceIDs.end()) r.hdr.referenceIndex = it - r.sourceIDs.begin();
  }
  r.hdr.useMeasuredRatios = true;
  r.panorama.projection = settings.projection;
  r.panorama.blend = settings.blend;
  r.panorama.autoCrop = settings.autoCrop;
  r.panorama.exposureCompensation = settings.matchExposure;
  r.panorama.focalLengthPixels = std::nullopt;
  // The first source with a positive focal length decides for the whole panorama; if none has one,
  // the field stays unset.
  for (const auto& s : sources) {
    if (s.metadata && s.metadata->focalLength > 0) {
      r.panorama.focalLength35mm = static_cast<double>(s.metadata->focalLength);
      break;
    }
  }
  // 400 million pixels, below the 650 million at which LinearDNGWriter refuses a size.
  r.panorama.maxOutputPixels = 400'000'000;
  r.destination = destination;
  r.stackWithSources = settings.stackWithSources;
  return r;
}

// Runs the engine for the request's kind and keeps only the output part of its result. Exceptions
// from either engine pass through to the caller.
MergeOutput performMerge(const MergeRequest& request, MergeControl& control) {
  if (request.kind == MergeKind::hdr) return HDRMerge::merge(request.frames, request.hdr, request.destination, control).output;
  return PanoramaStitch::stitch(request.frames, request.panorama, request.destination, control).output;
}

// Turns typed text into a bare file name: " a/b.DNG " becomes "a-b". The blanks go first, since a
// trailing one would hide the extension. One extension is removed, so "x.dng.dng" gives "x.dng",
// and ".dng" alone gives an empty name.
std::string cleanOutputName(const std::string& name) {
  std::string s = trimmed(name);
  // A slash would otherwise be taken as a folder separator.
  std::replace(s.begin(), s.end(), '/', '-');
  if (endsWithDngAnyCase(s)) s.resize(s.size() - 4);
  return s;
}

std::string proposedName(MergeKind kind, const std::vector<MergeSource>& sources) {
  // stem() drops the folder and the last extension: "/photos/IMG_1.CR3" gives "IMG_1-HDR" for an
  // HDR merge.
  const std::string base = sources.empty() ? "Merged" : std::filesystem::path(sources.front().path).stem().string();
  return base + (kind == MergeKind::hdr ? "-HDR" : "-Pano");
}

std::string proposedFolder(const std::vector<MergeSource>& sources) {
  if (sources.empty()) return {};
  return std::filesystem::path(sources.front().path).parent_path().string();
}

// The flag in the note is true only for HDR sources that do not look like one bracket. No sources
// give no note.
std::optional<MergeNote> mergeNote(MergeKind kind, const std::vector<MergeSource>& sources) {
  if (sources.empty()) return std::nullopt;
  if (kind == MergeKind::panorama) {
    return MergeNote{"Photos are joined in capture-time order; each one must overlap the next by at least a quarter. "
                     "Use a tripod or a level pan for best results.",
                     false};
  }
  std::vector<BracketCandidate> candidates;
  for (const auto& s : sources) candidates.push_back(bracketCandidate(s));
  if (BracketDetector::isSingleBracket(candidates, BracketScan::noteGap)) {
    // Uses the same gap as the check above, on which front() relies for a group to exist.
    auto offsets = BracketDetector::detect(candidates, BracketScan::noteGap).front().evOffsets;
    // Lists the offsets from dark to bright whatever the shooting order: 0, -2, 2 is shown as
    // "-2.0, +0.0, +2.0".
    std::sort(offsets.begin(), offsets.end());
    std::string joined;
    for (double o : offsets) joined += (joined.empty() ? "" : ", ") + format("%+.1f", o);
    return MergeNote{"Looks like a " + std::to_string(sources.size()) + "-shot exposure bracket (" + joined + " EV).",
                     false};
  }
  return MergeNote{"These photos do not look like one exposure bracket (same camera, close in time, different "
                   "exposures). The merge still works if they show the same scene.",
                   true};
}

// Uses the row's own date only, whereas a MergeSource may already have taken its date from the
// metadata in makeSource.
BracketCandidate bracketCandidate(const ImageSummary& row, const std::optional<RawMetadata>& metadata) {
  return candidateOf(row.captureDate, row.width, row.height, metadata);
}

BracketCandidate bracketCandidate(const MergeSource& source) {
  return candidateOf(source.captureDate, source.width, source.height, source.metadata);
}

// Splits the dated rows into runs of photos taken close together. Rows without a date cannot be
// placed in time and are dropped first, which also makes the dereferences below valid.
std::vector<std::vector<ImageSummary>> bracketRuns(std::vector<ImageSummary> rows) {
  std::erase_if(rows, [](const ImageSummary& r) { return !r.captureDate; });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ImageSummary& a, const ImageSummary& b) { return *a.captureDate < *b.captureDate; });
  std::vector<std::vector<ImageSummary>> runs;
  std::vector<ImageSummary> open;
  const auto close = [&] {
    // A single photo cannot form a bracket. Once maxRuns is reached, later runs are dropped, so
    // the earliest ones are kept.
    if (open.size() >= 2 && runs.size() < BracketScan::maxRuns) runs.push_back(std::move(open));
    // Needed in both cases: it drops a run that was not kept, and it brings a moved-from vector
    // back to a known empty state.
    open.clear();
  };
  const auto gap = std::chrono::duration<double>(BracketScan::runGap);
  for (auto& row : rows) {
    // Measures from the previous photo, not from the start of the run. With a gap of 10 s, photos
    // at 0, 8 and 16 s would form one run; a distance equal to the gap does not split.
    if (!open.empty() && *row.captureDate - *open.back().captureDate > gap) close();
    open.push_back(std::move(row));
  }
  // The loop closes a run only when a later photo starts a new one, so the last run is closed
  // here.
  close();
  return runs;
}

std::vector<BracketSuggestion> bracketSuggestions(const std::vector<ImageSummary>& run,
                                                  const std::vector<std::optional<RawMetadata>>& metadata) {
  std::vector<BracketCandidate> candidates;
  const std::size_t n = std::min(run.size(), metadata.size());
  for (std::size_t i = 0; i < n; ++i) candidates.push_back(bracketCandidate(run[i], metadata[i]));
  std::vector<BracketSuggestion> out;
  for (const auto& group : BracketDetector::detect(candidates, BracketScan::detectorGap)) {
    BracketSuggestion s;
    // The detector's indices count candidates, which were added one for each photo from the start
    // of run, so they are valid for run as well.
    for (auto index : group.indices) {
      s.ids.push_back(run[static_cast<std::size_t>(index)].id);
      s.names.push_back(run[static_cast<std::size_t>(index)].fileName);
    }
    s.evSpan = group.evSpan();
    out.push_back(std::move(s));
  }
  return out;
}

namespace MergeTexts {

std::string hdrLimitMessage() {
  return "Select at most " + std::to_string(hdrLimit) + " exposures for an HDR merge.";
}

std::string sheetTitle(MergeKind kind, std::size_t count) {
  return kind == MergeKind::hdr ? "Merge " + std::to_string(count) + " Photos to HDR"
                                : "Stitch " + std::to_string(count) + " Photos into a Panorama";
}

// For 0.004 s, f/8 and ISO 400 this gives "1/250 s  f/8.0  ISO 400". Aperture and ISO are left out
// when not positive.
std::string exposureText(const RawMetadata& m) {
  // Written as a negation so that NaN also gives an empty text.
  if (!(m.shutter > 0)) return {};
  const double shutter = m.shutter;
  std::string text = shutter >= 1 ? format("%.1f s", shutter)
                                  : "1/" + std::to_string(static_cast<long long>(std::round(1.0 / shutter))) + " s";
  if (m.aperture > 0) text += "  " + format("f/%.1f", m.aperture);
  if (m.iso > 0) text += "  ISO " + std::to_string(static_cast<long long>(m.iso));
  return text;
}

// Takes the strength as a fraction: 0.5 shows as "50%", and anything below 0.01 as "Off".
std::string strengthText(double deghost) {
  return deghost < 0.01 ? std::string("Off") : format("%.0f%%", deghost * 100);
}

// For a cancelled merge the error text is not shown.
std::string failure(MergeKind kind, const std::string& text, bool cancelled) {
  return mergeLabel(kind) + (cancelled ? " merge cancelled." : " merge failed: " + text);
}

std::string duplicateResult(const std::string& path, const std::string& original) {
  return "The merged file was written to " + path + " but is identical to " + original +
         ", which is already in the catalog, so it was not imported again.";
}

std::string notImported(const std::string& path) {
  return "The merged file was written to " + path + " but could not be imported.";
}

// Empty when the wanted name is free, so there is nothing to tell. Otherwise only the file names
// are shown, without their folders.
std::string takenName(const std::string& asked, const std::string& free) {
  if (asked == free) return {};
  const auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  return "\u201C" + name(asked) + "\u201D is already in this folder: the result will be saved as \u201C" + name(free) +
         "\u201D.";
}

}  // namespace MergeTexts

// Limits the suggested exposure to 0 to 5 EV: 6.2 gives 5, while negative values and NaN give 0.
float startingExposure(double baselineExposureEV) {
  if (!(baselineExposureEV > 0)) return 0;
  return static_cast<float>(std::min(baselineExposureEV, 5.0));
}

// Puts the merged image first and the sources after it in their order. The merged image is skipped
// if it is also among the sources, so it does not appear twice.
std::vector<ImageID> stackMembers(ImageID merged, const std::vector<ImageID>& sources) {
  std::vector<ImageID> out{merged};
  for (const auto& id : sources) {
    if (!(id == merged)) out.push_back(id);
  }
  return out;
}

}  // namespace zelto
