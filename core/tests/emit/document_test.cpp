/*
 * Checks the bytes the emitter writes for whole documents by reading them back through PdfObjects,
 * which splits the output into numbered objects using its cross-reference table. Each test builds
 * pages by hand from the fixture font and images and emits them. It then compares object texts and
 * stream data against the expected numbering: catalog and page tree, then pages with their
 * contents, fonts, images, the info dictionary, and finally tagging and metadata objects.
 * Byte-for-byte comparisons cover repeat runs, the consuming block-writing path and the PDF/A
 * identifier.
 */
#include <gtest/gtest.h>

#include "emit/emit.h"
#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// Emits with the NoImages resolver, for tests whose pages hold text or blocks only; the default
// options give the fixed default creation date.
std::string emit(const std::vector<paginate::Page>& pages, const EmitOptions& options = {}) {
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, none);
}

// Each page takes two numbers (page, then content) before any font, so two pages fill 3 to 6 and
// the first font starts at 7.
TEST(EmitDocument, objects_are_numbered_pages_first_then_fonts_images_info) {
    const auto face = test::load_face("emit-test.ttf");
    std::vector<paginate::Page> pages{test::page_with({test::text_fragment(face, "ab", 10, 10)}),
                                      test::page_with({test::text_fragment(face, "c", 10, 10)})};
    const std::string pdf = emit(pages);
    // The default header version is 1.7.
    ASSERT_TRUE(pdf.starts_with("%PDF-1.7\n"));
    // Objects 1 and 2 are always the catalog and the page tree, with the page tree listing the
    // page objects in page order.
    const PdfObjects o(pdf);
    // Two pages: 3 (page), 4 (content), 5 (page), 6 (content); the first font's Type0 is 7,
    // then CIDFont, descriptor, file, ToUnicode map; the info dictionary follows the fonts.
    EXPECT_EQ(o[1], "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(o[2], "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    EXPECT_TRUE(
        o[3].starts_with("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 150] /Contents 4 0 R "
                         "/Resources << /Font << /F0 7 0 R >> /XObject << >> >> >>"))
        << o[3];
    // The Type0 font's BaseFont carries a six-letter subset tag before the family name.
    EXPECT_TRUE(o[7].starts_with("<< /Type /Font /Subtype /Type0 /BaseFont /KAAAAA+EmitTest")) << o[7];
    EXPECT_TRUE(contains(o[8], "/Subtype /CIDFontType2")) << o[8];
    EXPECT_TRUE(contains(o[9], "/FontFile2 10 0 R")) << o[9];
    EXPECT_TRUE(contains(o[7], "/ToUnicode 11 0 R")) << o[7];
    // The subset numbers glyphs from 1 in order of first use, so a, b and c of the two pages
    // become CIDs 1 to 3 mapped to U+0061 to U+0063.
    EXPECT_TRUE(contains(o.stream(11), "<0001> <0061>\n<0002> <0062>\n<0003> <0063>\n")) << o.stream(11);
    // The info dictionary comes after all font objects and is the last object: twelve in all.
    EXPECT_EQ(o[12], "<< /Producer (vellox-pdf) /CreationDate (D:20000101000000Z) >>");
    EXPECT_EQ(o.size(), 12u);
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// Without text, no font object is written and the page's Font dictionary stays empty, so the image
// takes object 5, right after page 3 and content 4.
TEST(EmitDocument, a_document_without_text_has_empty_font_resources_and_no_font_objects) {
    test::FixtureImages images;
    images.images["logo"] = test::read_fixture("rgb.png");
    std::vector<paginate::Page> pages{test::page_with({test::image_fragment("logo", 0, 0, 30, 20)})};
    const std::string pdf = emit_pdf_with_images(pages, {}, images);
    const PdfObjects o(pdf);
    EXPECT_TRUE(contains(o[3], "/Resources << /Font << >> /XObject << /Im0 5 0 R >> >>")) << o[3];
    // The 3 by 2 pixel size comes from the rgb.png fixture, not from the 30 by 20 px fragment box.
    EXPECT_TRUE(o[5].starts_with("<< /Type /XObject /Subtype /Image /Width 3 /Height 2")) << o[5];
    EXPECT_TRUE(contains(o[6], "/Producer")) << o[6];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// With no pages, the info dictionary moves up to object 3, directly after the catalog and the
// empty page tree.
TEST(EmitDocument, an_empty_page_list_is_still_a_valid_file) {
    const std::string pdf = emit({});
    const PdfObjects o(pdf);
    EXPECT_EQ(o[2], "<< /Type /Pages /Kids [] /Count 0 >>");
    EXPECT_TRUE(contains(o[3], "/Producer")) << o[3];
}

// The timestamp is in seconds; floor division keeps negatives on the right day, e.g. -1 floors to
// day -1 with 86399 s left, giving 1969-12-31 23:59:59, where truncation would give day 0 and a
// negative second.
TEST(EmitDocument, creation_date_uses_floor_division_and_falls_back_outside_the_calendar) {
    struct Case {
        std::optional<int64_t> timestamp;
        std::string_view expected;
    };
    // Worked case: 1700000000 s is 19675 days plus 80000 s, and 80000 s is 22:13:20, so the date
    // is 2023-11-14 22:13:20.
    const Case cases[] = {
        {std::nullopt, "D:20000101000000Z"},
        {0, "D:19700101000000Z"},
        {-1, "D:19691231235959Z"},
        {1700000000, "D:20231114221320Z"},
        {253402300800, "D:99990101000000Z"},  // year 10000 is written as 9999
        {327416950800, "D:99990607010000Z"},  // 12345-06-07: only the year is capped
        {971890963199, "D:99991231235959Z"},  // the calendar's last second, in year 32767
        // Past the calendar, never a year wrapped round to 0000: year 32768, year 40000, and
        // milliseconds given where seconds belong.
        {971890963200, "D:20000101000000Z"},
        {1200110860800, "D:20000101000000Z"},
        {1765706413000, "D:20000101000000Z"},
        {-1096193779200, "D:00000101000000Z"},  // the calendar's first day, in year -32767
        {-1096193779201, "D:20000101000000Z"},
        {INT64_MAX, "D:20000101000000Z"},
        {INT64_MIN, "D:20000101000000Z"},
    };
    // A case without a timestamp stands for default_creation_date; -7 is only printed in the
    // failure message.
    for (const Case& c : cases) {
        EXPECT_EQ(pdf_date(c.timestamp.value_or(default_creation_date)), c.expected)
            << c.timestamp.value_or(-7);
    }
    EmitOptions options;
    options.creation_date = -1;
    // The option reaches the file: creation_date -1 yields the same string as pdf_date(-1).
    EXPECT_TRUE(contains(emit({}, options), "/CreationDate (D:19691231235959Z)"));
}

// A value outside ASCII or holding a NUL byte becomes a UTF-16BE hex string with the FEFF byte
// order mark; an ASCII value stays a literal string with its parentheses escaped.
TEST(EmitDocument, metadata_strings_are_text_strings_and_never_break_the_syntax) {
    EmitOptions options;
    options.title = "Ré(sumé) \\ )";
    options.author = "A) /Evil (x";
    options.subject = "plain";
    options.keywords = std::string("nul\0byte", 8);
    const std::string pdf = emit({}, options);
    const PdfObjects o(pdf);
    const std::string& info = o[3];
    // The é forces hex for the whole title, so even its leading R is written as 0052.
    EXPECT_TRUE(contains(info, "/Title <FEFF0052")) << info;
    EXPECT_TRUE(contains(info, "/Author (A\\) /Evil \\(x)")) << info;
    EXPECT_TRUE(contains(info, "/Subject (plain)")) << info;
    // The NUL byte of the keywords is written as the code unit 0000 after n, u and l.
    EXPECT_TRUE(contains(info, "/Keywords <FEFF006E0075006C0000")) << info;
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitDocument, identical_input_gives_identical_bytes) {
    const auto face = test::load_face("emit-test.ttf");
    auto make = [&] {
        return std::vector<paginate::Page>{test::page_with({test::text_fragment(face, "fit about", 10, 10)})};
    };
    // Two emits of equal pages must match byte for byte, so nothing in the output may depend on
    // addresses, clocks or unordered containers.
    EXPECT_EQ(emit(make()), emit(make()));
}

// The pipeline's path hands its pages over and gets the file in blocks; the bytes must be
// those of the borrowing path, tagged or not, with pages of different sizes and many streams.
TEST(EmitDocument, consuming_the_pages_writes_the_same_bytes) {
    // Page p holds p + 1 lines, giving forty pages of different sizes and forty content streams.
    const auto face = test::load_face("emit-test.ttf");
    auto make = [&] {
        std::vector<paginate::Page> pages;
        for (int p = 0; p < 40; ++p) {
            std::vector<layout::Fragment> body;
            for (int line = 0; line <= p; ++line)
                body.push_back(test::text_fragment(face, "abc cab bca", 10, 10 + float(line)));
            pages.push_back(test::page_with(std::move(body)));
        }
        return pages;
    };
    const image::NoImages none;
    for (const bool tagged : {false, true}) {
        EmitOptions options;
        options.pdf_ua = tagged;
        // The consuming path takes the pages by value and draws from the system random source; the
        // borrowing emit below gets none and must still produce identical bytes.
        auto consumed = emit_pdf_consuming(make(), options, none, system_random());
        ASSERT_TRUE(consumed.ok());
        const std::string bytes = std::move(consumed.value()).join();
        // More than two blocks, so join has to stitch at least three blocks together.
        EXPECT_GT(bytes.size(), 2 * pdf::FileBytes::block_bytes);
        EXPECT_EQ(bytes, emit(make(), options)) << "tagged " << tagged;
    }
}

// Coordinates scale by 0.75 (400 px to 300 pt) and y is flipped: the clip {20, 40, 100, 80}
// becomes x 15, width 75, height 60 and y 150 - (40 + 80) × 0.75 = 60.
TEST(EmitDocument, pagination_clips_are_painted_around_their_list) {
    paginate::Page page =
        test::page_with({test::block_fragment(0, 0, 10, 10, {{}, layout::Rgba8{255, 0, 0, 255}})});
    page.body_clip = paginate::Rect{20, 40, 100, 80};
    const std::string pdf = emit({page});
    const std::string content = PdfObjects(pdf).stream(4);
    // The clip is pushed with q, set with W n, and closed with Q after the block; the 10 px block
    // at the origin becomes 7.5 pt at y 150 - 7.5 = 142.5.
    EXPECT_EQ(content, "q\n15 60 75 60 re\nW\nn\n1 0 0 rg\n0 142.5 7.5 7.5 re\nf\nQ");
}

}  // namespace
}  // namespace vellox::emit

namespace vellox::emit {
namespace {

// Tagging adds StructTreeRoot, MarkInfo, Metadata, Lang and DisplayDocTitle to the catalog, and
// its objects are numbered after the info dictionary.
TEST(EmitDocument, tagged_output_declares_structure_language_and_title_display) {
    const auto face = test::load_face("emit-test.ttf");
    EmitOptions options;
    options.pdf_ua = true;
    options.lang = "de-CH";
    const std::string pdf = emit({test::page_with({test::text_fragment(face, "ab", 0, 0)})}, options);
    const PdfObjects o(pdf);
    // Page 3, content 4, font 5..9 (with ToUnicode), info 10, structure root 11, Document 12,
    // the text run's P 13, one parent-tree array 14, metadata 15.
    EXPECT_EQ(o[1],
              "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 11 0 R /MarkInfo << /Marked true >> "
              "/Metadata 15 0 R /Lang (de-CH) /ViewerPreferences << /DisplayDocTitle true >> >>");
    // StructParents 0 is the page's key into the single parent-tree array.
    EXPECT_TRUE(contains(o[3], "/Contents 4 0 R /StructParents 0 /Resources")) << o[3];
    EXPECT_TRUE(contains(o[10], "/Producer")) << o[10];
    EXPECT_TRUE(contains(o[11], "/Type /StructTreeRoot")) << o[11];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// With PDF/A the ICC profile and PDF/A metadata follow the info dictionary, and the catalog's
// Metadata points at that packet rather than at the PDF/UA one written last.
TEST(EmitDocument, pdf_a_with_tagging_points_the_catalog_at_the_pdf_a_packet) {
    EmitOptions options;
    options.pdf_ua = true;
    options.pdf_a = true;
    options.title = "T";
    const std::string pdf = emit({test::page_with({})}, options);
    const PdfObjects o(pdf);
    // Page 3, content 4, info 5, ICC 6, PDF/A metadata 7, structure root 8 (two higher).
    EXPECT_TRUE(contains(o[1],
                         "/Metadata 7 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                         "/OutputConditionIdentifier (sRGB IEC61966-2.1)"))
        << o[1];
    EXPECT_TRUE(contains(o[1],
                         "/DestOutputProfile 6 0 R >>] /StructTreeRoot 8 0 R /MarkInfo << /Marked true >> "
                         "/Lang (en-US)"))
        << o[1];
    EXPECT_EQ(o.size(), 11u);  // root 8, Document 9, parent tree 10, PDF/UA metadata 11
    EXPECT_TRUE(contains(o[11], "/Type /Metadata /Subtype /XML")) << o[11];
    EXPECT_TRUE(contains(pdf, "/ID [<")) << "PDF/A files carry an identifier";
    // The identifier depends on the metadata and timestamp only.
    EXPECT_EQ(pdf.substr(pdf.find("/ID [")), emit({test::page_with({})}, options).substr(pdf.find("/ID [")));
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitDocument, a_text_watermark_adds_its_face_after_the_pages_faces_and_a_graphics_state) {
    const auto page_face = test::load_face("emit-test.ttf");
    const auto mark_face = test::load_face("emit-test.otf");
    EmitOptions options;
    // The draft watermark's face is added after the page faces, as F1 next to the page's F0.
    TextWatermark mark = TextWatermark::draft(mark_face);
    mark.opacity = 0.5f;
    options.watermark = Watermark{mark};
    std::vector<paginate::Page> pages{test::page_with({test::text_fragment(page_face, "a", 0, 0)})};
    const PdfObjects o(emit(pages, options));
    // The fixture has no capitals: the five letters of DRAFT all draw as its notdef glyph, which
    // stands for a different letter each time and so is painted from four variants of F1.
    EXPECT_TRUE(contains(o[3],
                         "/Font << /F0 5 0 R /F1 10 0 R /F1v1 15 0 R /F1v2 17 0 R /F1v3 19 0 R /F1v4 21 0 R >> "
                         "/XObject << >> /ExtGState << /GSwm << /Type /ExtGState /ca 0.5 >> >> >>"))
        << o[3];
    EXPECT_TRUE(contains(o[11], "/BaseFont /NAAAAA+EmitTest")) << o[11];
    options.pdf_a = true;
    // PDF/A output writes no ExtGState, so the 0.5 opacity is not carried into that file.
    EXPECT_FALSE(contains(PdfObjects(emit(pages, options))[3], "ExtGState"));
}

}  // namespace
}  // namespace vellox::emit
