// app/library/library_model_private.h: the records the model's source files share.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "app/library/library_model.h"

namespace zelto {

/// A thread that waits on a catalog feed; stopped and joined when dropped.
struct LibraryModel::Watch {
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;
};

/// A rating, flag or label change.
struct LibraryModel::Change {
  enum class Kind { rating, flag, label };
  Kind kind = Kind::rating;
  std::int64_t rating = 0;
  Flag flag = Flag::none;
  ColorLabel label = ColorLabel::none;
};

/// One import whose progress the model follows.
struct LibraryModel::ImportTrack {
  std::uint64_t serial = 0;
  std::uint64_t run = 0;  // the run it counts into, if any
  bool folder = false;
  bool cancelled = false;
  std::shared_ptr<ImportStream> stream;
  Watch watch;
};

}  // namespace zelto
