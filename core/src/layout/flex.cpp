// Flex layout: a flex container's items placed by the flexbox engine, each item laid out by
// block layout at the width the engine gave it. The engine sizes items through a measuring
// callback that lays an item out at a trial width and reports its size.
//
// Measuring sees what drawing sees: it runs with the run's image resolver and page height, so
// an item's images count when it is measured, and only its diagnostics are dropped (a scratch
// list). A min-content request is answered with the item's true minimum width (its widest
// unbreakable word, image or fixed-width box), so items shrink and wrap as CSS has them; the
// rejected alternative, answering with the one-line width, lets a row of paragraphs run off
// the page. Each item is laid out at no less than the unrounded width it was measured at, so
// rounding never re-wraps its last word.
//
// Measurements are remembered on the item box (its min-content width and its height per width),
// since a nested container is asked about the same widths again by every level above it.
//
// A row whose items' minimums do not fit gives way, at every level of nesting: fixed widths of
// items yield to their content, and where even that would reach past the page's edge, tables
// inside the items go below their longest words (which they then cut) rather than push the
// neighbours off the page. An item's own right side is the edge its content must keep to, since
// past it the content prints over the next item.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "error/check.h"
#include "layout/dispatch.h"
#include "layout/flexbox/flexbox.h"

namespace vellox::layout {

namespace {

float horizontal_extras(const BoxStyle& s) {
    return static_cast<float>(s.border_left.width) + static_cast<float>(s.border_right.width) +
           s.padding.left + s.padding.right;
}

// The whole trimmed text as a float; nothing when absent or unreadable.
std::optional<float> float_prop(const style::ComputedStyle& style, std::string_view name) {
    const std::string* value = prop(style, name);
    if (!value) return std::nullopt;
    std::string_view text = trim_white(*value);
    // A CSS number may carry a plus sign, which from_chars does not read.
    if (text.starts_with('+')) text.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string_view trimmed_prop(const style::ComputedStyle& style, std::string_view name,
                              std::string_view fallback) {
    const std::string* value = prop(style, name);
    return value ? trim_white(*value) : fallback;
}

// A flex-basis in percent is a share of a row's width; a column's height is not known beforehand,
// so there it counts as auto.
flexbox::Style item_settings(const LayoutBox& item, const BoxStyle& resolved, float container_font_size,
                             bool row, float row_width) {
    flexbox::Style s;
    s.margin = {resolved.margin.top, resolved.margin.right, resolved.margin.bottom, resolved.margin.left};
    s.grow = float_prop(item.style, "flex-grow").value_or(0);
    s.shrink = float_prop(item.style, "flex-shrink").value_or(1);
    if (const std::string* basis = prop(item.style, "flex-basis")) {
        const RawLength raw = parse_raw(trim_white(*basis));
        if (raw.kind == RawLength::Kind::Px) s.basis = raw.value;
        if (raw.kind == RawLength::Kind::Em) s.basis = raw.value * container_font_size;
        if (raw.kind == RawLength::Kind::Percent && row) s.basis = raw.value / 100 * row_width;
    }
    return s;
}

flexbox::Direction direction_of(const style::ComputedStyle& style) {
    const std::string_view v = trimmed_prop(style, "flex-direction", "row");
    if (v == "row-reverse") return flexbox::Direction::RowReverse;
    if (v == "column") return flexbox::Direction::Column;
    if (v == "column-reverse") return flexbox::Direction::ColumnReverse;
    return flexbox::Direction::Row;
}

flexbox::Wrap wrap_of(const style::ComputedStyle& style) {
    const std::string_view v = trimmed_prop(style, "flex-wrap", "nowrap");
    if (v == "wrap") return flexbox::Wrap::Wrap;
    if (v == "wrap-reverse") return flexbox::Wrap::WrapReverse;
    return flexbox::Wrap::NoWrap;
}

flexbox::Justify justify_of(const style::ComputedStyle& style) {
    const std::string_view v = trimmed_prop(style, "justify-content", "flex-start");
    if (v == "end" || v == "flex-end") return flexbox::Justify::FlexEnd;
    if (v == "center") return flexbox::Justify::Center;
    if (v == "space-between") return flexbox::Justify::SpaceBetween;
    if (v == "space-around") return flexbox::Justify::SpaceAround;
    if (v == "space-evenly") return flexbox::Justify::SpaceEvenly;
    return flexbox::Justify::FlexStart;
}

flexbox::Align align_of(const style::ComputedStyle& style) {
    const std::string_view v = trimmed_prop(style, "align-items", "stretch");
    if (v == "end" || v == "flex-end") return flexbox::Align::FlexEnd;
    if (v == "start" || v == "flex-start") return flexbox::Align::FlexStart;
    if (v == "center") return flexbox::Align::Center;
    if (v == "baseline") return flexbox::Align::Baseline;
    return flexbox::Align::Stretch;
}

// An em in `gap` is always 16 px, whatever the container's font size.
constexpr float gap_em_px = 16;

float gap_of(const style::ComputedStyle& style) {
    const std::string* value = prop(style, "gap");
    if (!value) return 0;
    const RawLength raw = parse_raw(trim_white(*value));
    if (raw.kind == RawLength::Kind::Px) return raw.value;
    if (raw.kind == RawLength::Kind::Em) return raw.value * gap_em_px;
    return 0;
}

flexbox::Style container_settings(const style::ComputedStyle& style, float content_width) {
    flexbox::Style s;
    s.direction = direction_of(style);
    s.wrap = wrap_of(style);
    s.justify_content = justify_of(style);
    s.align_items = align_of(style);
    s.gap = gap_of(style);
    s.width = content_width;
    return s;
}

LayoutBox::MeasureMemo& memo_of(const LayoutBox& box, const LayoutEnv& env) {
    const void* images = &env.ctx.images;
    auto& m = box.measured;
    if (!m || m->registry != &env.registry || m->images != images || m->page_height != env.ctx.page_height)
        m = std::make_unique<LayoutBox::MeasureMemo>(
            LayoutBox::MeasureMemo{&env.registry, images, env.ctx.page_height, std::nullopt, {}});
    return *m;
}

// How far the rows being measured give way (see layout_flex): not at all, fixed widths of flex
// items yield to their content, or tables also go below their longest words.
enum class GiveWay : uint8_t { None = 0, Widths = 1, Cut = 2 };

float min_content_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size, GiveWay give);

float widest_min_content(const std::vector<LayoutBox>& boxes, const LayoutEnv& env, float font_size,
                         GiveWay give) {
    float w = 0;
    for (const LayoutBox& b : boxes) {
        const float c = min_content_width(b, env, font_size, give);
        if (!std::isnan(c)) w = std::max(w, c);
    }
    return w;
}

float paragraph_min_content(const BoxKind::Inline& inl, const BoxStyle& n, const LayoutEnv& env,
                            GiveWay give) {
    // At width 0 every word stands alone, so the widest line is the widest word.
    error::Diagnostics scratch;
    const ParagraphLayout p =
        layout_paragraph(build_runs(inl.items, env.registry, n.font_size, 0, env.styles), env.registry,
                         TextAlign::Left, scratch, 0);
    float w = p.width;
    for (const InlineItem& item : inl.items)
        if (const auto* b = std::get_if<InlineItem::Box>(&item.value)) {
            const float c =
                min_content_width(*b->box, env, font_size_through(b->font_steps, n.font_size), give);
            if (!std::isnan(c)) w = std::max(w, c);
        }
    return w;
}

float item_min_content(const LayoutBox& item, const LayoutEnv& env, float font_size, GiveWay give);
float cell_min_content(const LayoutBox& cell, const LayoutEnv& env, float font_size, GiveWay give);

// A row that does not wrap cannot be narrower than its items side by side; any other container
// no narrower than its widest item.
float flex_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env, GiveWay give) {
    const auto& items = std::get<BoxKind::Flex>(box.kind.value).items;
    const flexbox::Direction d = direction_of(box.style);
    const bool side_by_side = (d == flexbox::Direction::Row || d == flexbox::Direction::RowReverse) &&
                              wrap_of(box.style) == flexbox::Wrap::NoWrap;
    float w = 0;
    for (const LayoutBox& item : items) {
        const BoxStyle s = LayoutBox::resolved(item, n.font_size, 0, env.styles);
        float c = item_min_content(item, env, n.font_size, give) + s.margin.left + s.margin.right;
        if (std::isnan(c)) c = 0;
        w = side_by_side ? w + c : std::max(w, c);
    }
    if (side_by_side && !items.empty()) w += gap_of(box.style) * static_cast<float>(items.size() - 1);
    return w;
}

// Cells of one row stand side by side; the table is as narrow as its widest row, or its widest
// content outside the rows, allows. Where rows give way as far as cutting, a cell needs no more
// than the width its column is cut to.
float table_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env, GiveWay give) {
    float w = 0;
    const auto row_width = [&](const LayoutBox& row) {
        float sum = 0;
        if (const auto* cells = std::get_if<BoxKind::Blocks>(&row.kind.value))
            for (const LayoutBox& cell : cells->boxes) {
                float c = cell_min_content(cell, env, n.font_size, give);
                if (give == GiveWay::Cut) c = std::min(c, cut_floor(cell, n.font_size, env));
                if (!std::isnan(c)) sum += c;
            }
        return sum;
    };
    for (const LayoutBox& child : std::get<BoxKind::Table>(box.kind.value).rows) {
        if (child.display == Display::TableRow) {
            w = std::max(w, row_width(child));
        } else if (const auto* group = std::get_if<BoxKind::Blocks>(&child.kind.value)) {
            for (const LayoutBox& row : group->boxes) w = std::max(w, row_width(row));
        } else if (!std::holds_alternative<BoxKind::Special>(child.kind.value)) {
            // A caption stands above the rows.
            const float c = min_content_width(child, env, n.font_size, give);
            if (!std::isnan(c)) w = std::max(w, c);
        }
    }
    return w;
}

