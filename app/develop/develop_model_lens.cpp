// app/develop/develop_model_lens.cpp: lens detection, lens search and a chosen lens.
//
// A lookup's result is written only into the photo it was asked for: when
// another photo has been opened meanwhile, it is dropped.
#include "app/develop/develop_model_inl.h"
#include "app/develop/logic/lens_detection.h"
#include "platform/core/unicode.h"

namespace zelto {

// Looks up lenses on the worker pool and writes what it finds into the model on the GUI thread.
// The pool jobs work on captured copies and a raw library pointer, so a library set in
// `local_.lenses`, which takes precedence over the shared one, must outlive them. Model fields
// change only in the continuations, where a found profile goes through `editRecipe`.
LensLibrary& DevelopModel::lensLibrary() const {
  return local_.lenses ? *local_.lenses : LensLibrary::shared();
}

void DevelopModel::setLensStatus(std::string s) {
  // An equal text returns early, so `lensChanged` is emitted only for a real change.
  if (s == local_.lensStatus) return;
  local_.lensStatus = std::move(s);
  emit lensChanged();
}

void DevelopModel::setLensResults(std::vector<LensInfo> list) {
  if (list == local_.lensResults) return;
  local_.lensResults = std::move(list);
  emit lensChanged();
}

void DevelopModel::applyLensProfile(const LensProfile& profile) {
  editRecipe([&](EditRecipe& r) {
    r.lens.enabled = true;
    r.lens.profile = profile;
  });
}

void DevelopModel::detectLens(std::function<void()> done) {
  if (!currentURL_) return;
  // Stays until the result's text replaces it; if another photo is opened first, `load` clears it.
  setLensStatus("Looking up the lens\u2026");
  LensLibrary* library = &lensLibrary();
  inBackground([file = *currentURL_, library] { return LensDetection::detect(file, *library); },
               [this, photo = ticket(), done = std::move(done)](LensLookup result) {
                 if (isCurrent(photo)) {
                   if (result.profile) applyLensProfile(*result.profile);
                   setLensStatus(result.text);
                 }
                 // Runs for a dropped or fruitless lookup too, so it signals the end, not success.
                 if (done) done();
               });
}

void DevelopModel::searchLenses(const std::string& query, std::function<void()> done) {
  const std::string trimmed = trimmedWhitespace(query);
  // A blank query needs no pool job: the list empties and `done` runs before this returns.
  if (trimmed.empty()) {
    setLensResults({});
    if (done) done();
    return;
  }
  LensLibrary* library = &lensLibrary();
  inBackground(
      [trimmed, library] {
        // Equal entries are one choice: they are listed once, and the list
        // is filled from further down.
        std::vector<LensInfo> list = LensDetection::withoutRepeats(library->search(trimmed, 16));
        // Of 16 hits with 5 repeats, 11 remain and 8 are kept; with 10 repeats, all 6 stay.
        if (list.size() > 8) list.resize(8);
        return list;
      },
               [this, photo = ticket(), done = std::move(done)](std::vector<LensInfo> list) {
                 if (isCurrent(photo)) setLensResults(std::move(list));
                 if (done) done();
               });
}

void DevelopModel::applyLens(const LensInfo& lens, std::function<void()> done) {
  if (!currentURL_) return;
  LensLibrary* library = &lensLibrary();
  inBackground(
      [file = *currentURL_, lens, library] { return LensDetection::chosen(file, lens, *library); },
      [this, photo = ticket(), done = std::move(done)](LensLookup result) {
        if (isCurrent(photo)) {
          // Without a profile the result list stays, so another entry can still be chosen; only
          // the status changes.
          if (result.profile) {
            applyLensProfile(*result.profile);
            setLensResults({});
          }
          setLensStatus(result.text);
        }
        if (done) done();
      });
}

}  // namespace zelto
