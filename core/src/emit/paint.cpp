// Page content painting: the drawing operators of one page's fragments. Every operator
// carries final page coordinates in points (x × 0.75, H − y × 0.75); no page-wide transform.
//
// Text is positioned glyph by glyph with its own text matrix, so kerning, justification and
// shaping offsets all live in the placed positions. Colours keep their alpha: 0 paints
// nothing (text stays, invisible, so it can still be found and read aloud), a partial alpha
// goes through a constant-alpha graphics state, or is painted opaque where PDF/A forbids
// transparency.

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "emit/stores.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

bool is_decorated(const layout::FragmentContent::Block& block) {
    if (block.background) return true;
    return std::any_of(block.borders.begin(), block.borders.end(),
                       [](const layout::BorderSide& s) { return s.width > 0; });
}

// Opens a graphics state for a partial alpha; the caller closes it when this returns true.
bool push_alpha(pdf::Content& content, uint8_t alpha, const PaintCtx& ctx) {
    if (alpha == 255 || alpha == 0 || !ctx.allow_alpha) return false;
    content.op("q").name(alpha_state_name(alpha)).op("gs");
    return true;
}

// How far, in points, a glyph's ink can lie from its origin: the font's bounding box, and at
// least two em in case the box understates it.
double ink_reach(const layout::FragmentContent::Text& text) {
    const int em = text.face.metrics.units_per_em;
    if (em <= 0) return std::numeric_limits<double>::infinity();
    const text::BoundingBox box = text.face.bounding_box();
    const int units = std::max({2 * em, std::abs(int{box.x_min}), std::abs(int{box.x_max}),
                                std::abs(int{box.y_min}), std::abs(int{box.y_max})});
    return double(units) / em * text.size * pt_per_px;
}

// Glyphs whose ink cannot reach the page are not written: one word far wider than the page
// would otherwise fill the file with text nobody can see.
bool off_page(double x, double y, double reach, const PaintCtx& ctx) {
    return x < -reach || y < -reach || x > ctx.page_width + reach || y > ctx.page_height + reach;
}

// Tagged output writes the space a wrapped line was broken at after the line's last word, inside
// its marked content: readers of the tag tree join the texts of lines as they stand, so without
// it the last word of one line runs into the first word of the next. The face's own space glyph
// draws nothing; it stands past the word's end in the run's direction, so that readers placing
// text by position find it there and add no gap of their own.
void show_break_space(GlyphPen& pen, const layout::Fragment& f, const layout::FragmentContent::Text& text,
                      bool right_to_left, const PaintCtx& ctx) {
    const std::optional<uint16_t> space = text.face.glyph_index(U' ');
    const uint16_t upem = text.face.metrics.units_per_em;
    if (!space || *space == 0 || upem == 0 || text.glyphs.empty()) return;
    const float scale = text.size / upem;
    const auto advance = [&](uint16_t glyph) { return text.face.glyph_advance(glyph).value_or(0) * scale; };
    // The word's outer edge: the furthest glyph end left to right, the nearest start right to left.
    const layout::PlacedGlyph* edge = &text.glyphs.front();
    float x = right_to_left ? edge->x : edge->x + advance(edge->glyph);
    for (const layout::PlacedGlyph& g : text.glyphs) {
        const float at = right_to_left ? g.x : g.x + advance(g.glyph);
        if (right_to_left ? at < x : at > x) {
            x = at;
            edge = &g;
        }
    }
    if (right_to_left) x -= advance(*space);
    const double px = (double{f.x} + x) * pt_per_px;
    const double py = ctx.page_height - (double{f.y} + edge->y) * pt_per_px;
    if (off_page(px, py, ink_reach(text), ctx)) return;
    pen.show(*space, " ", px, py);
}

