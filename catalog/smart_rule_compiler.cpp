// catalog/smart_rule_compiler.cpp: smart rules to parameterised SQL.
#include "catalog/smart_rule_compiler.h"

#include <cmath>

#include "catalog/catalog_kit_error.h"
#include "catalog/query/image_sql.h"
#include "catalog/query/smart_rule_support.h"

namespace zelto::SmartRuleCompiler {

namespace {

/// `a` followed by `b`, appended in place (GCC 12 warns falsely on
/// std::string(a) + b at -O2).
std::string joined(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a);
  out.append(b);
  return out;
}

// compileCondition calls this before any SQL is built for a condition. The whole string is
// searched, so a NUL in the middle is found as well as one at the end.
void checkText(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    throw CatalogKitError::invalidSmartRules("text contains a NUL character");
}

Compiled textRule(const char* column, TextMatch match, const std::string& value) {
  // Equality binds the value unescaped, since "%" and "_" mean nothing special to "=". NOCASE
  // folds ASCII letters only: "CANON" finds "canon".
  if (match == TextMatch::equals) return {joined(column, " = ? COLLATE NOCASE"), {value}};
  std::string pattern = escapedLike(value) + "%";
  // "contains" is the prefix pattern with one more "%" in front: "S_R" is escaped to "S\_R" and
  // bound as "%S\_R%".
  if (match == TextMatch::contains) pattern = "%" + pattern;
  return {joined(column, " LIKE ? ESCAPE '\\'"), {std::move(pattern)}};
}

template <class T>
Compiled rangeRule(const char* column, const std::optional<T>& lo, const std::optional<T>& hi) {
  if constexpr (std::is_floating_point_v<T>) {
    // Only floating types can hold NaN or infinity, so this check is compiled out for integer
    // ranges such as ISO.
    if ((lo && !std::isfinite(*lo)) || (hi && !std::isfinite(*hi)))
      throw CatalogKitError::invalidSmartRules("non-finite number");
  }
  // A range open at both ends asks whether the photo has a value at all.
  if (!lo && !hi) return {joined(column, " IS NOT NULL"), {}};
  Compiled c;
  if (lo) {
    c.sql = joined(column, " >= ?");
    c.args.emplace_back(*lo);
  }
  if (hi) {
    // The lower bound comes first in both text and arguments, so each "?" meets its own value.
    // Reversed bounds are not refused: 5.6 to 2.8 matches nothing.
    if (lo) c.sql += " AND ";
    c.sql += joined(column, " <= ?");
    c.args.emplace_back(*hi);
  }
  return c;
}

// Trailing slashes are dropped first, so "/p/a//" is looked up as "/p/a"; the size test keeps the
// root "/" from becoming empty.
Compiled folderRule(std::string path, bool subfolders) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!subfolders) return {"image.fileID IN (SELECT id FROM file WHERE folderPath = ?)", {path}};
  // "0" follows "/" directly in ASCII, so the half-open range "/p/a/" to "/p/a0" holds the paths
  // that start with "/p/a/" and leaves out "/p/ab". The root needs an empty base: it gives "/" to
  // "0", where "/" as base would give "//" and miss "/p".
  const std::string base = path == "/" ? std::string() : path;
  return {"image.fileID IN (SELECT id FROM file WHERE folderPath = ? OR (folderPath >= ? AND "
          "folderPath < ?))",
          {path, base + "/", base + "0"}};
}

// std::visit needs an overload for each alternative of SmartCondition::Value, so a new case does
// not build until it is handled here.
struct ConditionCompiler {
  TimePoint now;
  using C = SmartCondition;
  Compiled operator()(const C::Rating& c) const {
    if (c.value < 0 || c.value > 5)
      throw CatalogKitError::invalidSmartRules("rating " + std::to_string(c.value) + " outside 0...5");
    const char* op = c.op == Comparison::atLeast ? ">=" : c.op == Comparison::atMost ? "<=" : "=";
    std::string sql = "image.rating ";
    sql += op;
    sql += " ?";
    return {sql, {c.value}};
  }
  Compiled operator()(const C::FlagIs& c) const { return {"image.flag = ?", {std::string(toString(c.value))}}; }
  Compiled operator()(const C::LabelIs& c) const { return {"image.label = ?", {std::string(toString(c.value))}}; }
  Compiled operator()(const C::CameraMake& c) const { return textRule("image.make", c.match, c.value); }
  Compiled operator()(const C::CameraModel& c) const { return textRule("image.model", c.match, c.value); }
  Compiled operator()(const C::Lens& c) const { return textRule("image.lens", c.match, c.value); }
  Compiled operator()(const C::Iso& c) const { return rangeRule("image.iso", c.min, c.max); }
  Compiled operator()(const C::Aperture& c) const { return rangeRule("image.aperture", c.min, c.max); }
  Compiled operator()(const C::FocalLength& c) const { return rangeRule("image.focalLength", c.min, c.max); }
  Compiled operator()(const C::CaptureBefore& c) const { return {"image.captureDate < ?", {secondsSince1970(c.date)}}; }
  Compiled operator()(const C::CaptureAfter& c) const { return {"image.captureDate > ?", {secondsSince1970(c.date)}}; }
  Compiled operator()(const C::CaptureInLast& c) const {
    if (c.days < 0) throw CatalogKitError::invalidSmartRules("negative day count");
    // The day count becomes a double before the multiplication, so a huge count cannot overflow an
    // integer. With now at 1000000 and one day the bound is 913600. There is no upper bound, so
    // dates after now match too.
    return {"image.captureDate >= ?",
            {secondsSince1970(now) + static_cast<double>(c.days) * -86400.0}};
  }
  Compiled operator()(const C::FileNameContains& c) const {
    return textRule("image.fileName", TextMatch::contains, c.text);
  }
  Compiled operator()(const C::Keyword& c) const {
    // The unary plus keeps SQLite from driving the plan by this term.
    SqlFragment list = ImageSQL::keywordIDList({c.id}, c.includeDescendants);
    return {"+image.id IN (SELECT imageID FROM image_keyword WHERE keywordID IN " + list.sql + ")",
            std::move(list.args)};
  }
  Compiled operator()(const C::InFolder& c) const { return folderRule(c.path, c.includeSubfolders); }
  Compiled operator()(const C::IsEdited& c) const {
    // Only versions with isIdentity = 0 count as edits; a photo whose versions are all identity
    // ones is unedited.
    std::string sql = "EXISTS (SELECT 1 FROM version WHERE version.imageID = image.id AND version.isIdentity = 0)";
    return {c.value ? sql : "NOT " + sql, {}};
  }
  Compiled operator()(const C::IsMissing& c) const {
    std::string sql = "image.fileID ";
    sql += c.value ? "IN" : "NOT IN";
    sql += " (SELECT id FROM file WHERE status = 'missing')";
    return {sql, {}};
  }
};

