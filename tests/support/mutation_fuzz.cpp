#include "tests/support/mutation_fuzz.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
  if (const char* env = std::getenv("ZELTO_FUZZ_SCALE")) {
    const long long n = std::atoll(env);
    if (n > 0) return defaultRuns * static_cast<std::size_t>(n);
  }
  return defaultRuns;
}

// With ZELTO_FUZZ_SAVE set, keeps `input` there; " (kept as <file>)", or empty.
std::string keep(std::string_view parser, const std::string& input, std::size_t index) {
  const char* save = std::getenv("ZELTO_FUZZ_SAVE");
  if (!save) return {};
  const fs::path file = fs::path(save) / (std::string(parser) + "-" + std::to_string(index) + ".bin");
  writeAll(file, input);
  return " (kept as " + file.string() + ")";
}

// Runs one input; false (with a test failure) when `check` threw or one of
// its expectations failed. The input is kept either way.
bool runOne(std::string_view parser, const std::string& input, const std::string& origin,
            const std::function<void(const std::string&)>& check, std::size_t index) {
  testing::TestPartResultArray parts;
  std::string threw;
  {
    // The check's own failures are taken in here and reported below, with the input kept.
    testing::ScopedFakeTestPartResultReporter taken(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                    &parts);
    try {
      check(input);
    } catch (const std::exception& e) {
      threw = e.what();
    }
  }
  bool failed = !threw.empty();
  for (int i = 0; i < parts.size(); ++i) {
    const testing::TestPartResult& r = parts.GetTestPartResult(i);
    if (!r.failed()) continue;
    failed = true;
    ADD_FAILURE_AT(r.file_name() ? r.file_name() : "?", r.line_number()) << r.message();
  }
  if (!failed) return true;
  ADD_FAILURE() << parser << ": " << origin << (threw.empty() ? " failed the checks above" : " threw " + threw)
                << keep(parser, input, index);
  return false;
}

// Numbers at the edges of what parsers hold: type limits and one beyond,
// values no float holds, signed zero, long digit runs, and near-numbers.
const std::vector<std::string>& boundaryNumbers() {
  static const std::vector<std::string> numbers = [] {
    std::vector<std::string> n = {
        "0", "-0", "-0.0", "1e309", "-1e309", "1e-400", "4.9e-324", "2.2250738585072014e-308",
        "1.7976931348623157e308", "3.4028235e38", "3.4028236e38", "1.17549435e-38", "1.4e-45",
        "127", "128", "-129", "255", "256", "32767", "32768", "-32769", "65535", "65536",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "1e1000000", "0x7fffffff", "0x1p-1074",
        "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1.", ".5", "-", "+", "+1", "1e", "1e+", "--1",
        "01", "00000000000000000001", "1_000", "1,5", "\\u0031"};
    n.push_back(std::string(400, '9'));
    n.push_back("1" + std::string(330, '0'));
    n.push_back("0." + std::string(400, '0') + "1");
    n.push_back("-" + std::string(25, '9'));
    return n;
  }();
  return numbers;
}

