// Embedding levels and visual order for one line of a left-to-right paragraph: the Unicode
// bidirectional algorithm (UAX #9) for a paragraph of level 0 without explicit embeddings,
// overrides or isolates. With no explicit levels the whole line is one isolating run sequence
// at level 0 that starts and ends at L, and every resolved level is 0, 1 or 2. Embedding and
// override controls and boundary neutrals are removed as rule X9 says and get the level of the
// character before them (section 5.2); isolate controls, which this does not honour, count as
// neutrals. Inline layout runs it per stretch between forced breaks; the watermark over its one
// line. The rules run in place over a type array of the remaining characters, each a linear
// pass, bracket pairing with the algorithm's bounded stack.

#include <algorithm>

#include "text/bidi_table.h"
#include "text/text.h"

namespace vellox::text {

namespace {

using T = BidiType;

bool is_removed(T t) {
    return t == T::BN || t == T::LRE || t == T::RLE || t == T::LRO || t == T::RLO || t == T::PDF;
}

bool is_isolate_control(T t) { return t == T::LRI || t == T::RLI || t == T::FSI || t == T::PDI; }

bool is_neutral(T t) { return t == T::B || t == T::S || t == T::WS || t == T::ON || is_isolate_control(t); }

// Strong direction for the neutral and bracket rules: numbers count as right to left.
T strong_side(T t) {
    if (t == T::L) return T::L;
    if (t == T::R || t == T::AL || t == T::EN || t == T::AN) return T::R;
    return T::ON;
}

// W1 to W7 over one run sequence that starts and ends at L.
void resolve_weak_types(std::vector<T>& t) {
    const size_t n = t.size();
    T prev = T::L;  // W1: a mark takes the type of what it marks
    for (size_t i = 0; i < n; ++i) {
        if (t[i] == T::NSM) t[i] = is_isolate_control(prev) ? T::ON : prev;
        prev = t[i];
    }
    T strong = T::L;  // W2: digits after Arabic letters are Arabic numbers; W3
    for (T& type : t) {
        if (type == T::L || type == T::R || type == T::AL) strong = type;
        if (type == T::EN && strong == T::AL) type = T::AN;
        if (type == T::AL) type = T::R;
    }
    for (size_t i = 1; i + 1 < n; ++i) {  // W4: one separator between two numbers of a kind
        const T before = t[i - 1], after = t[i + 1];
        if (t[i] == T::ES && before == T::EN && after == T::EN) t[i] = T::EN;
        if (t[i] == T::CS && before == after && (before == T::EN || before == T::AN)) t[i] = before;
    }
    for (size_t i = 0; i < n;) {  // W5: terminators next to European digits join them
        if (t[i] != T::ET) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && t[j] == T::ET) ++j;
        if ((i > 0 && t[i - 1] == T::EN) || (j < n && t[j] == T::EN)) std::fill(t.begin() + i, t.begin() + j, T::EN);
        i = j;
    }
    strong = T::L;
    for (T& type : t) {
        if (type == T::ES || type == T::ET || type == T::CS) type = T::ON;  // W6
        if (type == T::L || type == T::R) strong = type;
        if (type == T::EN && strong == T::L) type = T::L;  // W7
    }
}

const BidiBracket* find_bracket(char32_t ch) {
    const BidiBracket* end = bidi_brackets + bidi_bracket_count;
    const BidiBracket* it = std::lower_bound(bidi_brackets, end, ch,
                                             [](const BidiBracket& b, char32_t c) { return b.code_point < c; });
    return it != end && it->code_point == ch ? it : nullptr;
}

// The angle brackets of U+2329 and U+232A are canonically the same as U+3008 and U+3009.
char32_t canonical_bracket(char32_t ch) {
    if (ch == 0x2329) return 0x3008;
    if (ch == 0x232A) return 0x3009;
    return ch;
}

struct BracketPair {
    size_t open, close;
};

// BD16: pairs of brackets that kept their neutral type, in order of their opening bracket.
std::vector<BracketPair> find_bracket_pairs(std::span<const char32_t> chars, const std::vector<T>& t) {
    // The algorithm's own bound: past 63 open brackets the rest of the line pairs nothing.
    constexpr size_t max_depth = 63;
    struct Open {
        char32_t closer;
        size_t at;
    };
    std::vector<Open> stack;
    std::vector<BracketPair> pairs;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (t[i] != T::ON) continue;
        const BidiBracket* bracket = find_bracket(chars[i]);
        if (!bracket) continue;
        if (bracket->is_open) {
            if (stack.size() == max_depth) break;
            stack.push_back(Open{canonical_bracket(bracket->pair), i});
            continue;
        }
        const char32_t closer = canonical_bracket(chars[i]);
        for (size_t k = stack.size(); k-- > 0;) {
            if (stack[k].closer != closer) continue;
            pairs.push_back(BracketPair{stack[k].at, i});
            stack.resize(k);
            break;
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const BracketPair& a, const BracketPair& b) { return a.open < b.open; });
    return pairs;
}

