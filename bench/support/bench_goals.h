// bench/support/bench_goals.h: the goals of a benchmark program, checked
// against what its benchmarks report, and the main that runs them.
//
// A goal names a benchmark (its function name and arguments, as the run's
// name begins: "BM_Scroll/14/0", "BM_ColdStart/photos:0"), a figure (a
// counter the benchmark sets, or "time" for its own time per iteration in
// its time unit), a bound and optionally a peer counter (a comparable
// program's figure; a run without that counter, or with "<peer>_absent"
// set, shows the peer as absent). A bound relative to the peer is checked
// only against a peer that ran: without one the goal shows "-", not met
// and not missed.
//
// With --benchmark_repetitions the median of the repetitions is checked;
// a benchmark that stops with an error misses every goal it has, its
// figures for the record included. At the
// end the program prints one table (figure, value, goal, peer, met), adds
// its rows to the file named by ZELTO_BENCH_FIGURES when that is set (tab
// separated, for scripts/bench), and exits with 1 when any goal is missed.
//
// Example:
//   const bool kGoals = zelto::bench::declareGoals({
//       {"BM_Scroll/14/0", "p95_ms", zelto::bench::atMost(8)},
//       {"BM_Export", "images_per_s", zelto::bench::atLeast(10), "peer_images_per_s"},
//   });
//   ZELTO_BENCHMARK_MAIN();
#pragma once

#include <initializer_list>
#include <string>

namespace zelto::bench {

struct Bound {
  double value = 0;
  bool atLeast = false;  // else the figure must stay at or below `value`
  bool none = false;     // a figure shown for the record, never missed
  bool ofPeer = false;   // `value` times the peer's figure; none without a peer
};
inline Bound atMost(double value) { return {value, false, false, false}; }
inline Bound atLeast(double value) { return {value, true, false, false}; }
inline Bound atLeastPeer(double factor) { return {factor, true, false, true}; }
inline Bound atMostPeer(double factor) { return {factor, false, false, true}; }
inline Bound noGoal() { return {0, false, true, false}; }

struct Goal {
  std::string benchmark;  // the run's name up to its arguments' end
  std::string figure;     // a counter, or "time"
  Bound bound;
  std::string peer;       // a counter holding the peer's figure, or empty
};

/// Adds `goals` to the program's table; returns true (for a static initialiser).
bool declareGoals(std::initializer_list<Goal> goals);

/// Initialises Google Benchmark with the arguments, runs the benchmarks
/// they select, prints the goal table; 0 when every goal met, else 1.
int runBenchmarks(int argc, char** argv);

}  // namespace zelto::bench

/// The main of a benchmark program without an application object.
#define ZELTO_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return zelto::bench::runBenchmarks(argc, argv); }
