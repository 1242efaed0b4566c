// The watermark as drawn at the start of each page's content stream: text turned about the
// page centre, images centred or tiled within a bounded number of draws, opacity and angle
// made safe, and text characters the face lacks taken from the fallback faces.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "emit/hooks.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

std::vector<uint8_t> watermark_fixture(std::string_view name) {
    const std::string path = test::test_source_dir() + "/emit/watermark/fixtures/" + std::string(name);
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// An empty page of `width_pt` x `height_pt` points.
paginate::Page blank_page(double width_pt, double height_pt) {
    paginate::Page p;
    p.geometry.width = static_cast<float>(width_pt / 0.75);
    p.geometry.height = static_cast<float>(height_pt / 0.75);
    return p;
}

struct Emitted {
    std::string pdf;
    PdfObjects objects;
    std::string content;  // the first page's content stream
};

Emitted emit_with(const Watermark& mark, EmitOptions options = {},
                  paginate::Page page = blank_page(600, 750)) {
    test::FixtureImages images;
    for (const char* name : {"tile100.png", "dot.png", "sliver.png"})
        images.images[name] = watermark_fixture(name);
    options.watermark = mark;
    std::string pdf = emit_pdf_with_images({std::move(page)}, options, images);
    PdfObjects objects(pdf);
    std::string content = objects.stream(4);
    return Emitted{std::move(pdf), std::move(objects), std::move(content)};
}

Watermark text_mark(std::string text, float angle = 45) {
    TextWatermark t = TextWatermark::draft(test::load_face("emit-test.ttf"));
    t.text = std::move(text);
    t.angle = angle;
    return Watermark{t};
}

Watermark image_mark(std::string name, bool tiled, float opacity = 1) {
    return Watermark{Watermark::Image{std::move(name), opacity, tiled}};
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(Watermark, text_is_centred_on_its_baseline_through_the_page_centre_and_turned) {
    // Glyph advances: a 320, b 330 units of 1000; 64 px is 48 pt, so the text is 31.2 pt wide.
    // The slanted text also comes whole as a replacement text; the font holds its space glyph
    // (number 1) for readers that size word gaps by it.
    const Emitted horizontal = emit_with(text_mark("ab", 0));
    EXPECT_EQ(horizontal.content,
              "q\n/GSwm gs\n1 0 0 1 300 375 cm\n/Span << /ActualText (ab) >> BDC\nBT\n/F0 48 Tf\n"
              "0.502 0.502 0.502 rg\n1 0 0 1 -15.6 0 Tm\n<0002> Tj\n1 0 0 1 -0.24 0 Tm\n<0003> Tj\nET\nEMC\nQ");
    EXPECT_TRUE(contains(horizontal.objects[3], "/ExtGState << /GSwm << /Type /ExtGState /ca 0.25 >> >>"));
    const Emitted turned = emit_with(text_mark("ab"));
    EXPECT_TRUE(turned.content.starts_with(
        "q\n/GSwm gs\n0.7071 0.7071 -0.7071 0.7071 300 375 cm\n/Span << /ActualText (ab) >> BDC\nBT\n"))
        << turned.content;
}

TEST(Watermark, pdf_a_draws_opaque_and_pdf_ua_wraps_the_watermark_in_one_artifact) {
    EmitOptions pdf_a;
    pdf_a.pdf_a = true;
    const Emitted opaque = emit_with(text_mark("ab"), pdf_a);
    EXPECT_TRUE(opaque.content.starts_with("q\n0.7071")) << opaque.content;
    EXPECT_FALSE(contains(opaque.objects[3], "ExtGState"));
    EmitOptions ua;
    ua.pdf_ua = true;
    const Emitted tagged = emit_with(image_mark("tile100.png", false), ua);
    EXPECT_EQ(tagged.content, "/Artifact BMC\nq\n/GSwm gs\nq\n75 0 0 75 262.5 337.5 cm\n/Im0 Do\nQ\nQ\nEMC");
}

TEST(Watermark, opacity_is_clamped_and_non_finite_values_take_the_defaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string_view name;
        bool text;
        float opacity;
        std::string_view expected_ca;
    };
    const Case cases[] = {
        {"text above 1", true, 2.5f, "/ca 1 "},      {"text below 0", true, -0.5f, "/ca 0 "},
        {"text NaN", true, nan, "/ca 0.25 "},        {"text infinite", true, inf, "/ca 0.25 "},
        {"image NaN", false, nan, "/ca 1 "},         {"image minus infinity", false, -inf, "/ca 1 "},
        {"image in range", false, 0.3f, "/ca 0.3 "},
    };
    for (const Case& c : cases) {
        Watermark mark = c.text ? text_mark("ab") : image_mark("tile100.png", false);
        if (c.text)
            std::get<TextWatermark>(mark.value).opacity = c.opacity;
        else
            std::get<Watermark::Image>(mark.value).opacity = c.opacity;
        EXPECT_TRUE(
            contains(emit_with(mark).objects[3], "/GSwm << /Type /ExtGState " + std::string(c.expected_ca)))
            << c.name;
    }
    for (float angle : {nan, inf, -inf}) {
        EXPECT_TRUE(emit_with(text_mark("ab", angle))
                        .content.starts_with("q\n/GSwm gs\n0.7071 0.7071 -0.7071 0.7071 "))
            << angle;
    }
}

TEST(Watermark, images_are_centred_once_or_tiled_from_the_lower_left_corner) {
    const Emitted centred = emit_with(image_mark("tile100.png", false));
    EXPECT_EQ(centred.content, "q\n/GSwm gs\nq\n75 0 0 75 262.5 337.5 cm\n/Im0 Do\nQ\nQ");
    // 100 px tiles (75 pt) on 600 x 400 pt: 8 columns, the last ending at the right edge, and 6
    // rows, the last reaching past the top.
    const Emitted tiled = emit_with(image_mark("tile100.png", true), {}, blank_page(600, 400));
    EXPECT_EQ(count_of(tiled.content, " Do\n"), 48u);
    EXPECT_TRUE(contains(tiled.content, "q\n75 0 0 75 0 0 cm\n/Im0 Do\nQ\nq\n75 0 0 75 75 0 cm\n"))
        << tiled.content;
    EXPECT_TRUE(contains(tiled.content, "q\n75 0 0 75 525 375 cm\n/Im0 Do\nQ\nQ")) << tiled.content;
    // A name that resolves to nothing draws nothing but keeps the wrapper.
    EXPECT_EQ(emit_with(image_mark("missing.png", true)).content, "q\n/GSwm gs\nQ");
}

// A one-pixel image tiled over a page would take about 750,000 draws.
TEST(Watermark, tiling_is_capped_per_page_and_tiles_grow_to_cover_the_page) {
    struct Case {
        std::string_view name;
        double page_w, page_h, tile_w, tile_h;
    };
    const Case cases[] = {
        {"one pixel on A4", 595.5, 842.25, 0.75, 0.75},
        {"thin sliver", 600, 750, 0.75, 225},
        {"wide strip", 600, 750, 300, 0.75},
        {"tiny on a very long page", 600, 14400, 0.75, 0.75},
        {"exactly the cap", 320, 320, 10, 10},
        {"just over the cap", 321, 320, 10, 10},
    };
    for (const Case& c : cases) {
        const TileGrid g = tile_grid(c.page_w, c.page_h, c.tile_w, c.tile_h);
        EXPECT_LE(g.columns * g.rows, max_watermark_tiles) << c.name;
        EXPECT_GE(g.columns * g.width, c.page_w - 1e-9) << c.name;
        EXPECT_GE(g.rows * g.height, c.page_h - 1e-9) << c.name;
        EXPECT_NEAR(g.width / g.height, c.tile_w / c.tile_h, 1e-9 * c.tile_w / c.tile_h)
            << c.name << ": not distorted";
        EXPECT_GE(g.width, c.tile_w) << c.name << ": never shrunk";
        // Not blown up more than the cap needs: a tenth smaller would not fit.
        const double w = g.width / 1.1, h = g.height / 1.1;
        EXPECT_GT(std::ceil(c.page_w / w) * std::ceil(c.page_h / h), double(max_watermark_tiles)) << c.name;
    }
    const TileGrid exact = tile_grid(320, 320, 10, 10);
    EXPECT_EQ(exact.width, 10) << "a grid at the cap keeps the image's size";
    EXPECT_EQ(tile_grid(0, 100, 1, 1).columns * tile_grid(0, 100, 1, 1).rows, 0) << "a page without area";

    for (const char* name : {"dot.png", "sliver.png"}) {
        const Emitted e = emit_with(image_mark(name, true));
        const size_t draws = count_of(e.content, " Do\n");
        EXPECT_GT(draws, 0u) << name;
        EXPECT_LE(draws, size_t(max_watermark_tiles)) << name;
    }
}

// Body text takes characters its face lacks from other faces; the watermark does the same
// instead of drawing missing-glyph boxes.
TEST(Watermark, characters_the_face_lacks_come_from_the_fallback_faces) {
    const auto registry = std::make_shared<const text::FontRegistry>(text::FontRegistry::create());
    Watermark mark = text_mark("aZb", 0);
    std::get<TextWatermark>(mark.value).fallback = registry;
    const Emitted with = emit_with(mark);
    // F0 is the watermark's face (a, b); F1 the built-in face that has "Z".
    const std::string& page = with.objects[3];
    EXPECT_TRUE(contains(page, "/Font << /F0 5 0 R /F1 10 0 R >>")) << page;
    EXPECT_EQ(count_of(with.content, " Tf\n"), 3u) << with.content;
    EXPECT_TRUE(contains(with.content, "BT\n/F0 48 Tf\n0.502 0.502 0.502 rg\n1 0 0 1 ")) << with.content;
    EXPECT_TRUE(contains(with.content, "Tj\n/F1 48 Tf\n1 0 0 1 ")) << with.content;
    EXPECT_FALSE(contains(with.content, "<0000>")) << "no missing glyph drawn:\n" << with.content;

    // Without a registry the face's glyph 0 stands in.
    const Emitted without = emit_with(text_mark("aZb", 0));
    EXPECT_EQ(count_of(without.content, " Tf\n"), 1u);
    EXPECT_TRUE(contains(without.content, "<0000> Tj")) << without.content;
}

// Text no face can draw is reported once, as body text is; characters a fallback face has, or
// that the shaper draws without the missing glyph, are not.
TEST(Watermark, characters_no_face_has_are_reported_once) {
    const auto registry = std::make_shared<const text::FontRegistry>(text::FontRegistry::create());
    struct Case {
        const char* text;
        bool fallback;
        size_t reports;
    };
    const Case cases[] = {
        {"ab", false, 0},
        {"aZb", true, 0},                         // Z from the built-in faces
        {"aZb", false, 1},                        // Z drawn as the face's glyph 0
        {"a \U0001F600 \u0378 b", true, 1},      // two characters no face has, one report
        {"a\tb", true, 1},                        // a tab is drawn, as the missing glyph
        {"a\u2002b", true, 0},                    // an en space the shaper widens from a space
        {"", true, 0},
    };
    for (const Case& c : cases) {
        TextWatermark mark = std::get<TextWatermark>(text_mark(c.text).value);
        if (c.fallback) mark.fallback = registry;
        error::Diagnostics diags;
        report_missing_glyphs(mark, diags);
        ASSERT_EQ(diags.size(), c.reports) << c.text << " fallback " << c.fallback;
        for (const error::Diagnostic& d : diags) {
            EXPECT_EQ(d.kind, error::DiagnosticKind::NotdefGlyph);
            EXPECT_EQ(d.message, "glyph missing from all fonts");
        }
    }
}

// The watermark line follows the paragraph's direction rules: right-to-left words are shaped
// right to left and stand right of what follows them, and a number among them still reads
// left to right (it used to be shaped with the Hebrew, reversed).
TEST(Watermark, right_to_left_text_runs_in_visual_order_with_its_digits_left_to_right) {
    const text::FontFace serif = text::FontRegistry::create().builtin[8];  // Liberation Serif, with Hebrew
    ASSERT_TRUE(serif.glyph_index(U'\u05D8'));
    struct Case {
        std::string_view name;
        std::string text;
        std::vector<std::string> runs;  // left to right
        std::vector<bool> rtl;
    };
    const Case cases[] = {
        {"Latin alone", "DRAFT copy", {"DRAFT copy"}, {false}},
        {"a number after a Hebrew word",
         "\u05D8\u05D9\u05D5\u05D8\u05D4 2024",
         {"2024", "\u05D8\u05D9\u05D5\u05D8\u05D4 "},
         {false, true}},
        {"a Hebrew word inside Latin",
         "DRAFT \u05E9\u05DC\u05D5\u05DD copy",
         {"DRAFT ", "\u05E9\u05DC\u05D5\u05DD", " copy"},
         {false, true, false}},
    };
    for (const Case& c : cases) {
        TextWatermark mark = TextWatermark::draft(serif);
        mark.text = c.text;
        std::vector<std::string> texts;
        std::vector<bool> rtl;
        for (const WatermarkRun& run : watermark_runs(mark)) {
            texts.push_back(run.text);
            ASSERT_GT(run.glyphs.size(), 1u) << c.name;
            rtl.push_back(run.glyphs.front().cluster > run.glyphs.back().cluster);
        }
        EXPECT_EQ(texts, c.runs) << c.name;
        EXPECT_EQ(rtl, c.rtl) << c.name;
    }
}

// A right-to-left watermark looks as before: its glyphs stand where the visual order puts them.
// It is written as body text is, in the order typed with one text object per cluster of a
// right-to-left script, and its replacement text gives the line as it stands, which the
// reader that honours it reorders itself.
TEST(Watermark, right_to_left_text_is_written_as_typed_where_the_visual_order_puts_it) {
    struct Shown {
        double x = 0;
        size_t object = 0;  // which text object shows it
    };
    const auto shown_glyphs = [](const std::string& content) {
        std::vector<Shown> shown;
        size_t object = 0;
        const std::regex op(R"((BT)\n|1 0 0 1 (\S+) \S+ Tm\n<[0-9A-F]+> Tj)");
        for (auto it = std::sregex_iterator(content.begin(), content.end(), op); it != std::sregex_iterator();
             ++it) {
            if ((*it)[1].matched)
                ++object;
            else
                shown.push_back(Shown{std::stod((*it)[2]), object});
        }
        return shown;
    };
    const text::FontFace serif = text::FontRegistry::create().builtin[8];  // Liberation Serif, with Hebrew
    TextWatermark mark = TextWatermark::draft(serif);
    mark.text = "\u05D8\u05D9\u05D5\u05D8\u05D4 2024";
    mark.angle = 0;
    const Emitted e = emit_with(Watermark{mark});
    // Left to right the line is "2024 " then the Hebrew word reversed, in UTF-16.
    EXPECT_TRUE(contains(e.content, "/ActualText <FEFF0032003000320034002005D405D805D505D905D8>"))
        << e.content;
    const std::vector<Shown> shown = shown_glyphs(e.content);
    ASSERT_EQ(shown.size(), 10u) << e.content;
    // The five letters and the space, typed first, come first, right to left, one per object;
    // the number follows, left to right in one object, all of it left of the letters.
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_LT(shown[i].x, shown[i - 1].x) << i;
        EXPECT_EQ(shown[i].object, shown[i - 1].object + 1) << i;
    }
    for (size_t i = 7; i < 10; ++i) {
        EXPECT_GT(shown[i].x, shown[i - 1].x) << i;
        EXPECT_EQ(shown[i].object, shown[6].object) << i;
    }
    EXPECT_LT(shown[9].x, shown[5].x);
    // The line stays centred: its left end lies as far left of the centre as its right end
    // lies right of it (the rightmost letter's advance is that letter's own).
    const double tet =
        *serif.glyph_advance(*serif.glyph_index(U'\u05D8')) * 48.0 / serif.metrics.units_per_em;
    EXPECT_NEAR(shown[6].x, -(shown[0].x + tet), 0.01);
}

TEST(Watermark, fallback_text_extracts_and_the_file_is_clean) {
    VELLOX_REQUIRE_TOOL("pdftotext");
    const auto registry = std::make_shared<const text::FontRegistry>(text::FontRegistry::create());
    Watermark mark = text_mark("ab ZZ", 0);
    std::get<TextWatermark>(mark.value).fallback = registry;
    const Emitted e = emit_with(mark);
    EXPECT_EQ(test::run_tool("pdftotext", "-enc UTF-8", e.pdf, "-").output, "ab ZZ\n\n\f");
    VELLOX_EXPECT_QPDF_CLEAN(e.pdf);
}

}  // namespace
}  // namespace vellox::emit
