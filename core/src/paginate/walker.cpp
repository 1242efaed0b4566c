// The page walker. In: the root's children in layout coordinates, the body height and the
// footnote reservation of every page. Out: a plan per page of what goes where; no fragment is
// copied here.
//
// Siblings are placed in units: the text runs of one line, or boxes side by side (the cells
// of a row, the items of a flex line), move together, so a line is never torn apart and a row
// is never stacked cell under cell. A unit that does not fit on the page in progress moves
// whole to a new page when it fits on an empty one; otherwise a single box is split into its
// children (a table repeats its header rows on every page it continues on, a paragraph is split
// between lines under its orphans and widows), boxes side by side are split in parallel (each
// continues in its own column on the next page, as table rows split in print), and what cannot
// be split is placed anyway and reported. A split box is drawn again on every page it spans,
// around its part on that page (a "shell" in the plan).
//
// Progress: a page that holds nothing new (nothing, or only repeated header rows) is never
// left for another page unless the next page has more room, and on such a page at least one
// unit or line is always placed. So every page except those made by forced breaks takes at
// least one new unit, and a walk ends after at most a few pages per unit. A column of a
// parallel split counts the same way from the top of its part of each page.

#include "paginate/walker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "error/check.h"
#include "paginate/line_runs.h"

namespace vellox::paginate {
namespace {

using layout::BreakRule;
using layout::Fragment;
using layout::RowGroup;

constexpr std::string_view body_overflow = "content taller than the page body was clipped";
constexpr std::string_view line_overflow = "a single line is taller than the page body";

// Gaps never pull a fragment up; a difference that is not a number counts as 0.
template <typename T>
T positive_or_zero(T d) {
    return d > 0 ? d : 0;
}

// Places in the whole flow and the cursor on the page are held as `Coord`. Past 2^18 px a float
// flow position is a multiple of 1/32 px, and a page cut by differences of such positions can
// end that much past its body, to be clipped and reported for content that is not there. A
// flow reaching that far is walked in double, in which every float of a fragment, and every
// difference of two of them, is exact. A shorter flow is walked in float: its pages keep the
// coordinates, to the last digit written, that its documents are known by.
constexpr double float_flow_extent = 262144;

template <typename Coord>
Coord flow_bottom(const Fragment& f) {
    return static_cast<Coord>(f.y) + f.height;
}

// A run of siblings [begin, end) that is placed as one, in flow coordinates.
template <typename Coord>
struct Unit {
    size_t begin = 0;
    size_t end = 0;
    Coord top = 0;
    Coord bottom = 0;
    Coord height() const { return bottom - top; }
};

using Items = std::vector<const Fragment*>;

// Mirrors the reservation estimate of the footnote bands: space at a band's top, and between
// two notes.
constexpr float band_top_space = 9;
constexpr float note_allowance = 4;

// Footnotes whose markers lie in some fragments: their lines' total height and how many.
struct NoteLoad {
    float height = 0;
    size_t count = 0;
    NoteLoad& operator+=(const NoteLoad& o) {
        height += o.height;
        count += o.count;
        return *this;
    }
};

// The notes of one page of the walk, and what the previous page's notes carried onto it.
struct PageNotes {
    NoteLoad load;
    float carry_in = 0;
};

// A box's background image covers the box's whole content, so it overlaps every sibling; it
// is placed on its own like any other fragment rather than tying the box's content into one
// unsplittable unit.
bool is_background_image(const Fragment& f) {
    return f.content.is_image() && f.role == layout::Role::None;
}

// Boxes stand side by side when they share more than a sliver of height: siblings stacked by
// layout may touch or overlap by a rounding remainder, which must not tie a whole column of
// boxes into one unit. A zero-height fragment (a marker) joins what it sits inside.
constexpr float side_by_side_overlap = 1.0f;

template <typename Coord>
bool side_by_side(const Unit<Coord>& u, Coord top, Coord bottom) {
    if (!(top < u.bottom && bottom > u.top)) return false;
    if (top == bottom) return true;
    Coord overlap = (bottom < u.bottom ? bottom : u.bottom) - (top > u.top ? top : u.top);
    return overlap > side_by_side_overlap;
}

template <typename Coord>
std::vector<Unit<Coord>> group_units(const Items& items) {
    std::vector<Unit<Coord>> units;
    for (size_t i = 0; i < items.size(); ++i) {
        const Fragment& f = *items[i];
        Coord bottom = flow_bottom<Coord>(f);
        if (!units.empty()) {
            Unit<Coord>& u = units.back();
            const Fragment& last = *items[u.end - 1];
            bool beside = side_by_side(u, static_cast<Coord>(f.y), bottom) && !is_background_image(f) &&
                          !is_background_image(*items[u.begin]);
            if (beside || same_line(last, f)) {
                u.end = i + 1;
                if (f.y < u.top) u.top = f.y;
                if (bottom > u.bottom) u.bottom = bottom;
                continue;
            }
        }
        units.push_back(Unit<Coord>{i, i + 1, f.y, bottom});
    }
    return units;
}

// Height from a box's top to the bottom of its first line (or of the first thing in it that is
// not split further): what must fit below repeated header rows for the box to start there.
float first_line_height(const Fragment& f) {
    if (f.children.empty() || f.content.is_text()) return f.height;
    float top = f.children.front().y;
    for (const Fragment& c : f.children) {
        if (c.y < top) top = c.y;
    }
    float need = 0;
    for (const Fragment& c : f.children) {
        if (c.y > top + side_by_side_overlap || is_background_image(c)) continue;
        float h = positive_or_zero(c.y - f.y) + first_line_height(c);
        if (h > need) need = h;
    }
    return need < f.height ? need : f.height;
}

// A box split across pages, with its shell on the page in progress.
struct Level {
    const Fragment* box = nullptr;
    int shell = -1;
    Items headers;  // its own header rows, repeated while it is being split
};

// Where the columns of a parallel split start on one page: below the shells of the levels the
// split sits in (and their repeated header rows).
template <typename Coord>
struct ColumnTop {
    Coord cursor = 0;
    Coord prev_bottom = 0;
    bool has_content = false;
    bool has_new = false;
    std::vector<int> shells;  // shell of each enclosing level on that page
};

// Boxes side by side split in parallel: every box is walked as a column from the same start,
// the pages it runs onto shared with the other columns.
template <typename Coord>
struct Parallel {
    size_t depth = 0;                    // levels that enclose the columns
    size_t first_page = 0;               // where the columns start
    std::vector<ColumnTop<Coord>> tops;  // entry k: page first_page + k

