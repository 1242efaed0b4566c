// Table layout: a table box's rows and cells into row fragments holding cell fragments. Rows
// are collected in document order (header and footer groups stay where they are; pagination
// repeats header rows), cells are placed on a grid of occupied slots with their column and row
// spans, column widths come from the first row's fixed widths or from the cells' natural
// widths scaled to the table, every cell is laid out at the width of its columns, and row
// heights grow to hold their cells, the spanning ones adding to their last row. Columns never
// go below their longest word, whatever width a cell asks for, unless the table would then
// reach past the page's edge, where its words would be lost: it is then fitted to its box and
// those words are cut.
//
// Spans come from document data, so they are capped as HTML caps them and a row span never
// reaches past the last row; placing cells costs the sum of their column spans, whatever the
// row spans.
// There is no border collapsing: cells paint their own borders.

#include <algorithm>
#include <cmath>

#include "layout/dispatch.h"

namespace vellox::layout {

namespace {

// The largest spans HTML accepts; a larger value means the largest.
constexpr size_t max_colspan = 1000;
constexpr size_t max_rowspan = 65534;
// Column sums that differ from their target by no more than this are left unscaled
// (the 32-bit float epsilon).
constexpr float scale_tolerance = 1.1920929e-7f;

struct RowRef {
    std::vector<const LayoutBox*> cells;
    uint32_t id = 0;
    Role role = Role::None;
    uint8_t heading_level = 0;
    RowGroup group = RowGroup::Body;
};

struct CellSlot {
    const LayoutBox* cell = nullptr;
    size_t row = 0, col = 0;
    size_t colspan = 1, rowspan = 1;
};

struct LaidCell {
    Fragment fragment;
    const CellSlot* slot = nullptr;
    float height = 0;
    VerticalAlign vertical_align = VerticalAlign::Baseline;
};

struct Geom {
    std::vector<float> col_x;
    std::vector<float> row_y;
    std::vector<float> row_heights;
    float width = 0;
};

std::vector<float> prefix(const std::vector<float>& values) {
    std::vector<float> out(values.size(), 0);
    float sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        out[i] = sum;
        sum += values[i];
    }
    return out;
}

float sum_of(const std::vector<float>& values, size_t first, size_t count) {
    float sum = 0;
    for (size_t i = first; i < first + count; ++i) sum += values[i];
    return sum;
}

RowRef row_ref(const LayoutBox& row, RowGroup group) {
    RowRef r;
    if (const auto* cells = std::get_if<BoxKind::Blocks>(&row.kind.value))
        for (const LayoutBox& cell : cells->boxes) r.cells.push_back(&cell);
    r.id = row.id;
    r.role = row.role;
    r.heading_level = row.heading_level;
    r.group = group;
    return r;
}

bool is_row_or_group(const LayoutBox& child) {
    return child.display == Display::TableRow || std::holds_alternative<BoxKind::Blocks>(child.kind.value);
}

std::vector<RowRef> collect_rows(const LayoutBox& table) {
    std::vector<RowRef> rows;
    for (const LayoutBox& child : std::get<BoxKind::Table>(table.kind.value).rows) {
        if (child.display == Display::TableRow) {
            rows.push_back(row_ref(child, RowGroup::Body));
        } else if (const auto* group = std::get_if<BoxKind::Blocks>(&child.kind.value)) {
            RowGroup g = RowGroup::Body;
            if (child.display == Display::TableHeaderGroup) g = RowGroup::Header;
            if (child.display == Display::TableFooterGroup) g = RowGroup::Footer;
            for (const LayoutBox& row : group->boxes) rows.push_back(row_ref(row, g));
        }
    }
    return rows;
}

// The first attribute named `name`: trimmed, an optional "+", then ASCII digits only. Absent,
// empty, unreadable or 0 gives 1; a larger value than `cap` (however many digits) gives `cap`.
size_t span_attr(const LayoutBox& cell, std::string_view name, size_t cap) {
    for (const node::Attr& attr : cell.attrs) {
        if (attr.name != name) continue;
        std::string_view v = trim_white(attr.value);
        if (v.starts_with('+')) v.remove_prefix(1);
        if (v.empty()) return 1;
        size_t n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') return 1;
            n = std::min(cap + 1, n * 10 + static_cast<size_t>(c - '0'));
        }
        if (n == 0) return 1;
        return std::min(n, cap);
    }
    return 1;
}

