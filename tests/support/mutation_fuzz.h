// tests/support/mutation_fuzz.h: deterministic mutation runs for parsers.
//
// Each parser's test feeds it mutations of a few valid seeds: random bytes,
// bytes set to 0xFF or 0x00, bit flips, truncations, insertions and copied
// spans. The sequence depends only on the parser's name and the run count,
// so a failure repeats. Before the mutations, every input stored under
// tests/fuzz/<parser>/ (findings of earlier runs) is replayed.
//
// The normal suite runs `defaultRuns` inputs; ZELTO_FUZZ_RUNS overrides the
// count. With ZELTO_FUZZ_SAVE set to a folder, each input is written there
// as "<parser>.last" before it runs, so one that crashes the process is
// left behind (scripts/fuzz moves it into tests/fuzz/), and one whose
// check throws is kept there as "<parser>-<n>.bin".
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
/// of `seeds`; fails the test (naming the saved input) when `check` throws.
void run(std::string_view parser, const std::vector<std::string>& seeds, std::size_t defaultRuns,
         const std::function<void(const std::string&)>& check);

}  // namespace zelto::fuzz
