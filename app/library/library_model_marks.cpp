// Ratings, flags and colour labels: the catalog first, then the sidecars.
#include <algorithm>

#include "app/library/library_model.h"
#include "app/library/library_model_private.h"
#include "files/sidecar_file.h"
#include "files/xmp_sidecar.h"

namespace zelto {

namespace {

struct MarkOutcome {
  std::optional<std::string> catalogError;
  std::map<std::filesystem::path, std::string> sidecarFailures;
};

// The files whose sidecars are written: every photo but those on a volume
// that is not connected. A photo whose file is missing from a connected
// volume keeps its marks beside its path for the file's return; where its
// folder went too, the failure is reported like any other.
std::vector<std::filesystem::path> sidecarTargets(const std::vector<ImageSummary>& rows) {
  std::vector<std::filesystem::path> files;
  for (const ImageSummary& s : rows) {
    if (!s.isOffline) files.emplace_back(s.absolutePath);
  }
  return files;
}

}  // namespace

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
  const std::vector<ImageID> targets = targetIDs();
  if (targets.empty()) return;
  advanceAfterRatingIfNeeded();
  writeChange(std::move(change), targets);
}

void LibraryModel::writeChange(std::shared_ptr<Change> change, std::vector<ImageID> targets,
                               std::function<void()> written) {
  inBackground(
      [change, targets, sidecars = sidecars_, writeSidecars = sidecarsEnabled_](CatalogStore& s) {
        MarkOutcome out;
        try {
          switch (change->kind) {
            case Change::Kind::rating: s.setRating(change->rating, targets); break;
            case Change::Kind::flag: s.setFlag(change->flag, targets); break;
            case Change::Kind::label: s.setLabel(change->label, targets); break;
          }
        } catch (...) {
          out.catalogError = currentErrorDescription();
          return out;
        }
        if (!writeSidecars) return out;
        std::vector<ImageSummary> rows;
        try {
          rows = s.summaries(targets);
        } catch (...) {
          // The catalog change stands; with no rows there is no sidecar to write.
        }
        const auto files = sidecarTargets(rows);
        switch (change->kind) {
          case Change::Kind::rating:
            out.sidecarFailures = sidecars->write(files, std::clamp<std::int64_t>(change->rating, 0, 5),
                                                  std::nullopt, std::nullopt);
            break;
          case Change::Kind::flag:
            out.sidecarFailures = sidecars->write(files, std::nullopt, change->flag, std::nullopt);
            break;
          case Change::Kind::label:
            out.sidecarFailures = sidecars->write(files, std::nullopt, std::nullopt, change->label);
            break;
        }
        // A sidecar left alone (no regular file, too large) is said as the
        // import says it: its name and why, without the reader's whole path.
        for (auto& [photo, text] : out.sidecarFailures) {
          if (const auto why = XMPSidecar::leftAloneReason(photo))
            text = XMPSidecar::sidecarURL(photo).filename().string() + " is " + *why + " and was left alone";
        }
        return out;
      },
      [this, written = std::move(written)](Outcome<MarkOutcome> o) {
        if (written) written();
        if (!o.ok()) return setErrorMessage(o.error);
        if (o.value->catalogError) return setErrorMessage(*o.value->catalogError);
        reportSidecarFailures(o.value->sidecarFailures);
      },
      Priority::userInitiated);
}

void LibraryModel::reportSidecarFailures(const std::map<std::filesystem::path, std::string>& failures) {
  if (failures.empty()) return;
  const auto& [file, text] = *failures.begin();
  setErrorMessage("Sidecar not written for " + file.filename().string() + ": " + text);
}

void LibraryModel::setCullBadgeSource(std::function<std::optional<CullBadge>(ImageID)> source) {
  cullBadges_ = std::move(source);
  emit cullBadgesChanged();
}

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
