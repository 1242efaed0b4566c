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

flexbox::Style item_settings(const LayoutBox& item, const BoxStyle& resolved, float container_font_size) {
    flexbox::Style s;
    s.margin = {resolved.margin.top, resolved.margin.right, resolved.margin.bottom, resolved.margin.left};
    s.grow = float_prop(item.style, "flex-grow").value_or(0);
    s.shrink = float_prop(item.style, "flex-shrink").value_or(1);
    if (const std::string* basis = prop(item.style, "flex-basis")) {
        const RawLength raw = parse_raw(trim_white(*basis));
        if (raw.kind == RawLength::Kind::Px) s.basis = raw.value;
        if (raw.kind == RawLength::Kind::Em) s.basis = raw.value * container_font_size;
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

float min_content_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size);

float widest_min_content(const std::vector<LayoutBox>& boxes, const LayoutEnv& env, float font_size) {
    float w = 0;
    for (const LayoutBox& b : boxes) {
        const float c = min_content_width(b, env, font_size);
        if (!std::isnan(c)) w = std::max(w, c);
    }
    return w;
}

float paragraph_min_content(const BoxKind::Inline& inl, const BoxStyle& n, const LayoutEnv& env) {
    // At width 0 every word stands alone, so the widest line is the widest word.
    error::Diagnostics scratch;
    const ParagraphLayout p =
        layout_paragraph(build_runs(inl.items, env.registry, n.font_size, 0, env.styles), env.registry,
                         TextAlign::Left, scratch, 0);
    float w = p.width;
    for (const InlineItem& item : inl.items)
        if (const auto* b = std::get_if<InlineItem::Box>(&item.value)) {
            const float c = min_content_width(*b->box, env, font_size_through(b->font_steps, n.font_size));
            if (!std::isnan(c)) w = std::max(w, c);
        }
    return w;
}

// A row that does not wrap cannot be narrower than its items side by side; any other container
// no narrower than its widest item.
float flex_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env) {
    const auto& items = std::get<BoxKind::Flex>(box.kind.value).items;
    const flexbox::Direction d = direction_of(box.style);
    const bool side_by_side = (d == flexbox::Direction::Row || d == flexbox::Direction::RowReverse) &&
                              wrap_of(box.style) == flexbox::Wrap::NoWrap;
    float w = 0;
    for (const LayoutBox& item : items) {
        const BoxStyle s = LayoutBox::resolved(item, n.font_size, 0, env.styles);
        float c = min_content_width(item, env, n.font_size) + s.margin.left + s.margin.right;
        if (std::isnan(c)) c = 0;
        w = side_by_side ? w + c : std::max(w, c);
    }
    if (side_by_side && !items.empty()) w += gap_of(box.style) * static_cast<float>(items.size() - 1);
    return w;
}

// Cells of one row stand side by side; the table is as narrow as its widest row, or its widest
// content outside the rows, allows.
float table_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env) {
    float w = 0;
    const auto row_width = [&](const LayoutBox& row) {
        float sum = 0;
        if (const auto* cells = std::get_if<BoxKind::Blocks>(&row.kind.value))
            for (const LayoutBox& cell : cells->boxes) {
                const float c = cell_min_content_width(cell, env, n.font_size);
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
            const float c = min_content_width(child, env, n.font_size);
            if (!std::isnan(c)) w = std::max(w, c);
        }
    }
    return w;
}

bool has_percent_width(const BoxStyle& s) {
    return s.width.kind == SizeValue::Kind::Percent || s.max_width.kind == SizeValue::Kind::Percent;
}

// The narrowest the box's content allows, whatever the box's own width says.
float content_min_content(const LayoutBox& box, const BoxStyle& n, const LayoutEnv& env) {
    float content = 0;
    if (const auto* blocks = std::get_if<BoxKind::Blocks>(&box.kind.value)) {
        content = widest_min_content(blocks->boxes, env, n.font_size);
    } else if (const auto* inl = std::get_if<BoxKind::Inline>(&box.kind.value)) {
        content = paragraph_min_content(*inl, n, env);
    } else if (std::holds_alternative<BoxKind::Flex>(box.kind.value)) {
        content = flex_min_content(box, n, env);
    } else if (std::holds_alternative<BoxKind::Table>(box.kind.value)) {
        content = table_min_content(box, n, env);
    }
    return content;
}

float measure_min_content(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    const BoxStyle n = LayoutBox::resolved(box, parent_font_size, 0, env.styles);
    // An image is unbreakable: it is as narrow as natural width has it. One sized in percent
    // follows the width it is given instead, so it asks for none of its own; its natural width
    // would otherwise take the room of the text beside it.
    if (box.image && box.image_from_img && !has_percent_width(n))
        return natural_width(box, env, parent_font_size);
    const float content =
        n.width.kind == SizeValue::Kind::Px ? n.width.value : content_min_content(box, n, env);
    return horizontal_extras(n) + content;
}

