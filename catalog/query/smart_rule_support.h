// catalog/query/smart_rule_support.h: where the photo-list compiler meets
// the smart-rule compiler.
//
// Smart rules (their tree, stored form and compiler) belong to the catalog
// organisation library, which builds on this one; it installs its compiler
// here once at start-up. The photo-list compiler calls it for a query's
// `smartRules`, for a smart collection's stored `rulesJSON` and for the
// smart collections inside a collection set. Each call returns one
// parenthesised SQL condition over table `image` with its arguments, or
// nullopt for rules without conditions, and throws the organisation
// library's errors for rules it refuses. Until one is installed, any query
// that needs smart rules throws `SmartRulesUnavailable`.
//
// Example:
//   installSmartRuleSupport(std::make_shared<MySmartRuleCompiler>());
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "catalog/db/database.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/json.h"

namespace zelto {

class SmartRuleSupport {
 public:
  virtual ~SmartRuleSupport() = default;
  /// The condition of a rule group given in its JSON form, compiled at
  /// nesting depth 0 with `now` for relative dates.
  virtual std::optional<SqlFragment> compileGroup(Database& db, const Json& group,
                                                  TimePoint now) const = 0;
  /// The condition of a stored rules envelope (`collection.rulesJSON`).
  virtual std::optional<SqlFragment> compileStored(Database& db, const std::string& rulesJSON,
                                                   TimePoint now) const = 0;
};

class SmartRulesUnavailable : public Error {
 public:
  SmartRulesUnavailable() : Error("Smart rules are not available in this build") {}
};

void installSmartRuleSupport(std::shared_ptr<const SmartRuleSupport> support);
/// The installed support; throws SmartRulesUnavailable when there is none.
std::shared_ptr<const SmartRuleSupport> smartRuleSupport();

}  // namespace zelto