    const ColumnTop<Coord>* top_of(size_t page) const {
        return page >= first_page && page - first_page < tops.size() ? &tops[page - first_page] : nullptr;
    }
};

template <typename Coord>
class Walker {
    using Unit = paginate::Unit<Coord>;
    using ColumnTop = paginate::ColumnTop<Coord>;
    using Parallel = paginate::Parallel<Coord>;

public:
    Walker(std::span<const float> reservations, float body_height, std::span<const float> note_heights)
        : reservations_(reservations), body_height_(body_height), note_heights_(note_heights) {
        pages_.emplace_back();
        page_notes_.emplace_back();
    }

    void place_list(const Items& items) {
        for (const Unit& u : group_units<Coord>(items)) place_unit(items, u);
    }

    WalkResult finish() { return WalkResult{std::move(pages_), std::move(diagnostics_)}; }

private:
    std::vector<PagePlan> pages_;
    error::Diagnostics diagnostics_;
    std::span<const float> reservations_;
    float body_height_;
    std::span<const float> note_heights_;  // by note number; negative: no such note
    std::vector<PageNotes> page_notes_;    // parallel to pages_
    size_t page_ = 0;                      // the page in progress; a column may go back to an earlier page
    Coord cursor_ = 0;                     // in the page's body
    Coord prev_bottom_ = 0;                // in the flow
    bool has_content_ = false;
    bool has_new_ = false;  // the page holds something other than repeated header rows
    float next_need_ = 0;   // first line of what is placed next, for the header-row decision
    std::vector<Level> levels_;
    std::vector<Parallel> parallels_;

