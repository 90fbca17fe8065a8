// Ratings, flags and colour labels: the catalog first, then the sidecars.
#include <algorithm>

#include "app/library/library_model.h"
#include "app/library/library_model_private.h"
#include "app/library/sidecar_journal.h"

namespace zelto {

// Turns a rating, flag or label into one Change and carries it from the target photos to the
// catalog, then to the sidecar journal. A mark's sidecar flush starts in the callback of a catalog
// write that succeeded, so a refused mark does not reach a sidecar. The methods share the counter
// sidecarWork_: whoever starts work raises it, and the path that ends that work lowers it once.
// Outcomes come back in callbacks, which set the error message or hand silent volumes on to be
// watched.
void LibraryModel::setRating(int rating) {
  auto c = std::make_shared<Change>();
  c->kind = Change::Kind::rating;
  c->rating = rating;
  applyChange(c);
}

void LibraryModel::setFlagOnTargets(Flag flag) {
  auto c = std::make_shared<Change>();
  c->kind = Change::Kind::flag;
  c->flag = flag;
  applyChange(c);
}

void LibraryModel::setLabel(ColorLabel label) {
  auto c = std::make_shared<Change>();
  c->kind = Change::Kind::label;
  c->label = label;
  applyChange(c);
}

void LibraryModel::advanceAfterRatingIfNeeded() {
  if (!advanceAfterRating_ || selection_.size() > 1 || mode_ == LibraryMode::cull) return;
  moveCursor(+1);
}

void LibraryModel::applyChange(std::shared_ptr<Change> change) {
  // The targets are read before the cursor may advance; read afterwards, a mark given with the
  // cursor on photo 10 could land on photo 11.
  const std::vector<ImageID> targets = targetIDs();
  if (targets.empty()) return;
  advanceAfterRatingIfNeeded();
  writeChange(std::move(change), targets);
}

void LibraryModel::writeChange(std::shared_ptr<Change> change, std::vector<ImageID> targets,
                               std::function<void()> written) {
  // The catalog notes what the sidecars owe in the same write as the marks;
  // the sidecars follow, and what a quit leaves unwritten the next start
  // writes. Photos on a volume that is not connected keep their marks beside
  // their paths for the file's return.
  const bool sidecars = sidecarsEnabled_;
  const char* mark = change->kind == Change::Kind::rating ? "rating"
                     : change->kind == Change::Kind::flag ? "flag"
                                                          : "colour label";
  // Raised before the write is queued, so the catalog write and the sidecars after it count as one
  // stretch of work. The captured bool, not the member, decides whether it is lowered again, so a
  // setting changed meanwhile cannot unbalance the count.
  if (sidecars) beginSidecarWork();
  inMarksOrder(
      [change, targets, sidecars](CatalogStore& s) {
        switch (change->kind) {
          case Change::Kind::rating: s.setRating(change->rating, targets, sidecars); break;
          case Change::Kind::flag: s.setFlag(change->flag, targets, sidecars); break;
          case Change::Kind::label: s.setLabel(change->label, targets, sidecars); break;
        }
        return true;
      },
      [this, targets, sidecars, mark, written = std::move(written)](Outcome<bool> o) {
        // Runs after a failed write as well, so a caller waiting on it goes on either way.
        if (written) written();
        if (!o.ok()) {
          if (sidecars) endSidecarWork();
          if (o.error != kCatalogDiskFull) return setErrorMessage(o.error);
          return setErrorMessage(std::string("The ") + mark + " was not saved: " + o.error + ".");
        }
        if (sidecars) writeSidecars(targets, true);
      });
}

void LibraryModel::writeOwedSidecars() {
  if (!sidecarsEnabled_) return;
  beginSidecarWork();
  writeSidecars({}, false);
}

void LibraryModel::writeSidecars(std::vector<ImageID> photos, bool sayCatalogErrors) {
  sidecarJournal_->flush(store_, std::move(photos), volumeCheck(), sidecarStop_.get_token(),
                         [gate = gate_, self = this, sayCatalogErrors](SidecarJournal::Outcome o) {
                           // The bare model pointer is used only in the task posted to the gate,
                           // not in the journal's own callback.
                           gate->post([self, sayCatalogErrors, o = std::move(o)] {
                             self->endSidecarWork();
                             if (o.error && sayCatalogErrors) return self->setErrorMessage(*o.error);
                             self->reportSidecars(o);
                           });
                         });
}

void LibraryModel::beginSidecarWork() {
  // Only the steps from 0 to 1 and from 1 to 0 signal: two overlapping batches take the count
  // through 1, 2, 1, 0 and emit twice in all.
  if (sidecarWork_++ == 0) emit writingSidecarsChanged();
}

void LibraryModel::endSidecarWork() {
  if (--sidecarWork_ == 0) emit writingSidecarsChanged();
}

void LibraryModel::reportSidecars(const SidecarJournal::Outcome& outcome) {
  // A volume found not to answer is watched as the file check's are: once
  // it answers, the sidecars it owes are written.
  if (!outcome.silent.empty()) addSilentVolumes(outcome.silent);
  if (outcome.failures.empty()) return;
  const auto& [file, text] = *outcome.failures.begin();
  setErrorMessage("Sidecar not written for " + file.filename().string() + ": " + text);
}

void LibraryModel::setCullBadgeSource(std::function<std::optional<CullBadge>(ImageID)> source) {
  cullBadges_ = std::move(source);
  emit cullBadgesChanged();
}

// Marks exactly the ids given: neither the selection nor the cursor plays a part, and the cursor
// does not advance.
void LibraryModel::setFlag(Flag flag, const std::vector<ImageID>& ids, std::function<void()> written) {
  if (ids.empty()) {
    if (written) written();
    return;
  }
  auto c = std::make_shared<Change>();
  c->kind = Change::Kind::flag;
  c->flag = flag;
  writeChange(std::move(c), ids, std::move(written));
}

}  // namespace zelto
