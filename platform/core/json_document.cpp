// platform/core/json_document.cpp: the one-pass JSON reader and the copy of nlohmann documents.
#include "platform/core/json_document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/unicode.h"

namespace zelto {

namespace {

template <class T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Member names are short: two overlapping word loads compare them without a
// byte loop whose exit the branch predictor cannot learn.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
           load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
  }
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != Type::object) return nullptr;
  // From the last member back, so the first match is the last occurrence.
  // Names are short and most differ in length, so the length test rejects
  // nearly every other member.
  const std::size_t n = key.size();
  const JsonValue* first = begin();
  for (const JsonValue* m = first + size_; m != first;) {
    --m;
    if (m->keySize_ == n && sameBytes(m->key_, key.data(), n)) return m;
  }
  return nullptr;
}

// Builds a document's values. The values of every open container wait in
// `pending_`; when the container closes they move to the document as one
// block, so each container's children end up adjacent and the root last.
class JsonBuilder {
 public:
  explicit JsonBuilder(JsonDocument& doc) : doc_(doc) { pending_.reserve(64); }

 protected:
  JsonValue& add(std::string_view key, JsonValue::Type type) {
    JsonValue& v = pending_.emplace_back();
    v.key_ = key.data();
    v.keySize_ = static_cast<std::uint32_t>(key.size());
    v.type_ = type;
    return v;
  }
  static void setString(JsonValue& v, std::string_view s) {
    v.text_ = s.data();
    v.size_ = static_cast<std::uint32_t>(s.size());
  }
  static void setInteger(JsonValue& v, std::int64_t n) { v.integer_ = n; }
  static void setReal(JsonValue& v, double d) {
    v.type_ = JsonValue::Type::real;
    v.real_ = d;
  }
  static void setBoolean(JsonValue& v, bool b) { v.boolean_ = b; }
  static std::int64_t& integerOf(JsonValue& v) { return v.integer_; }

  /// Opens a container added at `add`; returns its place in `pending_`.
  std::size_t open(std::string_view key, bool object) {
    add(key, object ? JsonValue::Type::object : JsonValue::Type::array);
    return pending_.size() - 1;
  }

  /// Moves the children of the container at `self` into the document.
  void close(std::size_t self) {
    std::vector<JsonValue>& values = doc_.values_;
    std::size_t first = values.size();
    std::size_t count = pending_.size() - self - 1;
    if (first + count >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw JsonError(JsonError::Case::malformed, "", "The JSON text has too many values");
    }
    place(self + 1, pending_.size());
    JsonValue& v = pending_[self];
    v.size_ = static_cast<std::uint32_t>(count);
    v.children_ = static_cast<std::int32_t>(first);  // absolute until placed
    pending_.resize(self + 1);
  }

  /// Moves the root into the document, after everything else.
  void finish() { place(0, 1); }

  std::string& unescaped(std::string_view start) { return doc_.unescaped_.emplace_front(start); }
  void reserve(std::size_t n) { doc_.values_.reserve(n); }

 private:
  // A container's `children_` holds its first child's index until the
  // container itself has a place; then it becomes an offset.
  void place(std::size_t from, std::size_t to) {
    std::vector<JsonValue>& values = doc_.values_;
    for (std::size_t i = from; i < to; ++i) {
      JsonValue& v = values.emplace_back(pending_[i]);
      if (v.type_ == JsonValue::Type::array || v.type_ == JsonValue::Type::object) {
        v.children_ -= static_cast<std::int32_t>(values.size() - 1);
      }
    }
  }

  JsonDocument& doc_;
  std::vector<JsonValue> pending_;
};

// Recursive descent over the text; the depth bound keeps the recursion
// shallow whatever the input.
class JsonParser : JsonBuilder {
 public:
  JsonParser(std::string_view text, JsonDocument& doc, int maxDepth)
      : JsonBuilder(doc),
        begin_(text.data()),
        at_(text.data()),
        end_(text.data() + text.size()),
        maxDepth_(maxDepth) {}

  void document() {
    // A UTF-8 byte order mark is skipped, as other readers do.
    if (end_ - at_ >= 3 && std::string_view(at_, 3) == "\xEF\xBB\xBF") at_ += 3;
    // Recipe text holds about one value per 7 bytes.
    reserve(static_cast<std::size_t>(end_ - at_) / 6 + 4);
    skipSpace();
    value({}, 0);
    skipSpace();
    if (at_ != end_) fail();
    finish();
  }

