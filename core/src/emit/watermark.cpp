// The watermark: a line of text turned about the page centre, or an image centred or tiled,
// drawn under every page's content with its own opacity.
//
// Text goes through the same per-character fallback as body text: characters the watermark's
// face lacks are drawn with the face the registry finds for them, so no missing-glyph boxes.
// Runs are formed identically when glyphs are collected and when they are drawn, and the
// shaping cache returns the same glyphs both times.

#include <algorithm>
#include <cmath>

#include "emit/hooks.h"
#include "error/check.h"

namespace vellox::emit {

namespace {

constexpr float default_text_opacity = 0.25f, default_image_opacity = 1.0f, default_angle = 45.0f;
constexpr double radians_per_degree = 0.017453292;

float sane_opacity(float opacity, float fallback) {
    if (!std::isfinite(opacity)) return fallback;
    return std::clamp(opacity, 0.0f, 1.0f);
}

// One UTF-8 scalar at `i`, advancing it; a malformed byte counts as one character of its own.
char32_t next_scalar(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 1 || len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return len == 1 ? b0 : 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<size_t>(len);
    return cp;
}

const text::FontFace* face_for(const TextWatermark& mark, char32_t ch) {
    if (mark.face.glyph_index(ch) || !mark.fallback) return &mark.face;
    const std::string families[] = {mark.face.family};
    const text::FontFace* found =
        mark.fallback->resolve_glyph(families, mark.face.weight, mark.face.italic, ch);
    return found ? found : &mark.face;
}

size_t store_index(const FontStore& fonts, const text::FontFace& face) {
    const auto index = fonts.find(face);
    VELLOX_CHECK(index.has_value(), "face was collected before emission");
    return *index;
}

void draw_xobject(pdf::Content& content, size_t image, double w, double h, double x, double y) {
    content.op("q").nums({w, 0, 0, h, x, y}).op("cm").name("Im" + std::to_string(image)).op("Do").op("Q");
}

// Where each glyph of each run stands, in points from the middle of the line, which lies on
// the origin.
struct LinePlaces {
    std::vector<std::vector<double>> x;  // per run, per glyph
    std::vector<double> scale;           // per run: points per font unit
};

LinePlaces line_places(const std::vector<WatermarkRun>& runs, double size_pt) {
    LinePlaces line;
    double width = 0;
    for (const WatermarkRun& run : runs) {
        const double k = size_pt / (run.face->metrics.units_per_em ? run.face->metrics.units_per_em : 1000);
        line.scale.push_back(k);
        for (const text::ShapedGlyph& g : run.glyphs) width += g.x_advance * k;
    }
    double x = -width / 2;
    for (size_t r = 0; r < runs.size(); ++r) {
        std::vector<double>& xs = line.x.emplace_back();
        for (const text::ShapedGlyph& g : runs[r].glyphs) {
            xs.push_back(x + g.x_offset * line.scale[r]);
            x += g.x_advance * line.scale[r];
        }
    }
    return line;
}

// The runs as they stand, left to right, or in the order their text was typed. A left-to-right
// line is the same either way.
std::vector<size_t> writing_order(const std::vector<WatermarkRun>& runs, bool as_typed) {
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) order[i] = i;
    if (as_typed)
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return runs[a].typed < runs[b].typed; });
    return order;
}

// The line's characters as they stand left to right: right-to-left runs reversed character by
// character, the rest as typed.
std::string line_as_it_stands(const std::vector<WatermarkRun>& runs) {
    std::string line;
    for (const WatermarkRun& run : runs) {
        if (run.level % 2 == 0) {
            line += run.text;
            continue;
        }
        std::vector<std::string_view> chars;
        for (size_t i = 0; i < run.text.size();) {
            const size_t at = i;
            next_scalar(run.text, i);
            chars.push_back(std::string_view(run.text).substr(at, i - at));
        }
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) line += *it;
    }
    return line;
}

// The watermark's line: its runs left to right, how each is written, where its glyphs stand.
// A line holding a right-to-left run is written as typed (`as_typed`).
struct MarkLine {
    std::vector<WatermarkRun> runs;
    std::vector<WritingPlan> plans;  // per run
    LinePlaces places;
    bool as_typed = false;
};

MarkLine mark_line(const TextWatermark& mark, double size_pt) {
    MarkLine line;
    line.runs = watermark_runs(mark);
    line.places = line_places(line.runs, size_pt);
    for (const WatermarkRun& run : line.runs) {
        line.plans.push_back(writing_plan(std::span<const text::ShapedGlyph>(run.glyphs), run.text));
        line.as_typed = line.as_typed || line.plans.back().clusters_apart;
    }
    return line;
}

using MarkOutlines = std::vector<std::pair<const text::FontFace*, OutlineGlyph>>;