// N0: a bracket pair takes the embedding direction (L) when it holds L, else right to left
// when it holds right-to-left text and right-to-left text stands before it; marks that followed
// a bracket follow its new type.
void resolve_bracket_pairs(std::span<const char32_t> chars, std::vector<T>& t, const std::vector<T>& original) {
    for (const BracketPair& pair : find_bracket_pairs(chars, t)) {
        bool holds_l = false, holds_r = false;
        for (size_t i = pair.open + 1; i < pair.close; ++i) {
            const T side = strong_side(t[i]);
            holds_l |= side == T::L;
            holds_r |= side == T::R;
        }
        T dir;
        if (holds_l) {
            dir = T::L;
        } else if (holds_r) {
            T before = T::L;
            for (size_t i = pair.open; i-- > 0;) {
                const T side = strong_side(t[i]);
                if (side != T::ON) {
                    before = side;
                    break;
                }
            }
            dir = before == T::R ? T::R : T::L;
        } else {
            continue;
        }
        for (const size_t at : {pair.open, pair.close}) {
            t[at] = dir;
            for (size_t i = at + 1; i < t.size() && original[i] == T::NSM; ++i) t[i] = dir;
        }
    }
}

// N1 and N2: a stretch of neutrals between two sides of one direction takes it; any other,
// the line's ends counting as L, goes left to right.
void resolve_neutral_types(std::vector<T>& t) {
    const size_t n = t.size();
    for (size_t i = 0; i < n;) {
        if (!is_neutral(t[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && is_neutral(t[j])) ++j;
        const T before = i == 0 ? T::L : strong_side(t[i - 1]);
        const T after = j == n ? T::L : strong_side(t[j]);
        std::fill(t.begin() + i, t.begin() + j, before == T::R && after == T::R ? T::R : T::L);
        i = j;
    }
}

// L1: separators, and white space before them or at the line's end, go back to level 0.
void reset_line_end_levels(const std::vector<T>& original, std::vector<uint8_t>& levels) {
    bool trailing = true;  // inside white space that runs to a separator or the line's end
    for (size_t i = original.size(); i-- > 0;) {
        const T type = original[i];
        if (type == T::S || type == T::B) {
            levels[i] = 0;
            trailing = true;
        } else if (type == T::WS || is_isolate_control(type) || is_removed(type)) {
            if (trailing) levels[i] = 0;
        } else {
            trailing = false;
        }
    }
}

}  // namespace

BidiType bidi_type(char32_t ch) {
    const BidiRange* end = bidi_ranges + bidi_range_count;
    const BidiRange* it =
        std::upper_bound(bidi_ranges, end, ch, [](char32_t c, const BidiRange& r) { return c < r.first; });
    if (it == bidi_ranges) return T::L;
    --it;
    return ch <= it->last ? it->type : T::L;
}

bool is_bidi_trigger(char32_t ch) {
    if (ch < 0x0590) return false;  // below Hebrew every class is left to right or neutral
    const T t = bidi_type(ch);
    return t == T::R || t == T::AL || t == T::AN;
}

std::vector<uint8_t> bidi_levels(std::span<const char32_t> chars) {
    std::vector<T> original(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) original[i] = bidi_type(chars[i]);
    // X9: the rules see only the characters that take part.
    std::vector<size_t> kept;
    kept.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); ++i)
        if (!is_removed(original[i])) kept.push_back(i);
    std::vector<char32_t> scalars(kept.size());
    std::vector<T> types(kept.size()), kept_original(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        scalars[k] = chars[kept[k]];
        types[k] = kept_original[k] = original[kept[k]];
    }
    resolve_weak_types(types);
    resolve_bracket_pairs(scalars, types, kept_original);
    resolve_neutral_types(types);
    std::vector<uint8_t> levels(chars.size(), 0);
    for (size_t k = 0; k < kept.size(); ++k)  // I1 at the paragraph's level 0
        levels[kept[k]] = types[k] == T::R ? 1 : types[k] == T::EN || types[k] == T::AN ? 2 : 0;
    for (size_t i = 1; i < chars.size(); ++i)
        if (is_removed(original[i])) levels[i] = levels[i - 1];
    reset_line_end_levels(original, levels);
    return levels;
}

std::vector<size_t> visual_order(std::span<const uint8_t> levels) {
    std::vector<size_t> order(levels.size());
    uint8_t top = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        order[i] = i;
        top = std::max(top, levels[i]);
    }
    for (uint8_t level = top; level >= 1; --level) {
        for (size_t i = 0; i < order.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace vellox::text
