// Block layout: the recursion a layout run is made of. A box gets its used width from its
// style and the width available to it, places its content box, lays its children out by its
// kind (block flow, paragraph, table, flex), and becomes a fragment as tall as its content.
// Nothing is broken into pages here; pagination splits the finished tree.
//
// Paragraph content goes to inline layout; its inline boxes are stacked below the text and its
// markers sit at the content box's top-left corner. Words of a link in running text stay in
// their lines, and each line a link occupies gets a link fragment over those words.

#include "layout/block.h"

#include <algorithm>
#include <cmath>

#include "layout/dispatch.h"

namespace vellox::layout {

namespace {

struct ImageSize {
    float width = 0;
    float height = 0;
};

float horizontal_extras(const BoxStyle& s) {
    return static_cast<float>(s.border_left.width) + static_cast<float>(s.border_right.width) +
           s.padding.left + s.padding.right;
}

// The size an image is drawn at. `available` absent means nothing narrows it (measuring).
ImageSize image_size(const BoxStyle& s, const image::ImageInfo& info, std::optional<float> available,
                     std::optional<float> page_height) {
    const float nw = static_cast<float>(info.width);
    const float nh = static_cast<float>(info.height);
    std::optional<float> w, h;
    if (s.width.kind == SizeValue::Kind::Px) w = s.width.value;
    // A percentage width takes the available width as its base, as for any other box; a
    // percentage height has no base and counts as automatic.
    if (s.width.kind == SizeValue::Kind::Percent && available) w = s.width.value / 100.0f * *available;
    // A percentage maximum is the same kind of bound: an image never grows past its share of
    // the width it was given.
    if (s.max_width.kind == SizeValue::Kind::Percent && available) {
        const float cap = s.max_width.value / 100.0f * *available;
        if (cap >= 0 && (w ? *w : nw) > cap) w = cap;
    }
    if (s.height.kind == SizeValue::Kind::Px) h = s.height.value;
    ImageSize size{nw, nh};
    if (w && h)
        size = {*w, *h};
    else if (h)
        size = {nh == 0 ? *h : nw * *h / nh, *h};
    else if (w)
        size = {*w, nw == 0 ? *w : nh * *w / nw};
    float sw = 1;
    if (available && *available > 0 && *available < size.width) sw = *available / size.width;
    sw = std::min(sw, 1.0f);
    float scale = sw;
    if (page_height) {
        const float cap = 0.6f * *page_height;
        float sh = 1;
        if (cap > 0 && cap < size.height) sh = cap / size.height;
        float s2 = std::min(sw, sh);
        if (std::isnan(s2)) s2 = sw;
        scale = std::min(s2, 1.0f);
    }
    return {size.width * scale, size.height * scale};
}

struct FoundImage {
    image::ImageInfo info;
};

std::optional<FoundImage> find_image(const std::string& src, const LayoutEnv& env) {
    auto info = drawable_image(src, env.ctx.images, env.ctx.cmyk_images, env.diags);
    if (!info) return std::nullopt;
    return FoundImage{*info};
}

void copy_breaks(Fragment& f, const BoxStyle& s) {
    f.break_inside = s.break_inside;
    f.break_before = s.break_before;
    f.break_after = s.break_after;
    f.orphans = s.orphans;
    f.widows = s.widows;
}

Fragment image_fragment(const LayoutBox& box, const BoxStyle& s, const image::ImageInfo& info, ImageSize size,
                        float x, float y) {
    Fragment f;
    f.x = x;
    f.y = y;
    f.width = size.width;
    f.height = size.height;
    f.content.value = FragmentContent::Image{*box.image, info.width, info.height, info.has_alpha};
    f.alt = box.alt;
    f.id = box.id;
    f.role = box.role;
    f.heading_level = box.heading_level;
    copy_breaks(f, s);
    return f;
}

// A bound in px for min-width and max-width; nothing for Auto or a value that is no number.
std::optional<float> width_bound(const SizeValue& v, const BoxStyle& s, float available) {
    float m = 0;
    if (v.kind == SizeValue::Kind::Px)
        m = v.value;
    else if (v.kind == SizeValue::Kind::Percent)
        m = v.value / 100.0f * available;
    else
        return std::nullopt;
    if (!s.border_box) m += horizontal_extras(s);
    if (std::isnan(m)) return std::nullopt;
    return m;
}

float used_width(const BoxStyle& s, float available) {
    float w = 0;
    switch (s.width.kind) {
        case SizeValue::Kind::Auto:
            w = std::max(0.0f, available - (s.margin.right + s.margin.left));
            break;
        case SizeValue::Kind::Px:
            w = s.width.value;
            break;
        case SizeValue::Kind::Percent:
            w = s.width.value / 100.0f * available;
            break;
    }
    if (s.width.kind != SizeValue::Kind::Auto && !s.border_box) w += horizontal_extras(s);
    if (auto m = width_bound(s.min_width, s, available)) w = std::max(w, *m);
    if (auto m = width_bound(s.max_width, s, available)) w = std::min(w, *m);
    return w;
}

// Borders whose colour is fully transparent paint nothing; the space they take stays.
BorderSide painted_side(const BorderSide& side) {
    if (side.color && side.color->a == 0) return BorderSide{};
    return side;
}

Fragment text_fragment(GlyphRun& run, const LineBox& line, float left, float top) {
    Fragment f;
    f.x = left;
    f.y = top + line.y;
    f.width = line.width;
    f.height = line.height;
    f.id = run.id;
    f.content.value = FragmentContent::Text{std::move(run.glyphs), *run.face, run.size, run.color,
                                            std::move(run.text), run.breaks_at_space};
    return f;
}

Fragment link_fragment(const LinkSpan& span, const LineBox& line, float left, float top) {
    Fragment f;
    f.x = left + span.x;
    f.y = top + line.y;
    f.width = span.width;
    f.height = line.height;
    f.id = span.link->id;
    f.xref.link = span.link->target;
    return f;
}

Fragment marker_fragment(const InlineItem::Marker& marker, float left, float top) {
    Fragment f;
    f.x = left;
    f.y = top;
    f.id = marker.id;
    f.content.value = FragmentContent::Special{marker.kind};
    f.xref.anchor = marker.name;
    return f;
}

ContentLayout layout_inline(const std::vector<InlineItem>& items, const BoxStyle& s, const LayoutEnv& env,
                            float left, float top, float width) {
    ContentLayout out;
    ParagraphLayout p = layout_paragraph(build_runs(items, env.registry, s.font_size, width, env.styles),
                                         env.registry, s.text_align, env.diags, width, env.break_words);
    for (LineBox& line : p.lines) {
        for (GlyphRun& run : line.runs) out.children.push_back(text_fragment(run, line, left, top));
        for (const LinkSpan& span : line.links) out.children.push_back(link_fragment(span, line, left, top));
    }
    out.height = p.height;
    for (const InlineItem& item : items) {
        if (const auto* b = std::get_if<InlineItem::Box>(&item.value)) {
            // The box's font-size is relative to the inline elements around it.
            const float base = font_size_through(b->font_steps, s.font_size);
            Fragment f = layout_box(*b->box, env, left, top + out.height, width, base);
            out.height += f.height;
            out.children.push_back(std::move(f));
        } else if (const auto* m = std::get_if<InlineItem::Marker>(&item.value)) {
            out.children.push_back(marker_fragment(*m, left, top));
        }
    }
    return out;
}

// A background image covers the padding box, whatever its height came from.
std::optional<Fragment> background_fragment(const LayoutBox& box, const BoxStyle& s, const LayoutEnv& env,
                                            float x, float y, float width, float inner_height) {
    if (!box.image || box.image_from_img) return std::nullopt;
    auto found = find_image(*box.image, env);
    if (!found) return std::nullopt;
    Fragment f;
    f.x = x + static_cast<float>(s.border_left.width);
    f.y = y + static_cast<float>(s.border_top.width);
    f.width = std::max(
        0.0f, width - static_cast<float>(s.border_left.width) - static_cast<float>(s.border_right.width));
    f.height = s.padding.top + inner_height + s.padding.bottom;
    f.id = box.id;
    f.content.value =
        FragmentContent::Image{*box.image, found->info.width, found->info.height, found->info.has_alpha};
    return f;
}

}  // namespace

ContentLayout layout_blocks(const std::vector<LayoutBox>& boxes, const BoxStyle& s, const LayoutEnv& env,
                            float left, float top, float width) {
    ContentLayout out;
    out.children.reserve(boxes.size());
    float pending = 0;
    float cursor = top;
    for (const LayoutBox& child : boxes) {
        const BoxStyle c = LayoutBox::resolved(child, s.font_size, width, env.styles);
        float collapsed = std::max(pending, c.margin.top);
        if (std::isnan(collapsed)) collapsed = pending;
        Fragment f = layout_box(child, env, left + c.margin.left, cursor + collapsed, width, s.font_size);
        if (f.height == 0) {
            pending = std::max(collapsed, c.margin.bottom);
        } else {
            cursor = cursor + collapsed + f.height;
            pending = c.margin.bottom;
        }
        out.children.push_back(std::move(f));
    }
    out.height = cursor - top;
    return out;
}

Fragment layout_box(const LayoutBox& box, const LayoutEnv& env, float x, float y, float available_width,
                    float parent_font_size) {
    const BoxStyle s = LayoutBox::resolved(box, parent_font_size, available_width, env.styles);
    if (box.image && box.image_from_img) {
        if (auto found = find_image(*box.image, env)) {
            ImageSize size = image_size(s, found->info, available_width, env.ctx.page_height);
            // A box its row or table left no room for sizes its image in percent of nothing:
            // it would vanish from the page without a word.
            if (!(available_width >= 0.5f) && !(size.width >= 0.5f && size.height >= 0.5f) &&
                found->info.width > 0 && found->info.height > 0)
                env.diags.push(error::DiagnosticKind::UndrawableImage,
                               "image \"" + *box.image + "\" got no room: the box holding it is 0 px wide");
            return image_fragment(box, s, found->info, size, x, y);
        }
    }
    return layout_box_sized(box, s, env, x, y, used_width(s, available_width));
}

Fragment layout_box_sized(const LayoutBox& box, const BoxStyle& s, const LayoutEnv& env, float x, float y,
                          float width) {
    const float left = x + static_cast<float>(s.border_left.width) + s.padding.left;
    const float top = y + static_cast<float>(s.border_top.width) + s.padding.top;
    const float content_width = std::max(
        0.0f, width - (s.padding.left + s.padding.right) -
                  (static_cast<float>(s.border_right.width) + static_cast<float>(s.border_left.width)));
    ContentLayout content;
    Fragment f;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, BoxKind::Blocks>) {
                content = layout_blocks(kind.boxes, s, env, left, top, content_width);
            } else if constexpr (std::is_same_v<K, BoxKind::Inline>) {
                content = layout_inline(kind.items, s, env, left, top, content_width);
            } else if constexpr (std::is_same_v<K, BoxKind::Table>) {
                content = layout_table(box, s, env, left, top, content_width);
            } else if constexpr (std::is_same_v<K, BoxKind::Flex>) {
                content = layout_flex(box, s, env, left, top, content_width);
            } else {
                f.content.value = FragmentContent::Special{kind.kind};
            }
        },
        box.kind.value);
    if (!f.content.is_special()) {
        f.content.value = FragmentContent::Block{{painted_side(s.border_top), painted_side(s.border_right),
                                                  painted_side(s.border_bottom), painted_side(s.border_left)},
                                                 painted(s.background)};
    }
    const float inner_height = s.height.kind == SizeValue::Kind::Px ? s.height.value : content.height;
    if (auto bg = background_fragment(box, s, env, x, y, width, inner_height)) {
        f.children.reserve(content.children.size() + 1);
        f.children.push_back(std::move(*bg));
        for (Fragment& child : content.children) f.children.push_back(std::move(child));
    } else {
        f.children = std::move(content.children);
    }
    f.x = x;
    f.y = y;
    f.width = width;
    f.height = static_cast<float>(s.border_top.width) + static_cast<float>(s.border_bottom.width) +
               s.padding.top + s.padding.bottom + inner_height;
    f.id = box.id;
    f.role = box.role;
    f.heading_level = box.heading_level;
    // An img whose image is missing is laid out as an empty box; what it shows is still
    // described by the caller's alternative text.
    f.alt = box.alt;
    copy_breaks(f, s);
    f.xref.link = internal_link_href(box.attrs);
    return f;
}