// Occupied slots are kept as, per column, the first row below every cell placed in it so far.
// Cells are placed row by row and only the current row and later ones are asked about, so this
// answers exactly as a grid of booleans would, at the cost of the column spans rather than of
// column spans times row spans.
std::vector<CellSlot> place_cells(const std::vector<RowRef>& rows) {
    std::vector<CellSlot> slots;
    std::vector<size_t> free_from;  // per column
    for (size_t i = 0; i < rows.size(); ++i) {
        size_t cursor = 0;
        for (const LayoutBox* cell : rows[i].cells) {
            while (cursor < free_from.size() && free_from[cursor] > i) ++cursor;
            const size_t colspan = span_attr(*cell, "colspan", max_colspan);
            // A span past the last row ends at the last row.
            const size_t rowspan = std::min(span_attr(*cell, "rowspan", max_rowspan), rows.size() - i);
            if (free_from.size() < cursor + colspan) free_from.resize(cursor + colspan, 0);
            for (size_t c = cursor; c < cursor + colspan; ++c)
                free_from[c] = std::max(free_from[c], i + rowspan);
            slots.push_back({cell, i, cursor, colspan, rowspan});
            cursor += colspan;
        }
    }
    return slots;
}

// The width the columns are fitted to. The box's used width already applied a percentage, so a
// percentage width means the content width rather than a second percentage of it.
std::optional<float> table_width(const LayoutBox& table, float content_width) {
    const BoxStyle t = resolve_box_style(table.style, 16, content_width);
    if (t.width.kind == SizeValue::Kind::Px) return t.width.value;
    if (t.width.kind == SizeValue::Kind::Percent) return content_width;
    return std::nullopt;
}

bool is_fixed_layout(const LayoutBox& table) {
    const std::string* v = prop(table.style, "table-layout");
    return v && trim_white(*v) == "fixed";
}

// Cells are resolved under the table's font size, as they are drawn: an em width is the
// cell's em.
std::vector<float> fixed_columns(const std::vector<CellSlot>& slots, size_t n, float target, float font_size,
                                 const LayoutEnv& env, std::vector<std::optional<float>>& given) {
    given.assign(n, std::nullopt);
    for (const CellSlot& slot : slots) {
        if (slot.row != 0 || slot.colspan != 1) continue;
        const BoxStyle c = LayoutBox::resolved(*slot.cell, font_size, 0, env.styles);
        if (c.width.kind == SizeValue::Kind::Px)
            given[slot.col] = c.width.value + c.padding.left + c.padding.right +
                              static_cast<float>(c.border_left.width) +
                              static_cast<float>(c.border_right.width);
        else
            given[slot.col] = std::nullopt;
    }
    float sum = 0;
    size_t without = 0;
    for (const auto& g : given) {
        if (g)
            sum += *g;
        else
            ++without;
    }
    const float share = without ? std::max(0.0f, (target - sum) / static_cast<float>(without)) : 0;
    std::vector<float> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = given[i].value_or(share);
    return widths;
}

// Per column, the widest of its cells by `measure`; a spanning cell's excess goes to the last
// column it spans.
template <class Measure>
std::vector<float> column_widths(const std::vector<CellSlot>& slots, size_t n, Measure measure) {
    std::vector<float> widths(n, 0);
    for (const CellSlot& slot : slots)
        if (slot.colspan == 1) widths[slot.col] = std::max(widths[slot.col], measure(*slot.cell));
    for (const CellSlot& slot : slots) {
        if (slot.colspan < 2) continue;
        const float w = measure(*slot.cell);
        const float spanned = sum_of(widths, slot.col, slot.colspan);
        if (w > spanned) widths[slot.col + slot.colspan - 1] += w - spanned;
    }
    return widths;
}