    size_t current() const {
        VELLOX_CHECK(page_ < pages_.size(), "always one page in progress");
        return page_;
    }
    float reservation(size_t page) const { return page < reservations_.size() ? reservations_[page] : 0; }
    // The body a page leaves for content: less its reservation, or less the band its notes
    // so far (and `extra`) need, whichever is more. Placing content against the notes it
    // brings keeps every marker's page able to hold its note, so the reservations that the
    // next walk receives change nothing and the footnote loop settles.
    float limit(size_t page, NoteLoad extra = {}) const {
        float reserved = reservation(page);
        if (page < page_notes_.size() || extra.count > 0) {
            float band = band_need(page, extra);
            if (band > reserved) reserved = band;
        }
        return body_height_ - reserved;
    }

    // The estimate of measure_reservation for the page's notes so far plus `extra`.
    float band_need(size_t page, NoteLoad extra) const {
        NoteLoad load = extra;
        float carry = 0;
        if (page < page_notes_.size()) {
            load += page_notes_[page].load;
            carry = page_notes_[page].carry_in;
        }
        float e = carry + load.height;
        if (load.count > 1) e += note_allowance * static_cast<float>(load.count - 1);
        if (!(e > 0)) return 0;
        return e + band_top_space <= body_height_ ? e + band_top_space : body_height_;
    }

    // What a page's notes leave over for the next page's band.
    float carry_out(size_t page) const {
        const PageNotes& notes = page_notes_[page];
        float e = notes.carry_in + notes.load.height;
        if (notes.load.count > 1) e += note_allowance * static_cast<float>(notes.load.count - 1);
        if (!(e > 0) || e + band_top_space <= body_height_) return 0;
        float room = body_height_ - band_top_space;
        return e - (room > 0 ? room : 0);
    }

    NoteLoad notes_in(const Fragment& f) const {
        NoteLoad load;
        if (note_heights_.empty()) return load;
        std::vector<const Fragment*> pending{&f};
        while (!pending.empty()) {
            const Fragment* g = pending.back();
            pending.pop_back();
            for (size_t ref : g->footnote_refs) {
                if (ref < note_heights_.size() && note_heights_[ref] >= 0) {
                    load.height += note_heights_[ref];
                    ++load.count;
                }
            }
            for (const Fragment& c : g->children) pending.push_back(&c);
        }
        return load;
    }

    NoteLoad notes_in(const Items& items, const Unit& u) const {
        NoteLoad load;
        for (size_t i = u.begin; i < u.end; ++i) load += notes_in(*items[i]);
        return load;
    }
    Coord gap_to(Coord top) const { return has_content_ ? positive_or_zero(top - prev_bottom_) : 0; }
    int innermost_shell() const { return levels_.empty() ? -1 : levels_.back().shell; }
    std::vector<Piece>& pieces() { return pages_[current()].pieces; }

    const Level* repeat_owner() const {
        for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
            if (!it->headers.empty()) return &*it;
        }
        return nullptr;
    }

    static float total_height(const Items& rows) {
        float sum = 0;
        for (const Fragment* row : rows) sum += row->height;
        return sum;
    }

    // Header rows are left out of a page where they would leave no room for the first line of
    // what comes next: every continuation page would otherwise be taken by them and the rows
    // below pushed off it.
    float repeat_height(size_t page) const {
        const Level* owner = repeat_owner();
        if (!owner) return 0;
        float h = total_height(owner->headers);
        return h + next_need_ <= limit(page) ? h : 0;
    }

    void report(std::string_view message) {
        diagnostics_.push(error::DiagnosticKind::RegionOverflow, std::string(message));
        pages_[current()].reported = true;
    }

    int add_shell(const Fragment* box, Coord top, int parent) {
        Piece shell;
        shell.src = box;
        shell.parent = parent;
        shell.is_shell = true;
        shell.top = static_cast<float>(top);
        shell.bottom = shell.top;
        pieces().push_back(shell);
        return static_cast<int>(pieces().size() - 1);
    }

    ColumnTop column_top(size_t depth) const {
        ColumnTop top{cursor_, prev_bottom_, has_content_, has_new_, {}};
        for (size_t k = 0; k < depth; ++k) top.shells.push_back(levels_[k].shell);
        return top;
    }

    void restore(const ColumnTop& top) {
        cursor_ = top.cursor;
        prev_bottom_ = top.prev_bottom;
        has_content_ = top.has_content;
        has_new_ = top.has_new;
        for (size_t k = 0; k < top.shells.size(); ++k) levels_[k].shell = top.shells[k];
    }

