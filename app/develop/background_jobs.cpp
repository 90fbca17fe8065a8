/*
 * Runs each job on a serial queue and posts the function it returns through a gate that closes
 * before the queue goes.
 */
#include "app/develop/background_jobs.h"

#include "app/library/gui_gate.h"
#include "platform/dispatch/serial_queue.h"

namespace zelto {

namespace {

struct PoolRunner {
  PoolRunner(QObject* target, std::string label)
      : gate(std::make_shared<GuiGate>(target)), queue(WorkerPool::shared(), std::move(label)) {}
  ~PoolRunner() { gate->close(); }  // then the queue finishes the jobs it holds
  std::shared_ptr<GuiGate> gate;
  SerialQueue queue;
};

}  // namespace

JobRunner serialJobRunner(QObject* target, std::shared_ptr<void>& keepAlive, std::string label) {
  auto pool = std::make_shared<PoolRunner>(target, std::move(label));
  keepAlive = pool;
  // Holds a plain pointer so that keepAlive alone decides the queue's lifetime; the runner must
  // not be called after that is reset.
  return [pool = pool.get()](BackgroundJob job) {
    pool->queue.async([job = std::move(job), gate = pool->gate] { gate->post(job()); });
  };
}

}  // namespace zelto
