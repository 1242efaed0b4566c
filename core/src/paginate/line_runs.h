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

// A link's stretch of a line and an anchor on it (childless fragments with a link target or
// an anchor name) have the line's top and height, and belong to the line like its runs.
inline bool on_line_of(const layout::Fragment& run, const layout::Fragment& f) {
    const bool is_run_or_mark = f.content.is_text() || ((f.xref.link || f.xref.anchor) && f.children.empty());
    return run.content.is_text() && is_run_or_mark && run.y == f.y && run.height == f.height;
}

// Consecutive runs on the same line, in order, with the link stretches and anchors that follow
// them.
inline std::vector<LineSpan> group_lines(std::span<const layout::Fragment> runs) {
    std::vector<LineSpan> lines;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!lines.empty() && on_line_of(runs[lines.back().begin], runs[i])) {
            lines.back().end = i + 1;
            continue;
        }
        lines.push_back(LineSpan{i, i + 1, runs[i].height});
    }
    return lines;
}

}  // namespace vellox::paginate
