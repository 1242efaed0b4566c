// Footnote bands. A page reserves room for the notes whose markers land on it; what does not
// fit in a band moves to the following pages' bands, line by line, and past the last page onto
// pages of its own rather than being lost.

#include "paginate/footnote_band.h"

#include <algorithm>
#include <optional>

#include "paginate/line_runs.h"

namespace vellox::paginate {
namespace {

using layout::Fragment;

float positive_or_zero(float d) {
    return d > 0 ? d : 0;
}

// A one-pixel black square in the band's top space.
Fragment separator() {
    Fragment f;
    f.content.value = layout::FragmentContent::Block{{}, layout::Rgba8{0, 0, 0, 255}};
    f.x = 0;
    f.y = 4;
    f.width = 1;
    f.height = 1;
    f.role = layout::Role::None;
    return f;
}

// A line of a note: runs [begin, end) of one note's lines.
struct NoteLine {
    const Note* note = nullptr;
    LineSpan span;
};

// A band's notes as readers meet them: one Note fragment per note the band prints, holding one
// Paragraph fragment per paragraph of it, which holds that paragraph's runs, link stretches and
// anchors. Painting draws neither; tagged output reads each note as one element.
class BandNotes {
public:
    void add(const Note& note, size_t r, Fragment run) {
        const uint32_t paragraph = r < note.paragraph_of.size() ? note.paragraph_of[r] : 0;
        if (&note != note_) {
            notes_.push_back(group(layout::Role::Note));
            note_ = &note;
            paragraph_.reset();
        }
        std::vector<Fragment>& paragraphs = notes_.back().children;
        if (paragraph != paragraph_) {
            paragraphs.push_back(group(layout::Role::Paragraph));
            paragraph_ = paragraph;
        }
        paragraphs.back().children.push_back(std::move(run));
    }

    // The groups, each with the box of what it holds.
    std::vector<Fragment> take() {
        for (Fragment& note : notes_) {
            for (Fragment& paragraph : note.children) fit_to_children(paragraph);
            fit_to_children(note);
        }
        return std::move(notes_);
    }

private:
    static Fragment group(layout::Role role) {
        Fragment f;
        f.role = role;
        return f;
    }
    static void fit_to_children(Fragment& f) {
        if (f.children.empty()) return;
        float left = f.children.front().x, top = f.children.front().y;
        float right = left + f.children.front().width, bottom = top + f.children.front().height;
        for (const Fragment& c : f.children) {
            left = std::min(left, c.x);
            top = std::min(top, c.y);
            right = std::max(right, c.x + c.width);
            bottom = std::max(bottom, c.y + c.height);
        }
        f.x = left;
        f.y = top;
        f.width = right - left;
        f.height = bottom - top;
    }

    std::vector<Fragment> notes_;
    const Note* note_ = nullptr;
    std::optional<uint32_t> paragraph_;
};

}  // namespace

NoteIndex::NoteIndex(std::span<const Note> notes) {
    for (const Note& note : notes) by_id_.emplace(note.id, &note);
}

const Note* NoteIndex::find(size_t id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
}

std::vector<std::vector<const Note*>> notes_per_page(std::span<const PagePlan> pages,
                                                     const NoteIndex& notes) {
    std::vector<std::vector<const Note*>> out(pages.size());
    if (notes.empty()) return out;
    std::vector<size_t> refs;
    for (size_t i = 0; i < pages.size(); ++i) {
        refs.clear();
        collect_plan_refs(pages[i], refs);
        for (size_t ref : refs) {
            if (const Note* note = notes.find(ref)) out[i].push_back(note);
        }
    }
    return out;
}

std::vector<float> measure_reservation(const std::vector<std::vector<const Note*>>& page_notes,
                                       float body_height) {
    const float room = positive_or_zero(body_height - band_top_space);
    std::vector<float> reservations;
    reservations.reserve(page_notes.size());
    float carry = 0;
    for (const auto& notes : page_notes) {
        float need = 0;
        if (!notes.empty()) {
            for (const Note* note : notes) need += note->height;
            need += note_allowance * static_cast<float>(notes.size() - 1);
        }
        float e = carry + need;
        if (e <= 0) {
            reservations.push_back(0);
            carry = 0;
        } else if (e + band_top_space <= body_height) {
            reservations.push_back(e + band_top_space);
            carry = 0;
        } else {
            reservations.push_back(body_height);
            carry = e - room;
        }
    }
    return reservations;
}

std::vector<FootnoteBand> assemble(const std::vector<std::vector<const Note*>>& page_notes,
                                   std::span<const float> rooms, float body_height) {
    std::vector<FootnoteBand> bands;
    bands.reserve(page_notes.size());
    std::vector<NoteLine> waiting;  // carried lines first, then this page's
    size_t first_waiting = 0;
    for (size_t page = 0; page < page_notes.size() || first_waiting < waiting.size(); ++page) {
        if (page < page_notes.size()) {
            for (const Note* note : page_notes[page]) {
                for (const LineSpan& line : group_lines(note->lines)) waiting.push_back(NoteLine{note, line});
            }
        }
        const float free = page < rooms.size() ? rooms[page] : body_height;
        // On a page with nothing else the first line goes in even when it is too tall, or it
        // would be carried on for ever.
        const bool empty_page = !(free < body_height);
        const float room = positive_or_zero(free - band_top_space);
        FootnoteBand band;
        BandNotes notes;
        float used = 0;
        size_t taken = 0;
        while (first_waiting < waiting.size()) {
            const NoteLine& line = waiting[first_waiting];
            if (!(used + line.span.height <= room) && !(taken == 0 && empty_page)) break;
            if (taken == 0) band.fragments.push_back(separator());
            const float line_left = line.note->lines[line.span.begin].x;
            for (size_t r = line.span.begin; r < line.span.end; ++r) {
                Fragment run = line.note->lines[r];
                // Runs start at the band's left edge; a link keeps its place along the line.
                run.x = run.content.is_text() ? 0 : run.x - line_left;
                run.y = band_top_space + used;
                notes.add(*line.note, r, std::move(run));
            }
            used += line.span.height;
            ++taken;
            ++first_waiting;
        }
        for (Fragment& note : notes.take()) band.fragments.push_back(std::move(note));
        if (taken > 0) band.height = band_top_space + used;
        bands.push_back(std::move(band));
        if (first_waiting == waiting.size()) {
            waiting.clear();
            first_waiting = 0;
        }
    }
    return bands;
}

float plan_bottom(const PagePlan& page) {
    float bottom = 0;
    for (const Piece& piece : page.pieces) {
        float b = piece.is_shell ? piece.end_bottom : piece.bottom;
        if (b > bottom) bottom = b;
    }
    return bottom;
}

}  // namespace vellox::paginate