bool has_percent_width(const BoxStyle& s) {
    return s.width.kind == SizeValue::Kind::Percent || s.max_width.kind == SizeValue::Kind::Percent;
}

// The narrowest the box's content allows, whatever the box's own width says.
float content_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env, GiveWay give) {
    float content = 0;
    if (const auto* blocks = std::get_if<BoxKind::Blocks>(&box.kind.value)) {
        content = widest_min_content(blocks->boxes, env, n.font_size, give);
    } else if (const auto* inl = std::get_if<BoxKind::Inline>(&box.kind.value)) {
        content = paragraph_min_content(*inl, n, env, give);
    } else if (std::holds_alternative<BoxKind::Flex>(box.kind.value)) {
        content = flex_min_content(box, n, env, give);
    } else if (std::holds_alternative<BoxKind::Table>(box.kind.value)) {
        content = table_min_content(box, n, env, give);
    }
    return content;
}

// A box of fixed width needs that width whatever its rows do: only flex items yield theirs.
float measure_min_content(const LayoutBox& box, const LayoutEnv& env, float parent_font_size, GiveWay give) {
    const BoxStyle n = LayoutBox::resolved(box, parent_font_size, 0, env.styles);
    // An image is unbreakable: it is as narrow as natural width has it. One sized in percent
    // follows the width it is given instead, so it asks for none of its own; its natural width
    // would otherwise take the room of the text beside it.
    if (box.image && box.image_from_img && !has_percent_width(n))
        return natural_width(box, env, parent_font_size);
    const float content =
        n.width.kind == SizeValue::Kind::Px ? n.width.value : content_min_content(box, n, env, give);
    return horizontal_extras(n) + content;
}