struct Columns {
    std::vector<float> widths;
    bool break_words = false;  // some are narrower than their longest word
};

// Columns narrower than their longest word, `target` wide in all where their floors allow:
// each is as wide as its word up to a cap shared by all, and never below its floor, so a
// short label stays whole beside long words that are cut. The cap is found by bisection.
std::vector<float> squeezed(const std::vector<float>& mins, const std::vector<float>& floors, float target) {
    const size_t n = mins.size();
    const auto width_at = [&](float cap, size_t i) { return std::max(floors[i], std::min(mins[i], cap)); };
    const auto total = [&](float cap) {
        float sum = 0;
        for (size_t i = 0; i < n; ++i) sum += width_at(cap, i);
        return sum;
    };
    float low = 0, high = *std::max_element(mins.begin(), mins.end());
    for (int step = 0; step < 40; ++step) {
        const float mid = (low + high) * 0.5f;
        (total(mid) > target ? high : low) = mid;
    }
    std::vector<float> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = width_at(low, i);
    return widths;
}

// A cell's width is where its column starts: a cell whose words are wider asks for their width,
// as its column may not go below them.
float cell_natural_width(const LayoutBox& cell, const LayoutEnv& env, float font_size) {
    const float natural = natural_width(cell, env, font_size);
    const float words = cell_min_content_width(cell, env, font_size);
    if (!(words > min_content_border_width(cell, env, font_size))) return natural;
    return std::max(natural, words);
}

// Columns `widths` wide brought down to `target`, never below `mins` (each at most its width)
// while the others can give way: scaling all alike would squeeze a short label beside a long
// text into a sliver, its words printed over its neighbour's.
Columns narrowed(std::vector<float> widths, std::vector<float> mins, float target,
                 const std::vector<CellSlot>& slots, float content_left, float font_size,
                 const LayoutEnv& env) {
    const size_t n = widths.size();
    for (size_t i = 0; i < n; ++i) mins[i] = std::min(mins[i], widths[i]);
    const float min_sum = sum_of(mins, 0, n);
    if (!(min_sum < target)) {
        // Too narrow even for the words. Past the box but on the page, each column keeps its
        // longest word (the table stands in the margin, and that is reported); a table that
        // would reach past the page's edge, where its words are lost, is fitted to its box
        // with its longest words cut.
        const std::optional<float> page = env.ctx.page_right;
        if (!page || content_left + min_sum <= *page + edge_tolerance) return {mins};
        std::vector<float> floors =
            column_widths(slots, n, [&](const LayoutBox& cell) { return cut_floor(cell, font_size, env); });
        for (size_t i = 0; i < n; ++i) floors[i] = std::min(floors[i], mins[i]);
        return {squeezed(mins, floors, target), true};
    }
    const float sum = sum_of(widths, 0, n);
    const float share = (target - min_sum) / (sum - min_sum);
    for (size_t i = 0; i < n; ++i) widths[i] = mins[i] + (widths[i] - mins[i]) * share;
    return {widths};
}

std::vector<float> column_minimums(const std::vector<CellSlot>& slots, size_t n, float font_size,
                                   const LayoutEnv& env) {
    return column_widths(slots, n,
                         [&](const LayoutBox& cell) { return cell_min_content_width(cell, env, font_size); });
}

// Natural widths, fitted to the table.
Columns auto_columns(const std::vector<CellSlot>& slots, size_t n, std::optional<float> width, float content_left,
                     float content_width, float font_size, const LayoutEnv& env) {
    std::vector<float> widths = column_widths(
        slots, n, [&](const LayoutBox& cell) { return cell_natural_width(cell, env, font_size); });
    const float sum = sum_of(widths, 0, n);
    const float target = width ? *width : std::min(sum, content_width);
    if (!(sum > 0) || !(std::fabs(sum - target) > scale_tolerance)) return {widths};
    if (target > sum) {
        for (float& w : widths) w *= target / sum;
        return {widths};
    }
    return narrowed(std::move(widths), column_minimums(slots, n, font_size, env), target, slots, content_left,
                    font_size, env);
}