// Right-to-left runs are written in the order typed, as `writing_plan` lays out. (A
// /ActualText span around the visual order was tried: poppler and mupdf spread its letters
// left to right over the span and then reverse them as well.)
void paint_text(pdf::Content& content, const layout::Fragment& f, const layout::FragmentContent::Text& text,
                const PaintCtx& ctx) {
    const auto index = ctx.fonts.find(text.face);
    VELLOX_CHECK(index.has_value(), "face was collected before emission");
    // Invisible text changes the text rendering mode, which outlives ET; q ... Q keeps it here.
    const bool invisible = text.color.a == 0;
    if (invisible) content.op("q");
    const bool alpha_state = push_alpha(content, text.color.a, ctx);
    content.op("BT");
    content.name("F" + std::to_string(*index)).num(text.size * pt_per_px).op("Tf");
    if (invisible) content.integer(3).op("Tr");
    set_fill(content, text.color, ctx.cmyk);
    GlyphPen pen{content, ctx.fonts, *index, text.size * pt_per_px, 0, invisible};
    std::vector<OutlineGlyph> outlines;
    const std::string_view source = text.text;
    // A font whose every glyph stands for one text, none split at a mark, paints its codes
    // without looking the text up; later glyphs of a cluster still go to outlines.
    const bool by_text = !source.empty() && !ctx.fonts.codes_alone(*index);
    const std::vector<GlyphSpan> spans =
        by_text ? glyph_spans(std::span<const layout::PlacedGlyph>(text.glyphs), source.size())
                : std::vector<GlyphSpan>();
    const double reach = ink_reach(text);
    const WritingPlan plan = writing_plan(std::span<const layout::PlacedGlyph>(text.glyphs), source);
    pen.clusters_apart = plan.clusters_apart;
    for (size_t i : plan.order) {
        const layout::PlacedGlyph& g = text.glyphs[i];
        const double x = (double{f.x} + g.x) * pt_per_px;
        const double y = ctx.page_height - (double{f.y} + g.y) * pt_per_px;
        if (off_page(x, y, reach, ctx)) continue;
        const bool follows = by_text ? spans[i].follows
                                     : !source.empty() && i > 0 && text.glyphs[i - 1].cluster == g.cluster;
        if (follows) {
            outlines.push_back(OutlineGlyph{g.glyph, x, y});
            continue;
        }
        pen.show(g.glyph,
                 by_text ? source.substr(spans[i].begin, spans[i].end - spans[i].begin) : std::string_view(),
                 x, y);
    }
    if (ctx.break_spaces && text.breaks_at_space && !source.empty())
        show_break_space(pen, f, text, plan.right_to_left, ctx);
    content.op("ET");
    // Invisible text draws no outlines either.
    if (!invisible) paint_outlines(content, text.face, text.size * pt_per_px, outlines);
    if (alpha_state || invisible) content.op("Q");
}

void paint_image(pdf::Content& content, const layout::Fragment& f, const layout::FragmentContent::Image& img,
                 const PaintCtx& ctx) {
    const auto index = ctx.images.find(img.src);
    if (!index) return;
    const double w = f.width * pt_per_px, h = f.height * pt_per_px;
    const double x = f.x * pt_per_px, y = ctx.page_height - (double{f.y} + f.height) * pt_per_px;
    content.op("q").nums({w, 0, 0, h, x, y}).op("cm").name("Im" + std::to_string(*index)).op("Do").op("Q");
}

void paint_block(pdf::Content& content, const layout::Fragment& f,
                 const layout::FragmentContent::Block& block, const PaintCtx& ctx) {
    const double X = f.x * pt_per_px, B = ctx.page_height - (double{f.y} + f.height) * pt_per_px;
    const double W = f.width * pt_per_px, Hb = f.height * pt_per_px;
    if (block.background) fill_rect(content, {X, B, W, Hb}, *block.background, ctx);
    const layout::BorderSide& top = block.borders[0];
    const layout::BorderSide& right = block.borders[1];
    const layout::BorderSide& bottom = block.borders[2];
    const layout::BorderSide& left = block.borders[3];
    const layout::Rgba8 black{0, 0, 0, 255};
    auto side = [&](const layout::BorderSide& s, auto rect) {
        if (s.width == 0) return;
        const double t = s.width * pt_per_px;
        fill_rect(content, rect(t), s.color.value_or(black), ctx);
    };
    side(top, [&](double t) { return PdfRect{X, B + Hb - t, W, t}; });
    side(right, [&](double t) { return PdfRect{X + W - t, B, t, Hb}; });
    side(bottom, [&](double t) { return PdfRect{X, B, W, t}; });
    side(left, [&](double t) { return PdfRect{X, B, t, Hb}; });
}

}  // namespace

