/*
 * Builds the text of the quit question from a record of unfinished work. Flags that are set add
 * fixed sentences in table order; after them come photos whose edits are still being written, then
 * photos whose edits could not be stored. One small lambda joins the parts, so an untouched record
 * yields an empty string.
 */
#include "app/shell/quit_guard.h"

namespace zelto {

namespace {

// "A.CR2", "A.CR2 and B.CR2", "A.CR2, B.CR2 and C.CR2", else "4 photos".
std::string photoNames(const std::vector<std::string>& photos) {
  std::string whose;
  if (photos.size() > 3) {
    whose = std::to_string(photos.size()) + " photos";
  } else {
    // With three names, i = 1 is preceded by ", " and i = 2, the last, by " and ". An empty list
    // runs no pass and gives an empty string.
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (i > 0) whose += i + 1 == photos.size() ? " and " : ", ";
      whose += photos[i];
    }
  }
  return whose;
}

}  // namespace

std::string quitQuestion(const UnfinishedWork& work) {
  const std::pair<bool, const char*> jobs[] = {
      {work.exporting, "An export is still running. It will be cancelled; photos already exported stay where they are."},
      {work.importing, "An import is still running. It will be cancelled; files already copied stay where they are."},
      {work.adding,
       "Photos are still being added to the library. Import the folder again later to add the rest."},
      {work.archiving,
       "Photos are still being copied to the archive. The copy will be stopped; the originals stay in the library."},
      {work.merging, "A merge is still running. It will be cancelled and its photo not saved."},
      {work.writingSidecars,
       "Ratings and labels are still being written to sidecar files. They are safe in the library; the sidecars "
       "not yet written are written the next time Zelto starts."},
  };
  std::string text;
  const auto add = [&text](const std::string& sentence) {
    // The gap goes in front of a sentence only when text already stands there, so the result has
    // no blank lines at either end.
    if (!text.empty()) text += "\n\n";
    text += sentence;
  };
  for (const auto& [running, sentence] : jobs) {
    if (running) add(sentence);
  }
  if (!work.writingPhotos.empty()) {
    add("Edits of " + photoNames(work.writingPhotos) +
        " are still being written: the catalog's disk does not answer. Quitting now may lose them.");
  }
  if (!work.unsavedPhotos.empty()) {
    add("Edits of " + photoNames(work.unsavedPhotos) +
        " are not saved: the catalog could not store them. Quitting now loses them.");
  }
  return text;
}

}  // namespace zelto
