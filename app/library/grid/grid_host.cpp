/*
 * Reduces the library model's state to one of five grid faces and maps column counts to slider
 * positions. GridHost copies the model's values into a GridEmptyInputs, which the free function
 * gridEmptyState judges without needing a model. Changes in the model arrive as signals that
 * setModel forwards, and the values are computed anew at each read.
 */
#include "app/library/grid/grid_host.h"

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {
constexpr std::int64_t kFewestColumns = 2, kMostColumns = 14;
}

GridEmptyState gridEmptyState(const GridEmptyInputs& in) {
  if (in.hasPhotos) return GridEmptyState::none;
  // A search text rules this case out, so searching a library without folders ends in noMatching
  // instead of welcome.
  const bool libraryEmpty = !in.hasFolders && in.scopeIsAll && in.searchText.empty();
  if (libraryEmpty && in.importRunning) return GridEmptyState::importing;
  if (libraryEmpty) return GridEmptyState::welcome;
  if (in.minRating < 1 && in.flagFilterIsAll && in.reviewFilterIsNone && in.searchText.empty()) {
    return GridEmptyState::noPhotos;
  }
  return GridEmptyState::noMatching;
}

double columnsSliderValue(std::int64_t columns) { return static_cast<double>(kFewestColumns + kMostColumns - columns); }

std::int64_t columnsFromSlider(double value) {
  // Rounding comes before the clamp: 9.6 becomes 10 and gives 6 columns, while 20 gives -4 and is
  // raised to 2.
  return std::clamp<std::int64_t>(kFewestColumns + kMostColumns - std::llround(value), kFewestColumns, kMostColumns);
}

void GridHost::setModel(LibraryModel* m) {
  if (model_ == m) return;
  // A replaced model may live on; its old connections would keep triggering this host's signals.
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  model_ = m;
  if (m) {
    auto state = [this] { emit emptyStateChanged(); };
    for (auto signal : {&LibraryModel::idsChanged, &LibraryModel::foldersChanged, &LibraryModel::scopeChanged,
                        &LibraryModel::searchTextChanged, &LibraryModel::importProgressChanged,
                        &LibraryModel::minRatingChanged, &LibraryModel::flagFilterChanged,
                        &LibraryModel::idRestrictionChanged}) {
      connections_.push_back(connect(m, signal, this, state));
    }
    connections_.push_back(connect(m, &LibraryModel::gridColumnsChanged, this, &GridHost::sliderValueChanged));
  }
  emit modelChanged();
  emit emptyStateChanged();
  emit sliderValueChanged();
}

GridEmptyState GridHost::emptyState() const {
  if (!model_) return GridEmptyState::none;
  GridEmptyInputs in;
  in.hasPhotos = !model_->ids().empty();
  in.hasFolders = !model_->folders().empty();
  in.scopeIsAll = model_->scope().kind == LibraryScope::Kind::all;
  in.searchText = model_->searchText();
  // Progress can be unset, hence the test before the dereference; a finished import no longer
  // counts as running.
  in.importRunning = model_->importProgress() && !model_->importProgress()->finished;
  in.minRating = model_->minRating();
  in.flagFilterIsAll = model_->flagFilter() == FlagFilter::all;
  // Only the review filter restricts the list to a set of photos.
  in.reviewFilterIsNone = !model_->idRestriction().has_value();
  return gridEmptyState(in);
}

QString GridHost::emptyStateName() const {
  switch (emptyState()) {
    case GridEmptyState::none: return {};
    case GridEmptyState::importing: return QStringLiteral("importing");
    case GridEmptyState::welcome: return QStringLiteral("welcome");
    case GridEmptyState::noPhotos: return QStringLiteral("noPhotos");
    case GridEmptyState::noMatching: return QStringLiteral("noMatching");
  }
  return {};
}

// Without a model this is the position of 6 columns, 16 - 6.
double GridHost::sliderValue() const { return model_ ? columnsSliderValue(model_->gridColumns()) : 10; }

void GridHost::setSliderValue(double v) {
  if (!model_) return;
  const std::int64_t n = columnsFromSlider(v);
  // Keeps small slider moves from the model: at 6 columns, 10.3 still rounds to 10 and changes
  // nothing.
  if (n != model_->gridColumns()) model_->setGridColumns(n);
}

void GridHost::toggleWholePhoto() {
  if (model_) model_->setGridShowsWholePhoto(!model_->gridShowsWholePhoto());
}

void GridHost::importFolder() {
  if (model_) model_->setShowImporter(true);
}

void GridHost::clearFiltersAndSearch() {
  if (model_) model_->clearFiltersAndSearch();
}

}  // namespace zelto

#include "moc_grid_host.cpp"