// Whether an img box stands anywhere in `box`. Recursion follows element nesting, which the
// markup reader bounds.
bool holds_image(const LayoutBox& box) {
    if (box.image && box.image_from_img) return true;
    const auto any = [](const std::vector<LayoutBox>& boxes) {
        return std::any_of(boxes.begin(), boxes.end(), [](const LayoutBox& b) { return holds_image(b); });
    };
    if (const auto* blocks = std::get_if<BoxKind::Blocks>(&box.kind.value)) return any(blocks->boxes);
    if (const auto* flex = std::get_if<BoxKind::Flex>(&box.kind.value)) return any(flex->items);
    if (const auto* table = std::get_if<BoxKind::Table>(&box.kind.value)) return any(table->rows);
    if (const auto* inl = std::get_if<BoxKind::Inline>(&box.kind.value))
        for (const InlineItem& item : inl->items)
            if (const auto* b = std::get_if<InlineItem::Box>(&item.value); b && holds_image(*b->box))
                return true;
    return false;
}

// The first row's widths. A column narrower than the longest word of one of its cells (in any
// row) would print that word over the next column: it is widened to the word, the columns
// left without a given width giving way where they have room to spare, so the table keeps its
// width where their room allows. Given widths never shrink. A cell holding an image asks for
// nothing: its image is scaled to the column, and the column's given width is what it is for.
Columns fixed_layout_columns(const std::vector<CellSlot>& slots, size_t n, float target, float content_left,
                             float font_size, const LayoutEnv& env) {
    std::vector<std::optional<float>> given;
    std::vector<float> widths = fixed_columns(slots, n, target, font_size, env, given);
    const auto words = [&](const LayoutBox& cell) {
        return holds_image(cell) ? 0.0f : content_min_border_width(cell, env, font_size);
    };
    bool short_of_words = false;
    for (const CellSlot& slot : slots)
        short_of_words = short_of_words || sum_of(widths, slot.col, slot.colspan) < words(*slot.cell);
    if (!short_of_words) return {widths};
    std::vector<float> mins = column_widths(slots, n, words);
    const float sum = sum_of(widths, 0, n);
    for (size_t i = 0; i < n; ++i) {
        if (given[i]) mins[i] = std::max(mins[i], *given[i]);
        widths[i] = std::max(widths[i], mins[i]);
    }
    return narrowed(std::move(widths), std::move(mins), sum, slots, content_left, font_size, env);
}

std::vector<float> row_heights(const std::vector<LaidCell>& cells, size_t rows) {
    std::vector<float> heights(rows, 0);
    for (const LaidCell& c : cells)
        if (c.slot->rowspan == 1) heights[c.slot->row] = std::max(heights[c.slot->row], c.height);
    for (const LaidCell& c : cells) {
        if (c.slot->rowspan < 2) continue;
        const float spanned = sum_of(heights, c.slot->row, c.slot->rowspan);
        if (c.height > spanned) heights[c.slot->row + c.slot->rowspan - 1] += c.height - spanned;
    }
    return heights;
}

Fragment row_fragment(const RowRef& row, float x, float y, float width, float height) {
    Fragment f;
    f.x = x;
    f.y = y;
    f.width = width;
    f.height = height;
    f.content.value = FragmentContent::Block{};
    f.row_group = row.group;
    f.id = row.id;
    f.role = row.role;
    f.heading_level = row.heading_level;
    return f;
}

float content_offset(VerticalAlign align, float free) {
    const float d = std::max(0.0f, free);
    switch (align) {
        case VerticalAlign::Baseline:
        case VerticalAlign::Middle:
            return d * 0.5f;
        case VerticalAlign::Bottom:
            return d;
        case VerticalAlign::Top:
        case VerticalAlign::Sub:
        case VerticalAlign::Super:
            return 0;
    }
    return 0;
}

}  // namespace

