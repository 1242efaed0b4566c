#pragma once
// The page walker: one walk over the root's children that decides where every fragment goes,
// without copying any of them. A walk yields a plan; only the plan that the footnote loop
// keeps is turned into fragments (materialize_body).

#include <span>
#include <vector>

#include "error/error.h"
#include "layout/layout.h"

namespace vellox::paginate {

// One entry of a page plan. A whole piece stands for its source fragment and all its
// descendants moved down by `dy`. A shell stands for a box split across pages: its own box
// (without children) drawn around what was placed inside it on this page.
struct Piece {
    const layout::Fragment* src = nullptr;
    float dy = 0;     // whole pieces: shift from layout to body coordinates
    int parent = -1;  // index of the enclosing shell on the same page, or -1
    bool is_shell = false;
    float top = 0;          // shell: top in body coordinates
    float end_bottom = -1;  // shell: bottom when the box ends on this page, else < top
    float bottom = 0;       // bottom in body coordinates (whole pieces: of the source rect)
    bool empty_box = false;  // shell of a box without children, drawn though nothing is inside
};

struct PagePlan {
    std::vector<Piece> pieces;  // parents before their children
    bool reported = false;      // an overflow of this page was already reported
};

struct WalkResult {
    std::vector<PagePlan> pages;     // never empty
    error::Diagnostics diagnostics;  // this walk's own findings
};

// One walk over `children` with page i keeping `reservations[i]` free at the bottom of its
// body (0 past the end), and room for the notes whose markers it places on the page:
// `note_heights[n]` is the height of note n's lines (negative or past the end: no note).
// Borrows `children` for as long as the result is used.
WalkResult walk_pass(std::span<const layout::Fragment> children, std::span<const float> reservations,
                     float body_height, std::span<const float> note_heights = {});

// The footnote numbers on one planned page, in depth-first order of the placed fragments.
void collect_plan_refs(const PagePlan& page, std::vector<size_t>& out);

// Copies of the planned fragments in body coordinates (top of the body at 0).
std::vector<layout::Fragment> materialize_body(const PagePlan& page);

}  // namespace vellox::paginate
