// Node tree -> StyledNode tree. Each element is matched against the rules its id, classes and
// tag can reach through the cascade's index (plus the universal bucket), its candidates are
// ranked (importance, level, specificity, order) and the winners are laid over the inherited
// properties of its parent.
//
// The ancestor chain is one stack of Ctx records, reused as the walk goes down and up, and
// sibling positions are counted once per sibling list. Elements whose styles are built from
// the same parent style, the same matched rules and the same token and inline style text get
// the same ComputedStyle, so a long table's cells share one property list instead of each
// holding a copy; the cache is keyed by exactly what decides the result, so sharing never
// changes one.

#include <algorithm>
#include <unordered_map>

#include "error/check.h"
#include "style/internal.h"
#include "style/text.h"

namespace vellox::style {
namespace {

struct Position {
    size_t index = 0;
    size_t type_index = 0;
    size_t count = 0;
};

struct MatchedRule {
    uint32_t rule = 0;
    Specificity specificity;
};

struct Session {
    const Cascade& cascade;
    const RuleIndex& index;
    std::vector<Ctx> chain;  // chain[0..depth] is live; deeper slots keep their capacity
    std::vector<MatchedRule> matched;
    std::vector<Cand> cands;
    std::vector<size_t> ranked;
    std::vector<Declaration> token_decls;
    std::vector<Declaration> inline_decls;
    std::vector<std::string_view> unique_keys;
    std::string key;
    std::unordered_map<std::string, ComputedStyle> shared;
};

std::string_view type_name(const Tag& tag) {
    return tag.is_html() ? std::string_view(tag.name()) : node::t_kind_debug_name(tag.kind());
}

// Counts of each type name seen so far in one sibling list. Lists hold few distinct names, so
// a short vector is searched first; past this many names a hash map takes over, keeping long
// lists of varied elements linear.
constexpr size_t linear_type_name_limit = 16;

class TypeCounter {
public:
    size_t next(std::string_view name) {
        if (!map_.empty()) return ++map_[name];
        for (auto& [seen, count] : few_) {
            if (seen == name) return ++count;
        }
        if (few_.size() < linear_type_name_limit) {
            few_.emplace_back(name, 1);
            return 1;
        }
        for (const auto& [seen, count] : few_) map_[seen] = count;
        return ++map_[name];
    }

private:
    std::vector<std::pair<std::string_view, size_t>> few_;
    std::unordered_map<std::string_view, size_t> map_;
};

std::vector<Position> count_positions(std::span<const node::Node> nodes, bool need_type_index) {
    std::vector<Position> positions(nodes.size());
    size_t count = 0;
    for (const node::Node& n : nodes) count += n.is_element() ? 1 : 0;
    TypeCounter types;
    size_t index = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].is_element()) continue;
        Position& pos = positions[i];
        pos.index = ++index;
        pos.count = count;
        if (need_type_index) pos.type_index = types.next(type_name(nodes[i].as_element().tag));
    }
    return positions;
}

bool is_inherited(std::string_view name) {
    return std::find(std::begin(inherited_properties), std::end(inherited_properties), name) !=
           std::end(inherited_properties);
}

std::vector<ComputedStyle::Entry> inherited_entries(const ComputedStyle& parent) {
    std::vector<ComputedStyle::Entry> out;
    for (const ComputedStyle::Entry& e : parent) {
        if (is_inherited(e.first)) out.push_back(e);
    }
    return out;
}

void fill_ctx(Ctx& ctx, const node::Element& e, const Position& pos) {
    ctx.classes.clear();
    if (const std::string* cls = e.attr("class")) {
        for (std::string_view c : text::split_white(*cls)) ctx.classes.push_back(c);
    }
    ctx.attrs = e.attrs;
    ctx.tag.reset();
    if (e.tag.is_html()) ctx.tag = std::string_view(e.tag.name());
    ctx.id.reset();
    if (const std::string* id = e.attr("id")) ctx.id = std::string_view(*id);
    VELLOX_CHECK(pos.index > 0, "element has a position");
    ctx.index = pos.index;
    ctx.type_index = pos.type_index;
    ctx.count = pos.count;
}

void match_bucket(Session& s, const std::vector<RuleIndex::Entry>& entries, size_t depth) {
    const std::span<const Ctx> chain(s.chain.data(), depth + 1);
    for (const RuleIndex::Entry& e : entries) {
        const Selector& sel = s.cascade.rules[e.rule].rule.selectors[e.selector];
        const size_t k = sel.compounds.size() - 1;
        if (compound_matches(sel.compounds[k], chain[depth]) && match_ancestors(sel, k, chain, depth)) {
            s.matched.push_back({e.rule, sel.specificity});
        }
    }
}

