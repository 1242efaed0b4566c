/*
 * Checks how build_cascade orders rules and how style tokens expand. The built-in sheet always
 * comes first, followed by the author sheet and then the second sheet. Each rule's order is the
 * running count of declarations before it. The built-in sheet is created once and shared, and
 * token expansion is bounded by a depth and a visit budget.
 */
#include <gtest/gtest.h>

#include <thread>

#include "style/internal.h"

namespace vellox::style {
namespace {

// Returns the order of every rule at one level, in cascade sequence.
std::vector<size_t> orders(const Cascade& c, uint8_t level) {
    std::vector<size_t> out;
    for (const LeveledRule& r : c.rules) {
        if (r.level == level) out.push_back(r.order);
    }
    return out;
}

TEST(Cascade, builtin_rules_come_first_with_running_orders) {
    const Cascade c = build_cascade("", "", {});
    // With all inputs empty, only the 22 built-in rules remain.
    ASSERT_EQ(c.rules.size(), 22u);
    // Gaps show that order advances by declaration count: rule 6 has two declarations, so rule 7
    // starts at 8.
    EXPECT_EQ(orders(c, level_builtin), (std::vector<size_t>{0,  1,  2,  3,  4,  5,  6,  8,  10, 12, 14,
                                                             15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
    EXPECT_TRUE(c.tokens.empty());
    // Index 13 is the built-in rule whose ten selectors end with time.
    const Rule& inline_rule = c.rules[13].rule;  // sub, sup, abbr, ... time
    EXPECT_EQ(inline_rule.selectors.size(), 10u);
    EXPECT_EQ(inline_rule.selectors.back().compounds[0].tag, "time");
    EXPECT_EQ(c.rules[6].rule.declarations,
              (std::vector<Declaration>{{"color", "#0000ee", false}, {"display", "inline", false}}));
    EXPECT_EQ(c.rules[21].rule.declarations, (std::vector<Declaration>{{"display", "list-item", false}}));
    EXPECT_TRUE(builtin_stylesheet().at_rules.empty());
}

TEST(Cascade, author_and_second_sheets_continue_the_numbering) {
    // Trace: the first p holds two declarations at 26. The empty q rule uses no slot, so it and
    // the next p both get 28. The second sheet continues at 29.
    const Cascade c = build_cascade("p { margin: 0; color: red } q {} p { color: blue }", "a { x: 1 }", {});
    EXPECT_EQ(orders(c, level_author), (std::vector<size_t>{26, 28, 28}));
    EXPECT_EQ(orders(c, level_second), (std::vector<size_t>{29}));
    // The index must cover exactly the cascade's rules.
    ASSERT_TRUE(c.index);
    EXPECT_EQ(c.index->rule_count, c.rules.size());
}

TEST(Cascade, at_rules_never_join_the_cascade) {
    // Neither the @page block nor the rule nested in @media adds to the 22 built-in rules.
    const Cascade c = build_cascade("@page { size: A4 } @media print { p { x: 1 } }", "", {});
    EXPECT_EQ(c.rules.size(), 22u);
}

TEST(Cascade, builtin_sheet_initialises_once_across_threads) {
    // Four threads race on first access. Every one must see the same sheet address.
    std::vector<const Stylesheet*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &builtin_stylesheet(); });
    }
    for (auto& t : threads) t.join();
    for (const Stylesheet* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->rules.size(), 22u);
}

// Expands one token name from depth 0 and keeps only the values, in expansion order.
std::vector<std::string> resolve(std::string_view name, const TokenMap& tokens) {
    std::vector<Declaration> out;
    resolve_into(name, tokens, 0, out);
    std::vector<std::string> values;
    for (const Declaration& d : out) values.push_back(d.value);
    return values;
}

TEST(StyleTokens, expand_bases_first_and_stop_at_the_limits) {
    TokenMap tokens;
    tokens["a"] = StyleToken{{"b"}, {{"color", "red", false}}};
    tokens["b"] = StyleToken{{}, {{"color", "blue", false}}};
    tokens["self"] = StyleToken{{"self"}, {{"x", "s", false}}};
    tokens["twice"] = StyleToken{{"twice", "twice"}, {}};
    tokens["Case"] = StyleToken{{}, {{"x", "c", false}}};
    // Bases expand before the token's own declarations, so a yields b's blue, then red.
    EXPECT_EQ(resolve("a", tokens), (std::vector<std::string>{"blue", "red"}));
    // A self-referencing token stops after 32 expansions, the depth limit.
    EXPECT_EQ(resolve("self", tokens), std::vector<std::string>(32, "s"));
    EXPECT_TRUE(resolve("unknown", tokens).empty());
    // Token lookup is case-sensitive, so case does not find Case.
    EXPECT_TRUE(resolve("case", tokens).empty());
    // Two self-references would expand 2^32 times; the visit budget ends it.
    EXPECT_TRUE(resolve("twice", tokens).empty());
}

}  // namespace
}  // namespace vellox::style