    // Parallel splits whose columns sit directly inside the first `depth` levels learn where
    // their columns start on the page just set up that far.
    void record_tops(size_t depth) {
        for (Parallel& p : parallels_) {
            if (p.depth == depth && !p.top_of(page_)) {
                VELLOX_CHECK(page_ == p.first_page + p.tops.size(), "parallel pages are made in order");
                p.tops.push_back(column_top(depth));
            }
        }
    }

    // The next page: a new one, or one an earlier column of a parallel split already set up,
    // whose enclosing shells and header rows the column then shares.
    void start_page() {
        ++page_;
        size_t from = 0;
        if (page_ < pages_.size()) {
            const Parallel* owner = nullptr;
            for (auto it = parallels_.rbegin(); it != parallels_.rend() && !owner; ++it) {
                if (it->top_of(page_)) owner = &*it;
            }
            VELLOX_CHECK(owner != nullptr, "a page ahead belongs to a parallel split");
            restore(*owner->top_of(page_));
            has_new_ = false;
            from = owner->depth;
        } else {
            pages_.emplace_back();
            page_notes_.push_back(PageNotes{{}, carry_out(page_ - 1)});
            cursor_ = 0;
            has_content_ = false;
            has_new_ = false;
        }
        const Level* owner = repeat_owner();
        bool repeat = owner && repeat_height(current()) != 0;
        int parent = from > 0 ? levels_[from - 1].shell : -1;
        record_tops(from);
        for (size_t k = from; k < levels_.size(); ++k) {
            Level& level = levels_[k];
            level.shell = add_shell(level.box, cursor_, parent);
            parent = level.shell;
            // The header rows come first inside their table, ahead of the continued rows.
            if (repeat && &level == owner) {
                for (const Fragment* row : owner->headers) emit_one(*row, owner->shell);
                // The next row follows directly below the repeated rows, whatever its
                // distance from them in the original table.
                has_content_ = false;
            }
            record_tops(k + 1);
        }
    }

    void emit(const Items& items, const Unit& u, int parent) {
        Coord y = cursor_ + gap_to(u.top);
        Coord dy = y - u.top;
        auto& list = pieces();
        page_notes_[current()].load += notes_in(items, u);
        for (size_t i = u.begin; i < u.end; ++i) {
            Piece piece;
            piece.src = items[i];
            piece.dy = dy;
            piece.parent = parent;
            piece.bottom = static_cast<float>(flow_bottom<Coord>(*items[i]) + dy);
            list.push_back(piece);
        }
        cursor_ = y + u.height();
        // A zero-size marker sits at its paragraph's top but is placed after the paragraph's
        // lines; measuring the next gap from it would open a hole of the paragraph's height.
        if (!(u.height() == 0 && has_content_ && u.bottom < prev_bottom_)) prev_bottom_ = u.bottom;
        has_content_ = true;
    }

    void emit_one(const Fragment& f, int parent) {
        Items one{&f};
        emit(one, Unit{0, 1, f.y, flow_bottom<Coord>(f)}, parent);
    }

    void emit_new(const Items& items, const Unit& u) {
        emit(items, u, innermost_shell());
        has_new_ = true;
    }

    bool fits_here(const Unit& u, NoteLoad notes = {}) const {
        return cursor_ + gap_to(u.top) + u.height() <= limit(current(), notes);
    }

    // Whether to move the unit to a fresh page: it must fit there whole, below the header rows
    // repeated there, and the page in progress must hold something new or the next page must
    // offer more room, so no page is left behind without a reason. A unit that would be split
    // on the next page anyway is split here instead: moved, it would leave a page behind that
    // holds nothing but its table's header rows.
    bool moves_to_next_page(const Unit& u, NoteLoad notes) const {
        size_t next = current() + 1;
        if (!(repeat_height(next) + u.height() <= limit(next, notes))) return false;
        return has_new_ || limit(next) - repeat_height(next) > limit(current()) - cursor_;
    }

    // Only what reaches past the body itself is clipped; a footnote reservation it reaches
    // into gives way to it instead.
    void place_whole_overflowing(const Items& items, const Unit& u) {
        if (has_new_) start_page();
        bool past_body = !(cursor_ + gap_to(u.top) + u.height() <= body_height_);
        emit_new(items, u);
        if (past_body) report(body_overflow);
    }

