// platform/defaults/user_defaults.h: the user's settings, by key.
//
// Settings are JSON values under string keys ("grid.columns",
// "archive.settings.v1"). `UserDefaults` is the interface every model is
// given; `JsonFileDefaults` keeps them in one JSON file
// ($XDG_CONFIG_HOME/Zelto/defaults.json) rewritten atomically after each
// change, and `InMemoryDefaults` is the same without a file, for tests.
// A defaults file that is a symbolic link (kept in a dotfiles folder) is
// written through it: the file it leads to is replaced, the link stays; a
// link that leads nowhere is a failed write, and the link is left alone.
// Members are safe from any thread.
//
// A change never waits on the file: `set` and `remove` keep the value in
// memory (reads see it at once) and the file is written on one serial
// queue of the shared worker pool, after the writes before it, with every
// change made meanwhile in one write. So a settings folder on a share
// that stops answering (a network home) holds no window: the writes wait
// for it and go out, in order, once it answers. `waitUntilWritten` waits
// for them under a bound (a relaunch, before the next process reads the
// file); the destructor does so too and says on stderr what it could not
// write.
//
// Another process may hold the same file (the program relaunched while the
// old one ends): each write reads the file again under a lock of its
// folder and writes this copy's own changes over what it holds, so a key
// the other process wrote is kept; this copy then reads what the file
// holds.
//
// A defaults file that cannot be read as a JSON object is never lost and
// never crashes the program: it is renamed beside itself with a
// ".corrupt-yyyyMMdd-HHmmss" suffix (for a symbolic link, the file it leads
// to is, and the link stays, leading to a new file), reading starts empty, and
// `loadProblem()` says what happened so the application can tell the user.
//
// Example:
//   JsonFileDefaults d(JsonFileDefaults::standardPath());
//   int columns = d.intOr("grid.columns", 6);
//   d.set("grid.columns", 8);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace zelto {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  /// The value stored under `key`, or nullopt when there is none.
  virtual std::optional<Json> value(std::string_view key) const = 0;
  /// Stores `value` under `key`; reads see it at once. Never throws for a
  /// write that fails: the value stays in memory, is written with the next
  /// write, and the failure is told through `onWriteProblem`.
  virtual void set(std::string_view key, Json value) = 0;
  /// Removes `key`; nothing when it is absent.
  virtual void remove(std::string_view key) = 0;
  /// Waits at most `limit` until every change made so far is in the file;
  /// true when it is (at once for a store without a file). A change whose
  /// write failed is written again first.
  virtual bool waitUntilWritten(std::chrono::milliseconds /*limit*/) { return true; }
  /// `told` gets the sentence of a write that failed, on the writing
  /// thread: once, until a write goes in again, which it is told as an
  /// empty sentence (the changes are saved again); a failure already
  /// standing is told at once, on the caller's thread. Nothing for a store
  /// without a file.
  virtual void onWriteProblem(std::function<void(const std::string&)> /*told*/) {}

  // Typed reads: the stored value when it has the right type, else
  // `fallback` (a value of another type never throws here; a setting of the
  // wrong type reads as unset).
  bool boolOr(std::string_view key, bool fallback) const;
  std::int64_t intOr(std::string_view key, std::int64_t fallback) const;
  double doubleOr(std::string_view key, double fallback) const;
  std::string stringOr(std::string_view key, std::string_view fallback) const;
};

class InMemoryDefaults : public UserDefaults {
 public:
  std::optional<Json> value(std::string_view key) const override;
  void set(std::string_view key, Json value) override;
  void remove(std::string_view key) override;

 private:
  mutable std::mutex mutex_;
  Json values_ = Json::object();
};

class JsonFileDefaults : public UserDefaults {
 public:
  /// Reads `path` if it exists (see the corrupt-file rule above).
  explicit JsonFileDefaults(std::filesystem::path path);
  /// Waits a little for the writes still under way (see above).
  ~JsonFileDefaults() override;
  JsonFileDefaults(const JsonFileDefaults&) = delete;
  JsonFileDefaults& operator=(const JsonFileDefaults&) = delete;

  /// $XDG_CONFIG_HOME/Zelto/defaults.json.
  static std::filesystem::path standardPath();

  std::optional<Json> value(std::string_view key) const override;
  void set(std::string_view key, Json value) override;
  void remove(std::string_view key) override;
  bool waitUntilWritten(std::chrono::milliseconds limit) override;
  void onWriteProblem(std::function<void(const std::string&)> told) override;

  /// Empty when the file was read (or absent); otherwise a sentence saying
  /// the file was unreadable and where it was kept.
  const std::string& loadProblem() const { return loadProblem_; }

 private:
  class File;  // the values and the writes; outlives this object while a write waits
  std::shared_ptr<File> file_;
  std::string loadProblem_;
};

}  // namespace zelto