// Shows the line's glyphs in the open text object, whose font is font `current`: runs as they
// stand, or, as typed, in typed order and each in text objects of its own. Later glyphs of a
// cluster are returned, to be drawn as outlines.
MarkOutlines show_runs(pdf::Content& content, const FontStore& fonts, const MarkLine& line, double size_pt,
                       size_t current) {
    MarkOutlines outlines;
    uint16_t variant = 0;
    bool shown = false;
    for (size_t r : writing_order(line.runs, line.as_typed)) {
        const WatermarkRun& run = line.runs[r];
        const size_t index = store_index(fonts, *run.face);
        if (index != current) {
            current = index;
            variant = 0;
            content.name(FontStore::resource_name(current, 0)).num(size_pt).op("Tf");
        }
        if (line.as_typed && shown) content.op("ET").op("BT");
        GlyphPen pen{content, fonts, index, size_pt, variant, false, line.plans[r].clusters_apart};
        const std::vector<GlyphSpan> spans =
            glyph_spans(std::span<const text::ShapedGlyph>(run.glyphs), run.text.size());
        for (size_t i : line.plans[r].order) {
            const text::ShapedGlyph& g = run.glyphs[i];
            const double gx = line.places.x[r][i], gy = g.y_offset * line.places.scale[r];
            if (spans[i].follows)
                outlines.emplace_back(run.face, OutlineGlyph{g.glyph, gx, gy});
            else
                pen.show(g.glyph,
                         std::string_view(run.text).substr(spans[i].begin, spans[i].end - spans[i].begin), gx,
                         gy);
        }
        variant = pen.variant;
        shown = shown || pen.shown;
    }
    return outlines;
}

// Slanted text defeats the line finding of readers that honour a replacement text; they are
// given the whole line at once, while the glyphs' own maps serve the rest. A line written as
// typed gets the line as it stands for its replacement text: the reader that honours it
// (poppler) lays its characters left to right over the span and reorders right-to-left text
// itself, so the typed text would come out reversed; mupdf, pypdf and PDF.js read the glyphs.
void draw_text(pdf::Content& content, const TextWatermark& mark, const FontStore& fonts,
               const WatermarkPage& page) {
    const double size_pt = double{mark.size} * pt_per_px;
    const MarkLine line = mark_line(mark, size_pt);
    const float angle = std::isfinite(mark.angle) ? mark.angle : default_angle;
    const double theta = double{angle} * radians_per_degree;
    const double c = std::cos(theta), s = std::sin(theta);
    content.nums({c, s, -s, c, page.width * 0.5, page.height * 0.5}).op("cm");
    const std::string replacement = line.as_typed ? line_as_it_stands(line.runs) : mark.text;
    content.name("Span").dict(pdf::Dict{}.set("ActualText", pdf::text_string(replacement))).op("BDC");
    content.op("BT");
    const text::FontFace& first = line.runs.empty() ? mark.face : *line.runs.front().face;
    const size_t current = store_index(fonts, first);
    content.name("F" + std::to_string(current)).num(size_pt).op("Tf");
    const uint32_t packed = mark.color;
    set_fill(content,
             layout::Rgba8{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                           static_cast<uint8_t>(packed >> 16), 255},
             page.cmyk);
    const MarkOutlines outlines = show_runs(content, fonts, line, size_pt, current);
    content.op("ET");
    for (const auto& [face, glyph] : outlines) paint_outlines(content, *face, size_pt, std::span(&glyph, 1));
    content.op("EMC");
}

void draw_image(pdf::Content& content, const Watermark::Image& mark, const ImageStore& images,
                const WatermarkPage& page) {
    const auto index = images.find(mark.name);
    if (!index) return;
    const image::RasterImage& img = *images.images()[*index].image;
    const double w = img.width * pt_per_px, h = img.height * pt_per_px;
    if (!mark.tiled) {
        draw_xobject(content, *index, w, h, (page.width - w) * 0.5, (page.height - h) * 0.5);
        return;
    }
    const TileGrid grid = tile_grid(page.width, page.height, w, h);
    for (int64_t row = 0; row < grid.rows; ++row) {
        for (int64_t col = 0; col < grid.columns; ++col)
            draw_xobject(content, *index, grid.width, grid.height, col * grid.width, row * grid.height);
    }
}

}  // namespace

TextWatermark TextWatermark::draft(text::FontFace face) {
    TextWatermark w;
    w.text = "DRAFT";
    w.face = std::move(face);
    return w;
}

