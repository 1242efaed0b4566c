#pragma once
// The page walker: one walk over the root's children that decides where every fragment goes,
// without copying any of them. A walk yields a plan; only the plan that the footnote loop
// keeps is turned into fragments (materialize_body).

#include <span>
#include <unordered_map>
#include <vector>

#include "error/error.h"
#include "layout/layout.h"

namespace vellox::paginate {

// One entry of a page plan. A whole piece stands for its source fragment and all its
// descendants moved down by `dy`. A shell stands for a box split across pages: its own box
// (without children) drawn around what was placed inside it on this page.
struct Piece {
    const layout::Fragment* src = nullptr;
    double dy = 0;    // whole pieces: shift from layout to body coordinates (exact for a long flow)
    int parent = -1;  // index of the enclosing shell on the same page, or -1
    bool is_shell = false;
    float top = 0;           // shell: top in body coordinates
    float end_bottom = -1;   // shell: bottom when the box ends on this page, else < top
    float bottom = 0;        // bottom in body coordinates (whole pieces: of the source rect)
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

// Where materialize_body gets the fragments of whole pieces. From a borrowed tree, every one is
// a copy. From a tree the caller hands over, a fragment is moved out of it at its last use on
// the pages (only a table's header rows are placed more than once: the earlier places get
// copies), and each of the root's children is released as soon as no later page refers to it,
// so the laid-out tree shrinks as the pages grow instead of both being alive in full.
class PieceSource {
public:
    PieceSource() = default;  // copies from a borrowed tree
    // `root` is the tree the plans point into; `pages` are all the plans that will be
    // materialized, in order. Nothing may read `root`'s children once the pages are made.
    PieceSource(layout::Fragment& root, std::span<const PagePlan> pages);

    // The fragment of a whole piece, untranslated.
    layout::Fragment take(const Piece& piece);
    // Page `page` is materialized: what only it and earlier pages used is released.
    void page_done(size_t page);

private:
    layout::Fragment* root_ = nullptr;
    // Fragments placed whole more than once: how many places are still to be made.
    std::unordered_map<const layout::Fragment*, size_t> repeats_;
    std::vector<size_t> last_page_;  // by child of the root: the last page that refers to it
    size_t released_ = 0;            // the root's children before this one are released
};

// The planned fragments in body coordinates (top of the body at 0).
std::vector<layout::Fragment> materialize_body(const PagePlan& page, PieceSource& source);

}  // namespace vellox::paginate
