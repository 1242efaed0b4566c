// Whole documents through markup, styling, layout, pagination with footnotes and running
// bands, then tagged output read back: paragraphs split over pages, tables, lists, images
// (with and without image data at output time), footnotes, headers and footers. Every page's
// marked content must agree with the structure tree and the parent tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../emit_support.h"
#include "endnotes/endnotes.h"
#include "render/render.h"
#include "tagged_reader.h"
#include "template/markup/markup.h"
#include "test_paths.h"

namespace vellox::emit {
namespace {

text::FontFace test_face() {
    std::ifstream in(vellox::test::test_build_dir() + "/emit/tagging/fonts/layout_test.ttf",
                     std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto face = text::FontFace::load(bytes, "Test", 400, false);
    EXPECT_TRUE(face);
    return face ? *face : text::FontFace{};
}

text::FontRegistry test_fonts() {
    text::FontRegistry fonts;
    fonts.add(test_face());
    return fonts;
}

// The page steps of a render, in the pipeline's order.
std::vector<paginate::Page> render_pages(std::string_view source, std::string_view css,
                                         const image::ImageResolver& images) {
    auto compiled = tmpl::compile(source, {});
    EXPECT_TRUE(compiled) << compiled.error().message;
    if (!compiled) return {};
    const tmpl::Program& program = compiled->program;
    const nlohmann::json data = nlohmann::json::object();
    style::Cascade cascade = style::build_cascade(css, "", {});
    std::vector<style::AtRule> at_rules = style::parse_stylesheet(css).at_rules;
    text::FontRegistry fonts = test_fonts();
    error::Diagnostics diags;
    render::RegionEnv env{std::nullopt, program, data, cascade, at_rules, fonts};

    auto html = tmpl::render_template(program, "__main__", data);
    auto nodes = markup::parse(*html);
    std::vector<node::Node> doc = endnotes::expand_endnotes(std::move(*nodes));
    std::vector<paginate::FootnoteSrc> sources = paginate::collect_footnotes(doc);
    std::vector<style::StyledNode> styled = style::style_tree(doc, cascade);
    paginate::PageGeometry g = *paginate::resolve_geometry(at_rules, paginate::PageGeometry::a4());
    const layout::LayoutContext ctx{std::nullopt, images};
    layout::Fragment root = layout::layout_with_images(styled, fonts, ctx, diags, g.content_width());
    error::Diagnostics measuring;
    for (std::string_view name : {render::header_region, render::footer_region}) {
        auto region = render::render_region(env, name, render::PageContext{}, measuring);
        if (!region || !*region) continue;
        float& band = name == render::header_region ? g.header_band : g.footer_band;
        band = std::min(name == render::header_region ? g.margin_top : g.margin_bottom, (*region)->height);
    }
    std::vector<paginate::Note> notes =
        paginate::flow_notes(cascade, fonts, sources, paginate::continuous_marks(sources), g, diags);
    paginate::tag_markers(root, paginate::footnote_marker_sources(styled));
    std::vector<paginate::Page> pages = paginate::paginate_with_footnotes(root, g, notes, diags);
    const auto total = static_cast<uint32_t>(pages.size());
    for (paginate::Page& page : pages) {
        const render::PageContext pc{page.number, total, page.number == 1, page.number == total};
        for (std::string_view name : {render::header_region, render::footer_region}) {
            auto placed = render::place_band(env, page, pc, name, diags);
            EXPECT_TRUE(placed);
        }
    }
    return pages;
}

// Painting numbers every text run and image of the body and the footnotes.
int count_content(const layout::Fragment& f) {
    int n = f.content.is_text() || f.content.is_image() ? 1 : 0;
    for (const layout::Fragment& c : f.children) n += count_content(c);
    return n;
}

constexpr std::string_view css =
    "@page { size: 200px 150px; margin: 20px }"
    "body, div, p, h1, h2, td, th, li { margin: 0; font-family: Test; font-size: 10px; line-height: 10px }"
    "img { width: 20px; height: 10px }"
    ".boxed { background: #eeeeee; border: 1px solid black }";

// Links: one in running text that wraps over lines, one that is a paragraph's whole content,
// one in a footnote, one in the running header (a word of its own); an image the resolver
// never has besides the one it has at layout time; text of an element without a role between
// two list items.
constexpr std::string_view document =
    "<t:running-header><div>Head <a href=\"#end\">end</a></div></t:running-header>"
    "<t:running-footer><div>p{{ page.number }}</div></t:running-footer>"
    "<h1>Title</h1>"
    "<p>intro<t:footnote>first note, see <a href=\"#end\">the end</a></t:footnote></p>"
    "<p>See <a href=\"#end\">the closing part of this short document</a> for more.</p>"
    "<p><a href=\"#end\">Jump</a></p>"
    "<h2>Part</h2>"
    "<p>{% for i in range(30) %}word{{ i }} {% endfor %}</p>"
    "<table><tr><th>k</th><th>v</th></tr>{% for i in range(6) %}<tr><td>a{{ i }}</td><td>b</td></tr>"
    "{% endfor %}</table>"
    "<img src=\"pic\" alt=\"A picture\">"
    "<img src=\"absent\" alt=\"A missing chart\">"
    "<ul><li>one</li><x-item>loose</x-item><li>two<t:footnote>second note</t:footnote></li></ul>"
    "<p class=\"boxed\">boxed text</p>"
    "<h2>End<t:anchor name=\"end\"></t:anchor></h2><p>{% for i in range(12) %}tail{{ i }} {% endfor %}</p>";

// Link annotations the pages carry.
int count_links(const layout::Fragment& f) {
    int n = f.xref.link ? 1 : 0;
    for (const layout::Fragment& c : f.children) n += count_links(c);
    return n;
}

// PDFBox preflight validates PDF/A-1b. Its metadata findings (codes 7.x) apply to PDF/A-2B as
// they stand, except that pdfaid:part must be 1 (7.11.2), a PDF/A-1 rule. Its rule that the
// Info dictionary equals the XMP properties (7.2) is kept. Font and version findings are left
// out.
std::string preflight_metadata_errors(const std::string& pdf, const std::string& classpath) {
    const test::ToolRun run =
        test::run_tool("java", "-cp " + classpath + " org.apache.pdfbox.preflight.Validator_A1b", pdf);
    std::istringstream lines(run.output);
    std::string line, found;
    while (std::getline(lines, line)) {
        const bool metadata = line.rfind("7", 0) == 0 || line.find("Exception") != std::string::npos;
        const bool pdf_a1_only = line.rfind("7.11.2 : ", 0) == 0;
        if (metadata && !pdf_a1_only) found += line + "\n";
    }
    return found;
}

TEST(EmitTaggedDocuments, marked_content_agrees_with_the_structure_on_every_page) {
    VELLOX_REQUIRE_TOOL("qpdf");
    test::FixtureImages images;
    images.images["pic"] = test::read_fixture("rgb.png");
    const std::vector<paginate::Page> pages = render_pages(document, css, images);
    ASSERT_GE(pages.size(), 3u) << "the document must span pages to test splits";

    int links = 0, footnote_links = 0, notes = 0;
    for (const paginate::Page& page : pages) {
        for (const auto* list : {&page.body, &page.header, &page.footer, &page.footnotes})
            for (const auto& f : *list) links += count_links(f);
        for (const auto& f : page.footnotes) footnote_links += count_links(f);
        for (const auto& f : page.footnotes) notes += f.role == layout::Role::Note ? 1 : 0;
        int header_links = 0;
        for (const auto& f : page.header) header_links += count_links(f);
        ASSERT_EQ(header_links, 1) << "page " << page.number;
    }
    ASSERT_GE(links, 4) << "a wrapped link, a boxed link and a footnote link";
    ASSERT_EQ(footnote_links, 1) << "the footnote's link reaches its page";
    ASSERT_EQ(notes, 2);

    EmitOptions options;
    options.pdf_ua = true;
    options.pdf_a = true;
    options.title = "Tagged";
    // The watermark is drawn under every page and must be an artifact too.
    options.watermark = Watermark{TextWatermark::draft(test_face())};
    const image::NoImages no_images;
    // Once with the image data, once without it: an image that paints nothing keeps its number.
    for (const image::ImageResolver* resolver : {static_cast<const image::ImageResolver*>(&images),
                                                 static_cast<const image::ImageResolver*>(&no_images)}) {
        SCOPED_TRACE(resolver == &images ? "with image data" : "without image data");
        const std::string pdf = emit_pdf_with_images(pages, options, *resolver);
        const auto doc = test::QpdfDoc::read(pdf);
        ASSERT_TRUE(doc);
        const test::TaggedReport report = test::check_tagged(*doc);
        EXPECT_EQ(test::join_lines(report.problems), "");
        ASSERT_EQ(report.pages.size(), pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            int expected = 0;
            for (const auto& f : pages[p].body) expected += count_content(f);
            for (const auto& f : pages[p].footnotes) expected += count_content(f);
            // The header's link word is the content of its Link element; its other words are not.
            expected += 1;
            EXPECT_EQ(static_cast<int>(report.pages[p].mcids.size()), expected) << "page " << p + 1;
            // Header and footer text at least; the boxed paragraph's decoration where it lands.
            EXPECT_GE(report.pages[p].artifacts, 2) << "page " << p + 1;
        }
        EXPECT_EQ(report.heading_levels, (std::vector<int>{1, 2, 2}));
        EXPECT_EQ(report.figures_without_alt, 0);
        EXPECT_EQ(std::count(report.kinds.begin(), report.kinds.end(), "Figure"), 2);
        EXPECT_EQ(report.links, links);
        EXPECT_EQ(report.links_without_content, 0) << "every link's words belong to its Link element";
        EXPECT_EQ(report.reading_order_breaks, 0) << "the tree reads the words in the order they stand";
        EXPECT_EQ(report.notes, notes);
        for (std::string_view kind : {"Figure", "Table", "TR", "TH", "TD", "L", "LI", "P", "Link", "Note"}) {
            EXPECT_NE(std::find(report.kinds.begin(), report.kinds.end(), kind), report.kinds.end()) << kind;
        }
        VELLOX_EXPECT_QPDF_CLEAN(pdf);
    }
}

// The metadata of a tagged archival file must hold whatever the caller's text: the PDF/UA
// identification needs its extension schema, and characters XML cannot carry must not reach
// the packet.
TEST(EmitTaggedDocuments, archival_tagged_metadata_passes_preflight) {
    std::string classpath;
    for (const char* jar :
         {"preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"}) {
        const std::string path = std::string("/usr/share/java/") + jar + ".jar";
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path
                         << " is missing (libpdfbox2-java and its dependencies); run scripts/bootstrap.sh";
        classpath += (classpath.empty() ? "" : ":") + path;
    }
    VELLOX_REQUIRE_TOOL("java");
    test::FixtureImages images;
    images.images["pic"] = test::read_fixture("rgb.png");
    const std::vector<paginate::Page> pages = render_pages(document, css, images);
    // Characters XML cannot carry are left out of the packet and of the Info dictionary alike.
    const std::optional<std::string> titles[] = {
        std::nullopt,
        "Report \"R&D\" <draft> ]]>",
        std::string("nul \0 vt \x0B ff \x0C end", 19),
        "noncharacter \xEF\xBF\xBE, broken \xC3",
        "carriage\rreturn\r\nand line feed",
    };
    for (const std::optional<std::string>& title : titles) {
        EmitOptions options;
        options.pdf_ua = true;
        options.pdf_a = true;
        options.title = title;
        options.author = title;
        const std::string pdf = emit_pdf_with_images(pages, options, images);
        EXPECT_EQ(preflight_metadata_errors(pdf, classpath), "") << title.value_or("(none)");
    }
}

// Heading levels as written must never skip downwards (H1 then H3) when the document does not.
TEST(EmitTaggedDocuments, heading_levels_follow_the_document) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const image::NoImages none;
    const std::vector<paginate::Page> pages =
        render_pages("<h1>a</h1><h2>b</h2><h3>c</h3><h2>d</h2><h1>e</h1>", css, none);
    EmitOptions options;
    options.pdf_ua = true;
    const auto doc = test::QpdfDoc::read(emit_pdf_with_images(pages, options, none));
    ASSERT_TRUE(doc);
    const test::TaggedReport report = test::check_tagged(*doc);
    EXPECT_EQ(test::join_lines(report.problems), "");
    EXPECT_EQ(report.heading_levels, (std::vector<int>{1, 2, 3, 2, 1}));
}

TEST(EmitTaggedDocuments, every_font_of_a_tagged_archival_document_is_embedded) {
    VELLOX_REQUIRE_TOOL("pdffonts");
    const image::NoImages none;
    const std::vector<paginate::Page> pages = render_pages(document, css, none);
    EmitOptions options;
    options.pdf_ua = true;
    options.pdf_a = true;
    const test::ToolRun run = test::run_tool("pdffonts", "", emit_pdf_with_images(pages, options, none));
    ASSERT_EQ(run.status, 0) << run.output;
    // pdffonts: a two-line heading, then per font: ... emb sub uni object generation.
    std::istringstream lines(run.output);
    std::string line;
    int fonts = 0;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 2 || line.empty()) continue;
        ++fonts;
        std::istringstream words(line);
        std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
        ASSERT_GE(columns.size(), 5u) << line;
        EXPECT_EQ(columns[columns.size() - 5], "yes") << "emb column: " << line;
    }
    EXPECT_GE(fonts, 1);
}

}  // namespace
}  // namespace vellox::emit
