// Box generation: the styled tree in, the box tree out. Every node becomes a block-level box,
// content of a paragraph, or nothing; runs of paragraph content between blocks are wrapped in
// anonymous paragraph boxes. Ids come from the run's counter in creation order: a box takes
// its id before its children are built, and an anonymous box after every item of its flow.
//
// Two departures from a plain copy of the styled tree, both to keep ordinary documents right:
// - Font sizes. The cascade hands font-size down as declared text, so "2em" reaches children
//   that never declared it. A box that only inherited its font-size takes the parent's
//   resolved size (FontSizeRule::Inherit), one that declares it applies it again, and texts
//   carry only the font-size steps of the inline elements between them and their paragraph
//   box that declare a size. Sizes compound exactly once per declaring element.
// - Internal links in running text. A link that is a paragraph's whole content stays an
//   atomic box (a table-of-contents entry); a link among other content is unwrapped into the
//   paragraph, its texts tagged with the link so that the words stay in reading order and the
//   link covers them line by line.
//
// Recursion follows element nesting (a few frames per level), which the markup reader bounds.

#include "layout/boxes.h"

#include <algorithm>
#include <charconv>

namespace vellox::layout {

namespace {

using style::ComputedStyle;
using style::StyledElement;
using style::StyledNode;

// What a node gives: nothing, paragraph content (appended to the caller's item list, so
// nested inline elements cost no copying), or one block-level box.
enum class Level : uint8_t { None, Inline, Block };

// What the classification of paragraph content passes down through inline elements.
struct InlineCtx {
    FontStepsRef font_steps;
};

bool only_white(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size())
        if (!is_white_space(next_scalar(text, pos))) return false;
    return true;
}

// A font-size the element only inherited was applied by the ancestor that declared it; a
// declared one applies again, even when its text equals the parent's ("2em" inside "2em").
bool declares_font_size(const ComputedStyle& style) {
    return style.has("font-size") && !style.is_inherited("font-size");
}

FontSizeRule font_rule_of(const ComputedStyle& style) {
    return declares_font_size(style) ? FontSizeRule::Apply : FontSizeRule::Inherit;
}

// The steps in force inside an inline element.
FontStepsRef steps_inside(const InlineCtx& ctx, const ComputedStyle& style) {
    if (!declares_font_size(style)) return ctx.font_steps;
    auto steps = std::make_shared<FontSteps>();
    if (ctx.font_steps) *steps = *ctx.font_steps;
    steps->push_back(style);
    return steps;
}

std::optional<std::string> anchor_name(const StyledElement& element) {
    const std::string* name = element.attr("name");
    if (!name || name->empty()) return std::nullopt;
    return *name;
}

bool is_inline_marker(node::TKind kind) {
    using node::TKind;
    return kind == TKind::Footnote || kind == TKind::Page || kind == TKind::Pages || kind == TKind::Counter ||
           kind == TKind::Leader || kind == TKind::Anchor;
}

std::optional<std::string> background_url(const ComputedStyle& style) {
    const std::string* value = style.get("background-image");
    if (!value) return std::nullopt;
    std::string_view v = trim_white(*value);
    if (v.size() <= 4 || !v.starts_with("url(") || !v.ends_with(")")) return std::nullopt;
    v = trim_white(v.substr(4, v.size() - 5));
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    v = trim_white(v);
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

// An anonymous box takes only what its parent hands down by inheritance, so the parent's
// margins, borders, paddings and background are not applied a second time inside it, and its
// relative sizes are not applied a second time either.
ComputedStyle inherited_only(const ComputedStyle& parent) {
    std::vector<ComputedStyle::Entry> entries;
    uint32_t inherited = 0;
    for (const auto& entry : parent) {
        if (const uint32_t bit = style::inherited_property_bit(entry.first)) {
            entries.push_back(entry);
            inherited |= bit;
        }
    }
    // Pagination reads orphans and widows from the paragraph's fragment.
    for (std::string_view name : {"orphans", "widows"})
        if (const std::string* v = parent.get(name)) entries.emplace_back(std::string(name), *v);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ComputedStyle::from_sorted(std::move(entries), inherited);
}

Level classify(const StyledNode& node, const ComputedStyle& parent_style, const InlineCtx& ctx,
               uint32_t& counter, std::vector<InlineItem>& items, LayoutBox& block);

Level classify(const StyledNode& node, const ComputedStyle& parent_style, const InlineCtx& ctx,
               uint32_t& counter, std::vector<InlineItem>& items, LayoutBox& block) {
    if (node.is_text()) {
        items.push_back(
            InlineItem{InlineItem::Text{node.as_text(), parent_style, counter++, ctx.font_steps, {}}});
        return Level::Inline;
    }
    const StyledElement& element = node.as_element();
    if (element.tag.is_special() && is_inline_marker(element.tag.kind())) {
        std::optional<std::string> name;
        if (element.tag.kind() == node::TKind::Anchor) name = anchor_name(element);
        items.push_back(InlineItem{InlineItem::Marker{std::move(name), counter++, element.tag.kind()}});
        return Level::Inline;
    }
    if (element.tag.is_special()) {
        block = build_block_box(element, counter);
        return Level::Block;
    }
    const Display display = display_of(element.style);
    // Hidden is hidden: a line break and an internal link as much as any element.
    if (display == Display::None) return Level::None;
    if (element.tag.is("br")) {
        // A line break belongs to the paragraph it stands in, whatever else the sheet says.
        InlineItem::Text br{{}, element.style, counter++, steps_inside(ctx, element.style), {}, true};
        items.push_back(InlineItem{std::move(br)});
        return Level::Inline;
    }
    const bool is_link = element.tag.is("a") && internal_link_href(element.attrs).has_value();
    if (is_link || display == Display::InlineBlock) {
        items.push_back(InlineItem{
            InlineItem::Box{std::make_unique<LayoutBox>(build_block_box(element, counter)), ctx.font_steps}});
        return Level::Inline;
    }
    if (display == Display::Inline) {
        const InlineCtx inner{steps_inside(ctx, element.style)};
        for (const StyledNode& child : element.children) {
            LayoutBox child_block;
            if (classify(child, element.style, inner, counter, items, child_block) == Level::Block)
                items.push_back(InlineItem{
                    InlineItem::Box{std::make_unique<LayoutBox>(std::move(child_block)), inner.font_steps}});
        }
        return Level::Inline;
    }
    block = build_block_box(element, counter);
    return Level::Block;
}

// A link box that can flow with the words around it: an inline `a` holding only paragraph
// content.
bool is_inlinable_link(const InlineItem& item) {
    const auto* box = std::get_if<InlineItem::Box>(&item.value);
    return box && box->box->display == Display::Inline && box->box->attrs.size() > 0 &&
           std::holds_alternative<BoxKind::Inline>(box->box->kind.value) &&
           internal_link_href(box->box->attrs).has_value();
}

bool is_content(const InlineItem& item) {
    // A line break counts: a link followed by one flows with it rather than standing below it.
    if (const auto* text = std::get_if<InlineItem::Text>(&item.value))
        return text->is_break || !only_white(text->text);
    return std::holds_alternative<InlineItem::Box>(item.value);
}

FontStepsRef join_steps(const FontStepsRef& outer, const FontStepsRef& inner) {
    if (!outer || outer->empty()) return inner;
    if (!inner || inner->empty()) return outer;
    auto steps = std::make_shared<FontSteps>(*outer);
    steps->insert(steps->end(), inner->begin(), inner->end());
    return steps;
}

// Splices one link box's content into `out`: its texts carry the link, their font steps now
// start at the paragraph box (the steps where the link sits, then the link's own size).
void splice_link(InlineItem::Box link_item, std::vector<InlineItem>& out) {
    LayoutBox& box = *link_item.box;
    auto link = std::make_shared<const InlineLink>(InlineLink{*internal_link_href(box.attrs), box.id});
    FontStepsRef link_steps = link_item.font_steps;
    if (box.font_rule == FontSizeRule::Apply) {
        auto steps = std::make_shared<FontSteps>();
        if (link_item.font_steps) *steps = *link_item.font_steps;
        steps->push_back(box.style);
        link_steps = steps;
    }
    auto& items = std::get<BoxKind::Inline>(box.kind.value).items;
    for (InlineItem& item : items) {
        if (auto* text = std::get_if<InlineItem::Text>(&item.value)) {
            text->font_steps = join_steps(link_steps, text->font_steps);
            if (!text->link) text->link = link;
            out.push_back(std::move(item));
        } else if (auto* inner = std::get_if<InlineItem::Box>(&item.value)) {
            inner->font_steps = join_steps(link_steps, inner->font_steps);
            if (is_inlinable_link(item))
                splice_link(std::move(*inner), out);
            else
                out.push_back(std::move(item));
        } else {
            out.push_back(std::move(item));
        }
    }
}

// Links in running text flow with the words; a link that is the paragraph's only content
// stays a box.
void inline_links(std::vector<InlineItem>& items) {
    size_t content = 0;
    bool has_link = false;
    for (const InlineItem& item : items) {
        if (is_content(item)) ++content;
        has_link = has_link || is_inlinable_link(item);
    }
    if (!has_link || content <= 1) return;
    std::vector<InlineItem> out;
    out.reserve(items.size());
    for (InlineItem& item : items) {
        if (is_inlinable_link(item))
            splice_link(std::get<InlineItem::Box>(std::move(item.value)), out);
        else
            out.push_back(std::move(item));
    }
    items = std::move(out);
}

// Paragraph content worth a box: white space alone is not.
bool holds_content(const std::vector<InlineItem>& run) {
    return std::any_of(run.begin(), run.end(), [](const InlineItem& item) {
        const auto* text = std::get_if<InlineItem::Text>(&item.value);
        return !text || text->is_break || !only_white(text->text);
    });
}

// A box of paragraph content holding only white space shows nothing; any other box may.
bool holds_anything(const LayoutBox& box) {
    const auto* inl = std::get_if<BoxKind::Inline>(&box.kind.value);
    return !inl || holds_content(inl->items) || box.image;
}

LayoutBox anonymous_box(BoxKind kind, const ComputedStyle& parent_style, Role role, Display display,
                        uint32_t& counter) {
    LayoutBox box;
    box.id = counter++;
    box.kind = std::move(kind);
    box.style = inherited_only(parent_style);
    box.font_rule = font_rule_of(box.style);
    box.role = role;
    box.display = display;
    return box;
}

void flush_run(std::vector<InlineItem>& run, const ComputedStyle& parent_style, uint32_t& counter,
               std::vector<LayoutBox>& out) {
    if (!holds_content(run)) {
        run.clear();
        return;
    }
    inline_links(run);
    BoxKind kind;
    kind.value = BoxKind::Inline{std::move(run)};
    run.clear();
    out.push_back(anonymous_box(std::move(kind), parent_style, Role::Paragraph, Display::Block, counter));
}

BoxKind blocks_of(LayoutBox box) {
    BoxKind kind;
    std::vector<LayoutBox> boxes;
    boxes.push_back(std::move(box));
    kind.value = BoxKind::Blocks{std::move(boxes)};
    return kind;
}

// A row holding only paragraph content (text, inline elements, no cells) has it wrapped in one
// anonymous cell, as CSS does, so that the text is laid out rather than dropped.
void wrap_row_content(LayoutBox& row, uint32_t& counter) {
    auto* inl = std::get_if<BoxKind::Inline>(&row.kind.value);
    if (!inl || !holds_content(inl->items)) return;
    BoxKind content = std::move(row.kind);
    row.kind = blocks_of(anonymous_box(std::move(content), row.style, Role::TableCell, Display::TableCell, counter));
}

// A row group's child that is no row and holds no cells (a paragraph, text between rows, a
// nested table) becomes the one cell of an anonymous row.
void wrap_group_content(LayoutBox& group, uint32_t& counter) {
    for (LayoutBox& child : std::get<BoxKind::Blocks>(group.kind.value).boxes) {
        if (child.display == Display::TableRow) {
            wrap_row_content(child, counter);
            continue;
        }
        if (std::holds_alternative<BoxKind::Blocks>(child.kind.value) ||
            std::holds_alternative<BoxKind::Special>(child.kind.value))
            continue;
        if (!holds_anything(child)) continue;
        LayoutBox cell = anonymous_box(blocks_of(std::move(child)), group.style, Role::TableCell,
                                       Display::TableCell, counter);
        child = anonymous_box(blocks_of(std::move(cell)), group.style, Role::TableRow, Display::TableRow, counter);
    }
}

// The table's rows and the rows of its groups get the anonymous cells their loose content
// needs.
std::vector<LayoutBox> wrap_loose_row_content(std::vector<LayoutBox> children, uint32_t& counter) {
    for (LayoutBox& child : children) {
        if (child.display == Display::TableRow)
            wrap_row_content(child, counter);
        else if (std::holds_alternative<BoxKind::Blocks>(child.kind.value))
            wrap_group_content(child, counter);
    }
    return children;
}

// An img stays an item of its own whatever its display: in a paragraph an inline img has no
// box and would show nothing.
bool is_phrasing(const StyledNode& node) {
    if (node.is_text()) return true;
    const StyledElement& e = node.as_element();
    return !e.tag.is_special() && !e.tag.is("img") && display_of(e.style) == Display::Inline;
}

// Text and inline elements between the container's other children. When they hold text, they
// are one anonymous paragraph box, so "<b>Total:</b> 120.00" reads as typed rather than as two
// items whose gap is lost at the start of the second; otherwise each inline element is a box
// of its own, and white space between them is dropped.
void flush_phrasing(std::vector<const StyledNode*>& nodes, const StyledElement& parent, uint32_t& counter,
                    std::vector<LayoutBox>& out) {
    const bool has_text = std::any_of(nodes.begin(), nodes.end(), [](const StyledNode* n) {
        return n->is_text() && !only_white(n->as_text());
    });
    if (has_text) {
        const InlineCtx ctx;
        std::vector<InlineItem> run;
        for (const StyledNode* n : nodes) {
            LayoutBox block;
            if (classify(*n, parent.style, ctx, counter, run, block) == Level::Block) {
                flush_run(run, parent.style, counter, out);
                out.push_back(std::move(block));
            }
        }
        flush_run(run, parent.style, counter, out);
    } else {
        for (const StyledNode* n : nodes)
            if (n->is_element()) out.push_back(build_block_box(n->as_element(), counter));
    }
    nodes.clear();
}

// Every other element child becomes a box of its own; text is the caller's content and is
// never dropped (see flush_phrasing).
std::vector<LayoutBox> child_block_boxes(const StyledElement& element, uint32_t& counter) {
    std::vector<LayoutBox> boxes;
    std::vector<const StyledNode*> phrasing;
    for (const StyledNode& child : element.children) {
        if (is_phrasing(child)) {
            phrasing.push_back(&child);
            continue;
        }
        const StyledElement& e = child.as_element();
        if (!e.tag.is_special() && display_of(e.style) == Display::None) continue;
        flush_phrasing(phrasing, element, counter, boxes);
        boxes.push_back(build_block_box(e, counter));
    }
    flush_phrasing(phrasing, element, counter, boxes);
    return boxes;
}

// One anonymous row for a run of a table's content that stands outside its rows: each cell of
// the run is a cell of the row, and what lies between cells (text, paragraphs, other boxes) is
// one anonymous cell, so the run keeps its place among the rows.
LayoutBox anonymous_row(std::vector<LayoutBox> run, const ComputedStyle& table_style, uint32_t& counter) {
    std::vector<LayoutBox> cells;
    std::vector<LayoutBox> pending;
    const auto wrap_pending = [&] {
        if (pending.empty()) return;
        BoxKind kind;
        kind.value = BoxKind::Blocks{std::move(pending)};
        pending.clear();
        cells.push_back(
            anonymous_box(std::move(kind), table_style, Role::TableCell, Display::TableCell, counter));
    };
    for (LayoutBox& box : run) {
        if (box.display == Display::TableCell) {
            wrap_pending();
            cells.push_back(std::move(box));
        } else {
            pending.push_back(std::move(box));
        }
    }
    wrap_pending();
    BoxKind kind;
    kind.value = BoxKind::Blocks{std::move(cells)};
    return anonymous_box(std::move(kind), table_style, Role::TableRow, Display::TableRow, counter);
}

// A table's children in the order written, as CSS builds them: rows, row groups, captions and
// template elements stand as they are, and every run of other content between them (text,
// cells without a row, any other box) becomes one anonymous row where it was written, rather
// than being moved above the rows. A caption stays above the rows, where it is drawn.
std::vector<LayoutBox> table_children(const StyledElement& table, uint32_t& counter) {
    std::vector<LayoutBox> boxes;
    std::vector<LayoutBox> run;
    std::vector<const StyledNode*> phrasing;
    const auto end_run = [&] {
        flush_phrasing(phrasing, table, counter, run);
        if (std::any_of(run.begin(), run.end(), holds_anything)) {
            boxes.push_back(anonymous_row(std::move(run), table.style, counter));
        } else {
            // Nothing to show: left to the table, out of the grid.
            for (LayoutBox& box : run) boxes.push_back(std::move(box));
        }
        run.clear();
    };
    for (const StyledNode& child : table.children) {
        if (is_phrasing(child)) {
            phrasing.push_back(&child);
            continue;
        }
        const StyledElement& e = child.as_element();
        if (!e.tag.is_special() && display_of(e.style) == Display::None) continue;
        // Text written before the element takes its ids first.
        flush_phrasing(phrasing, table, counter, run);
        LayoutBox box = build_block_box(e, counter);
        const bool group =
            box.display != Display::TableCell && std::holds_alternative<BoxKind::Blocks>(box.kind.value);
        if (box.display == Display::TableRow || group || e.tag.is_special() || e.tag.is("caption")) {
            end_run();
            boxes.push_back(std::move(box));
        } else {
            run.push_back(std::move(box));
        }
    }
    end_run();
    return wrap_loose_row_content(std::move(boxes), counter);
}

std::optional<uint8_t> heading_level(std::string_view name) {
    if (name.size() < 2 || name[0] != 'h') return std::nullopt;
    std::string_view digits = name.substr(1);
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint8_t level = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (level < 1 || level > 6) return std::nullopt;
    return level;
}

}  // namespace

std::pair<Role, uint8_t> role_of(const node::Tag& tag) {
    if (!tag.is_html()) return {Role::None, 0};
    const std::string& n = tag.name();
    struct Named {
        std::string_view name;
        Role role;
    };
    static constexpr Named names[] = {
        {"div", Role::Div},     {"nav", Role::Div},     {"main", Role::Div},       {"aside", Role::Div},
        {"header", Role::Div},  {"footer", Role::Div},  {"section", Role::Div},    {"article", Role::Div},
        {"p", Role::Paragraph}, {"ul", Role::List},     {"ol", Role::List},        {"li", Role::ListItem},
        {"table", Role::Table}, {"tr", Role::TableRow}, {"th", Role::TableHeader}, {"td", Role::TableCell},
        {"img", Role::Figure},  {"a", Role::Span},      {"b", Role::Span},         {"i", Role::Span},
        {"em", Role::Span},     {"span", Role::Span},   {"strong", Role::Span},
    };
    for (const Named& entry : names)
        if (n == entry.name) return {entry.role, 0};
    if (auto level = heading_level(n)) return {Role::Heading, *level};
    return {Role::None, 0};
}

std::optional<std::string> internal_link_href(const std::vector<node::Attr>& attrs) {
    for (const node::Attr& attr : attrs) {
        if (attr.name != "href") continue;
        if (attr.value.size() >= 2 && attr.value[0] == '#') return attr.value.substr(1);
        return std::nullopt;
    }
    return std::nullopt;
}

float font_size_through(const FontStepsRef& steps, float paragraph_font_size) {
    float size = paragraph_font_size;
    if (steps)
        for (const ComputedStyle& step : *steps) size = resolve_font_size(step, size);
    return size;
}

LayoutBox build_block_box(const StyledElement& element, uint32_t& counter) {
    LayoutBox box;
    box.id = counter++;
    box.attrs = element.attrs;
    box.style = element.style;
    box.font_rule = font_rule_of(element.style);
    if (element.tag.is_special()) {
        box.kind.value = BoxKind::Special{element.tag.kind()};
        return box;
    }
    const Display display = display_of(element.style);
    if (display == Display::Flex) {
        box.kind.value = BoxKind::Flex{child_block_boxes(element, counter)};
    } else if (display == Display::Table) {
        box.kind.value = BoxKind::Table{table_children(element, counter)};
    } else {
        box.kind = build_flow(element.children, element.style, counter);
    }
    const bool is_img = element.tag.is("img");
    if (const std::string* src = is_img ? element.attr("src") : nullptr) {
        box.image = *src;
        box.image_from_img = true;
    } else {
        box.image = background_url(element.style);
    }
    auto [role, level] = role_of(element.tag);
    box.role = role;
    box.heading_level = level;
    if (is_img) {
        const std::string* alt = element.attr("alt");
        box.alt = alt ? *alt : std::string();
    }
    box.display = display;
    return box;
}

BoxKind build_flow(const std::vector<StyledNode>& nodes, const ComputedStyle& parent_style,
                   uint32_t& counter) {
    // Every node is classified before any run is flushed, so anonymous boxes take their ids
    // after all items and boxes of the flow. Blocks are built in place in one vector and the
    // runs between them are kept aside: a flow of many thousands of blocks (what a runaway
    // nesting leaves below the depth bound) then moves each box as few times as possible.
    struct RunBefore {
        size_t block = 0;  // index of the block the run precedes
        std::vector<InlineItem> run;
    };
    const InlineCtx ctx;
    std::vector<LayoutBox> blocks;
    std::vector<RunBefore> runs;
    std::vector<InlineItem> run;
    for (const StyledNode& node : nodes) {
        LayoutBox& block = blocks.emplace_back();
        if (classify(node, parent_style, ctx, counter, run, block) != Level::Block) {
            blocks.pop_back();
        } else if (!run.empty()) {
            runs.push_back(RunBefore{blocks.size() - 1, std::move(run)});
            run.clear();
        }
    }
    BoxKind kind;
    if (blocks.empty()) {
        inline_links(run);
        kind.value = BoxKind::Inline{std::move(run)};
        return kind;
    }
    std::vector<LayoutBox> boxes;
    if (runs.empty()) {
        boxes = std::move(blocks);
    } else {
        boxes.reserve(blocks.size() + runs.size() + 1);
        auto next = runs.begin();
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (next != runs.end() && next->block == i) flush_run((next++)->run, parent_style, counter, boxes);
            boxes.push_back(std::move(blocks[i]));
        }
    }
    flush_run(run, parent_style, counter, boxes);
    kind.value = BoxKind::Blocks{std::move(boxes)};
    return kind;
}

