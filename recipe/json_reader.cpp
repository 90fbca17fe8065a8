#include "recipe/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/uuid.h"

namespace zelto {

const JsonValue* JsonValue::find(std::string_view key) const {
  if (type_ != Type::object) return nullptr;
  const JsonValue* found = nullptr;
  // Names are short and most differ in length, so an inline compare beats
  // a call to memcmp.
  const std::size_t n = key.size();
  for (const JsonValue& member : *this) {
    std::string_view k = member.key_;
    if (k.size() != n) continue;
    std::size_t i = 0;
    while (i < n && k[i] == key[i]) ++i;
    if (i == n) found = &member;
  }
  return found;
}

// Recursive descent over the text; the depth bound keeps the recursion
// shallow whatever the input.
class JsonParser {
 public:
  JsonParser(std::string_view text, JsonDocument& doc)
      : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()), doc_(doc) {}

  void document() {
    // A UTF-8 byte order mark is skipped, as other readers do.
    if (end_ - at_ >= 3 && std::string_view(at_, 3) == "\xEF\xBB\xBF") at_ += 3;
    doc_.values_.reserve(static_cast<std::size_t>(end_ - at_) / 8 + 4);
    skipSpace();
    value({}, 0);
    skipSpace();
    if (at_ != end_) fail();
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

  std::size_t push(std::string_view key, JsonValue::Type type) {
    JsonValue& v = doc_.values_.emplace_back();
    v.key_ = key;
    v.type_ = type;
    return doc_.values_.size() - 1;
  }

  void value(std::string_view key, int depth) {
    if (at_ == end_) fail();
    switch (*at_) {
      case '{': container(key, depth, true); return;
      case '[': container(key, depth, false); return;
      case '"': {
        std::size_t i = push(key, JsonValue::Type::string);
        std::string_view s = string();
        doc_.values_[i].text_ = s;
        return;
      }
      case 't': expectWord("true"); doc_.values_[push(key, JsonValue::Type::boolean)].boolean_ = true; return;
      case 'f': expectWord("false"); push(key, JsonValue::Type::boolean); return;
      case 'n': expectWord("null"); push(key, JsonValue::Type::null); return;
      default: number(key); return;
    }
  }

  void container(std::string_view key, int depth, bool object) {
    if (depth >= JsonDocument::maxDepth) {
      throw JsonError(JsonError::Case::malformed, "",
                      "The JSON text is nested too deeply at byte " + std::to_string(at_ - begin_));
    }
    std::size_t index = push(key, object ? JsonValue::Type::object : JsonValue::Type::array);
    char close = object ? '}' : ']';
    ++at_;
    skipSpace();
    std::uint32_t count = 0;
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
        ++count;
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
    JsonValue& v = doc_.values_[index];
    v.count_ = count;
    v.span_ = static_cast<std::uint32_t>(doc_.values_.size() - index);
  }

  // A string starting at the opening quote; the view points into the text
  // unless the string holds escapes.
  std::string_view string() {
    const char* start = ++at_;
    while (true) {
      if (at_ == end_) fail();
      auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        std::string_view s(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        return s;
      }
      if (c == '\\') break;
      if (c < 0x20) fail();
      if (c < 0x80) {
        ++at_;
      } else {
        utf8();
      }
    }
    std::string& out = doc_.unescaped_.emplace_back(start, static_cast<std::size_t>(at_ - start));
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

  static void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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

  void number(std::string_view key) {
    const char* start = at_;
    const char* p = at_;
    if (p != end_ && *p == '-') ++p;
    const char* digits = p;
    if (p == end_ || *p < '0' || *p > '9') fail(p);
    if (*p == '0') {
      ++p;
    } else {
      while (p != end_ && *p >= '0' && *p <= '9') ++p;
    }
    const char* intEnd = p;
    bool real = false;
    if (p != end_ && *p == '.') {
      real = true;
      ++p;
      if (p == end_ || *p < '0' || *p > '9') fail(p);
      while (p != end_ && *p >= '0' && *p <= '9') ++p;
    }
    const char* expAt = nullptr;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      real = true;
      expAt = p;
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || *p < '0' || *p > '9') fail(p);
      while (p != end_ && *p >= '0' && *p <= '9') ++p;
    }
    at_ = p;
    std::size_t i = push(key, JsonValue::Type::integer);
    JsonValue& v = doc_.values_[i];
    if (!real && intEnd - digits <= 18) {
      std::int64_t n = 0;
      for (const char* d = digits; d != intEnd; ++d) n = n * 10 + (*d - '0');
      v.integer_ = *start == '-' ? -n : n;
      return;
    }
    if (!real) {
      auto r = std::from_chars(start, p, v.integer_);
      if (r.ec == std::errc() && r.ptr == p) return;
    }
    v.type_ = JsonValue::Type::real;
    if (exactQuotient(digits, intEnd, expAt ? expAt : p, expAt, p, v.real_)) {
      if (*start == '-') v.real_ = -v.real_;
      return;
    }
    auto r = std::from_chars(start, p, v.real_);
    if (r.ec == std::errc::result_out_of_range && tiny(digits, intEnd, expAt, p)) {
      v.real_ = *start == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p || !std::isfinite(v.real_)) {
      throw JsonError(JsonError::Case::malformed, "",
                      "The JSON text has a number out of range at byte " + std::to_string(start - begin_));
    }
  }