void match_in(Session& s, const RuleIndex::Buckets& buckets, std::string_view key, size_t depth) {
    auto it = buckets.find(key);
    if (it != buckets.end()) match_bucket(s, it->second, depth);
}

// Each distinct key of s.unique_keys once, so a repeated class or attribute name cannot match
// the same selector twice or cost a lookup per repeat.
void match_each_unique(Session& s, const RuleIndex::Buckets& buckets, size_t depth) {
    std::sort(s.unique_keys.begin(), s.unique_keys.end());
    s.unique_keys.erase(std::unique(s.unique_keys.begin(), s.unique_keys.end()), s.unique_keys.end());
    for (std::string_view key : s.unique_keys) match_in(s, buckets, key, depth);
}

// The matched rules in cascade order, each once with the greatest specificity among its
// matching selectors.
void collect_matches(Session& s, size_t depth) {
    s.matched.clear();
    const Ctx& ctx = s.chain[depth];
    match_bucket(s, s.index.universal, depth);
    if (ctx.id) match_in(s, s.index.by_id, *ctx.id, depth);
    if (!s.index.by_class.empty()) {
        s.unique_keys.assign(ctx.classes.begin(), ctx.classes.end());
        match_each_unique(s, s.index.by_class, depth);
    }
    if (ctx.tag) match_in(s, s.index.by_tag, *ctx.tag, depth);
    if (!s.index.by_attr.empty()) {
        s.unique_keys.clear();
        for (const Attr& a : ctx.attrs) s.unique_keys.push_back(a.name);
        match_each_unique(s, s.index.by_attr, depth);
    }

    std::sort(s.matched.begin(), s.matched.end(), [](const MatchedRule& a, const MatchedRule& b) {
        return a.rule != b.rule ? a.rule < b.rule : a.specificity > b.specificity;
    });
    s.matched.erase(std::unique(s.matched.begin(), s.matched.end(),
                                [](const MatchedRule& a, const MatchedRule& b) { return a.rule == b.rule; }),
                    s.matched.end());
}

void append_raw(std::string& key, const void* data, size_t size) {
    key.append(static_cast<const char*>(data), size);
}

void append_optional_text(std::string& key, const std::string* value) {
    const size_t size = value ? value->size() : SIZE_MAX;
    append_raw(key, &size, sizeof size);
    if (value) key.append(*value);
}

void build_key(Session& s, const ComputedStyle& parent, const std::string* tokens,
               const std::string* inline_style) {
    s.key.clear();
    const void* parent_id = parent.entries().data();
    append_raw(s.key, &parent_id, sizeof parent_id);
    const size_t size = parent.size();
    append_raw(s.key, &size, sizeof size);
    for (const MatchedRule& m : s.matched) append_raw(s.key, &m, sizeof m);
    const char separator = '\0';
    append_raw(s.key, &separator, 1);
    append_optional_text(s.key, tokens);
    append_optional_text(s.key, inline_style);
}

bool cand_less(const Cand& a, const Cand& b) {
    if (a.decl->important != b.decl->important) return !a.decl->important;
    if (a.level != b.level) return a.level < b.level;
    if (a.specificity != b.specificity) return a.specificity < b.specificity;
    return a.order < b.order;
}

void collect_candidates(Session& s, const std::string* tokens, const std::string* inline_style) {
    s.cands.clear();
    for (const MatchedRule& m : s.matched) {
        const LeveledRule& r = s.cascade.rules[m.rule];
        push_decls(r.rule.declarations, r.level, m.specificity, r.order, s.cands);
    }
    s.token_decls.clear();
    if (tokens) {
        size_t visits_left = max_token_visits;
        for (std::string_view name : text::split_white(*tokens)) {
            expand_token(name, s.cascade.tokens, 0, visits_left, s.token_decls);
        }
        push_decls(s.token_decls, level_token, Specificity{}, 0, s.cands);
    }
    s.inline_decls.clear();
    if (inline_style) {
        s.inline_decls = parse_declarations(*inline_style);
        push_decls(s.inline_decls, level_inline, Specificity{}, 0, s.cands);
    }
}

struct CascadedEntries {
    std::vector<ComputedStyle::Entry> entries;
    uint32_t inherited = 0;  // bits of the entries taken over from the parent
};