namespace {

float measure_natural_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    const BoxStyle n = LayoutBox::resolved(box, parent_font_size, 0, env.styles);
    if (box.image && box.image_from_img) {
        if (auto found = find_image(*box.image, env))
            return image_size(n, found->info, std::nullopt, env.ctx.page_height).width;
    }
    float content = 0;
    const auto widest = [&](const std::vector<LayoutBox>& boxes) {
        float w = 0;
        for (const LayoutBox& child : boxes) {
            const float c = natural_width(child, env, n.font_size);
            if (!std::isnan(c)) w = std::max(w, c);
        }
        return w;
    };
    if (n.width.kind == SizeValue::Kind::Px) {
        content = n.width.value;
    } else if (const auto* blocks = std::get_if<BoxKind::Blocks>(&box.kind.value)) {
        content = widest(blocks->boxes);
    } else if (const auto* flex = std::get_if<BoxKind::Flex>(&box.kind.value)) {
        content = widest(flex->items);
    } else if (const auto* table = std::get_if<BoxKind::Table>(&box.kind.value)) {
        content = widest(table->rows);
    } else if (const auto* inl = std::get_if<BoxKind::Inline>(&box.kind.value)) {
        error::Diagnostics scratch;
        ParagraphLayout p = layout_paragraph(build_runs(inl->items, env.registry, n.font_size, 0, env.styles),
                                             env.registry, TextAlign::Left, scratch, 3.4028235e38f);
        content = p.width;
        // Inline boxes stand below the text, so the paragraph is as wide as the widest of them.
        for (const InlineItem& item : inl->items) {
            if (const auto* b = std::get_if<InlineItem::Box>(&item.value)) {
                const float c = natural_width(*b->box, env, font_size_through(b->font_steps, n.font_size));
                if (!std::isnan(c)) content = std::max(content, c);
            }
        }
    }
    return horizontal_extras(n) + content;
}

}  // namespace