  // The common short decimal (0.35, -12.5, 1e-05): when its digits fit 53
  // bits and its power of ten is at most 22, both are exact doubles and one
  // correctly rounded division or product gives the same double as the
  // general conversion.
  static bool exactQuotient(const char* digits, const char* intEnd, const char* fracEnd, const char* expAt,
                            const char* end, double& out) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t m = 0;
    int count = 0;
    for (const char* d = digits; d != intEnd; ++d, ++count) m = m * 10 + static_cast<std::uint64_t>(*d - '0');
    int scale = 0;
    if (intEnd != fracEnd) {
      for (const char* d = intEnd + 1; d != fracEnd; ++d, ++count, --scale) {
        m = m * 10 + static_cast<std::uint64_t>(*d - '0');
      }
    }
    if (count > 15) return false;
    if (expAt) {
      const char* e = expAt + 1;
      bool negative = *e == '-';
      if (*e == '+' || *e == '-') ++e;
      if (end - e > 3) return false;
      int exponent = 0;
      for (; e != end; ++e) exponent = exponent * 10 + (*e - '0');
      scale += negative ? -exponent : exponent;
    }
    if (scale < -22 || scale > 22) return false;
    auto mantissa = static_cast<double>(m);
    out = scale < 0 ? mantissa / kPowers[-scale] : mantissa * kPowers[scale];
    return true;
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
  JsonDocument& doc_;
};

JsonDocument JsonDocument::parse(std::string_view text) {
  JsonDocument doc;
  JsonParser(text, doc).document();
  return doc;
}

// Taking over a nlohmann document walks it once; nlohmann builds documents
// of any depth, so the same bound applies.
class JsonCopier {
 public:
  explicit JsonCopier(std::vector<JsonValue>& values) : values_(values) {}

