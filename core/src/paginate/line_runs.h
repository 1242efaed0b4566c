#pragma once
// Text runs that share one line's rectangle are one line: layout gives every glyph run of a
// line the line's whole rectangle.

#include <span>
#include <vector>

#include "layout/layout.h"

namespace vellox::paginate {

struct LineSpan {
    size_t begin = 0;  // first run
    size_t end = 0;    // one past the last run
    float height = 0;
};

inline bool same_line(const layout::Fragment& a, const layout::Fragment& b) {
    return a.content.is_text() && b.content.is_text() && a.y == b.y && a.height == b.height;
}

// Consecutive runs on the same line, in order.
inline std::vector<LineSpan> group_lines(std::span<const layout::Fragment> runs) {
    std::vector<LineSpan> lines;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!lines.empty() && same_line(runs[lines.back().end - 1], runs[i])) {
            lines.back().end = i + 1;
            continue;
        }
        lines.push_back(LineSpan{i, i + 1, runs[i].height});
    }
    return lines;
}

}  // namespace vellox::paginate