    float unit_first_line(const Items& items, const Unit& u) const {
        float need = 0;
        for (size_t i = u.begin; i < u.end; ++i) {
            float h =
                static_cast<float>(positive_or_zero(items[i]->y - u.top) + first_line_height(*items[i]));
            if (h > need) need = h;
        }
        return need;
    }

    void place_unit(const Items& items, const Unit& u) {
        bool break_before = false;
        bool break_after = false;
        for (size_t i = u.begin; i < u.end; ++i) {
            break_before = break_before || items[i]->break_before == BreakRule::Page;
            break_after = break_after || items[i]->break_after == BreakRule::Page;
        }
        next_need_ = unit_first_line(items, u);
        if (break_before) start_page();
        const Fragment& first = *items[u.begin];
        const NoteLoad notes = notes_in(items, u);
        if (!fits_here(u, notes) && moves_to_next_page(u, notes)) start_page();
        if (fits_here(u, notes)) {
            emit_new(items, u);
        } else if (u.end - u.begin > 1) {
            place_side_by_side(items, u);
        } else if (first.children.empty()) {
            place_whole_overflowing(items, u);
        } else {
            split(first);
        }
        if (break_after) start_page();
    }

    // Each box of the unit is walked as a column from where the unit starts; the walk goes on
    // below the column that ends lowest on the last page any of them reaches.
    void place_side_by_side(const Items& items, const Unit& u) {
        const size_t depth = levels_.size();
        parallels_.push_back(Parallel{depth, page_, {column_top(depth)}});
        size_t end_page = page_;
        ColumnTop end = parallels_.back().tops.front();
        for (size_t i = u.begin; i < u.end; ++i) {
            const Parallel& p = parallels_.back();
            page_ = p.first_page;
            restore(p.tops.front());
            place_column(items, i);
            if (page_ > end_page || (page_ == end_page && cursor_ > end.cursor)) {
                end_page = page_;
                end = column_top(depth);
            }
        }
        parallels_.pop_back();
        page_ = end_page;
        restore(end);
        has_new_ = true;
    }

    // A column's box is split rather than moved: its neighbours have already started here. An
    // empty box (a table cell stretched to its row) is drawn down to the foot of the page.
    void place_column(const Items& items, size_t i) {
        const Fragment& f = *items[i];
        Unit u{i, i + 1, f.y, flow_bottom<Coord>(f)};
        next_need_ = first_line_height(f);
        if (fits_here(u, notes_in(f))) {
            emit_new(items, u);
        } else if (!f.children.empty()) {
            split(f);
        } else if (f.content.is_block()) {
            int shell = add_shell(&f, cursor_ + gap_to(f.y), innermost_shell());
            Piece& piece = pieces()[shell];
            float lim = limit(current());
            piece.end_bottom = piece.top < lim ? lim : piece.top;
            piece.empty_box = true;
            has_new_ = true;
        } else {
            place_unit(items, u);
        }
    }

    static bool all_text(const Fragment& f) {
        for (const Fragment& child : f.children) {
            if (!child.content.is_text()) return false;
        }
        return true;
    }

    void split(const Fragment& f) {
        Items headers;
        Items rest;
        for (const Fragment& child : f.children) {
            (child.row_group == RowGroup::Header ? headers : rest).push_back(&child);
        }
        std::vector<Unit> units = group_units<Coord>(rest);
        bool paragraph = all_text(f);
        levels_.push_back(Level{&f, add_shell(&f, cursor_ + gap_to(f.y), innermost_shell()), {}});
        if (paragraph) {
            split_lines(f, rest, units);
        } else {
            if (!headers.empty()) emit_headers(headers, rest, units);
            levels_.back().headers = std::move(headers);
            for (const Unit& u : units) place_unit(rest, u);
        }
        // The box's own bottom edge follows its last child, but never reaches past the body
        // when its content did not.
        Coord end = cursor_ + gap_to(flow_bottom<Coord>(f));
        float lim = limit(current());
        if (!(end <= lim)) end = cursor_ > lim ? cursor_ : lim;
        pieces()[levels_.back().shell].end_bottom = static_cast<float>(end);
        levels_.pop_back();
    }

