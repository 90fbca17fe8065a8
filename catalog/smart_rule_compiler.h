// catalog/smart_rule_compiler.h: smart rules to one SQL condition.
//
// `SmartRuleCompiler::compile` turns a rule tree into a parenthesised
// boolean expression over table `image` with one bound argument per "?",
// ready for a photo-list WHERE clause; it reads no database and holds no
// state. Every user value travels as an argument; LIKE patterns escape "\",
// "%" and "_" with a backslash (ESCAPE '\'). It is also the check of a tree:
// groups more than 8 levels below the root, more than 500 conditions
// (counted depth-first, a group's own conditions before its subgroups),
// ratings outside 0...5, negative day counts, non-finite ranges and texts
// holding NUL are refused with CatalogKitError::invalidSmartRules, the
// first one met in the walk. A tree without conditions compiles to nullopt.
//
// Example:
//   auto c = SmartRuleCompiler::compile(group, std::chrono::system_clock::now());
//   if (c) db.forEachRow("SELECT id FROM image WHERE " + c->sql, c->args, ...);
#pragma once

#include <memory>
#include <optional>

#include "catalog/db/sql_value.h"
#include "catalog/smart_rules.h"

namespace zelto {

class SmartRuleSupport;

namespace SmartRuleCompiler {

using Compiled = SqlFragment;

inline constexpr int kMaxDepth = 8;
inline constexpr int kMaxConditions = 500;

std::optional<Compiled> compile(const SmartRuleGroup& root, TimePoint now);
Compiled compileCondition(const SmartCondition& condition, TimePoint now);

/// "\" doubled, then "%" and "_" preceded by "\".
std::string escapedLike(std::string_view text);

/// The photo-list compiler's hook (catalog/query/smart_rule_support.h),
/// backed by this compiler; installed by default.
std::shared_ptr<const SmartRuleSupport> support();

}  // namespace SmartRuleCompiler

}  // namespace zelto
