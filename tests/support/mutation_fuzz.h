// tests/support/mutation_fuzz.h: deterministic mutation runs for parsers.
//
// Each parser's test feeds it mutations of a few valid seeds: random bytes,
// bytes set to 0xFF or 0x00, bit flips, truncations, insertions and copied
// spans; and for seeds that are text, half of the edits work on tokens:
// numbers replaced by boundary numbers (type limits and one beyond, 1e309,
// -0, runs of hundreds of digits, nan), invalid UTF-8 and format tokens put
// in, words copied over words, and an opening construct repeated up to a
// thousand times (deep nesting). The sequence depends only on the parser's
// name and the run count, so a failure repeats. Before the mutations, every input stored under
// tests/fuzz/<parser>/ (findings of earlier runs) is replayed.
//
// The normal suite runs `defaultRuns` inputs (small, to keep the suite
// quick); ZELTO_FUZZ_SCALE multiplies them (scripts/fuzz) and
// ZELTO_FUZZ_RUNS sets the count outright. With ZELTO_FUZZ_SAVE set to a folder, each input is written there
// as "<parser>.last" before it runs, so one that crashes the process is
// left behind (scripts/fuzz moves it into tests/fuzz/), and one whose
// check throws or fails an expectation is kept there as "<parser>-<n>.bin".
//
// Example:
//   fuzz::run("icc", {seed}, 3000, [](const std::string& in) {
//     (void)ICCMatrixTRC::parse(bytesOf(in));   // must never crash or throw
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::fuzz {

/// One to four edits of `input`, drawn from `state`.
std::string mutate(std::string input, std::uint64_t& state);

/// Replays the stored findings of `parser`, then runs `check` on mutations
/// of `seeds`; fails the test (naming the saved input) when `check` throws
/// or an expectation inside it fails.
void run(std::string_view parser, const std::vector<std::string>& seeds, std::size_t defaultRuns,
         const std::function<void(const std::string&)>& check);

}  // namespace zelto::fuzz
