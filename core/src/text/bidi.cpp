// Embedding levels and visual order for right-to-left text inside a left-to-right paragraph:
// the bidirectional algorithm's weak, neutral and implicit rules (UAX #9, W1 to I2) for a
// paragraph of level 0 without explicit embeddings, as far as Hebrew and Arabic text with
// digits needs them. Inline layout runs them per stretch between forced breaks; the watermark
// runs them over its one line.

#include <algorithm>

#include "text/text.h"

namespace vellox::text {

namespace {

// Digits after right-to-left text stay with it (level 2: left to right inside it); digits
// after left-to-right text, and separators between digits, belong to their neighbours.
void resolve_weak_types(std::vector<BidiType>& t) {
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {  // a mark takes the type of what it marks
        if (t[i] == BidiType::NSM) t[i] = i == 0 ? BidiType::L : t[i - 1];
    }
    for (size_t i = 1; i + 1 < n; ++i) {  // one separator between digits: "3.5", "1,000"
        if ((t[i] == BidiType::ES || t[i] == BidiType::CS) && t[i - 1] == BidiType::EN &&
            t[i + 1] == BidiType::EN)
            t[i] = BidiType::EN;
    }
    for (size_t i = 0; i < n;) {  // terminators next to digits: "50%", "$5"
        if (t[i] != BidiType::ET) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && t[j] == BidiType::ET) ++j;
        const bool joins = (i > 0 && t[i - 1] == BidiType::EN) || (j < n && t[j] == BidiType::EN);
        for (size_t k = i; k < j; ++k) t[k] = joins ? BidiType::EN : BidiType::ON;
        i = j;
    }
    BidiType strong = BidiType::L;
    for (size_t i = 0; i < n; ++i) {
        if (t[i] == BidiType::ES || t[i] == BidiType::CS) t[i] = BidiType::ON;
        if (t[i] == BidiType::L || t[i] == BidiType::R) strong = t[i];
        if (t[i] == BidiType::EN && strong == BidiType::L) t[i] = BidiType::L;
    }
}

// Neutrals between two right-to-left sides (digits count as such) go right to left; all
// others, the stretch's ends included, left to right.
void resolve_neutral_types(std::vector<BidiType>& t) {
    const size_t n = t.size();
    const auto side = [](BidiType b) { return b == BidiType::L ? BidiType::L : BidiType::R; };
    for (size_t i = 0; i < n;) {
        if (t[i] != BidiType::ON) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < n && t[j] == BidiType::ON) ++j;
        const BidiType before = i == 0 ? BidiType::L : side(t[i - 1]);
        const BidiType after = j == n ? BidiType::L : side(t[j]);
        const BidiType dir = before == BidiType::R && after == BidiType::R ? BidiType::R : BidiType::L;
        for (size_t k = i; k < j; ++k) t[k] = dir;
        i = j;
    }
}

}  // namespace

std::vector<uint8_t> bidi_levels(std::span<const char32_t> chars) {
    std::vector<BidiType> t(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) t[i] = bidi_type(chars[i]);
    resolve_weak_types(t);
    resolve_neutral_types(t);
    std::vector<uint8_t> levels(chars.size());
    for (size_t i = 0; i < t.size(); ++i) levels[i] = t[i] == BidiType::R ? 1 : t[i] == BidiType::EN ? 2 : 0;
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