float natural_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size) {
    // Every resolver that knows no images answers alike, whichever instance it is.
    const image::ImageResolver& images = env.ctx.images;
    const void* images_key = dynamic_cast<const image::NoImages*>(&images) ? nullptr : &images;
    const std::type_info* images_type = &typeid(images);
    const auto& memo = box.natural;
    if (memo && memo->registry == &env.registry && memo->images == images_key &&
        *memo->images_type == *images_type && memo->page_height == env.ctx.page_height &&
        memo->parent_font_size == parent_font_size)
        return memo->width;
    const float width = measure_natural_width(box, env, parent_font_size);
    box.natural = LayoutBox::NaturalWidthMemo{&env.registry,       images_key,       images_type,
                                              env.ctx.page_height, parent_font_size, width};
    return width;
}

// An image that was supplied but cannot be drawn (not PNG or JPEG, damaged, larger than the
// pixel limit, CMYK where the output cannot show it) is reported by name and takes no space,
// rather than leaving an empty box on the page with no word of why. Sound headers do not make
// a drawable image: the pixels are decoded here, before the image is given room.
std::optional<image::ImageInfo> drawable_image(std::string_view src, const image::ImageResolver& images,
                                               bool cmyk_images, error::Diagnostics& diags) {
    auto bytes = images.resolve(src);
    if (!bytes) return std::nullopt;
    auto info = image::probe(*bytes);
    const std::string name(src);
    if (!info) {
        diags.push(error::DiagnosticKind::UndrawableImage,
                   "image \"" + name +
                       "\" cannot be drawn: not a complete PNG or JPEG file of a kind PDF readers draw, or "
                       "larger than " +
                       std::to_string(image::max_image_pixels) + " pixels");
        return std::nullopt;
    }
    if (info->cmyk && !cmyk_images) {
        diags.push(error::DiagnosticKind::UndrawableImage,
                   "image \"" + name + "\" cannot be drawn: a CMYK JPEG has no place in PDF/A output");
        return std::nullopt;
    }
    if (!images.decoded(src)) {
        diags.push(error::DiagnosticKind::UndrawableImage,
                   "image \"" + name + "\" cannot be drawn: its pixel data is damaged or cut short");
        return std::nullopt;
    }
    return info;
}

}  // namespace vellox::layout