// Winners per property (greatest key; on equal keys the later candidate), laid over the
// inherited entries. Both lists come out sorted by name.
CascadedEntries cascade_entries(Session& s, const std::vector<ComputedStyle::Entry>& inherited) {
    s.ranked.resize(s.cands.size());
    for (size_t i = 0; i < s.ranked.size(); ++i) s.ranked[i] = i;
    std::stable_sort(s.ranked.begin(), s.ranked.end(), [&](size_t a, size_t b) {
        const Cand& x = s.cands[a];
        const Cand& y = s.cands[b];
        if (x.decl->property != y.decl->property) return x.decl->property < y.decl->property;
        return cand_less(x, y);
    });
    CascadedEntries out;
    out.entries.reserve(inherited.size() + s.ranked.size());
    size_t in = 0;
    const auto take_inherited = [&] {
        out.inherited |= inherited_property_bit(inherited[in].first);
        out.entries.push_back(inherited[in++]);
    };
    for (size_t i = 0; i < s.ranked.size(); ++i) {
        const Declaration& d = *s.cands[s.ranked[i]].decl;
        const bool last_of_property =
            i + 1 == s.ranked.size() || s.cands[s.ranked[i + 1]].decl->property != d.property;
        if (!last_of_property) continue;
        while (in < inherited.size() && inherited[in].first < d.property) take_inherited();
        if (in < inherited.size() && inherited[in].first == d.property) ++in;
        out.entries.emplace_back(d.property, d.value);
    }
    while (in < inherited.size()) take_inherited();
    return out;
}

// The parent's inherited properties, computed when the first sibling misses the style cache.
struct Inherited {
    const ComputedStyle& parent;
    std::optional<std::vector<ComputedStyle::Entry>> entries;

    const std::vector<ComputedStyle::Entry>& get() {
        if (!entries) entries = inherited_entries(parent);
        return *entries;
    }
};

ComputedStyle compute_style(Session& s, const node::Element& e, const ComputedStyle& parent,
                            Inherited& inherited) {
    const std::string* tokens = e.attr("t:style");
    const std::string* inline_style = e.attr("style");
    build_key(s, parent, tokens, inline_style);
    auto it = s.shared.find(s.key);
    if (it != s.shared.end()) return it->second;

    collect_candidates(s, tokens, inline_style);
    CascadedEntries cascaded = cascade_entries(s, inherited.get());
    const bool same_as_parent =
        cascaded.entries == parent.entries() && cascaded.inherited == parent.inherited_mask();
    ComputedStyle style =
        same_as_parent ? parent : make_computed_style(std::move(cascaded.entries), cascaded.inherited);
    s.shared.emplace(s.key, style);
    return style;
}

std::vector<StyledNode> style_siblings(Session& s, std::span<const node::Node> nodes, size_t depth,
                                       const ComputedStyle& parent);

StyledNode style_element(Session& s, const node::Element& e, const Position& pos, size_t depth,
                         const ComputedStyle& parent, Inherited& inherited) {
    if (s.chain.size() <= depth) s.chain.resize(depth + 1);
    fill_ctx(s.chain[depth], e, pos);
    collect_matches(s, depth);
    StyledElement out;
    out.style = compute_style(s, e, parent, inherited);
    out.children = style_siblings(s, e.children, depth + 1, out.style);
    out.attrs = e.attrs;
    out.tag = e.tag;
    return StyledNode::element(std::move(out));
}

std::vector<StyledNode> style_siblings(Session& s, std::span<const node::Node> nodes, size_t depth,
                                       const ComputedStyle& parent) {
    const std::vector<Position> positions = count_positions(nodes, s.index.uses_nth_of_type);
    Inherited inherited{parent, std::nullopt};
    std::vector<StyledNode> out;
    out.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].is_text()) {
            out.push_back(StyledNode::text(nodes[i].as_text()));
        } else {
            out.push_back(style_element(s, nodes[i].as_element(), positions[i], depth, parent, inherited));
        }
    }
    return out;
}

}  // namespace

std::vector<StyledNode> style_tree(std::span<const node::Node> nodes, const Cascade& cascade) {
    std::shared_ptr<const RuleIndex> index = cascade.index;
    if (!index || index->rule_count != cascade.rules.size()) {
        index = std::make_shared<const RuleIndex>(build_rule_index(cascade.rules));
    }
    Session session{cascade, *index, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return style_siblings(session, nodes, 0, ComputedStyle{});
}

}  // namespace vellox::style
