// Stacks, and the photos compare and survey modes show.
#include <algorithm>
#include <cmath>

#include "app/library/library_model.h"

namespace zelto {

namespace {
// Groups photos into stacks through the catalog and picks the photos that compare and survey show.
// Stack writes run in the background, and their callbacks here only report messages. Compare keeps
// one photo as the anchor and uses the cursor for the other, falling back to a neighbour when both
// are the same photo. Compare and survey set their photos and cursor before changing the mode, so
// the mode starts with its photos in place.
constexpr std::size_t kSurveySelected = 16;
constexpr std::size_t kSurveyFirst = 12;
constexpr std::int64_t kLargestBurst = 50;
}  // namespace

void LibraryModel::stackSelection() {
  const auto targets = targetIDs();
  if (targets.size() < 2) return setErrorMessage("Select two or more photos to stack.");
  std::optional<ImageID> cover;
  // The cursor's photo becomes the cover only if it is among the targets; otherwise the store is
  // given no cover.
  if (cursor_ && std::find(targets.begin(), targets.end(), *cursor_) != targets.end()) cover = cursor_;
  inBackground([targets, cover](CatalogStore& s) { return s.createStack(targets, cover); },
               [this](Outcome<StackID> o) {
                 if (!o.ok()) setErrorMessage("Could not stack: " + o.error);
               });
}

void LibraryModel::unstackSelection() {
  const auto targets = targetIDs();
  if (targets.empty()) return;
  inBackground(
      [targets](CatalogStore& s) {
        s.unstack(targets);
        return true;
      },
      [this](Outcome<bool> o) {
        if (!o.ok()) setErrorMessage("Could not unstack: " + o.error);
      });
}

void LibraryModel::autoStackBursts(double gap, std::function<void()> done) {
  inBackground([gap](CatalogStore& s) { return s.autoStack(gap, kLargestBurst); },
               [this, gap, done](Outcome<AutoStackResult> o) {
                 if (!o.ok()) {
                   setErrorMessage("Auto-stack failed: " + o.error);
                 } else if (o.value->stacksCreated != 0) {
                   const auto n = o.value->stacksCreated;
                   setSuccessMessage("Created " + std::to_string(n) + " stack" + (n == 1 ? "" : "s") +
                                   " from " + std::to_string(o.value->imagesStacked) + " photos.");
                 } else {
                   // The gap is cut to whole seconds for the message alone: 2.9 reads as "2 s",
                   // while the store searched with 2.9.
                   setErrorMessage("No bursts found (images within " +
                                   std::to_string(static_cast<std::int64_t>(std::trunc(gap))) +
                                   " s of each other).");
                 }
                 // Runs after a failure and after an empty result too.
                 if (done) done();
               });
}

void LibraryModel::toggleStackExpansion(StackID stack) {
  // erase returns 0 when the stack was not expanded, and then it is inserted; the one line toggles
  // both ways.
  if (!list_.expandedStacks.erase(stack)) list_.expandedStacks.insert(stack);
  emit expandedStacksChanged();
  if (list_.collapseStacks) reload();
}

void LibraryModel::setCompareAnchor(std::optional<ImageID> a) {
  if (compareAnchor_ == a) return;
  compareAnchor_ = a;
  emit compareAnchorChanged();
}

void LibraryModel::setSurveyIDs(std::vector<ImageID> ids) {
  if (surveyIDs_ == ids) return;
  surveyIDs_ = std::move(ids);
  emit surveyIDsChanged();
}

void LibraryModel::compare() {
  if (!cursor_ || ids_.size() < 2) return setErrorMessage("Compare needs at least two photos.");
  std::vector<ImageID> picked;
  // Walks the list rather than the selection, so list order decides: selecting photo 7 and then
  // photo 3 gives anchor 3 and cursor 7.
  for (ImageID id : ids_) {
    if (selection_.contains(id)) picked.push_back(id);
    if (picked.size() == 2) break;
  }
  if (picked.size() >= 2) {
    setCompareAnchor(picked[0]);
    setCursor(picked[1]);
  } else {
    setCompareAnchor(cursor_);
  }
  setMode(LibraryMode::compare);
}

std::optional<ImageID> LibraryModel::compareCandidate() {
  std::optional<ImageID> anchor = compareAnchor_ ? compareAnchor_ : cursor_;
  if (!anchor) return std::nullopt;
  if (cursor_ && *cursor_ != *anchor) return cursor_;
  auto p = index(*anchor);
  if (!p || ids_.empty()) return std::nullopt;
  // Takes the next photo, or the previous one at the end: in a list of 20 with the anchor at
  // position 19, 20 < 20 fails and position 18 is returned.
  if (static_cast<std::size_t>(*p + 1) < ids_.size()) return ids_[static_cast<std::size_t>(*p + 1)];
  if (*p > 0) return ids_[static_cast<std::size_t>(*p - 1)];
  return std::nullopt;
}

void LibraryModel::promoteCompareCandidate() {
  if (mode_ != LibraryMode::compare) return;
  auto c = compareCandidate();
  if (!c) return;
  setCompareAnchor(c);
  setCursor(c);
  moveCursor(+1);
  // The cursor has to leave the new anchor to give another candidate. If the step forward did not
  // move it, as on the last photo, it steps back instead.
  if (cursor_ == c) moveCursor(-1);
}

void LibraryModel::survey() {
  std::vector<ImageID> picked;
  for (ImageID id : ids_) {
    if (selection_.contains(id)) picked.push_back(id);
  }
  std::vector<ImageID> shown;
  // Two or more selected photos are shown in list order, up to 16; otherwise the selection is
  // ignored and the first 12 of the list are used.
  if (picked.size() >= 2) {
    shown.assign(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(std::min(picked.size(), kSurveySelected)));
  } else {
    shown.assign(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(std::min(ids_.size(), kSurveyFirst)));
    if (shown.size() < 2) return setErrorMessage("Survey needs at least two photos.");
  }
  setSurveyIDs(shown);
  // The cursor is kept if its photo is shown, and otherwise goes to the first one shown.
  if (!cursor_ || std::find(shown.begin(), shown.end(), *cursor_) == shown.end()) setCursor(shown.front());
  setMode(LibraryMode::survey);
}

}  // namespace zelto