void GlyphPen::show(uint16_t glyph, std::string_view text, double x, double y) {
    // The font, colour and rendering mode are graphics state and carry over.
    if (clusters_apart && shown) content.op("ET").op("BT");
    shown = true;
    if (auto split = fonts.split_marks(index, text)) {
        show_code(glyph, split->head, x, y);
        // The carrier sits where the letter ends, so that readers see it follow the letter
        // rather than overlap it.
        const text::FontFace& face = fonts.fonts()[index].face;
        const uint16_t upem = face.metrics.units_per_em;
        const double end = x + face.glyph_advance(glyph).value_or(0) * size_pt / (upem == 0 ? 1000.0 : upem);
        if (!invisible) content.integer(3).op("Tr");
        show_code(split->carrier, split->tail, end, y);
        if (!invisible) content.integer(0).op("Tr");
        return;
    }
    show_code(glyph, text, x, y);
}

void GlyphPen::show_code(uint16_t glyph, std::string_view text, double x, double y) {
    const GlyphCode code = fonts.code_for(index, glyph, text);
    if (code.variant != variant) {
        variant = code.variant;
        content.name(FontStore::resource_name(index, variant)).num(size_pt).op("Tf");
    }
    content.raw("1 0 0 1").num(x).num(y).op("Tm");
    const char bytes[2] = {static_cast<char>(code.code >> 8), static_cast<char>(code.code & 0xFF)};
    content.hex(std::string_view(bytes, 2)).op("Tj");
}

void paint_outlines(pdf::Content& content, const text::FontFace& face, double size_pt,
                    std::span<const OutlineGlyph> glyphs) {
    if (glyphs.empty()) return;
    const uint16_t upem = face.metrics.units_per_em;
    const double scale = size_pt / (upem == 0 ? 1000.0 : upem);
    for (const OutlineGlyph& g : glyphs) {
        const std::vector<text::OutlineStep> steps = face.glyph_outline(g.glyph);
        if (steps.empty()) continue;
        content.op("q").nums({scale, 0, 0, scale, g.x, g.y}).op("cm");
        for (const text::OutlineStep& st : steps) {
            switch (st.kind) {
                case text::OutlineStep::Kind::Move: content.nums({st.x, st.y}).op("m"); break;
                case text::OutlineStep::Kind::Line: content.nums({st.x, st.y}).op("l"); break;
                case text::OutlineStep::Kind::Curve:
                    content.nums({st.x1, st.y1, st.x2, st.y2, st.x, st.y}).op("c");
                    break;
                case text::OutlineStep::Kind::Close: content.op("h"); break;
            }
        }
        // Glyph outlines fill by the non-zero rule.
        content.op("f").op("Q");
    }
}

std::string alpha_state_name(uint8_t alpha) {
    return "GSa" + std::to_string(alpha);
}

void add_alpha_states(pdf::Dict& ext_g_state, const std::set<uint8_t>& alphas) {
    for (uint8_t a : alphas) {
        const double v = a / 255.0;
        ext_g_state.set(alpha_state_name(a),
                        pdf::Dict{}.set("Type", pdf::name("ExtGState")).set("ca", v).set("CA", v));
    }
}