 private:
  [[noreturn]] void fail() const { fail(at_); }
  [[noreturn]] void fail(const char* where) const {
    throw JsonError(JsonError::Case::malformed, "",
                    "The JSON text is malformed at byte " + std::to_string(where - begin_));
  }

  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  void expectWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) fail();
    at_ += word.size();
  }

  void value(std::string_view key, int depth) {
    if (at_ == end_) fail();
    switch (*at_) {
      case '{': container(key, depth, true); return;
      case '[': container(key, depth, false); return;
      case '"': {
        std::string_view s = string();
        setString(add(key, JsonValue::Type::string), s);
        return;
      }
      case 't': expectWord("true"); setBoolean(add(key, JsonValue::Type::boolean), true); return;
      case 'f': expectWord("false"); add(key, JsonValue::Type::boolean); return;
      case 'n': expectWord("null"); add(key, JsonValue::Type::null); return;
      default: number(key); return;
    }
  }

  void container(std::string_view key, int depth, bool object) {
    if (depth >= maxDepth_) {
      throw JsonError(JsonError::Case::malformed, "",
                      "The JSON text is nested too deeply at byte " + std::to_string(at_ - begin_));
    }
    std::size_t self = open(key, object);
    char close = object ? '}' : ']';
    ++at_;
    skipSpace();
    if (at_ != end_ && *at_ == close) {
      ++at_;
    } else {
      while (true) {
        std::string_view memberKey;
        if (object) {
          if (at_ == end_ || *at_ != '"') fail();
          memberKey = string();
          skipSpace();
          if (at_ == end_ || *at_ != ':') fail();
          ++at_;
          skipSpace();
        }
        value(memberKey, depth + 1);
        skipSpace();
        if (at_ == end_) fail();
        if (*at_ == ',') {
          ++at_;
          skipSpace();
          continue;
        }
        if (*at_ != close) fail();
        ++at_;
        break;
      }
    }
    JsonBuilder::close(self);
  }

  // The number of bytes before the first of the 8 at `p` that ends a plain
  // run (a quote, a backslash, a control character or a byte of a
  // multi-byte sequence), 8 when there is none. The flags are exact up to
  // the first such byte, which is all the count needs.
  static unsigned plainBytes(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    auto zeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t quote = zeroByte(w ^ (ones * '"'));
    std::uint64_t backslash = zeroByte(w ^ (ones * '\\'));
    std::uint64_t control = (w - ones * 0x20) & ~w & highs;  // some byte below 0x20
    std::uint64_t flags = quote | backslash | control | (w & highs);
    if constexpr (std::endian::native == std::endian::little) {
      return flags ? static_cast<unsigned>(std::countr_zero(flags)) / 8 : 8;
    } else {
      return flags ? static_cast<unsigned>(std::countl_zero(flags)) / 8 : 8;
    }
  }

  // A string starting at the opening quote; the view points into the text
  // unless the string holds escapes.
  std::string_view string() {
    const char* start = ++at_;
    while (true) {
      while (end_ - at_ >= 8) {
        unsigned n = plainBytes(at_);
        at_ += n;
        if (n < 8) break;
      }
      if (at_ == end_) fail();
      auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        std::string_view s(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        return s;
      }
      if (c == '\\') return escaped(start);
      if (c < 0x20) fail();
      if (c < 0x80) {
        ++at_;
      } else {
        utf8();
      }
    }
  }

  // The rest of a string from its first backslash on; rare in recipes.
  [[gnu::noinline]] std::string_view escaped(const char* start) {
    std::string& out = unescaped(std::string_view(start, static_cast<std::size_t>(at_ - start)));
    while (true) {
      if (at_ == end_) fail();
      auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) fail();
      if (c >= 0x80) {
        const char* from = at_;
        utf8();
        out.append(from, at_);
        continue;
      }
      if (c != '\\') {
        out += *at_++;
        continue;
      }
      if (++at_ == end_) fail();
      switch (*at_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': appendUTF8(out, codePoint()); break;
        default: fail(at_ - 1);
      }
    }
  }

  // After "\u": one code point, a surrogate pair taken together.
  std::uint32_t codePoint() {
    std::uint32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') fail();
      at_ += 2;
      std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return cp;
  }

  std::uint32_t hex4() {
    if (end_ - at_ < 4) fail();
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      char c = *at_;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail();
    }
    return v;
  }

  // One well-formed multi-byte UTF-8 sequence (no overlong forms, no
  // surrogates, nothing above U+10FFFF).
  void utf8() {
    auto b0 = static_cast<unsigned char>(*at_);
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      fail();
    }
    if (end_ - at_ <= extra) fail(end_);
    for (int i = 1; i <= extra; ++i) {
      auto b = static_cast<unsigned char>(at_[i]);
      if (b < lo || b > hi) fail(at_ + i);
      lo = 0x80;
      hi = 0xBF;
    }
    at_ += extra + 1;
  }

  // One pass over the text checks the grammar and gathers the digits. The
  // common short decimal (0.35, -12.5, 1e-05) has at most 15 digits and a
  // power of ten of at most 22: both are exact doubles, and one correctly
  // rounded division or product gives the same double as the general
  // conversion, which is left to the rest.
  void number(std::string_view key) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    const char* start = at_;
    const char* p = at_;
    bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    if (p == end_ || !digit(*p)) fail(p);
    // Wraps for long numbers, which only the general conversion reads.
    std::uint64_t m = 0;
    if (*p == '0') {
      ++p;
    } else {
      while (p != end_ && digit(*p)) m = m * 10 + static_cast<std::uint64_t>(*p++ - '0');
    }
    const char* intEnd = p;
    if (p == end_ || (*p != '.' && *p != 'e' && *p != 'E')) {
      at_ = p;
      JsonValue& v = add(key, JsonValue::Type::integer);
      if (intEnd - digits <= 18) {
        setInteger(v, negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m));
        return;
      }
      auto r = std::from_chars(start, p, integerOf(v));
      if (r.ec == std::errc() && r.ptr == p) return;
      general(v, start, digits, intEnd, nullptr, p);
      return;
    }
    int scale = 0;
    if (*p == '.') {
      ++p;
      if (p == end_ || !digit(*p)) fail(p);
      const char* fraction = p;
      while (p != end_ && digit(*p)) m = m * 10 + static_cast<std::uint64_t>(*p++ - '0');
      scale = -static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, 1000));
    }
    std::ptrdiff_t count = (intEnd - digits) - scale;
    const char* expAt = nullptr;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      expAt = p++;
      bool down = p != end_ && *p == '-';
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !digit(*p)) fail(p);
      int exponent = 0;
      while (p != end_ && digit(*p)) {
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        ++p;
      }
      scale += down ? -exponent : exponent;
    }
    at_ = p;
    JsonValue& v = add(key, JsonValue::Type::real);
    if (count <= 15 && scale >= -22 && scale <= 22) {
      auto mantissa = static_cast<double>(m);
      double d = scale < 0 ? mantissa / kPowers[-scale] : mantissa * kPowers[scale];
      setReal(v, negative ? -d : d);
      return;
    }
    general(v, start, digits, intEnd, expAt, p);
  }

  [[gnu::noinline]] void general(JsonValue& v, const char* start, const char* digits, const char* intEnd, const char* expAt,
               const char* end) {
    double d = 0;
    auto r = std::from_chars(start, end, d);
    if (r.ec == std::errc::result_out_of_range && tiny(digits, intEnd, expAt, end)) {
      d = *start == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) {
      throw JsonError(JsonError::Case::malformed, "",
                      "The JSON text has a number out of range at byte " + std::to_string(start - begin_));
    }
    setReal(v, d);
  }

  // Whether a number that does not fit a double is below its range (read as
  // 0) rather than above it: its decimal exponent is negative.
  static bool tiny(const char* digits, const char* intEnd, const char* expAt, const char* end) {
    std::int64_t magnitude;  // decimal exponent of the first significant digit
    const char* d = digits;
    while (d != intEnd && *d == '0') ++d;
    if (d != intEnd) {
      magnitude = intEnd - d - 1;
    } else {
      const char* f = intEnd + 1;  // after the '.'
      magnitude = -1;
      while (f < end && *f == '0') {
        --magnitude;
        ++f;
      }
    }
    if (expAt) {
      const char* e = expAt + 1;
      bool negative = *e == '-';
      if (*e == '+' || *e == '-') ++e;
      std::int64_t exponent = 0;
      for (; e != end && exponent < 1000000; ++e) exponent = exponent * 10 + (*e - '0');
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude < 0;
  }

  const char* begin_;
  const char* at_;
  const char* end_;
  int maxDepth_;
};

