#include "app/shell/quit_guard.h"

namespace zelto {

namespace {

// "Edits of A.CR2 are not saved." for one to three photos, else their number.
std::string unsavedSentence(const std::vector<std::string>& photos) {
  std::string whose;
  if (photos.size() > 3) {
    whose = std::to_string(photos.size()) + " photos";
  } else {
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (i > 0) whose += i + 1 == photos.size() ? " and " : ", ";
      whose += photos[i];
    }
  }
  return "Edits of " + whose + " are not saved: the catalog could not store them. Quitting now loses them.";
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
  for (const auto& [running, sentence] : jobs) {
    if (!running) continue;
    if (!text.empty()) text += "\n\n";
    text += sentence;
  }
  if (!work.unsavedPhotos.empty()) {
    if (!text.empty()) text += "\n\n";
    text += unsavedSentence(work.unsavedPhotos);
  }
  return text;
}

}  // namespace zelto