size_t StyleMemo::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<const void*>()(k.style);
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.steps));
    mix(std::hash<const void*>()(k.registry));
    mix(std::hash<float>()(k.font_size));
    mix(std::hash<float>()(k.width));
    mix(static_cast<size_t>(k.rule));
    return h;
}

namespace {

BoxStyle resolve_through(const LayoutBox& box, float parent_font_size, float containing_width,
                         StyleMemo* memo) {
    if (!memo) return resolve_box_style(box.style, parent_font_size, containing_width, box.font_rule);
    const StyleMemo::Key key{&box.style.entries(), nullptr,          nullptr,
                             parent_font_size,     containing_width, box.font_rule};
    auto it = memo->entries.find(key);
    if (it == memo->entries.end()) {
        BoxStyle s = resolve_box_style(box.style, parent_font_size, containing_width, box.font_rule);
        it = memo->entries.emplace(key, StyleMemo::Entry{std::move(s), nullptr}).first;
    }
    return it->second.style;
}

}  // namespace

BoxStyle LayoutBox::resolved(const LayoutBox& box, float parent_font_size, float containing_width,
                             StyleMemo* memo) {
    switch (box.cache.state) {
        case StyleCache::State::Cached:
            return *box.cache.style;
        case StyleCache::State::Uncacheable:
            return resolve_through(box, parent_font_size, containing_width, memo);
        case StyleCache::State::Empty:
            break;
    }
    BoxStyle s = resolve_through(box, parent_font_size, containing_width, memo);
    const std::string* font_size = box.style.get("font-size");
    const bool absolute =
        box.style.has_no_relative_units() && font_size && parse_raw(*font_size).kind == RawLength::Kind::Px;
    if (absolute) {
        box.cache.state = StyleCache::State::Cached;
        box.cache.style = s;
    } else {
        box.cache.state = StyleCache::State::Uncacheable;
    }
    return s;
}

}  // namespace vellox::layout
