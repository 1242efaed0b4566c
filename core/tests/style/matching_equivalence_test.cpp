// The styled tree matches through a rule index, a shared ancestor stack, linear position
// counts, greedy descendant matching and shared styles. This test styles generated documents
// with a literal reference (every rule against every element, a copied ancestor chain,
// exhaustive backtracking, quadratic sibling counts) and requires identical styles.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "style/internal.h"
#include "style/text.h"
#include "styled_helpers.h"

namespace vellox::style {
namespace {

using Props = std::map<std::string, std::string>;

// One declaration offered to an element, together with every field of its cascade sort key.
struct RefCand {
    std::string property, value;
    bool important;
    uint8_t level;
    Specificity spec;
    size_t order;
};

// Compares keys lexicographically: important first (false sorts before true, so important wins),
// then level, then ids, classes and tags, then order.
bool ref_key_less(const RefCand& a, const RefCand& b) {
    return std::tie(a.important, a.level, a.spec.ids, a.spec.classes, a.spec.tags, a.order) <
           std::tie(b.important, b.level, b.spec.ids, b.spec.classes, b.spec.tags, b.order);
}

// Here k counts the compounds still to be matched on the left. p is the chain position matched by
// compound k, and p of 0 means no ancestor is left. A child combinator needs compound j to match
// the immediate parent. A descendant combinator tries every ancestor, backtracking until one leads
// to a full match.
bool ref_match_ancestors(const Selector& sel, size_t k, const std::vector<Ctx>& chain, size_t p) {
    if (k == 0) return true;
    const size_t j = k - 1;
    if (p == 0) return false;
    if (sel.combinators[j] == Combinator::Child) {
        return compound_matches(sel.compounds[j], chain[p - 1]) && ref_match_ancestors(sel, j, chain, p - 1);
    }
    // Walks q from p-1 down to the root at 0.
    for (size_t q = p; q-- > 0;) {
        if (compound_matches(sel.compounds[j], chain[q]) && ref_match_ancestors(sel, j, chain, q))
            return true;
    }
    return false;
}

// Type key for nth-of-type: HTML elements group by tag name, other tags group by their kind's
// debug name.
std::string ref_type_name(const node::Tag& tag) {
    return tag.is_html() ? tag.name() : std::string(node::t_kind_debug_name(tag.kind()));
}

// The ancestor chain is taken by value and copied at each level. parent holds the parent's final
// properties.
void ref_style(const std::vector<node::Node>& nodes, std::vector<Ctx> ancestors, const Props& parent,
               const Cascade& cascade, std::vector<std::string>& out) {
    // Element siblings only, used for last-child and nth counts; text nodes are not counted.
    size_t count = 0;
    for (const auto& n : nodes) count += n.is_element();
    size_t index = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].is_element()) continue;
        const node::Element& e = nodes[i].as_element();
        Ctx ctx;
        if (const std::string* c = e.attr("class")) ctx.classes = text::split_white(*c);
        ctx.attrs = e.attrs;
        // Non-HTML tags leave ctx.tag empty, so only universal compounds can match them by tag.
        if (e.tag.is_html()) ctx.tag = e.tag.name();
        if (const std::string* id = e.attr("id")) ctx.id = *id;
        // One-based position among element siblings.
        ctx.index = ++index;
        ctx.count = count;
        ctx.type_index = 0;
        // Counts same-type element siblings up to and including this one, which makes the count
        // quadratic per sibling list.
        for (size_t j = 0; j <= i; ++j) {
            if (nodes[j].is_element() && ref_type_name(nodes[j].as_element().tag) == ref_type_name(e.tag))
                ++ctx.type_index;
        }
        std::vector<Ctx> chain = ancestors;
        chain.push_back(ctx);
        std::vector<RefCand> cands;
        // For each rule, a match uses the highest specificity among its matching selectors.
        for (const LeveledRule& r : cascade.rules) {
            std::optional<Specificity> best;
            for (const Selector& sel : r.rule.selectors) {
                // The rightmost compound must match the element itself. The ancestor walk then
                // starts from the element's own chain position.
                const size_t k = sel.compounds.size() - 1;
                if (compound_matches(sel.compounds[k], ctx) &&
                    ref_match_ancestors(sel, k, chain, chain.size() - 1)) {
                    if (!best || sel.specificity > *best) best = sel.specificity;
                }
            }
            if (!best) continue;
            for (size_t d = 0; d < r.rule.declarations.size(); ++d) {
                const Declaration& decl = r.rule.declarations[d];
                // Declaration d of a rule gets order r.order + d, which matches the running
                // numbering the cascade assigns.
                cands.push_back({decl.property, decl.value, decl.important, r.level, *best, r.order + d});
            }
        }
        // Each t:style name is resolved in turn into one list at level_token. Entries carry zero
        // specificity and their position in that list as order.
        if (const std::string* t = e.attr("t:style")) {
            std::vector<Declaration> list;
            for (auto name : text::split_white(*t)) resolve_into(name, cascade.tokens, 0, list);
            for (size_t d = 0; d < list.size(); ++d) {
                cands.push_back({list[d].property, list[d].value, list[d].important, level_token, {}, d});
            }
        }
        if (const std::string* s = e.attr("style")) {
            // Inline style declarations use level_inline, with order taken from their position in
            // the attribute.
            const auto list = parse_declarations(*s);
            for (size_t d = 0; d < list.size(); ++d) {
                cands.push_back({list[d].property, list[d].value, list[d].important, level_inline, {}, d});
            }
        }
        std::map<std::string, RefCand> winners;
        for (const RefCand& c : cands) {
            auto it = winners.find(c.property);
            // An equal key replaces the stored winner, so among ties the later candidate wins.
            if (it == winners.end() || !ref_key_less(c, it->second)) winners.insert_or_assign(c.property, c);
        }
        Props props;
        // Inherited values from the parent are copied first; this element's winners then override
        // them.
        for (std::string_view name : inherited_properties) {
            if (auto it = parent.find(std::string(name)); it != parent.end()) props.insert(*it);
        }
        for (const auto& [name, c] : winners) props[name] = c.value;
        std::string line;
        // The map iterates in key order, giving one sorted line per element.
        for (const auto& [k, v] : props) line += k + "=" + v + ";";
        out.push_back(line);
        // Children see the chain with this element appended, plus this element's final properties.
        ref_style(e.children, chain, props, cascade, out);
    }
}

