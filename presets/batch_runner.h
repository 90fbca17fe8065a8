// presets/batch_runner.h: what a batch edit and its undo do with the catalog.
//
// A batch reads every photo's stored recipe in one read, then at most
// `limit` workers on the pool take the photos in list order, each decoding
// its photo's recipe (one that does not decode is skipped, never written),
// running the transform and encoding a changed result; every changed photo
// is written in one stored-form transaction and a record is left for the
// one-step undo. Progress reports are coalesced: one is pending at a time.
// The photo open in the editor takes part through `BatchEditor`: its live
// recipe is its before, and its new recipe is handed back to the editor
// rather than written — unless the editor has moved on to another photo by
// the end, in which case it is stored to the version it was read from once
// the editor's saves on their way are answered (a failure counts it as
// failed) and never handed to the editor.
//
// The undo restores only photos that still carry what the batch wrote
// (storage forms compared; the open photo by plain equality), in one write.
// It reads the catalog only once the editor's saves on their way are
// answered, so a photo the editor has just left (and is still saving) is
// not taken for one edited since. A failed read or write changes nothing
// and keeps the record.
//
// Threads: `run` and `undo` are called on the editor's thread, and every
// `BatchEditor` call, progress report and `done` happens there too, through
// `post`; the catalog and the transforms run on the pool.
//
// Lifetime: a runner is made with std::make_shared, and every step of a
// batch or an undo holds it, so its owner may go while work is still queued
// (a batch undone just before the window closes): that work runs to its
// write and posts its outcome, which the owner's `post` then drops.
//
// Example:
//   auto runner = std::make_shared<BatchRunner>(store, [](auto f) { guiPost(f); });
//   runner->run({"Sync Settings", ids, 8, transform}, &editor,
//              [](int done) {}, [](BatchOutcome o) { note(o.note); });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_store.h"
#include "catalog/catalog_versions.h"
#include "photo/image_id.h"
#include "presets/auto_apply_service.h"
#include "recipe/edit_recipe.h"
#include "recipe/look_match.h"

namespace zelto {

class WorkerPool;

/// The photo open in the editor as a batch sees it.
struct OpenPhoto {
  ImageID id;
  std::optional<VersionID> version;  // the version its edits go to; none: the default version
  EditRecipe live;                   // the editor's recipe, unsaved changes included
};

/// The develop session, for a batch. Called on the editor's thread only.
class BatchEditor {
 public:
  virtual ~BatchEditor() = default;
  /// None when no photo is being edited.
  virtual std::optional<OpenPhoto> openPhoto() const = 0;
  /// Shows `recipe` on the open photo as one editor undo step (none when
  /// equal to the live recipe); the editor saves it as any edit.
  virtual void handOver(const EditRecipe& recipe) = 0;
  /// Calls `then` once every save the editor has started is stored or has
  /// failed: at once when none is on its way.
  virtual void whenWritesAnswered(std::function<void()> then) { then(); }
};

struct BatchReport {
  int changed = 0;  // photos given a new recipe
  int skipped = 0;  // left as they were: unreadable, nothing to change, or equal
  int failed = 0;   // should have changed but the catalog read or write failed
  bool operator==(const BatchReport&) const = default;
};

struct BatchRecord {
  std::string title;
  std::unordered_map<ImageID, EditRecipe> before;  // exactly the keys of `after`
  std::unordered_map<ImageID, EditRecipe> after;
  /// The photo open at the batch, when it was edited in a version other than the default one.
  std::optional<std::pair<ImageID, VersionID>> version;
};

struct BatchOutcome {
  BatchReport report;
  std::optional<BatchRecord> record;  // none when nothing changed or the write failed
  std::optional<std::string> note;    // the one-line note to post
  std::optional<std::string> error;   // for the library's error message
  std::vector<ImageID> touched;       // photos whose versions may have changed
};

struct UndoOutcome {
  int restored = 0;
  int editedSince = 0;
  std::optional<BatchRecord> keep;  // the record back, after a failed read or write
  std::optional<std::string> note;
  std::optional<std::string> error;
  std::vector<ImageID> touched;
};

struct BatchRequest {
  std::string title;
  std::vector<ImageID> ids;  // distinct, in order
  int limit = 1;             // transforms in flight, at least 1
  BatchTransform transform;
};

/// `ids` without repeats, each at its first position.
std::vector<ImageID> distinctIDs(const std::vector<ImageID>& ids);
/// "Sync Settings: 12 photos changed, 3 left as they were".
std::string batchNote(const std::string& title, int changed, int skipped);
/// "Undid Magic Edit (1 edited since, left alone)".
std::string undoNote(const std::string& title, int editedSince);

using FileURLs = std::unordered_map<ImageID, std::filesystem::path>;
/// Magic Edit: each photo's automatic tone, measured on its 224-pixel plain
/// rendition with its own crop and geometry; none for a photo without a
/// file or one that cannot be decoded.
BatchTransform magicEditTransform(FileURLs urls);
/// Match Look: each photo measured as shot, solved toward `reference` and
/// blended onto its own recipe at `strength` (1 = full).
BatchTransform matchLookTransform(FileURLs urls, LookStats reference, MatchLook::Options options, double strength);

class BatchRunner : public std::enable_shared_from_this<BatchRunner> {
 public:
  using Post = std::function<void(std::function<void()>)>;

  /// `post` runs a function on the editor's thread. Made with std::make_shared only.
  BatchRunner(std::shared_ptr<CatalogStore> store, Post post, WorkerPool* pool = nullptr);

  /// `editor` may be null (no editor); it is called in this call and in the
  /// functions given to `post` only, so it must outlive those that run.
  void run(BatchRequest request, BatchEditor* editor, std::function<void(int)> progress,
           std::function<void(BatchOutcome)> done);
  void undo(BatchRecord record, BatchEditor* editor, std::function<void(UndoOutcome)> done);

 private:
  struct Item;
  struct Job;
  struct UndoJob;
  void read(std::shared_ptr<Job> job);
  void launch(std::shared_ptr<Job> job);
  static void transformOne(Job& job, Item& item);
  void write(std::shared_ptr<Job> job);
  void finishOpen(std::shared_ptr<Job> job);
  void finish(std::shared_ptr<Job> job);
  void undoRead(std::shared_ptr<UndoJob> job);
  void undoFinishOpen(std::shared_ptr<UndoJob> job);
  void storeOpenOutOfEditor(ImageID id, const std::optional<VersionID>& version, const EditRecipe& recipe) const;

  std::shared_ptr<CatalogStore> store_;
  Post post_;
  WorkerPool& pool_;
};

}  // namespace zelto
