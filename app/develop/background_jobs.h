// app/develop/background_jobs.h: store work off the GUI thread, answers on it.
//
// A job runs away from the GUI thread and gives back what to do on the GUI
// thread with its result. Models take a `JobRunner` so that tests can hold
// jobs and run them, and their answers, in any order they choose; the
// application's runner runs one job at a time on the shared worker pool
// and drops answers once their model is gone.
//
// Example:
//   JobRunner run = serialJobRunner(this, keepAlive_, "zelto.rules");
//   run([store] { auto rules = store.load(); return [rules] { show(rules); }; });
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace zelto {

using BackgroundJob = std::function<std::function<void()>()>;
using JobRunner = std::function<void(BackgroundJob)>;

/// Jobs one at a time on the shared pool, answers queued to `target`'s
/// thread. `keepAlive` owns the queue: reset it first in the target's
/// destructor (it waits for running jobs and drops their answers).
JobRunner serialJobRunner(QObject* target, std::shared_ptr<void>& keepAlive, std::string label);

}  // namespace zelto
