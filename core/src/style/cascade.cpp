// Cascade assembly: the built-in sheet (parsed once per process), the author's sheet and a
// second sheet become one list of rules tagged with their level and a running declaration
// number, plus the style tokens. The rule index that matching uses is built here once, so
// every document styled with this cascade (main flow, footnotes, regions) shares it.

#include "style/internal.h"

namespace vellox::style {
namespace {

constexpr std::string_view builtin_css =
#include "style/builtin_css.inc"
    ;

// Tokens nested deeper than this are not expanded, so a token that names itself stops.
constexpr uint32_t max_token_depth = 31;

void add_entry(RuleIndex::Buckets& buckets, const std::string& key, RuleIndex::Entry entry) {
    buckets[key].push_back(entry);
}

}  // namespace

const Stylesheet& builtin_stylesheet() {
    // A function-local static: initialised exactly once even when threads race to it.
    static const Stylesheet sheet = parse_stylesheet(builtin_css);
    return sheet;
}

void add_leveled(std::vector<LeveledRule>& rules, size_t& counter, uint8_t level, Stylesheet sheet) {
    for (Rule& rule : sheet.rules) {
        const size_t count = rule.declarations.size();
        rules.push_back(LeveledRule{std::move(rule), counter, level});
        counter += count;
    }
}

RuleIndex build_rule_index(const std::vector<LeveledRule>& rules) {
    RuleIndex index;
    index.rule_count = rules.size();
    for (size_t r = 0; r < rules.size(); ++r) {
        const std::vector<Selector>& selectors = rules[r].rule.selectors;
        for (size_t s = 0; s < selectors.size(); ++s) {
            const RuleIndex::Entry entry{static_cast<uint32_t>(r), static_cast<uint32_t>(s)};
            for (const Compound& c : selectors[s].compounds) {
                for (const Pseudo& p : c.pseudos) {
                    if (p.kind == PseudoKind::NthOfType) index.uses_nth_of_type = true;
                }
            }
            const Compound& last = selectors[s].compounds.back();
            if (last.id) {
                add_entry(index.by_id, *last.id, entry);
            } else if (!last.classes.empty()) {
                add_entry(index.by_class, last.classes.front(), entry);
            } else if (last.tag) {
                add_entry(index.by_tag, *last.tag, entry);
            } else if (!last.attrs.empty()) {
                add_entry(index.by_attr, last.attrs.front().name, entry);
            } else {
                index.universal.push_back(entry);
            }
        }
    }
    return index;
}

Cascade build_cascade(std::string_view author_css, std::string_view second_css, TokenMap tokens) {
    Cascade cascade;
    size_t counter = 0;
    add_leveled(cascade.rules, counter, level_builtin, builtin_stylesheet());
    add_leveled(cascade.rules, counter, level_author, parse_stylesheet(author_css));
    add_leveled(cascade.rules, counter, level_second, parse_stylesheet(second_css));
    cascade.tokens = std::move(tokens);
    cascade.index = std::make_shared<const RuleIndex>(build_rule_index(cascade.rules));
    return cascade;
}

void expand_token(std::string_view name, const TokenMap& tokens, uint32_t depth, size_t& visits_left,
                  std::vector<Declaration>& out) {
    if (depth > max_token_depth || visits_left == 0) return;
    --visits_left;
    auto it = tokens.find(name);
    if (it == tokens.end()) return;
    for (const std::string& base : it->second.bases) {
        expand_token(base, tokens, depth + 1, visits_left, out);
    }
    out.insert(out.end(), it->second.decls.begin(), it->second.decls.end());
}

void resolve_into(std::string_view name, const TokenMap& tokens, uint32_t depth,
                  std::vector<Declaration>& out) {
    size_t visits_left = max_token_visits;
    expand_token(name, tokens, depth, visits_left, out);
}

}  // namespace vellox::style
