#include <gtest/gtest.h>

#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;
using Block = layout::FragmentContent::Block;

std::string emit(const std::vector<paginate::Page>& pages, const EmitOptions& options = {},
                 const image::ImageResolver* images = nullptr) {
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, images ? *images : none);
}

std::string content_of(const std::vector<paginate::Page>& pages, const EmitOptions& options = {},
                       const image::ImageResolver* images = nullptr) {
    return PdfObjects(emit(pages, options, images)).stream(4);
}

TEST(EmitPaint, fill_colours_in_rgb_and_cmyk) {
    struct Case {
        layout::Rgba8 color;
        bool cmyk;
        std::string_view expected;
    };
    const Case cases[] = {
        {{255, 0, 0, 255}, false, "1 0 0 rg\n"}, {{0, 128, 255, 255}, false, "0 0.502 1 rg\n"},
        {{0, 0, 0, 255}, true, "0 0 0 1 k\n"},   {{255, 255, 255, 255}, true, "0 0 0 0 k\n"},
        {{255, 0, 0, 255}, true, "0 1 1 0 k\n"}, {{128, 64, 0, 255}, true, "0 0.5 1 0.498 k\n"},
    };
    for (const Case& c : cases) {
        pdf::Content content;
        set_fill(content, c.color, c.cmyk);
        EXPECT_EQ(content.bytes(), c.expected) << int{c.color.r} << " " << int{c.color.g} << " " << c.cmyk;
    }
}

TEST(EmitPaint, text_is_placed_glyph_by_glyph_in_points) {
    const auto face = test::load_face("emit-test.ttf");
    layout::Fragment f =
        test::glyph_fragment(face, {test::gid_letter('a'), test::gid_letter('b')}, 20, 40, 16);
    f.content.as_text().color = {0, 0, 255, 255};
    // Page height 150 pt; baseline 12 px below the fragment's top: y = 150 - (40 + 12) * 0.75.
    EXPECT_EQ(content_of({test::page_with({f})}),
              "BT\n/F0 12 Tf\n0 0 1 rg\n1 0 0 1 15 111 Tm\n<0001> Tj\n1 0 0 1 22.5 111 Tm\n<0002> Tj\nET");
    layout::Fragment empty = test::glyph_fragment(face, {}, 0, 0);
    EXPECT_EQ(content_of({test::page_with({empty})}), "BT\n/F0 12 Tf\n0 0 0 rg\nET");
}

TEST(EmitPaint, blocks_paint_background_then_full_length_borders) {
    Block block;
    block.background = layout::Rgba8{0, 255, 0, 255};
    block.borders[0] = {1, std::nullopt};                   // top, no colour: black
    block.borders[1] = {2, layout::Rgba8{255, 0, 0, 255}};  // right
    block.borders[3] = {4, layout::Rgba8{0, 0, 255, 255}};  // left
    // Box 40,20 100x60 px on a 150 pt page: X 30, B 150 - 80 * 0.75 = 90, W 75, H 45.
    EXPECT_EQ(content_of({test::page_with({test::block_fragment(40, 20, 100, 60, block)})}),
              "0 1 0 rg\n30 90 75 45 re\nf\n"
              "0 0 0 rg\n30 134.25 75 0.75 re\nf\n"
              "1 0 0 rg\n103.5 90 1.5 45 re\nf\n"
              "0 0 1 rg\n30 90 3 45 re\nf");
    EXPECT_EQ(content_of({test::page_with({test::block_fragment(0, 0, 10, 10, Block{})})}), "");
}

TEST(EmitPaint, alpha_zero_paints_nothing_and_partial_alpha_uses_a_graphics_state) {
    const auto face = test::load_face("emit-test.ttf");
    Block clear;
    clear.background = layout::Rgba8{255, 0, 0, 0};
    Block half;
    half.background = layout::Rgba8{255, 0, 0, 128};
    layout::Fragment invisible = test::glyph_fragment(face, {test::gid_letter('a')}, 0, 0);
    invisible.content.as_text().color = {0, 0, 0, 0};
    std::vector<paginate::Page> pages{test::page_with(
        {test::block_fragment(0, 0, 10, 10, clear), test::block_fragment(0, 0, 10, 10, half), invisible})};
    const std::string pdf = emit(pages);
    const PdfObjects o(pdf);
    EXPECT_EQ(o.stream(4),
              "q\n/GSa128 gs\n1 0 0 rg\n0 142.5 7.5 7.5 re\nf\nQ\n"
              "q\nBT\n/F0 12 Tf\n3 Tr\n0 0 0 rg\n1 0 0 1 0 141 Tm\n<0001> Tj\nET\nQ");
    EXPECT_TRUE(contains(o[3], "/ExtGState << /GSa128 << /Type /ExtGState /ca 0.502 /CA 0.502 >> >>"))
        << o[3];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);

    // PDF/A forbids transparency: partial alpha is painted opaque, with no state at all;
    // alpha 0 still paints nothing.
    EmitOptions pdf_a;
    pdf_a.pdf_a = true;
    const PdfObjects a(emit(pages, pdf_a));
    EXPECT_FALSE(contains(a[3], "ExtGState")) << a[3];
    EXPECT_EQ(a.stream(4),
              "1 0 0 rg\n0 142.5 7.5 7.5 re\nf\n"
              "q\nBT\n/F0 12 Tf\n3 Tr\n0 0 0 rg\n1 0 0 1 0 141 Tm\n<0001> Tj\nET\nQ");
}