// A flex item's automatic minimum. In a row too narrow for its items' minimums, an item of
// fixed width yields down to its content's minimum, as CSS has it, rather than push the text
// beside it out of the row. Where the minimums fit, the fixed width stays the minimum.
float item_min_content(const LayoutBox& item, const LayoutEnv& env, float font_size,
                       bool fixed_widths_yield) {
    const float w = min_content_width(item, env, font_size);
    if (!fixed_widths_yield || (item.image && item.image_from_img)) return w;
    const BoxStyle n = LayoutBox::resolved(item, font_size, 0, env.styles);
    if (n.width.kind != SizeValue::Kind::Px) return w;
    return std::min(w, horizontal_extras(n) + content_min_content(item, n, env));
}

// The narrowest border-box width the box's content allows, with the same bases as
// natural_width (the font size it is drawn under, containing width 0).
float min_content_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    const LayoutBox::MeasureMemo& memo = memo_of(box, env);
    if (memo.min_content && memo.min_content->parent_font_size == parent_font_size)
        return memo.min_content->width;
    const float w = measure_min_content(box, env, parent_font_size);
    memo_of(box, env).min_content = LayoutBox::MeasureMemo::MinContent{parent_font_size, w};
    return w;
}

// An `img` item whose image is found shows it, scaled into the width it got; any other item is
// laid out as a box of exactly that width.
Fragment lay_item(const LayoutBox& item, float font_size, const LayoutEnv& env, float width) {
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

ItemExtent measured_extent(const LayoutBox& item, float font_size, const LayoutEnv& measuring, float width) {
    for (const auto& h : memo_of(item, measuring).heights)
        if (h.parent_font_size == font_size && h.width == width) return {h.height, h.first_baseline};
    const Fragment f = lay_item(item, font_size, measuring, width);
    const ItemExtent extent{f.height, first_baseline_below(f, f.y)};
    memo_of(item, measuring).heights.push_back({font_size, width, extent.height, extent.first_baseline});
    return extent;
}

float measured_height(const LayoutBox& item, float font_size, const LayoutEnv& measuring, float width) {
    return measured_extent(item, font_size, measuring, width).height;
}

class ItemMeasure final : public flexbox::Measure {
public:
    ItemMeasure(const std::vector<LayoutBox>& items, float font_size, const LayoutEnv& measuring,
                bool fixed_widths_yield)
        : items_(items),
          font_size_(font_size),
          measuring_(measuring),
          fixed_widths_yield_(fixed_widths_yield) {}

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
            width = item_min_content(item, measuring_, font_size_, fixed_widths_yield_);
        else
            width = natural_width(item, measuring_, font_size_);
        if (!std::isfinite(width)) width = 0;
        if (known.height) return {width, *known.height, std::nullopt};
        const ItemExtent extent = measured_extent(item, font_size_, measuring_, width);
        return {width, extent.height, extent.first_baseline};
    }

private:
    const std::vector<LayoutBox>& items_;
    float font_size_;
    const LayoutEnv& measuring_;
    bool fixed_widths_yield_;
};

}  // namespace

float min_content_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    return min_content_width(box, env, parent_font_size);
}

float content_min_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    const BoxStyle n = LayoutBox::resolved(box, parent_font_size, 0, env.styles);
    if ((box.image && box.image_from_img) || n.width.kind != SizeValue::Kind::Px)
        return min_content_width(box, env, parent_font_size);
    return horizontal_extras(n) + content_min_content(box, n, env);
}

// A cell's width is where its column starts, not a limit: a column narrower than the cell's
// longest word would print that word over the next column.
float cell_min_content_width(const LayoutBox& cell, const LayoutEnv& env, float parent_font_size) {
    const float w = min_content_width(cell, env, parent_font_size);
    const float content = content_min_border_width(cell, env, parent_font_size);
    return std::isnan(content) ? w : std::max(w, content);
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
    const bool too_narrow = flex_min_content(box, style, measuring) > content_width;

    flexbox::Tree tree;
    std::vector<flexbox::NodeId> leaves;
    std::vector<float> margin_bottoms;
    leaves.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const BoxStyle resolved = LayoutBox::resolved(items[i], style.font_size, 0, env.styles);
        flexbox::Style settings = item_settings(items[i], resolved, style.font_size);
        if (too_narrow && settings.shrink == 0) settings.shrink = 1;
        leaves.push_back(flexbox::add_leaf(tree, settings, i));
        margin_bottoms.push_back(resolved.margin.bottom);
    }
    const flexbox::NodeId root =
        flexbox::add_container(tree, container_settings(box.style, content_width), leaves);

    ItemMeasure measure(items, style.font_size, measuring, too_narrow);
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
            const float height = measured_height(items[i], style.font_size, env, width);
            cover(i, leaf.unrounded.y + content_top, height);
        }
        return out;
    }
    out.children.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const flexbox::Node& leaf = tree.nodes[leaves[i]];
        const float width = std::max(leaf.rounded.width, leaf.unrounded.width);
        Fragment f = lay_item(items[i], style.font_size, env, width);
        // Vertically at the unrounded offset: the item keeps its unrounded height, and at a
        // rounded top it would reach into the next item of a column by the rounding remainder.
        f.translate(leaf.rounded.x + content_left, leaf.unrounded.y + content_top);
        cover(i, f.y, f.height);
        out.children.push_back(std::move(f));
    }
    return out;
}

}  // namespace vellox::layout
