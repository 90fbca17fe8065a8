// Mutated stored smart rules: each decodes or is refused with JsonError or
// CatalogKitError, what decodes is written and read back unchanged, and what
// compiles runs as a photo-list condition against a real catalog.
#include <gtest/gtest.h>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_test_support.h"
#include "catalog/smart_rule_compiler.h"
#include "catalog/smart_rules.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

using namespace testing_support;
using C = SmartCondition;
using G = SmartRuleGroup;

TEST(SmartRulesFuzz, MutatedStoredRulesDecodeRoundTripAndRun) {
  const G seed{G::Match::any,
               {C::rating(Comparison::atLeast, 3), C::cameraMake(TextMatch::beginsWith, "Ca%n"),
                C::iso(100, 3200), C::aperture(1.4, std::nullopt), C::captureInLast(30),
                C::keyword(KeywordID{2}, true), C::inFolder("/photos/2026", true),
                C::fileNameContains("IMG_")},
               {G{G::Match::all, {C::flag(Flag::pick), C::label(ColorLabel::red), C::isEdited(true)}, {}}}};
  auto store = CatalogStore::inMemory();
  store->insertImages({photo("/photos/2026/IMG_1.cr2"), photo("/p/b.cr2")});
  const TimePoint now = timeFromSeconds(1800000000);
  fuzz::run("smart-rules", {seed.storedJSON()}, 3000, [&](const std::string& in) {
    G rules;
    try {
      rules = G::decodeStored(in);
    } catch (const JsonError&) {
      return;
    } catch (const CatalogKitError&) {
      return;
    }
    if (G::decodeStored(rules.storedJSON()) != rules) throw std::runtime_error("rules changed when written again");
    std::optional<SmartRuleCompiler::Compiled> compiled;
    try {
      compiled = SmartRuleCompiler::compile(rules, now);
    } catch (const CatalogKitError&) {
      return;
    }
    if (!compiled) return;
    store->writer().read([&](Database& db) {
      db.forEachRow("SELECT id FROM image WHERE " + compiled->sql, compiled->args, [](const Row&) {});
    });
  });
}

}  // namespace
}  // namespace zelto