// Serialises the styled tree the same way, pre-order and elements only. This relies on style
// iteration being sorted by key.
void collect(const std::vector<StyledNode>& nodes, std::vector<std::string>& out) {
    for (const StyledNode& n : nodes) {
        if (!n.is_element()) continue;
        std::string line;
        for (const auto& [k, v] : n.as_element().style) line += k + "=" + v + ";";
        out.push_back(line);
        collect(n.as_element().children, out);
    }
}

// Deterministic random source for sheets and documents; the same seed always yields the same
// input.
struct Generator {
    std::mt19937 rng;
    size_t pick(size_t n) { return rng() % n; }

    std::string compound() {
        // Both "*" and "" give a universal tag. An empty result is turned into "*" below.
        static const char* tags[] = {"div", "p", "span", "li", "ul", "em", "*", ""};
        static const char* extras[] = {".a",
                                       ".b",
                                       ".c",
                                       "#i1",
                                       "#i2",
                                       ":first-child",
                                       ":last-child",
                                       ":nth-child(2n+1)",
                                       ":nth-of-type(2)",
                                       "[data-k]",
                                       "[data-k=v1]",
                                       "[class~=b]",
                                       "[data-k^=v]",
                                       ":hover"};
        std::string out = tags[pick(8)];
        const size_t n = pick(3);
        for (size_t i = 0; i < n; ++i) out += extras[pick(14)];
        return out.empty() ? "*" : out;
    }

    std::string sheet(size_t rules) {
        static const char* props[] = {"color", "margin", "font-size", "display", "padding", "text-align"};
        static const char* values[] = {"red", "1px", "2em", "block", "0", "center"};
        std::string css;
        for (size_t r = 0; r < rules; ++r) {
            // Each rule gets one or two selectors of one to four compounds and zero to two
            // declarations. One declaration in eight is important.
            const size_t selectors = 1 + pick(2);
            for (size_t s = 0; s < selectors; ++s) {
                if (s) css += ", ";
                const size_t compounds = 1 + pick(4);
                for (size_t c = 0; c < compounds; ++c) {
                    if (c) css += pick(2) ? " > " : " ";
                    css += compound();
                }
            }
            css += " { ";
            const size_t decls = pick(3);
            for (size_t d = 0; d < decls; ++d) {
                css += std::string(props[pick(6)]) + ": " + values[pick(6)] +
                       (pick(8) == 0 ? " !important" : "") + "; ";
            }
            css += "}\n";
        }
        return css;
    }

    std::string element(size_t depth) {
        static const char* tags[] = {"div", "p", "span", "li", "ul", "em", "t:footnote", "section"};
        const std::string tag = tags[pick(8)];
        std::string html = "<" + tag;
        // The class attribute holds one of a, b or c, sometimes followed by b, so "b b" can occur.
        if (pick(2)) html += std::string(" class=\"") + "abc"[pick(3)] + (pick(2) ? " b" : "") + "\"";
        if (pick(4) == 0) html += std::string(" id=i") + "12"[pick(2)];
        if (pick(4) == 0) html += std::string(" data-k=v") + "12"[pick(2)];
        if (pick(6) == 0) html += " style=\"color: green; margin: 3px\"";
        // Both tokens are referenced, and tok also pulls in other as its base.
        if (pick(6) == 0) html += " t:style=\"tok other\"";
        html += ">";
        // Nesting stops at depth 6. Each element gets up to four children, and about one child in
        // four is a text node.
        const size_t children = depth < 6 ? pick(5) : 0;
        for (size_t c = 0; c < children; ++c) html += pick(4) == 0 ? std::string("t") : element(depth + 1);
        return html + "</" + tag + ">";
    }
};

TEST(MatchingEquivalence, indexed_styling_equals_the_literal_reference) {
    // Forty fixed seeds, each reported on failure with the generated CSS and HTML.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Generator gen{std::mt19937(seed)};
        const std::string css = gen.sheet(40);
        std::string html;
        for (int i = 0; i < 4; ++i) html += gen.element(0);
        TokenMap tokens;
        tokens["tok"] = StyleToken{{"other"}, {{"color", "navy", false}}};
        // other's teal color is important, so it should beat normal author colors.
        tokens["other"] = StyleToken{{}, {{"padding", "9px", false}, {"color", "teal", true}}};
        const auto nodes = testing::html_nodes(html);
        // The second sheet's div margin competes with the generated author rules.
        const Cascade cascade = build_cascade(css, "div { margin: 5px }", tokens);

        std::vector<std::string> expected;
        ref_style(nodes, {}, {}, cascade, expected);
        std::vector<std::string> actual;
        collect(style_tree(nodes, cascade), actual);
        ASSERT_EQ(actual, expected) << "seed " << seed << "\n" << css << "\n" << html;
    }
}

}  // namespace
}  // namespace vellox::style
