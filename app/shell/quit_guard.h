// app/shell/quit_guard.h: what quitting now would lose, in the words of the question.
//
// Quit ends the program at once when nothing is running. While an export,
// an import (a copy from a card, or photos being added), a copy to the archive or a merge
// runs, quitting would stop it half-way: the question names each such job
// and what stays of it, and the program quits only on "Quit". Edits the
// catalog could not store are named too: quitting loses them; so are edits
// whose write the catalog has not answered: quitting may lose them.
//
// Example:
//   quitQuestion({.exporting = true})
//   // "An export is still running. It will be cancelled; photos already exported stay where they are."
#pragma once

#include <string>
#include <vector>

namespace zelto {

struct UnfinishedWork {
  bool exporting = false;
  bool importing = false;  // files being copied from a card or a folder
  bool adding = false;     // photos of a folder being added to the library where they are
  bool archiving = false;
  bool merging = false;
  bool writingSidecars = false;  // marks still being written into sidecars
  /// Photos whose edits could not be saved (the catalog refused the write).
  std::vector<std::string> unsavedPhotos;
  /// Photos whose edits the catalog has not answered in time (its disk
  /// does not answer): quitting may lose them.
  std::vector<std::string> writingPhotos;
};

/// The question's informative text, one sentence pair per job, separated by
/// blank lines; empty when quitting loses nothing.
std::string quitQuestion(const UnfinishedWork& work);

}  // namespace zelto
