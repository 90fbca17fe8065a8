// ingest/ingest_session.h: how a plan is copied, what a running copy
// reports, and the handle on it.
//
// `IngestRunner::start` (ingest/ingest_runner.h) makes the session. Its
// `events` stream carries, in order: one progress snapshot, the item
// states and snapshots of the run, one final snapshot and `finished` with
// the summary; then the stream ends. Closing the stream from the reader's
// side, or releasing the session before the run ended, cancels the run
// exactly as `cancel` does. `summary` waits for the run (and its metrics).
// Pause, resume and cancel may be called from any thread at any time.
//
// Example:
//   auto session = IngestRunner(config).start(plan);
//   while (auto e = session->events().next()) show(*e);
//   IngestSummary s = session->summary();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ingest/background_run.h"
#include "ingest/event_stream.h"
#include "ingest/file_copier.h"
#include "ingest/ingest_control.h"
#include "ingest/ingest_error.h"
#include "ingest/progress_tracker.h"
#include "metadata/metadata_edit.h"
#include "metadata/metadata_preset.h"
#include "platform/core/dates.h"

namespace zelto {

/// Descriptive metadata written into the sidecar of every copied photo:
/// an edit applied unchanged, or a preset resolved per photo with the year
/// of its capture (else of its file's modification) and `creator`.
struct IngestMetadata {
  struct Preset {
    MetadataPreset preset;
    std::optional<std::string> creator;
    bool operator==(const Preset&) const = default;
  };
  std::variant<MetadataEdit, Preset> value;
  static IngestMetadata edit(MetadataEdit e) { return {std::move(e)}; }
  static IngestMetadata fromPreset(MetadataPreset p, std::optional<std::string> creator) {
    return {Preset{std::move(p), std::move(creator)}};
  }
  /// The edit for a photo taken (or last modified) in `year`.
  MetadataEdit resolved(std::int64_t year) const;
};

struct IngestFinishedFile {
  std::int64_t itemID = 0;
  std::filesystem::path url;  // the primary's destination
  std::vector<std::filesystem::path> companionURLs;  // every companion's destination, failed ones included
  std::int64_t size = 0;  // the primary's bytes
  TimePoint modified{};
  std::optional<TimePoint> captureDate;
  std::string camera;
  std::string lens;
  std::optional<std::string> contentHash;
  bool alreadyPresent = false;
  bool operator==(const IngestFinishedFile&) const = default;
};

struct IngestConfiguration {
  std::int64_t concurrency = 1;  // items copied at once, at least 1
  bool verify = true;            // read every copy back and compare SHA-256
  std::int64_t chunkSize = 1 << 20;  // bytes per read and write, at least 4096
  std::optional<IngestMetadata> metadata;
  std::shared_ptr<const FreeSpaceProvider> freeSpace = std::make_shared<SystemFreeSpaceProvider>();
  /// Called for every photo present at its destination after the run
  /// handled it, one call at a time on the run's delivery thread; the run
  /// reports `finished` only after the last call returned. Must not throw.
  std::function<void(const IngestFinishedFile&)> onFileFinished;
  std::function<void(const std::filesystem::path&)> afterWrite;  // each temporary copy, before verifying
  bool recordsImportMetrics = true;

  IngestConfiguration() = default;
  /// Raises a concurrency below 1 to 1 and a chunk size below 4096 to 4096.
  IngestConfiguration(std::int64_t concurrency, bool verify, std::int64_t chunkSize,
                      std::optional<IngestMetadata> metadata, std::shared_ptr<const FreeSpaceProvider> freeSpace,
                      std::function<void(const IngestFinishedFile&)> onFileFinished = {});
};

struct IngestFileState {
  enum class Kind { failed, pending, copying, verifying, copied, alreadyPresent, cancelled };
  Kind kind = Kind::pending;
  IngestFailure failure;  // failed only
  static IngestFileState of(Kind k) { return {k, {}}; }
  static IngestFileState failedWith(IngestFailure f) { return {Kind::failed, std::move(f)}; }
  bool operator==(const IngestFileState& o) const {
    return kind == o.kind && (kind != Kind::failed || failure == o.failure);
  }
};

struct IngestSummary {
  std::vector<std::int64_t> copied;          // in the order they finished
  std::vector<std::int64_t> alreadyPresent;  // in the order they finished
  std::map<std::int64_t, IngestFailure> failed;
  std::vector<std::int64_t> cancelled;  // cancelled by a worker as they finished, then never started, in plan order
  std::map<std::int64_t, std::vector<std::string>> companionFailures;
  std::map<std::int64_t, std::string> metadataFailures;
  std::int64_t bytesCopied = 0;  // planned total bytes of the copied items
  int companionsRestored = 0;    // companion files copied beside a photo that was already there
  /// What each file this run copied was when it was read, by source path.
  std::map<std::filesystem::path, FileCopier::SourceRecord> copiedSources;
  double duration = 0;           // seconds, up to the last delivered photo
  bool wasCancelled = false;
  bool verified = false;  // the configuration's `verify`

  bool isClean() const { return failed.empty() && cancelled.empty() && companionFailures.empty() && metadataFailures.empty(); }
  bool operator==(const IngestSummary&) const = default;
};

struct IngestEvent {
  enum class Kind { fileState, progress, finished };
  Kind kind = Kind::progress;
  std::int64_t itemID = 0;  // fileState
  IngestFileState state;    // fileState
  IngestProgress progress;  // progress
  IngestSummary summary;    // finished
};

class IngestSession {
 public:
  ~IngestSession();
  IngestSession(const IngestSession&) = delete;
  IngestSession& operator=(const IngestSession&) = delete;

  /// The run's events, for one reader.
  EventStream<IngestEvent>& events() { return *events_; }
  IngestControl& control() { return *control_; }
  void pause() { control_->pause(); }
  void resume() { control_->resume(); }
  void cancel() { control_->cancel(); }
  bool isPaused() const { return control_->isPaused(); }
  /// Waits until the run has ended and its metrics are recorded.
  IngestSummary summary() const { return run_.result(); }

 private:
  friend class IngestRunner;
  IngestSession() = default;
  std::shared_ptr<EventStream<IngestEvent>> events_;
  std::shared_ptr<IngestControl> control_;
  BackgroundRun<IngestSummary> run_;
};

}  // namespace zelto