TEST(EmitPaint, images_fill_their_box_and_missing_ones_paint_nothing) {
    test::FixtureImages images;
    images.images["logo"] = test::read_fixture("rgb.png");
    // 40x20 px at (8, 100): w 30, h 15, x 6, y = 150 - 120 * 0.75 = 60.
    std::vector<paginate::Page> pages{test::page_with(
        {test::image_fragment("logo", 8, 100, 40, 20), test::image_fragment("missing", 0, 0, 5, 5)})};
    EXPECT_EQ(content_of(pages, {}, &images), "q\n30 0 0 15 6 60 cm\n/Im0 Do\nQ");
}

TEST(EmitPaint, tagged_output_marks_body_content_and_makes_bands_and_boxes_artifacts) {
    const auto face = test::load_face("emit-test.ttf");
    Block box;
    box.background = layout::Rgba8{9, 9, 9, 255};
    layout::Fragment boxed = test::block_fragment(0, 0, 40, 40, box);
    boxed.children.push_back(test::glyph_fragment(face, {test::gid_letter('b')}, 0, 0));
    // An image with alternate text keeps its number even when it paints nothing.
    layout::Fragment image = test::image_fragment("missing", 0, 0, 4, 4);
    image.alt = "gone";
    paginate::Page page = test::page_with({boxed, image});
    page.header.push_back(test::glyph_fragment(face, {test::gid_letter('h')}, 0, 0));
    page.footnotes.push_back(test::glyph_fragment(face, {test::gid_letter('n')}, 0, 0));
    layout::Fragment special;
    special.content.value = layout::FragmentContent::Special{};
    page.body.push_back(special);
    EmitOptions options;
    options.pdf_ua = true;
    const std::string c = content_of({page, page}, options);
    EXPECT_EQ(c,
              "/Artifact BMC\n0.0353 0.0353 0.0353 rg\n0 120 30 30 re\nf\nEMC\n"
              "/P << /MCID 0 >> BDC\nBT\n/F0 12 Tf\n0 0 0 rg\n1 0 0 1 0 141 Tm\n<0001> Tj\nET\nEMC\n"
              "/P << /MCID 1 >> BDC\nEMC\n"
              "/Artifact BMC\nBT\n/F0 12 Tf\n0 0 0 rg\n1 0 0 1 0 141 Tm\n<0002> Tj\nET\nEMC\n"
              "/P << /MCID 2 >> BDC\nBT\n/F0 12 Tf\n0 0 0 rg\n1 0 0 1 0 141 Tm\n<0003> Tj\nET\nEMC");
    // Every page starts counting at 0 again.
    const std::string pdf = emit({page, page}, options);
    EXPECT_TRUE(contains(PdfObjects(pdf).stream(6), "/P << /MCID 0 >> BDC"));
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// Right-to-left runs come from layout in visual order, clusters falling. They are written in
// the order typed, one cluster per text object, and so is any run of a right-to-left script's
// digits: readers that take text in writing order, or that reverse such characters within one
// text object, then read them as typed. Left-to-right text stays one text object.
TEST(EmitPaint, right_to_left_runs_are_written_as_typed_one_cluster_per_text_object) {
    const auto face = test::load_face("emit-test.ttf");
    const uint16_t a = test::gid_letter('a'), b = test::gid_letter('b'), c = test::gid_letter('c');
    struct Case {
        std::string_view name;
        std::vector<std::pair<uint16_t, uint32_t>> glyphs;  // as placed, left to right, 10 px apart
        std::string source;
        std::string_view expected;  // the text objects, one per line: x of each glyph written
    };
    const Case cases[] = {
        {"left to right", {{a, 0}, {b, 1}, {c, 2}}, "abc", "0 7.5 15"},
        {"right to left: the first typed is rightmost, written first",
         {{c, 2}, {b, 1}, {a, 0}},
         "abc",
         "15\n7.5\n0"},
        {"Arabic-Indic digits, placed left to right", {{a, 0}, {b, 2}}, "\u0661\u0662", "0\n7.5"},
    };
    for (const Case& k : cases) {
        const std::string content =
            content_of({test::page_with({test::source_fragment(face, k.glyphs, k.source, 0, 40)})});
        std::string objects;
        for (size_t at = content.find("BT"); at != std::string::npos; at = content.find("BT", at + 1)) {
            const size_t end = content.find("ET", at);
            std::string xs;
            for (size_t tm = content.find("1 0 0 1 ", at); tm < end; tm = content.find("1 0 0 1 ", tm + 1)) {
                const size_t from = tm + 8;
                xs += (xs.empty() ? "" : " ") + content.substr(from, content.find(' ', from) - from);
            }
            objects += (objects.empty() ? "" : "\n") + xs;
        }
        EXPECT_EQ(objects, k.expected) << k.name << "\n" << content;
    }
}

// Tagged output writes the space a wrapped line was broken at after the line's last word,
// inside its marked content, past the word's end in the run's direction; untagged output and
// lines that were not broken at a space stay as they were.
TEST(EmitPaint, tagged_output_writes_the_space_a_line_was_broken_at) {
    const auto face = test::load_face("emit-test.ttf");
    const uint16_t a = test::gid_letter('a'), b = test::gid_letter('b');
    struct Case {
        std::string_view name;
        std::vector<std::pair<uint16_t, uint32_t>> glyphs;  // as placed, left to right, 10 px apart
        bool broken_at_space;
        bool tagged;
        std::string_view tail;  // the content's end, from the last glyph written
    };
    // 16 px glyphs of 1000 units: b ends 330 units past its origin, the space is 310 wide. The
    // space, which every font drawn from source text holds, takes the first code.
    const Case cases[] = {
        {"left to right: after the last glyph's advance", {{a, 0}, {b, 1}}, true, true,
         "1 0 0 1 7.5 111 Tm\n<0003> Tj\n1 0 0 1 11.46 111 Tm\n<0001> Tj\nET\nEMC"},
        {"right to left: before the leftmost glyph, written last", {{b, 1}, {a, 0}}, true, true,
         "1 0 0 1 0 111 Tm\n<0003> Tj\nET\nBT\n1 0 0 1 -3.72 111 Tm\n<0001> Tj\nET\nEMC"},
        {"untagged", {{a, 0}, {b, 1}}, true, false, "1 0 0 1 7.5 111 Tm\n<0003> Tj\nET"},
        {"a line that ends otherwise", {{a, 0}, {b, 1}}, false, true, "1 0 0 1 7.5 111 Tm\n<0003> Tj\nET\nEMC"},
    };
    for (const Case& k : cases) {
        layout::Fragment f = test::source_fragment(face, k.glyphs, "ab", 0, 40);
        f.content.as_text().breaks_at_space = k.broken_at_space;
        EmitOptions options;
        options.pdf_ua = k.tagged;
        const std::string content = content_of({test::page_with({f})}, options);
        EXPECT_TRUE(content.ends_with(k.tail)) << k.name << "\n" << content;
    }
}

TEST(EmitPaint, glyphs_whose_ink_cannot_reach_the_page_are_not_written) {
    // The page is 400 x 200 px; at 16 px a glyph's ink stays within two em (32 px) of its
    // origin, so only origins farther than that beyond an edge are left out.
    const auto face = test::load_face("emit-test.ttf");
    struct Case {
        const char* name;
        float x, y;  // the glyph's origin on the page, px
        bool written;
    };
    const Case cases[] = {
        {"inside", 100, 100, true},
        {"just past the right edge", 410, 100, true},
        {"just before the left edge", -20, 100, true},
        {"just below the bottom edge", 100, 220, true},
        {"just above the top edge", 100, -20, true},
        {"far right", 500, 100, false},
        {"far left", -100, 100, false},
        {"far below", 100, 300, false},
        {"far above", 100, -100, false},
    };
    layout::Fragment f = test::glyph_fragment(face, {}, 0, 0);
    auto& glyphs = f.content.as_text().glyphs;
    for (size_t i = 0; i < std::size(cases); ++i)
        glyphs.push_back(layout::PlacedGlyph{cases[i].x, cases[i].y, static_cast<uint16_t>(i + 1)});
    const std::string content = content_of({test::page_with({f})});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string code = "<000" + std::to_string(i + 1) + "> Tj";
        EXPECT_EQ(contains(content, code), cases[i].written) << cases[i].name << "\n" << content;
    }
}

}  // namespace
}  // namespace vellox::emit