namespace {

void note_alpha(std::set<uint8_t>& alphas, const std::optional<layout::Rgba8>& c) {
    if (c && c->a != 0 && c->a != 255) alphas.insert(c->a);
}

void collect_alphas_of(std::set<uint8_t>& alphas, const layout::Fragment& f) {
    if (f.content.is_text()) {
        note_alpha(alphas, f.content.as_text().color);
    } else if (f.content.is_block()) {
        const auto& block = f.content.as_block();
        note_alpha(alphas, block.background);
        for (const layout::BorderSide& s : block.borders) {
            if (s.width > 0) note_alpha(alphas, s.color);
        }
    }
    for (const layout::Fragment& child : f.children) collect_alphas_of(alphas, child);
}

}  // namespace

std::set<uint8_t> collect_alphas(const std::vector<paginate::Page>& pages) {
    std::set<uint8_t> alphas;
    for (const paginate::Page& page : pages) {
        for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes}) {
            for (const layout::Fragment& f : *list) collect_alphas_of(alphas, f);
        }
    }
    return alphas;
}

void set_fill(pdf::Content& content, layout::Rgba8 color, bool cmyk) {
    const double r = color.r / 255.0, g = color.g / 255.0, b = color.b / 255.0;
    if (!cmyk) {
        content.nums({r, g, b}).op("rg");
        return;
    }
    const double k = 1 - std::max({r, g, b});
    if (1 - k <= 0) {
        content.nums({0, 0, 0, 1}).op("k");
        return;
    }
    content.nums({(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k}).op("k");
}

void fill_rect(pdf::Content& content, PdfRect rect, layout::Rgba8 color, const PaintCtx& ctx) {
    if (color.a == 0) return;
    const bool alpha_state = push_alpha(content, color.a, ctx);
    set_fill(content, color, ctx.cmyk);
    content.nums({rect.x, rect.y, rect.w, rect.h}).op("re").op("f");
    if (alpha_state) content.op("Q");
}

void begin_artifact(pdf::Content& content) {
    content.name("Artifact").op("BMC");
}

bool is_decorative_image(const layout::Fragment& fragment) {
    return fragment.content.is_image() && (!fragment.alt || fragment.alt->empty());
}

void paint_content(pdf::Content& content, const layout::Fragment& fragment, const PaintCtx& ctx) {
    const auto& v = fragment.content.value;
    if (const auto* text = std::get_if<layout::FragmentContent::Text>(&v)) {
        paint_text(content, fragment, *text, ctx);
    } else if (const auto* img = std::get_if<layout::FragmentContent::Image>(&v)) {
        paint_image(content, fragment, *img, ctx);
    } else if (const auto* block = std::get_if<layout::FragmentContent::Block>(&v)) {
        paint_block(content, fragment, *block, ctx);
    }
}

void paint_fragment(pdf::Content& content, const layout::Fragment& fragment, const PaintCtx& ctx,
                    int32_t* counter, bool artifact) {
    const auto& c = fragment.content;
    if (!counter || c.is_special() || (c.is_block() && !is_decorated(c.as_block()))) {
        paint_content(content, fragment, ctx);
    } else if (c.is_block() || artifact || is_decorative_image(fragment)) {
        begin_artifact(content);
        paint_content(content, fragment, ctx);
        content.op("EMC");
    } else {
        const int32_t mcid = (*counter)++;
        content.name("P").dict(pdf::Dict{}.set("MCID", mcid)).op("BDC");
        paint_content(content, fragment, ctx);
        content.op("EMC");
    }
    paint_fragments(content, fragment.children, ctx, counter, artifact);
}

void paint_fragments(pdf::Content& content, const std::vector<layout::Fragment>& list, const PaintCtx& ctx,
                     int32_t* counter, bool artifact) {
    if (!counter || !artifact) {
        for (const layout::Fragment& f : list) paint_fragment(content, f, ctx, counter, artifact);
        return;
    }
    const LinkSpans spans = link_spans_by_line(list);
    for (const layout::Fragment& f : list)
        paint_fragment(content, f, ctx, counter, !is_band_link_content(f, spans, list));
}

}  // namespace vellox::emit
