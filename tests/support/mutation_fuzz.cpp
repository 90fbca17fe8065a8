#include "tests/support/mutation_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zelto::fuzz {
namespace {

namespace fs = std::filesystem;

std::uint64_t next(std::uint64_t& state) {  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t seedOf(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t runCount(std::size_t defaultRuns) {
  if (const char* env = std::getenv("ZELTO_FUZZ_RUNS")) {
    const long long n = std::atoll(env);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return defaultRuns;
}

// Runs one input; false (with a test failure) when `check` threw.
bool runOne(std::string_view parser, const std::string& input, const std::string& origin,
            const std::function<void(const std::string&)>& check, std::size_t index) {
  try {
    check(input);
    return true;
  } catch (const std::exception& e) {
    std::string kept;
    if (const char* save = std::getenv("ZELTO_FUZZ_SAVE")) {
      const fs::path file = fs::path(save) / (std::string(parser) + "-" + std::to_string(index) + ".bin");
      writeAll(file, input);
      kept = " (kept as " + file.string() + ")";
    }
    ADD_FAILURE() << parser << ": " << origin << " threw " << e.what() << kept;
    return false;
  }
}

}  // namespace

std::string mutate(std::string s, std::uint64_t& state) {
  const int edits = 1 + static_cast<int>(next(state) % 4);
  for (int e = 0; e < edits; ++e) {
    if (s.empty()) {
      s.push_back(static_cast<char>(next(state)));
      continue;
    }
    const std::size_t at = next(state) % s.size();
    switch (next(state) % 7) {
      case 0: s[at] = static_cast<char>(next(state)); break;
      case 1: s[at] = static_cast<char>(0xFF); break;
      case 2: s[at] = 0; break;
      case 3: s[at] = static_cast<char>(s[at] ^ (1 << (next(state) % 8))); break;
      case 4: s.resize(at); break;
      case 5: s.insert(at, std::string(1 + next(state) % 8, static_cast<char>(next(state)))); break;
      default: {  // a span copied elsewhere: repeated structures, nested elements
        const std::size_t from = next(state) % s.size();
        const std::size_t length = std::min<std::size_t>(1 + next(state) % 64, s.size() - from);
        s.insert(at, s.substr(from, length));
        break;
      }
    }
  }
  return s;
}

void run(std::string_view parser, const std::vector<std::string>& seeds, std::size_t defaultRuns,
         const std::function<void(const std::string&)>& check) {
  ASSERT_FALSE(seeds.empty());
  std::size_t failures = 0;
  const fs::path stored = fs::path(ZELTO_FUZZ_CORPUS_DIR) / std::string(parser);
  std::error_code ec;
  std::vector<fs::path> findings;
  for (fs::directory_iterator it(stored, ec), end; !ec && it != end; it.increment(ec)) findings.push_back(it->path());
  std::sort(findings.begin(), findings.end());
  for (const fs::path& f : findings) {
    failures += runOne(parser, readAll(f), f.string(), check, 0) ? 0 : 1;
  }
  for (const std::string& seed : seeds) failures += runOne(parser, seed, "a seed", check, 0) ? 0 : 1;

  const char* save = std::getenv("ZELTO_FUZZ_SAVE");
  const fs::path last = save ? fs::path(save) / (std::string(parser) + ".last") : fs::path();
  std::uint64_t state = seedOf(parser);
  const std::size_t runs = runCount(defaultRuns);
  for (std::size_t i = 0; i < runs && failures < 5; ++i) {
    const std::string input = mutate(seeds[i % seeds.size()], state);
    if (save) writeAll(last, input);
    failures += runOne(parser, input, "mutation " + std::to_string(i), check, i + 1) ? 0 : 1;
  }
  if (save) fs::remove(last, ec);
}

}  // namespace zelto::fuzz