// Depth belongs to one branch, while count is shared by reference across the whole walk, so the
// condition limit covers the tree and not each group.
std::optional<Compiled> compileGroup(const SmartRuleGroup& group, int depth, int& count, TimePoint now) {
  // Checked before the group's content is looked at, so a group that is too deep is refused even
  // when it is empty.
  if (depth > kMaxDepth)
    throw CatalogKitError::invalidSmartRules("rules nested deeper than " + std::to_string(kMaxDepth));
  std::vector<Compiled> parts;
  for (const SmartCondition& c : group.conditions) {
    // Counted before compiling: condition 501 is refused for the count, whatever else is wrong
    // with it.
    if (++count > kMaxConditions)
      throw CatalogKitError::invalidSmartRules("more than " + std::to_string(kMaxConditions) + " rules");
    parts.push_back(compileCondition(c, now));
  }
  for (const SmartRuleGroup& g : group.groups)
    if (auto sub = compileGroup(g, depth + 1, count, now)) parts.push_back(std::move(*sub));
  // An empty group yields nothing and its parent skips it; otherwise "()" would end up in the SQL.
  if (parts.empty()) return std::nullopt;
  Compiled out{"(", {}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.sql += group.match == SmartRuleGroup::Match::all ? " AND " : " OR ";
    out.sql += parts[i].sql;
    // Arguments are appended in the same order as the SQL pieces, which keeps them aligned with
    // the "?" marks. The outer parentheses keep an OR group intact inside an AND parent.
    out.args.insert(out.args.end(), parts[i].args.begin(), parts[i].args.end());
  }
  out.sql += ")";
  return out;
}

class CompilerSupport final : public SmartRuleSupport {
 public:
  std::optional<SqlFragment> compileGroup(Database&, const Json& group, TimePoint now) const override {
    return compile(SmartRuleGroup::fromJSON(group), now);
  }
  std::optional<SqlFragment> compileStored(Database&, const std::string& rulesJSON,
                                           TimePoint now) const override {
    return compile(SmartRuleGroup::decodeStored(rulesJSON), now);
  }
};

}  // namespace

std::string escapedLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the backslashes added here are not escaped again: "5%_\x" becomes
  // "5\%\_\\x".
  for (char ch : text) {
    if (ch == '\\' ) out += "\\\\";
    else if (ch == '%' || ch == '_') { out += '\\'; out += ch; }
    else out += ch;
  }
  return out;
}

Compiled compileCondition(const SmartCondition& condition, TimePoint now) {
  // Only the cases that carry free text are checked; the rest pass through this visit with no
  // effect.
  std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SmartCondition::CameraMake> ||
                      std::is_same_v<T, SmartCondition::CameraModel> ||
                      std::is_same_v<T, SmartCondition::Lens>)
          checkText(c.value);
        else if constexpr (std::is_same_v<T, SmartCondition::FileNameContains>)
          checkText(c.text);
        else if constexpr (std::is_same_v<T, SmartCondition::InFolder>)
          checkText(c.path);
      },
      condition.value);
  return std::visit(ConditionCompiler{now}, condition.value);
}

std::optional<Compiled> compile(const SmartRuleGroup& root, TimePoint now) {
  // The count starts afresh for each call, and one "now" serves the whole tree, so relative dates
  // agree with each other.
  int count = 0;
  return compileGroup(root, 0, count, now);
}

std::shared_ptr<const SmartRuleSupport> support() {
  // Built on first use and shared by all callers, which works because the object has no state.
  static const auto instance = std::make_shared<const CompilerSupport>();
  return instance;
}

}  // namespace zelto::SmartRuleCompiler