JsonDocument JsonDocument::parse(std::string_view text, int maxDepth) {
  JsonDocument doc;
  JsonParser(text, doc, maxDepth).document();
  return doc;
}

// Taking over a nlohmann document walks it once; nlohmann builds documents
// of any depth, so the same bound applies.
class JsonCopier : JsonBuilder {
 public:
  explicit JsonCopier(JsonDocument& doc) : JsonBuilder(doc) {}

  void document(const Json& j) {
    copy(j, {}, 0);
    finish();
  }

 private:
  void copy(const Json& j, std::string_view key, int depth) {
    switch (j.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
      case Json::value_t::binary: add(key, JsonValue::Type::null); break;
      case Json::value_t::boolean: setBoolean(add(key, JsonValue::Type::boolean), j.get<bool>()); break;
      case Json::value_t::number_integer:
        setInteger(add(key, JsonValue::Type::integer), j.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          setInteger(add(key, JsonValue::Type::integer), j.get<std::int64_t>());
        } else {
          setReal(add(key, JsonValue::Type::real), j.get<double>());
        }
        break;
      case Json::value_t::number_float: setReal(add(key, JsonValue::Type::real), j.get<double>()); break;
      case Json::value_t::string:
        setString(add(key, JsonValue::Type::string), j.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
      case Json::value_t::object: {
        if (depth >= JsonDocument::maxDepth) {
          throw JsonError(JsonError::Case::malformed, "", "The JSON document is nested too deeply");
        }
        std::size_t self = open(key, j.is_object());
        for (auto it = j.begin(); it != j.end(); ++it) {
          copy(*it, j.is_object() ? std::string_view(it.key()) : std::string_view(), depth + 1);
        }
        close(self);
        break;
      }
    }
  }
};

JsonDocument JsonDocument::fromJson(const Json& j) {
  JsonDocument doc;
  JsonCopier(doc).document(j);
  return doc;
}

}  // namespace zelto