// Bytes that are not UTF-8: a lone continuation, a cut sequence, an
// overlong form, a surrogate, beyond U+10FFFF, bytes never used.
const std::vector<std::string>& invalidUTF8() {
  static const std::vector<std::string> bytes = {"\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
                                                 "\xC0\xAF", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80",
                                                 "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                                                 "\xFE", "\xFF", "Reise\xE9"};
  return bytes;
}

// Tokens of the text formats read here (JSON, XML, templates, mount tables).
const std::vector<std::string>& textTokens() {
  static const std::vector<std::string> tokens = {
      "true", "false", "null", "\"\"", "\"", "\\", "[]", "{}", "]", "}", ",", ":", "\\u0000", "\\uD800",
      "\\uDFFF\\uD800", "\\u00e9", "&amp;", "&#0;", "&#x110000;", "&lt;", "&undefined;", "]]>", "<![CDATA[",
      "<!DOCTYPE x [<!ENTITY a \"b\">]>", "<?xml version=\"1.0\"?>", "xmlns:", "xmlns=\"\"", "/>", "</", "<",
      ">", "=", "'", "{name}", "{", "{{", "}}", "%", "%s", "%n", "\\040", "\\", "\t", "\n", "\r\n", " - ",
      std::string("\0", 1), "\xEF\xBB\xBF", "\xE2\x80\xAE", "\xCC\x81"};
  return tokens;
}

// Text, for the token edits: mostly printable ASCII, blanks or UTF-8.
bool looksLikeText(std::string_view s) {
  std::size_t printable = 0;
  const std::size_t n = std::min<std::size_t>(s.size(), 512);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    printable += (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') ? 1 : 0;
  }
  return n > 0 && printable * 10 >= n * 9;
}

const std::string& pick(const std::vector<std::string>& list, std::uint64_t& state) {
  return list[next(state) % list.size()];
}

// The digit run (with sign, point and exponent) at or after `at`, as [begin, end).
std::pair<std::size_t, std::size_t> numberAround(const std::string& s, std::size_t at) {
  auto isDigit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  std::size_t i = at;
  while (i < s.size() && !isDigit(i)) ++i;
  if (i == s.size()) return {at, at};
  std::size_t b = i, e = i;
  auto part = [&](std::size_t k) { return isDigit(k) || s[k] == '.' || s[k] == 'e' || s[k] == 'E' || s[k] == '+' || s[k] == '-'; };
  while (b > 0 && part(b - 1)) --b;
  while (e < s.size() && part(e)) ++e;
  return {b, e};
}

// One edit that a byte mutator seldom makes: a number swapped for a boundary
// number, invalid UTF-8 or a format token put in, a word copied over
// another, or an opening construct repeated into deep nesting.
void tokenEdit(std::string& s, std::size_t at, std::uint64_t& state) {
  switch (next(state) % 5) {
    case 0: {
      const auto [b, e] = numberAround(s, at);
      s.replace(b, e - b, pick(boundaryNumbers(), state));
      break;
    }
    case 1: s.insert(at, pick(invalidUTF8(), state)); break;
    case 2: s.insert(at, pick(textTokens(), state)); break;
    case 3: {  // a word of the input copied over the word at `at`
      auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
      const std::size_t from = next(state) % s.size();
      std::size_t fb = from, fe = from;
      while (fb > 0 && isWord(s[fb - 1])) --fb;
      while (fe < s.size() && isWord(s[fe])) ++fe;
      std::size_t b = at, e = at;
      while (b > 0 && isWord(s[b - 1])) --b;
      while (e < s.size() && isWord(s[e])) ++e;
      const std::string word = s.substr(fb, fe - fb);
      s.replace(b, e - b, word);
      break;
    }
    default: {  // the construct opening at or after `at`, repeated
      const std::size_t open = s.find_first_of("[{(<", at);
      if (open == std::string::npos) break;
      std::size_t end = s.find_first_of(s[open] == '<' ? ">" : ",:[{(<\"", open + 1);
      end = end == std::string::npos ? std::min(s.size(), open + 1) : std::min(end + 1, open + 64);
      const std::string unit = s.substr(open, end - open);
      const std::size_t times = 16 + next(state) % 1000;  // beyond the readers' depth bounds (256)
      std::string deep;
      deep.reserve(unit.size() * times);
      for (std::size_t k = 0; k < times; ++k) deep += unit;
      s.insert(open, deep);
      break;
    }
  }
}

}  // namespace

std::string mutate(std::string s, std::uint64_t& state) {
  const int edits = 1 + static_cast<int>(next(state) % 4);
  const bool text = looksLikeText(s);
  for (int e = 0; e < edits; ++e) {
    if (s.empty()) {
      s.push_back(static_cast<char>(next(state)));
      continue;
    }
    if (text && next(state) % 2 == 0) {
      tokenEdit(s, next(state) % s.size(), state);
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