// Its paddings and borders and one em of its font, about the widest glyph, so that cut words
// never print over the next column.
float cut_floor(const LayoutBox& cell, float font_size, const LayoutEnv& env) {
    const BoxStyle c = LayoutBox::resolved(cell, font_size, 0, env.styles);
    return c.font_size + c.padding.left + c.padding.right + static_cast<float>(c.border_left.width) +
           static_cast<float>(c.border_right.width);
}

// What a table holds besides rows and row groups is its caption (other content was given an
// anonymous row where it stands when the boxes were built): it is stacked above the rows, where
// it is drawn. Template markers' boxes stay out, as in any container.
ContentLayout layout_loose_children(const LayoutBox& table, const BoxStyle& style, const LayoutEnv& env,
                                    float content_left, float content_top, float content_width) {
    ContentLayout out;
    for (const LayoutBox& child : std::get<BoxKind::Table>(table.kind.value).rows) {
        if (is_row_or_group(child) || std::holds_alternative<BoxKind::Special>(child.kind.value)) continue;
        const BoxStyle c = LayoutBox::resolved(child, style.font_size, content_width, env.styles);
        Fragment f = layout_box(child, env, content_left + c.margin.left,
                                content_top + out.height + c.margin.top, content_width, style.font_size);
        out.height += c.margin.top + f.height + c.margin.bottom;
        out.children.push_back(std::move(f));
    }
    return out;
}

ContentLayout layout_table(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                           float content_left, float top, float content_width) {
    ContentLayout out = layout_loose_children(box, style, env, content_left, top, content_width);
    const float content_top = top + out.height;
    const std::vector<RowRef> rows = collect_rows(box);
    const std::vector<CellSlot> slots = place_cells(rows);
    size_t n = 0;
    for (const CellSlot& s : slots) n = std::max(n, s.col + s.colspan);
    if (n == 0) return out;

    const std::optional<float> width = table_width(box, content_width);
    const Columns laid_columns =
        is_fixed_layout(box)
            ? fixed_layout_columns(slots, n, width.value_or(content_width), content_left, style.font_size,
                                   env)
            : auto_columns(slots, n, width, content_left, content_width, style.font_size, env);
    const std::vector<float>& columns = laid_columns.widths;
    LayoutEnv cell_env{env};
    cell_env.break_words = env.break_words || laid_columns.break_words;
    std::vector<LaidCell> cells;
    cells.reserve(slots.size());
    for (const CellSlot& slot : slots) {
        const float w = sum_of(columns, slot.col, slot.colspan);
        const BoxStyle c = LayoutBox::resolved(*slot.cell, style.font_size, w, env.styles);
        Fragment f = layout_box_sized(*slot.cell, c, cell_env, 0, 0, w);
        const float h = f.height;
        cells.push_back({std::move(f), &slot, h, c.vertical_align});
    }

    Geom g;
    g.row_heights = row_heights(cells, rows.size());
    g.col_x = prefix(columns);
    g.row_y = prefix(g.row_heights);
    g.width = sum_of(columns, 0, n);
    out.height += sum_of(g.row_heights, 0, rows.size());

    const size_t first_row = out.children.size();
    out.children.reserve(first_row + rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        out.children.push_back(
            row_fragment(rows[r], content_left, content_top + g.row_y[r], g.width, g.row_heights[r]));
    for (LaidCell& c : cells) {
        const CellSlot& s = *c.slot;
        const float spanned = sum_of(g.row_heights, s.row, s.rowspan);
        const float offset = content_offset(c.vertical_align, spanned - c.height);
        c.fragment.translate(g.col_x[s.col] + content_left, g.row_y[s.row] + content_top);
        for (Fragment& child : c.fragment.children) child.translate(0, offset);
        c.fragment.height = spanned;
        out.children[first_row + s.row].children.push_back(std::move(c.fragment));
    }
    return out;
}

}  // namespace vellox::layout
