// ingest/copy_check.h: asks of each copy, while the import goes on, why its
// RAW data do not read whole.
//
// The copies are checked one after another, as they land, on a thread of
// the check's own, so the decoding of one copy overlaps the copying of the
// files after it (a decode is the processor's work, a card's copy waits on
// the reader); RAW decodes run one at a time anyway. `results` waits for
// the checks asked for so far. A cancel of the import's box stops the
// checks not yet begun, which then have no answer.
//
// Example:
//   CopyCheck check(settings.damageOf, box);
//   ... on each landed copy: check.add(item.id, copy);
//   for (auto& [id, why] : check.results()) if (why) keepOnCard(id, *why);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "ingest/session_box.h"

namespace zelto {

class CopyCheck {
 public:
  /// Why the RAW data of a copy do not decode whole; none when they do.
  using DamageOf = std::function<std::optional<std::string>(const std::filesystem::path&)>;

  /// No thread starts when `damageOf` is empty: nothing is checked.
  CopyCheck(DamageOf damageOf, std::shared_ptr<SessionBox> box);
  /// Waits for the check under way; the others are not begun.
  ~CopyCheck();
  CopyCheck(const CopyCheck&) = delete;
  CopyCheck& operator=(const CopyCheck&) = delete;

  /// Queues the copy `file` of item `id`, once: an item asked for before is
  /// not checked again. Safe from any thread.
  void add(std::int64_t id, std::filesystem::path file);
  /// Every answer, by item id, once the checks asked for have ended.
  std::map<std::int64_t, std::optional<std::string>> results();

 private:
  void run();

  DamageOf damageOf_;
  std::shared_ptr<SessionBox> box_;
  std::mutex m_;  // the fields below
  std::condition_variable changed_;
  std::deque<std::pair<std::int64_t, std::filesystem::path>> queue_;
  std::map<std::int64_t, std::optional<std::string>> answers_;
  std::set<std::int64_t> asked_;
  bool checking_ = false;  // a check is under way
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace zelto
