// Selector matching: one compound against one element, and the compounds to the left of it
// against the chain of ancestors (root first, the element last).
//
// A descendant combinator admits any ancestor, and trying every choice recursively is
// exponential in the number of compounds on a deep chain. It is also unnecessary: split the
// selector at its descendant combinators into runs joined by child combinators; a run must
// match consecutive ancestors, and choosing the nearest ancestor where the run matches leaves
// the most ancestors for the runs further left. So one greedy pass answers whether any choice
// succeeds, in time linear in the chain length times the run length.

#include <cstdint>

#include "style/internal.h"
#include "style/text.h"

namespace vellox::style {
namespace {

const std::string* find_attr(std::span<const Attr> attrs, std::string_view name) {
    for (const Attr& a : attrs) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

bool has_word(std::string_view value, std::string_view word) {
    for (std::string_view w : text::split_white(value)) {
        if (w == word) return true;
    }
    return false;
}

bool attr_matches(const AttrSel& sel, std::span<const Attr> attrs) {
    const std::string* found = find_attr(attrs, sel.name);
    if (!found) return false;
    const std::string_view v = *found;
    const std::string_view s = sel.value;
    switch (sel.op) {
        case AttrOp::Exists:
            return true;
        case AttrOp::Equals:
            return v == s;
        case AttrOp::Includes:
            return !s.empty() && has_word(v, s);
        case AttrOp::DashMatch:
            return v == s || (v.starts_with(s) && v.size() > s.size() && v[s.size()] == '-');
        case AttrOp::Prefix:
            return v.starts_with(s);
        case AttrOp::Suffix:
            return v.ends_with(s);
        case AttrOp::Substring:
            return v.find(s) != std::string_view::npos;
    }
    return false;
}

// p = a*n + b for some integer n >= 0, in 64-bit arithmetic: no int32 a or b and no sibling
// position can overflow it.
bool nth_matches(int32_t a, int32_t b, size_t position) {
    const int64_t p = static_cast<int64_t>(position);
    const int64_t diff = p - b;
    if (a == 0) return diff == 0;
    return diff % a == 0 && diff / a >= 0;
}

bool pseudo_matches(const Pseudo& pseudo, const Ctx& ctx) {
    switch (pseudo.kind) {
        case PseudoKind::FirstChild:
            return ctx.index == 1;
        case PseudoKind::LastChild:
            return ctx.index == ctx.count;
        case PseudoKind::NthChild:
            return nth_matches(pseudo.a, pseudo.b, ctx.index);
        case PseudoKind::NthOfType:
            return nth_matches(pseudo.a, pseudo.b, ctx.type_index);
    }
    return false;
}

bool has_class(const Ctx& ctx, std::string_view cls) {
    for (std::string_view c : ctx.classes) {
        if (c == cls) return true;
    }
    return false;
}

// Compounds first..last (joined by child combinators) against chain[top-(last-first)..top].
bool run_matches(const Selector& sel, size_t first, size_t last, std::span<const Ctx> chain, size_t top) {
    for (size_t j = last + 1; j-- > first;) {
        if (!compound_matches(sel.compounds[j], chain[top - (last - j)])) return false;
    }
    return true;
}

}  // namespace

bool compound_matches(const Compound& compound, const Ctx& ctx) {
    if (compound.tag && (!ctx.tag || *ctx.tag != *compound.tag)) return false;
    if (compound.id && (!ctx.id || *ctx.id != *compound.id)) return false;
    for (const std::string& cls : compound.classes) {
        if (!has_class(ctx, cls)) return false;
    }
    for (const AttrSel& attr : compound.attrs) {
        if (!attr_matches(attr, ctx.attrs)) return false;
    }
    for (const Pseudo& pseudo : compound.pseudos) {
        if (!pseudo_matches(pseudo, ctx)) return false;
    }
    return true;
}

bool match_ancestors(const Selector& sel, size_t k, std::span<const Ctx> chain, size_t p) {
    size_t j = k;  // compound j is matched at chain[pos]
    size_t pos = p;
    while (j > 0) {
        if (sel.combinators[j - 1] == Combinator::Child) {
            if (pos == 0 || !compound_matches(sel.compounds[j - 1], chain[pos - 1])) return false;
            --pos;
            --j;
            continue;
        }
        // The run left of this descendant combinator: compounds first..j-1.
        size_t first = j - 1;
        while (first > 0 && sel.combinators[first - 1] == Combinator::Child) --first;
        const size_t span = j - 1 - first;
        bool found = false;
        for (size_t top = pos; top-- > span;) {
            if (run_matches(sel, first, j - 1, chain, top)) {
                pos = top - span;
                found = true;
                break;
            }
        }
        if (!found) return false;
        j = first;
    }
    return true;
}

void push_decls(const std::vector<Declaration>& decls, uint8_t level, Specificity specificity,
                size_t first_order, std::vector<Cand>& out) {
    for (size_t i = 0; i < decls.size(); ++i) {
        out.push_back(Cand{&decls[i], specificity, level, first_order + i});
    }
}

}  // namespace vellox::style
