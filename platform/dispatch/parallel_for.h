// platform/dispatch/parallel_for.h: concurrent iteration over an index range.
//
// `parallelFor(count, body)` runs body(0) … body(count − 1), each exactly
// once, on the calling thread and on helpers from the shared worker pool,
// and returns when every iteration has finished. The calling thread takes
// iterations itself and never waits for a helper to start, so a pool task
// may call it without deadlocking a busy pool: with every worker busy it
// simply runs all iterations alone. Iterations must write disjoint data;
// the order in which they run is unspecified, so callers that combine
// per-iteration results do it afterwards, in index order. The first
// exception an iteration throws is rethrown to the caller once all started
// iterations are done; iterations not yet started are skipped. A bound
// keeps at most that many iterations running at once (the caller's own
// included), for work that must stay small in flight such as file writes.
//
// `parallelForBlocking` is for iterations that mostly wait (on a slow share,
// a file system's server) rather than compute: it runs them on threads of
// its own, up to its bound, so that they wait side by side however busy the
// pool is, and never hold the pool's threads while they wait.
//
// Example:
//   std::vector<double> sums(bands);
//   parallelFor(bands, [&](std::size_t b) { sums[b] = sumBand(b); });
#pragma once

#include <cstddef>
#include <functional>

namespace zelto {

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body);
/// At most `maxParallel` iterations at once; 0 counts as 1.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel);
/// At most `maxParallel` iterations at once (0 counts as 1), the caller's
/// own thread among them and threads of its own for the rest.
void parallelForBlocking(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel);

}  // namespace zelto