    // Header rows open the table where it starts. When they do not fit below what the page
    // already holds but do fit on a fresh page, the table starts there instead of leaving
    // its header clipped at the foot of this page. A page they open holds nothing new yet
    // while the first line of the rows fits below them: it offers the rows what every
    // continuation page offers, so they are placed here as there, rather than leave a page
    // that holds nothing but the header.
    void emit_headers(const Items& headers, const Items& rows, const std::vector<Unit>& units) {
        float h = total_height(headers);
        size_t next = current() + 1;
        if (has_new_ && !(cursor_ + gap_to(headers.front()->y) + h <= limit(current())) &&
            h + repeat_height(next) <= limit(next)) {
            start_page();
        }
        for (const Fragment* row : headers) emit_one(*row, levels_.back().shell);
        if (units.empty() ||
            !(cursor_ + gap_to(units.front().top) + unit_first_line(rows, units.front()) <= limit(current())))
            has_new_ = true;
    }

    // How many lines from `i` on fit on the page in progress.
    size_t lines_that_fit(const std::vector<Unit>& lines, size_t i) const {
        Coord bottom = cursor_;
        float lim = limit(current());
        size_t k = 0;
        for (size_t j = i; j < lines.size(); ++j) {
            Coord gap = j == i ? gap_to(lines[j].top) : positive_or_zero(lines[j].top - lines[j - 1].bottom);
            Coord next = bottom + gap + lines[j].height();
            if (!(next <= lim)) break;
            bottom = next;
            ++k;
        }
        return k;
    }

    // A line placed on a page that has no room for it: an overflow only when it reaches past
    // the body itself; a footnote reservation it reaches into gives way to it instead.
    void force_line(const Unit& line) {
        if (!(cursor_ + gap_to(line.top) + line.height() <= body_height_)) report(line_overflow);
    }

    void split_lines(const Fragment& f, const Items& items, const std::vector<Unit>& lines) {
        const size_t n = lines.size();
        const size_t orphans = f.orphans;
        const size_t widows = f.widows;
        size_t i = 0;
        while (i < n) {
            size_t k = lines_that_fit(lines, i);
            if (k == 0 && !has_new_) {
                k = 1;
                force_line(lines[i]);
            }
            if (i + k < n) {
                size_t rem = n - i - k;
                size_t kept = k;
                if (rem < widows) kept = k >= widows - rem ? k - (widows - rem) : 0;
                if (kept >= orphans) {
                    if (!(kept == 0 && !has_new_)) k = kept;
                } else if (has_new_) {
                    k = 0;
                }
            }
            for (size_t j = i; j < i + k; ++j) emit_new(items, lines[j]);
            i += k;
            if (k == 0 || i < n) {
                next_need_ = static_cast<float>(lines[i].height());
                start_page();
            }
        }
    }
};

template <typename Coord>
WalkResult walk(const Items& items, std::span<const float> reservations, float body_height,
                std::span<const float> note_heights) {
    Walker<Coord> walker(reservations, body_height, note_heights);
    walker.place_list(items);
    return walker.finish();
}

// How far from 0 the flow reaches; a value that is not a number counts as 0.
double flow_extent(std::span<const Fragment> children) {
    double extent = 0;
    for (const Fragment& child : children) {
        extent =
            std::max({extent, std::abs(static_cast<double>(child.y)), std::abs(flow_bottom<double>(child))});
    }
    return extent;
}

}  // namespace

WalkResult walk_pass(std::span<const Fragment> children, std::span<const float> reservations,
                     float body_height, std::span<const float> note_heights) {
    Items items;
    items.reserve(children.size());
    for (const Fragment& child : children) items.push_back(&child);
    if (flow_extent(children) < float_flow_extent)
        return walk<float>(items, reservations, body_height, note_heights);
    return walk<double>(items, reservations, body_height, note_heights);
}

void collect_plan_refs(const PagePlan& page, std::vector<size_t>& out) {
    std::vector<const Fragment*> pending;
    for (const Piece& piece : page.pieces) {
        if (piece.is_shell) {
            out.insert(out.end(), piece.src->footnote_refs.begin(), piece.src->footnote_refs.end());
            continue;
        }
        pending.push_back(piece.src);
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            out.insert(out.end(), f->footnote_refs.begin(), f->footnote_refs.end());
            for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
        }
    }
}