// The narrowest border-box width the box's content allows, with the same bases as
// natural_width (the font size it is drawn under, containing width 0).
float min_content_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size, GiveWay give) {
    const size_t slot = static_cast<size_t>(give);
    const LayoutBox::MeasureMemo& memo = memo_of(box, env);
    if (memo.min_content[slot] && memo.min_content[slot]->parent_font_size == parent_font_size)
        return memo.min_content[slot]->width;
    const float w = measure_min_content(box, env, parent_font_size, give);
    memo_of(box, env).min_content[slot] = LayoutBox::MeasureMemo::MinContent{parent_font_size, w};
    return w;
}

// The narrowest border-box width the box's content allows, whatever width the box asks for.
float content_min_border(const LayoutBox& box, const LayoutEnv& env, float parent_font_size, GiveWay give) {
    const BoxStyle n = LayoutBox::resolved(box, parent_font_size, 0, env.styles);
    if ((box.image && box.image_from_img) || n.width.kind != SizeValue::Kind::Px)
        return min_content_width(box, env, parent_font_size, give);
    return horizontal_extras(n) + content_min_content(box, n, env, give);
}

// A flex item's automatic minimum. In a row too narrow for its items' minimums, an item of
// fixed width yields down to its content's minimum, as CSS has it, rather than push the text
// beside it out of the row. Where the minimums fit, the fixed width stays the minimum.
float item_min_content(const LayoutBox& item, const LayoutEnv& env, float font_size, GiveWay give) {
    const float w = min_content_width(item, env, font_size, give);
    if (give == GiveWay::None) return w;
    return std::min(w, content_min_border(item, env, font_size, give));
}