TileGrid tile_grid(double page_width, double page_height, double tile_width, double tile_height) {
    VELLOX_CHECK(tile_width > 0 && tile_height > 0, "decoded images have positive sizes");
    if (!(page_width > 0) || !(page_height > 0)) return {};
    auto count = [&](double scale) {
        return TileGrid{tile_width * scale, tile_height * scale,
                        static_cast<int64_t>(std::ceil(page_width / (tile_width * scale))),
                        static_cast<int64_t>(std::ceil(page_height / (tile_height * scale)))};
    };
    auto fits = [](const TileGrid& g) { return g.columns * g.rows <= max_watermark_tiles; };
    TileGrid grid = count(1);
    if (fits(grid)) return grid;
    // No uniform scale below this one can fit: the tiles must at least cover the page's area.
    double scale =
        std::sqrt(page_width * page_height / (tile_width * tile_height * double(max_watermark_tiles)));
    // The rounding up of partial tiles may need a little more. A scale at which one tile
    // covers the page always fits, so the growth ends.
    const double whole_page = std::max(page_width / tile_width, page_height / tile_height);
    for (grid = count(scale); !fits(grid); grid = count(scale)) scale = std::min(scale * 1.01, whole_page);
    return grid;
}

namespace {

// One character of the watermark: where it starts, its face and its embedding level.
struct MarkChar {
    size_t at = 0;
    const text::FontFace* face = nullptr;
    uint8_t level = 0;
};

std::vector<MarkChar> mark_chars(const TextWatermark& mark) {
    const std::string_view text = mark.text;
    std::vector<MarkChar> chars;
    std::vector<char32_t> scalars;
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        const char32_t ch = next_scalar(text, i);
        chars.push_back(MarkChar{at, face_for(mark, ch)});
        scalars.push_back(ch);
    }
    const std::vector<uint8_t> levels = text::bidi_levels(scalars);
    for (size_t i = 0; i < chars.size(); ++i) chars[i].level = levels[i];
    return chars;
}

}  // namespace

std::vector<WatermarkRun> watermark_runs(const TextWatermark& mark) {
    // The watermark is one left-to-right line, laid out like a paragraph's: a run per stretch
    // of one face and one level, right-to-left runs shaped right to left, and the runs put in
    // visual order, so that a number inside right-to-left text still reads left to right.
    const std::vector<MarkChar> chars = mark_chars(mark);
    std::vector<WatermarkRun> logical;
    std::vector<uint8_t> levels;
    for (size_t begin = 0; begin < chars.size();) {
        size_t end = begin + 1;
        while (end < chars.size() && chars[end].face == chars[begin].face &&
               chars[end].level == chars[begin].level)
            ++end;
        const size_t stop = end < chars.size() ? chars[end].at : mark.text.size();
        const std::string_view part =
            std::string_view(mark.text).substr(chars[begin].at, stop - chars[begin].at);
        const text::FontFace* face = chars[begin].face;
        logical.push_back(
            WatermarkRun{face, std::string(part), face->shape_cached(part, chars[begin].level % 2 == 1)});
        levels.push_back(chars[begin].level);
        begin = end;
    }
    std::vector<WatermarkRun> runs;
    for (size_t i : text::visual_order(levels)) {
        runs.push_back(std::move(logical[i]));
        runs.back().typed = i;
        runs.back().level = levels[i];
    }
    return runs;
}

void report_missing_glyphs(const TextWatermark& mark, error::Diagnostics& diagnostics) {
    // A character that neither the face nor any fallback face has is shaped with the face and
    // comes out as its glyph 0; characters the shaper draws otherwise (a space it widens,
    // marks it hides) are no loss.
    for (const WatermarkRun& run : watermark_runs(mark)) {
        for (const text::ShapedGlyph& g : run.glyphs) {
            if (g.glyph != 0) continue;
            diagnostics.push(error::DiagnosticKind::NotdefGlyph, "glyph missing from all fonts");
            return;
        }
    }
}

void register_watermark(const Watermark& watermark, FontStore& fonts, ImageStore& images,
                        const image::ImageResolver& resolver) {
    if (const auto* mark = std::get_if<Watermark::Text>(&watermark.value)) {
        fonts.face_index(mark->face);
        for (const WatermarkRun& run : watermark_runs(*mark))
            fonts.add_shaped(fonts.face_index(*run.face), run.text, run.glyphs);
    } else if (const auto* image = std::get_if<Watermark::Image>(&watermark.value)) {
        images.record(image->name, resolver);
    }
}

float watermark_opacity(const Watermark& watermark) {
    if (const auto* mark = std::get_if<Watermark::Text>(&watermark.value))
        return sane_opacity(mark->opacity, default_text_opacity);
    return sane_opacity(std::get<Watermark::Image>(watermark.value).opacity, default_image_opacity);
}

void draw_watermark(pdf::Content& content, const Watermark& watermark, const FontStore& fonts,
                    const ImageStore& images, const WatermarkPage& page) {
    if (page.pdf_ua) begin_artifact(content);
    content.op("q");
    if (!page.pdf_a) content.name("GSwm").op("gs");
    if (const auto* mark = std::get_if<Watermark::Text>(&watermark.value)) {
        draw_text(content, *mark, fonts, page);
    } else {
        draw_image(content, std::get<Watermark::Image>(watermark.value), images, page);
    }
    content.op("Q");
    if (page.pdf_ua) content.op("EMC");
}

}  // namespace vellox::emit