  void copy(const Json& j, std::string_view key, int depth) {
    std::size_t index = values_.size();
    JsonValue& v = values_.emplace_back();
    v.key_ = key;
    switch (j.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded: break;
      case Json::value_t::boolean: v.type_ = JsonValue::Type::boolean; v.boolean_ = j.get<bool>(); break;
      case Json::value_t::number_integer:
        v.type_ = JsonValue::Type::integer;
        v.integer_ = j.get<std::int64_t>();
        break;
      case Json::value_t::number_unsigned:
        if (j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          v.type_ = JsonValue::Type::integer;
          v.integer_ = j.get<std::int64_t>();
        } else {
          v.type_ = JsonValue::Type::real;
          v.real_ = j.get<double>();
        }
        break;
      case Json::value_t::number_float: v.type_ = JsonValue::Type::real; v.real_ = j.get<double>(); break;
      case Json::value_t::string:
        v.type_ = JsonValue::Type::string;
        v.text_ = j.get_ref<const std::string&>();
        break;
      case Json::value_t::binary: break;
      case Json::value_t::array:
      case Json::value_t::object: {
        if (depth >= JsonDocument::maxDepth) {
          throw JsonError(JsonError::Case::malformed, "", "The JSON document is nested too deeply");
        }
        v.type_ = j.is_array() ? JsonValue::Type::array : JsonValue::Type::object;
        auto count = static_cast<std::uint32_t>(j.size());
        for (auto it = j.begin(); it != j.end(); ++it) {
          copy(*it, j.is_object() ? std::string_view(it.key()) : std::string_view(), depth + 1);
        }
        values_[index].count_ = count;
        values_[index].span_ = static_cast<std::uint32_t>(values_.size() - index);
        break;
      }
    }
  }

 private:
  std::vector<JsonValue>& values_;
};

JsonDocument JsonDocument::fromJson(const Json& j) {
  JsonDocument doc;
  JsonCopier(doc.values_).copy(j, {}, 0);
  return doc;
}

namespace recipe_json {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "The value of \"" + std::string(key) + "\" is not " + expected);
}

// The member `key` unless absent or null.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  const JsonValue* m = object.find(key);
  return m && !m->isNull() ? m : nullptr;
}

}  // namespace

void requireObject(const JsonValue& j, std::string_view what) {
  if (!j.isObject()) wrongType(what, "an object");
}

const JsonValue& required(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (!m) {
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "The key \"" + std::string(key) + "\" is missing");
  }
  return *m;
}

float floatValue(const JsonValue& value, std::string_view key) {
  if (!value.isNumber()) wrongType(key, "a number");
  double v = value.number();
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) wrongType(key, "a 32-bit number");
  return static_cast<float>(v);
}

float requiredFloat(const JsonValue& object, std::string_view key) {
  return floatValue(required(object, key), key);
}

std::string requiredString(const JsonValue& object, std::string_view key) {
  const JsonValue& v = required(object, key);
  if (!v.isString()) wrongType(key, "text");
  return std::string(v.string());
}

const JsonValue* optionalArray(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (m && !m->isArray()) wrongType(key, "a list");
  return m;
}

const JsonValue* optionalObject(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (m && !m->isObject()) wrongType(key, "an object");
  return m;
}

std::string identifier(const JsonValue& object, std::string_view key) {
  std::string text = requiredString(object, key);
  if (!isUUIDString(text)) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not an identifier: " + text);
  }
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
  return text;
}

bool readBool(const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return fallback;
  if (!m->isBool()) wrongType(key, "true or false");
  return m->boolean();
}

float readFloat(const JsonValue& object, std::string_view key, float fallback) {
  const JsonValue* m = member(object, key);
  return m ? floatValue(*m, key) : fallback;
}

std::int64_t readInt(const JsonValue& object, std::string_view key, std::int64_t fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return fallback;
  if (m->isInteger()) return m->integer();
  if (m->isNumber()) {
    double v = m->number();
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  }
  wrongType(key, "a whole number");
}

std::string readString(const JsonValue& object, std::string_view key, std::string_view fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return std::string(fallback);
  if (!m->isString()) wrongType(key, "text");
  return std::string(m->string());
}

void rethrowWithPrefix(const JsonError& e, std::string_view prefix) {
  std::string path(prefix);
  if (!e.key.empty()) {
    if (e.key.front() != '[') path += '.';
    path += e.key;
  }
  std::string message = e.what();
  // Each level re-states the whole path, so drop the one an inner level added.
  auto at = message.rfind(" (at ");
  if (at != std::string::npos) message.resize(at);
  throw JsonError(e.kase, path, message + " (at " + path + ")");
}

}  // namespace recipe_json

}  // namespace zelto