// A cell's width is where its column starts, not a limit: a column narrower than the cell's
// longest word would print that word over the next column.
float cell_min_content(const LayoutBox& cell, const LayoutEnv& env, float font_size, GiveWay give) {
    const float w = min_content_width(cell, env, font_size, give);
    const float content = content_min_border(cell, env, font_size, give);
    return std::isnan(content) ? w : std::max(w, content);
}

// What an item's own settings say of its border-box width in a row, percentages taken of the
// container's content width: a preferred width (set in percent; a width in px is its natural
// width already) and a largest one.
struct ItemWidths {
    std::optional<float> preferred, largest;
};

ItemWidths item_widths(const LayoutBox& item, const BoxStyle& n, float container_width) {
    // An image item sizes itself to the width it is given.
    if (item.image && item.image_from_img) return {};
    const float extras = n.border_box ? 0 : horizontal_extras(n);
    const auto border_width = [&](SizeValue v, bool px) -> std::optional<float> {
        float w = 0;
        if (v.kind == SizeValue::Kind::Percent)
            w = v.value / 100 * container_width;
        else if (px && v.kind == SizeValue::Kind::Px)
            w = v.value;
        else
            return std::nullopt;
        w += extras;
        if (!std::isfinite(w)) return std::nullopt;
        return std::max(0.0f, w);
    };
    return {border_width(n.width, false), border_width(n.max_width, true)};
}

// What an item of a row draws past its right side prints over the next item, so for the
// tables inside it that side is the page's edge.
std::optional<float> item_page_right(const LayoutEnv& env, float width, bool in_row) {
    return in_row ? std::optional<float>(width) : env.ctx.page_right;
}

// An `img` item whose image is found shows it, scaled into the width it got; any other item is
// laid out as a box of exactly that width.
Fragment lay_item(const LayoutBox& item, float font_size, const LayoutEnv& outer, float width, bool in_row) {
    LayoutContext ctx{outer.ctx};
    ctx.page_right = item_page_right(outer, width, in_row);
    const LayoutEnv env{outer.registry, ctx, outer.diags, outer.styles, outer.measuring, outer.break_words};
    if (item.image && item.image_from_img) {
        Fragment f = layout_box(item, env, 0, 0, width, font_size);
        if (f.content.is_image()) return f;
    }
    const BoxStyle c = LayoutBox::resolved(item, font_size, width, env.styles);
    return layout_box_sized(item, c, env, 0, 0, width);
}

