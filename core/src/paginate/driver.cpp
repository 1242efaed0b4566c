// The pagination driver. Walks the document, re-walking with per-page footnote reservations
// until they settle (at most four re-walks), then turns the kept walk into pages and places
// the footnote bands. Only the kept walk's findings are reported, so one overflow is reported
// once however many walks there were.
//
// The walker itself keeps room for the notes of what it places, so the reservations measured
// after a walk usually change nothing in the next. Where they still chase each other (room
// reserved on a page pushes its markers to the next, which then needs the room instead), a
// page's reservation only grows after the first re-walks, which settles such chains. Whether or not they settle, a band only takes the room
// its page's body leaves free and carries the rest of its lines to the next pages, so body and
// notes never overprint each other.

#include <string>

#include "paginate/footnote_band.h"
#include "paginate/paginate.h"
#include "paginate/walker.h"

namespace vellox::paginate {
namespace {

using layout::Fragment;

// Re-walks after the first; the reservation need not converge.
constexpr int max_rewalks = 4;

constexpr std::string_view body_overflow = "content taller than the page body was clipped";

bool all_zero(const std::vector<float>& values) {
    for (float v : values) {
        if (v != 0) return false;
    }
    return true;
}

struct SettledWalk {
    WalkResult walk;
    bool converged = true;
};

// Re-walks that replace the reservations outright before later ones only let them grow.
constexpr int replacing_rewalks = 2;

// Entry by entry the larger of the two, as long as the longer list.
std::vector<float> grown(const std::vector<float>& used, const std::vector<float>& measured) {
    std::vector<float> out(used.size() > measured.size() ? used : measured);
    for (size_t i = 0; i < used.size() && i < measured.size(); ++i) {
        out[i] = used[i] > measured[i] ? used[i] : measured[i];
    }
    return out;
}

// Whether every page's notes found the room they need in the walk that reserved `used`.
bool covered(const std::vector<float>& used, const std::vector<float>& measured) {
    for (size_t i = 0; i < measured.size(); ++i) {
        float reserved = i < used.size() ? used[i] : 0;
        if (!(measured[i] <= reserved)) return false;
    }
    return true;
}

// Each note's height by its number, for the walker; -1 where no note has the number.
std::vector<float> heights_by_number(std::span<const Note> notes, const NoteIndex& index) {
    std::vector<float> heights;
    for (const Note& note : notes) {
        // Numbers are positions in the list of notes; a stray one far past it is left to the
        // reservations alone rather than sizing the table after it.
        if (note.id >= notes.size() + 4096) continue;
        if (note.id >= heights.size()) heights.resize(note.id + 1, -1);
        heights[note.id] = index.find(note.id)->height;
    }
    return heights;
}

SettledWalk settle(std::span<const Fragment> children, const NoteIndex& notes, std::span<const float> heights,
                   float body_height) {
    std::vector<float> used;
    SettledWalk settled{walk_pass(children, used, body_height, heights), true};
    for (int pass = 0; pass < max_rewalks; ++pass) {
        std::vector<float> measured =
            measure_reservation(notes_per_page(settled.walk.pages, notes), body_height);
        if (measured == used) return settled;
        // Reserving nothing walks exactly as the walk that reserved nothing: it has settled.
        if (used.empty() && all_zero(measured)) return settled;
        if (pass >= replacing_rewalks) {
            if (covered(used, measured)) return settled;
            measured = grown(used, measured);
        }
        used = std::move(measured);
        settled.walk = walk_pass(children, used, body_height, heights);
    }
    std::vector<float> measured = measure_reservation(notes_per_page(settled.walk.pages, notes), body_height);
    settled.converged = measured == used || covered(used, measured);
    return settled;
}

float lowest_bottom(const std::vector<Fragment>& fragments) {
    float bottom = 0;
    for (const Fragment& f : fragments) {
        float b = f.y + f.height;
        if (b > bottom) bottom = b;
    }
    return bottom;
}

uint8_t side_of(uint32_t number) {
    if (number == 1) return 0;
    return number % 2 == 0 ? 1 : 2;
}

// `owned` is `root` itself when the caller handed the tree over, so pages take its fragments.
std::vector<Page> make_pages(const Fragment& root, Fragment* owned, const PageGeometry& geometry,
                             std::span<const Note> notes, error::Diagnostics& diagnostics) {
    const PageGeometry& g = geometry;
    const float body_height = g.height - (g.margin_top + g.margin_bottom) - g.header_band - g.footer_band;
    const float body_top = g.margin_top + g.header_band;
    NoteIndex index(notes);
    const std::vector<float> heights = heights_by_number(notes, index);
    SettledWalk settled = settle(root.children, index, heights, body_height);
    std::vector<PagePlan>& plans = settled.walk.pages;
    diagnostics.append(std::move(settled.walk.diagnostics));
    if (!settled.converged) {
        diagnostics.push(error::DiagnosticKind::FootnoteConvergence,
                         "footnote/body layout did not converge within the iteration cap");
    }
    std::vector<float> rooms;
    rooms.reserve(plans.size());
    for (const PagePlan& plan : plans) rooms.push_back(body_height - plan_bottom(plan));
    std::vector<FootnoteBand> bands = assemble(notes_per_page(plans, index), rooms, body_height);
    plans.resize(bands.size());

    PieceSource source = owned ? PieceSource(*owned, plans) : PieceSource();
    std::vector<Page> pages;
    pages.reserve(plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        Page page;
        page.body = materialize_body(plans[i], source);
        source.page_done(i);
        page.footnotes = std::move(bands[i].fragments);
        const float band_height = bands[i].height;
        // Content reaching below the body would run under the notes and the footer.
        if (lowest_bottom(page.body) > body_height) {
            float visible = body_height - band_height;
            page.body_clip = Rect{0, body_top, g.width, visible > 0 ? visible : 0};
            if (!plans[i].reported) {
                diagnostics.push(error::DiagnosticKind::RegionOverflow, std::string(body_overflow));
            }
        }
        if (band_height > body_height) {
            page.footnotes_clip = Rect{0, body_top, g.width, body_height > 0 ? body_height : 0};
            if (!plans[i].reported) {
                diagnostics.push(error::DiagnosticKind::RegionOverflow, std::string(body_overflow));
            }
        }
        for (Fragment& f : page.body) f.translate(g.margin_left, body_top);
        const float band_top = g.height - g.margin_bottom - g.footer_band - band_height;
        for (Fragment& f : page.footnotes) f.translate(g.margin_left, band_top);
        page.geometry = g;
        pages.push_back(std::move(page));
    }
    if (pages.size() >= 2 && pages.back().body.empty() && pages.back().footnotes.empty()) pages.pop_back();
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i].number = static_cast<uint32_t>(i + 1);
        pages[i].side = side_of(pages[i].number);
    }
    return pages;
}

}  // namespace

std::vector<Page> paginate_with_footnotes(const Fragment& root, const PageGeometry& geometry,
                                          std::span<const Note> notes, error::Diagnostics& diagnostics) {
    return make_pages(root, nullptr, geometry, notes, diagnostics);
}

std::vector<Page> paginate_with_footnotes(Fragment&& root, const PageGeometry& geometry,
                                          std::span<const Note> notes, error::Diagnostics& diagnostics) {
    std::vector<Page> pages = make_pages(root, &root, geometry, notes, diagnostics);
    root = Fragment();
    return pages;
}

std::vector<Page> paginate(const Fragment& root, const PageGeometry& geometry,
                           error::Diagnostics& diagnostics) {
    return paginate_with_footnotes(root, geometry, {}, diagnostics);
}

}  // namespace vellox::paginate
