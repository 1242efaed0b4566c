#pragma once
// The styling module's own building blocks, shared between its files and its tests. Other
// modules include only style/style.h.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "style/style.h"

namespace vellox::style {

// ---- selector parsing

struct NamePart {
    std::string name;
    size_t next = 0;  // first byte not taken
};
// The longest run of name characters (Alphabetic, Nd, Nl, No, "-", "_") from `start`.
NamePart take_name(std::string_view s, size_t start);

struct Slice {
    std::string_view text;
    size_t next = 0;  // just after the stop character, or the length when there is none
};
// From `start` up to the first `stop`; no nesting.
Slice slice_until(std::string_view s, size_t start, char stop);

// ---- cascade assembly

// Appends the sheet's rules at `level`, numbering their declarations from `counter` on.
void add_leveled(std::vector<LeveledRule>& rules, size_t& counter, uint8_t level, Stylesheet sheet);

// Rules bucketed by the last compound of each selector: its id if it has one, else its first
// class, else its tag, else the name of its first attribute selector, else the universal
// bucket. An element can only match selectors in the buckets of its own id, classes, tag and
// attribute names, plus the universal one.
struct RuleIndex {
    struct Entry {
        uint32_t rule = 0;
        uint32_t selector = 0;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Buckets = std::unordered_map<std::string, std::vector<Entry>, Hash, std::equal_to<>>;

    Buckets by_id;
    Buckets by_class;
    Buckets by_tag;
    Buckets by_attr;
    std::vector<Entry> universal;
    size_t rule_count = 0;          // of the rules it was built from, to notice a stale index
    bool uses_nth_of_type = false;  // type positions are counted only when some rule needs them
};

// The depth limit alone lets a token that names itself twice expand 2^32 times. Real token
// graphs visit a few dozen tokens; past this many visits for one element expansion stops.
inline constexpr size_t max_token_visits = size_t{1} << 16;

// resolve_into with a visit budget shared by all token names of one element.
void expand_token(std::string_view name, const TokenMap& tokens, uint32_t depth, size_t& visits_left,
                  std::vector<Declaration>& out);

RuleIndex build_rule_index(const std::vector<LeveledRule>& rules);

// ---- matching

// What selector matching sees of one element of the ancestor chain. Views borrow from the
// nodes being styled.
struct Ctx {
    std::vector<std::string_view> classes;
    std::span<const Attr> attrs;
    std::optional<std::string_view> tag;  // absent for `t:` elements
    std::optional<std::string_view> id;
    size_t index = 0;       // 1-based among element siblings
    size_t type_index = 0;  // 1-based among element siblings of the same type name
    size_t count = 0;       // element siblings, this one included
};

bool compound_matches(const Compound& compound, const Ctx& ctx);
// Given that compound k matched chain[p], whether compounds 0..k-1 match the right ancestors.
bool match_ancestors(const Selector& selector, size_t k, std::span<const Ctx> chain, size_t p);

struct Cand {
    const Declaration* decl = nullptr;
    Specificity specificity;
    uint8_t level = 0;
    size_t order = 0;
};

void push_decls(const std::vector<Declaration>& decls, uint8_t level, Specificity specificity,
                size_t first_order, std::vector<Cand>& out);

// `inherited`: the inherited_property_bit of every entry taken over from the parent.
ComputedStyle make_computed_style(std::vector<ComputedStyle::Entry> sorted_entries, uint32_t inherited);

}  // namespace vellox::style