// The baseline of the first line of text in `f`'s subtree, in paint order, from the top of `f`.
std::optional<float> first_baseline_below(const Fragment& f, float top) {
    if (f.content.is_text() && !f.content.as_text().glyphs.empty())
        return f.y - top + f.content.as_text().glyphs.front().y;
    for (const Fragment& child : f.children)
        if (auto b = first_baseline_below(child, top)) return b;
    return std::nullopt;
}

struct ItemExtent {
    float height = 0;
    std::optional<float> first_baseline;
};

ItemExtent measured_extent(const LayoutBox& item, float font_size, const LayoutEnv& measuring, float width,
                           bool in_row) {
    const std::optional<float> page_right = item_page_right(measuring, width, in_row);
    for (const auto& h : memo_of(item, measuring).heights)
        if (h.parent_font_size == font_size && h.width == width && h.page_right == page_right)
            return {h.height, h.first_baseline};
    const Fragment f = lay_item(item, font_size, measuring, width, in_row);
    const ItemExtent extent{f.height, first_baseline_below(f, f.y)};
    memo_of(item, measuring)
        .heights.push_back({font_size, width, extent.height, page_right, extent.first_baseline});
    return extent;
}

float measured_height(const LayoutBox& item, float font_size, const LayoutEnv& measuring, float width,
                      bool in_row) {
    return measured_extent(item, font_size, measuring, width, in_row).height;
}

class ItemMeasure final : public flexbox::Measure {
public:
    // `widths` holds each item's own width settings in a row, empty in a column.
    ItemMeasure(const std::vector<LayoutBox>& items, float font_size, const LayoutEnv& measuring,
                GiveWay give, std::vector<ItemWidths> widths)
        : items_(items),
          font_size_(font_size),
          measuring_(measuring),
          give_(give),
          widths_(std::move(widths)) {}

    flexbox::Size measure(flexbox::KnownSize known, flexbox::AvailableSize available,
                          std::optional<size_t> context) override {
        VELLOX_CHECK(context && *context < items_.size(), "leaf context");
        const LayoutBox& item = items_[*context];
        float width = 0;
        if (known.width)
            width = *known.width;
        else if (available.width.is_definite())
            width = available.width.value;
        else if (available.width.kind == flexbox::AvailableSpace::Kind::MinContent)
            width = min_width(*context);
        else
            width = max_width(*context);
        if (!std::isfinite(width)) width = 0;
        if (known.height) return {width, *known.height, std::nullopt};
        const ItemExtent extent = measured_extent(item, font_size_, measuring_, width, in_row());
        return {width, extent.height, extent.first_baseline};
    }

private:
    bool in_row() const { return !widths_.empty(); }

    // The width the item takes when nothing presses it: a width in percent is the share of the
    // row it asks for, whatever its content.
    float max_width(size_t i) const {
        const LayoutBox& item = items_[i];
        const ItemWidths own = in_row() ? widths_[i] : ItemWidths{};
        float w = own.preferred ? *own.preferred : natural_width(item, measuring_, font_size_);
        if (own.largest) w = std::min(w, *own.largest);
        return w;
    }

    // A largest width holds the item down, but never below what its content needs: rather
    // wider than asked than words printed over the next item.
    float min_width(size_t i) const {
        const LayoutBox& item = items_[i];
        float w = item_min_content(item, measuring_, font_size_, give_);
        const ItemWidths own = in_row() ? widths_[i] : ItemWidths{};
        if (own.largest && w > *own.largest)
            w = std::max(*own.largest, std::min(w, content_min_border(item, measuring_, font_size_, give_)));
        return w;
    }

    const std::vector<LayoutBox>& items_;
    float font_size_;
    const LayoutEnv& measuring_;
    GiveWay give_;
    std::vector<ItemWidths> widths_;
};

}  // namespace

float min_content_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    return min_content_width(box, env, parent_font_size, GiveWay::None);
}

