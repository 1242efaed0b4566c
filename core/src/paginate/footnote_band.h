#pragma once
// Footnote bands and the reservations that make room for them.

#include <map>
#include <span>
#include <vector>

#include "paginate/paginate.h"
#include "paginate/walker.h"

namespace vellox::paginate {

// Space at the top of a band: the separator sits in it and the first line starts below it.
inline constexpr float band_top_space = 9;
// Allowance between two notes when estimating a page's reservation.
inline constexpr float note_allowance = 4;

// Notes by number; for a number given twice, the first note.
class NoteIndex {
public:
    explicit NoteIndex(std::span<const Note> notes);
    const Note* find(size_t id) const;
    bool empty() const { return by_id_.empty(); }

private:
    std::map<size_t, const Note*> by_id_;
};

struct FootnoteBand {
    // The separator, then the notes grouped as `Page::footnotes` says; band coordinates, the
    // band's top at 0.
    std::vector<layout::Fragment> fragments;
    float height = 0;                         // 0 for a page without notes
};

// The notes of each planned page, in marker order.
std::vector<std::vector<const Note*>> notes_per_page(std::span<const PagePlan> pages, const NoteIndex& notes);

// Height each page must keep free at the bottom of its body; one entry per page.
std::vector<float> measure_reservation(const std::vector<std::vector<const Note*>>& page_notes,
                                       float body_height);

// One band per page. `rooms[i]` is the height the body of page i leaves free at its foot (the
// whole body past the end of the list): a band never grows into the body above it. Lines that
// do not fit continue in the next pages' bands; lines still left after the last page get bands
// of their own, one per added page, so the result may be longer than `page_notes`. Only a
// single line taller than a whole empty page is placed where it does not fit.
std::vector<FootnoteBand> assemble(const std::vector<std::vector<const Note*>>& page_notes,
                                   std::span<const float> rooms, float body_height);

// The lowest point of what a planned page draws, in body coordinates (0 for nothing).
float plan_bottom(const PagePlan& page);

}  // namespace vellox::paginate