PieceSource::PieceSource(Fragment& root, std::span<const PagePlan> pages) : root_(&root) {
    std::vector<const Fragment*> whole;
    last_page_.assign(root.children.size(), 0);
    const Fragment* first = root.children.data();
    bool keep_all = false;
    for (size_t page = 0; page < pages.size(); ++page) {
        for (const Piece& piece : pages[page].pieces) {
            if (!piece.is_shell) whole.push_back(piece.src);
            // Every piece of a page lies inside one of its top-level pieces, each of them a
            // child of the root (whole, or the shell of one being split).
            if (piece.parent < 0) {
                const bool in_root =
                    !std::less<>{}(piece.src, first) && std::less<>{}(piece.src, first + last_page_.size());
                // Should that ever not hold, the tree is kept whole until the end instead.
                if (!in_root) keep_all = true;
                if (in_root) last_page_[static_cast<size_t>(piece.src - first)] = page;
            }
        }
    }
    if (keep_all) last_page_.assign(last_page_.size(), pages.size());
    std::sort(whole.begin(), whole.end());
    for (size_t i = 0; i < whole.size();) {
        size_t j = i + 1;
        while (j < whole.size() && whole[j] == whole[i]) ++j;
        if (j - i > 1) repeats_.emplace(whole[i], j - i);
        i = j;
    }
}

Fragment PieceSource::take(const Piece& piece) {
    if (!root_) return piece.src->deep_copy();
    auto repeat = repeats_.find(piece.src);
    if (repeat != repeats_.end() && --repeat->second > 0) return piece.src->deep_copy();
    // The tree was handed over: `src` points into it, and this is its last use.
    return std::move(const_cast<Fragment&>(*piece.src));
}

void PieceSource::page_done(size_t page) {
    if (!root_) return;
    while (released_ < last_page_.size() && last_page_[released_] <= page) {
        root_->children[released_] = Fragment();
        ++released_;
    }
}

namespace {

// Every field of a box but its children.
Fragment shell_of(const Fragment& f) {
    Fragment s;
    s.footnote_refs = f.footnote_refs;
    s.break_inside = f.break_inside;
    s.break_before = f.break_before;
    s.break_after = f.break_after;
    s.row_group = f.row_group;
    s.orphans = f.orphans;
    s.widows = f.widows;
    s.xref = f.xref;
    s.alt = f.alt;
    s.content = f.content;
    s.id = f.id;
    s.x = f.x;
    s.y = f.y;
    s.width = f.width;
    s.height = f.height;
    s.role = f.role;
    s.heading_level = f.heading_level;
    return s;
}

struct Built {
    Fragment fragment;
    float bottom = 0;
    bool empty_shell = false;
};

// Recursion follows the nesting of split boxes, which is bounded by the tree depth.
Built build(const PagePlan& page, const std::vector<std::vector<int>>& kids, int index, PieceSource& source) {
    const Piece& piece = page.pieces[index];
    if (!piece.is_shell) {
        Fragment placed = source.take(piece);
        placed.translate(0, piece.dy);
        return Built{std::move(placed), piece.bottom, false};
    }
    Fragment shell = shell_of(*piece.src);
    float bottom = piece.end_bottom >= piece.top ? piece.end_bottom : piece.top;
    for (int child : kids[index]) {
        Built built = build(page, kids, child, source);
        if (built.empty_shell) continue;
        if (built.bottom > bottom) bottom = built.bottom;
        shell.children.push_back(std::move(built.fragment));
    }
    bool empty = shell.children.empty() && !piece.empty_box;
    shell.y = piece.top;
    shell.height = bottom - piece.top;
    return Built{std::move(shell), bottom, empty};
}

}  // namespace

std::vector<Fragment> materialize_body(const PagePlan& page, PieceSource& source) {
    std::vector<std::vector<int>> kids(page.pieces.size());
    std::vector<int> roots;
    for (size_t i = 0; i < page.pieces.size(); ++i) {
        int parent = page.pieces[i].parent;
        (parent < 0 ? roots : kids[parent]).push_back(static_cast<int>(i));
    }
    std::vector<Fragment> out;
    out.reserve(roots.size());
    for (int root : roots) {
        Built built = build(page, kids, root, source);
        if (!built.empty_shell) out.push_back(std::move(built.fragment));
    }
    return out;
}

}  // namespace vellox::paginate