float content_min_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    return content_min_border(box, env, parent_font_size, GiveWay::None);
}

float cell_min_content_width(const LayoutBox& cell, const LayoutEnv& env, float parent_font_size) {
    return cell_min_content(cell, env, parent_font_size, GiveWay::None);
}

ContentLayout layout_flex(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                          float content_left, float content_top, float content_width) {
    const auto& items = std::get<BoxKind::Flex>(box.kind.value).items;
    ContentLayout out;
    if (items.empty()) return out;

    error::Diagnostics scratch;
    const LayoutEnv measuring{env.registry, env.ctx, scratch, env.styles, true, env.break_words};
    // A row too narrow for its items' minimums: fixed widths yield to their content, and
    // flex-shrink 0 no longer holds one whole where that would push the others off the page.
    // Where the row would still reach past the page's edge, the tables in it are cut as well.
    GiveWay give = GiveWay::None;
    if (flex_min_content(box, style, measuring, GiveWay::None) > content_width) {
        give = GiveWay::Widths;
        const std::optional<float> page = env.ctx.page_right;
        if (page &&
            content_left + flex_min_content(box, style, measuring, GiveWay::Widths) > *page + edge_tolerance)
            give = GiveWay::Cut;
    }
    const flexbox::Direction direction = direction_of(box.style);
    const bool row = direction == flexbox::Direction::Row || direction == flexbox::Direction::RowReverse;

    flexbox::Tree tree;
    std::vector<flexbox::NodeId> leaves;
    std::vector<float> margin_bottoms;
    std::vector<ItemWidths> widths;
    leaves.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const BoxStyle resolved = LayoutBox::resolved(items[i], style.font_size, 0, env.styles);
        flexbox::Style settings = item_settings(items[i], resolved, style.font_size, row, content_width);
        if (give != GiveWay::None && settings.shrink == 0) settings.shrink = 1;
        leaves.push_back(flexbox::add_leaf(tree, settings, i));
        margin_bottoms.push_back(resolved.margin.bottom);
        if (row) widths.push_back(item_widths(items[i], resolved, content_width));
    }
    const flexbox::NodeId root =
        flexbox::add_container(tree, container_settings(box.style, content_width), leaves);

    ItemMeasure measure(items, style.font_size, measuring, give, std::move(widths));
    flexbox::compute_layout(
        tree, root,
        {flexbox::AvailableSpace::definite(content_width), flexbox::AvailableSpace::max_content()}, measure);

    out.height = tree.nodes[root].rounded.height;
    // The container covers what is drawn, even where an item came out taller than measured.
    const auto cover = [&](size_t i, float y, float height) {
        const float bottom = y + height + margin_bottoms[i] - content_top;
        if (!std::isnan(bottom)) out.height = std::max(out.height, bottom);
    };
    if (env.measuring) {
        // Only the height is read: the items' heights at their widths are remembered answers
        // of the same measuring environment, so they equal what laying them out would give.
        for (size_t i = 0; i < items.size(); ++i) {
            const flexbox::Node& leaf = tree.nodes[leaves[i]];
            const float width = std::max(leaf.rounded.width, leaf.unrounded.width);
            const float height = measured_height(items[i], style.font_size, env, width, row);
            cover(i, leaf.unrounded.y + content_top, height);
        }
        return out;
    }
    out.children.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const flexbox::Node& leaf = tree.nodes[leaves[i]];
        const float width = std::max(leaf.rounded.width, leaf.unrounded.width);
        Fragment f = lay_item(items[i], style.font_size, env, width, row);
        // Vertically at the unrounded offset: the item keeps its unrounded height, and at a
        // rounded top it would reach into the next item of a column by the rounding remainder.
        f.translate(leaf.rounded.x + content_left, leaf.unrounded.y + content_top);
        cover(i, f.y, f.height);
        out.children.push_back(std::move(f));
    }
    return out;
}

}  // namespace vellox::layout
