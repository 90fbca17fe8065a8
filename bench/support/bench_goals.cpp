// bench/support/bench_goals.cpp
#include "bench/support/bench_goals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelto::bench {
namespace {

// Checks benchmark results against declared goals and turns them into a table, an optional file
// and an exit status. Goals collect in this function's static vector, which is built on first use,
// so `declareGoals` works from static initialisers in other sources whatever their order.
// `runBenchmarks` then passes a `GoalReporter` to the library; it prints runs as usual and stores
// an outcome for each goal a run matches. Goals have to be declared before the run, because they
// are looked up as each result arrives.
std::vector<Goal>& goalTable() {
  static std::vector<Goal> goals;
  return goals;
}

// One goal checked against one run. The texts are ready to print, and a `met` of "NO" is what
// makes the program exit with 1.
struct Outcome {
  std::string figure;  // "BM_Scroll/14/0 p95_ms"
  std::optional<double> value;
  std::string goal;    // "<= 8", ">= 10" or "-"
  std::string peer;    // the peer's figure, "absent" or "-"
  std::string met;     // "yes", "NO" or "-"
};

// Keeps four significant digits, for display only. A value of 8.0004 prints as "8" yet misses a
// goal of at most 8, because `check` compares the unrounded number.
std::string formatted(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// Leaves out the other parts of the run's name, such as the minimum time or the repetitions, so
// goals need not spell them.
std::string runKey(const benchmark::BenchmarkReporter::Run& run) {
  const auto& n = run.run_name;
  return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
}

// A goal also covers longer names, but only at a slash: "BM_Scroll/14" matches "BM_Scroll/14/0"
// and not "BM_Scroll/140". The size test comes first so that the index stays inside the key.
bool matches(const std::string& key, const std::string& goal) {
  return key == goal || (key.size() > goal.size() && key.compare(0, goal.size(), goal) == 0 && key[goal.size()] == '/');
}

// "time" is taken before the counters are searched, so a counter of that name cannot be reached.
std::optional<double> counter(const benchmark::BenchmarkReporter::Run& run, const std::string& name) {
  if (name == "time") return run.GetAdjustedRealTime();
  auto it = run.counters.find(name);
  if (it == run.counters.end()) return std::nullopt;
  return it->second.value;
}

// The absent marker wins over a figure that is set as well.
std::optional<double> peerValue(const benchmark::BenchmarkReporter::Run& run, const Goal& goal) {
  if (goal.peer.empty()) return std::nullopt;
  if (auto absent = counter(run, goal.peer + "_absent"); absent && *absent != 0) return std::nullopt;
  return counter(run, goal.peer);
}

std::string goalText(const Bound& b) {
  if (b.none) return "-";
  return (b.atLeast ? ">= " : "<= ") + formatted(b.value) + (b.ofPeer ? "x peer" : "");
}

// The console output as usual; each run that stands for its benchmark
// (the median under repetitions, else the run itself) checked on the side.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  GoalReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) check(run);
  }

  const std::vector<Outcome>& outcomes() const { return outcomes_; }

 private:
  void check(const Run& run) {
    // With three repetitions the library reports three iteration runs and then aggregates such as
    // mean and median; only the median passes. Without repetitions there are no aggregates, so the
    // run itself is taken.
    const bool repeated = run.repetitions > 1;
    if (run.error_occurred) {
      // A failed run may have no median, so the failure is taken from the iteration run.
      if (run.run_type != Run::RT_Iteration) return;
    } else if (repeated ? run.run_type != Run::RT_Aggregate || run.aggregate_name != "median"
                        : run.run_type != Run::RT_Iteration) {
      return;
    }
    const std::string key = runKey(run);
    for (const Goal& goal : goalTable()) {
      if (!matches(key, goal.benchmark)) continue;
      Outcome o;
      o.figure = key + " " + goal.figure;
      o.goal = goalText(goal.bound);
      std::optional<double> peer;
      if (!run.error_occurred) peer = peerValue(run, goal);
      o.peer = goal.peer.empty() ? "-" : peer ? formatted(*peer) : "absent";
      if (!run.error_occurred) o.value = counter(run, goal.figure);
      if (run.error_occurred) {
        o.met = "NO";  // a benchmark that failed fails its program, figures for the record or not
        o.figure += " (" + run.error_message + ")";
      } else if (!o.value) {
        // A bounded goal whose figure was never reported is missed, so a misspelt counter name
        // does not pass unnoticed.
        o.met = goal.bound.none ? "-" : "NO";
      } else if (goal.bound.none || (goal.bound.ofPeer && !peer)) {
        o.met = "-";
      } else {
        // Reaching the limit exactly meets the goal. With a factor of 0.5 and a peer at 30, a
        // figure of 15 passes an upper bound.
        const double limit = goal.bound.ofPeer ? goal.bound.value * *peer : goal.bound.value;
        const bool met = goal.bound.atLeast ? *o.value >= limit : *o.value <= limit;
        o.met = met ? "yes" : "NO";
      }
      // Under repetitions an error is reported by each repetition: once is enough.
      if (run.error_occurred && !outcomes_.empty() && outcomes_.back().figure == o.figure) continue;
      outcomes_.push_back(std::move(o));
    }
  }

  std::vector<Outcome> outcomes_;
};

std::string programName(const char* argv0) {
  std::string p(argv0 ? argv0 : "");
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

void printTable(const std::vector<Outcome>& outcomes) {
  if (outcomes.empty()) return;
  // Six is the length of the heading "figure", the narrowest the column may be.
  std::size_t width = 6;
  for (const Outcome& o : outcomes) width = std::max(width, o.figure.size());
  std::printf("\n%-*s %10s %10s %10s %4s\n", int(width), "figure", "value", "goal", "peer", "met");
  for (const Outcome& o : outcomes) {
    std::printf("%-*s %10s %10s %10s %4s\n", int(width), o.figure.c_str(),
                o.value ? formatted(*o.value).c_str() : "none", o.goal.c_str(), o.peer.c_str(), o.met.c_str());
  }
  std::fflush(stdout);
}

// Appends rows without a heading, so several programs can share one file, told apart by the first
// column.
void appendFigures(const std::string& program, const std::vector<Outcome>& outcomes) {
  const char* file = std::getenv("ZELTO_BENCH_FIGURES");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::app);
  for (const Outcome& o : outcomes) {
    out << program << '\t' << o.figure << '\t' << (o.value ? formatted(*o.value) : "none") << '\t' << o.goal
        << '\t' << o.peer << '\t' << o.met << '\n';
  }
}

}  // namespace

bool declareGoals(std::initializer_list<Goal> goals) {
  goalTable().insert(goalTable().end(), goals);
  return true;
}

int runBenchmarks(int argc, char** argv) {
  const std::string program = programName(argc > 0 ? argv[0] : nullptr);
  benchmark::Initialize(&argc, argv);
  // `Initialize` has removed the flags it knows, so what remains is unknown. The status 2 keeps a
  // bad command line apart from a missed goal.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printTable(reporter.outcomes());
  appendFigures(program, reporter.outcomes());
  // Comes after the table and the file are written, so missed goals are recorded too.
  for (const Outcome& o : reporter.outcomes()) {
    if (o.met == "NO") return 1;
  }
  return 0;
}

}  // namespace zelto::bench
