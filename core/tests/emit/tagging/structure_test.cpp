// The structure tree built from fragment roles, on hand-made pages whose object numbers are
// known: page 3, content 4, font 5..9, info 10, then the structure objects from 11.

#include <gtest/gtest.h>

#include <algorithm>

#include "../emit_support.h"
#include "tagged_reader.h"

namespace vellox::emit {
namespace {

using layout::Fragment;
using layout::Role;
using test::contains;
using test::PdfObjects;

std::string emit_tagged(const std::vector<paginate::Page>& pages, EmitOptions options = {}) {
    options.pdf_ua = true;
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, none);
}

Fragment with_role(Fragment f, Role role, uint8_t level = 0) {
    f.role = role;
    f.heading_level = level;
    return f;
}

Fragment element(Role role, std::vector<Fragment> children) {
    Fragment f;
    f.role = role;
    f.content.value = layout::FragmentContent::Block{};
    f.children = std::move(children);
    return f;
}

void expect_consistent(const std::string& pdf) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    EXPECT_EQ(test::join_lines(test::check_tagged(*doc).problems), "");
}

TEST(EmitStructure, a_paragraph_with_two_runs_is_one_p_owning_both) {
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf = emit_tagged({test::page_with({element(
        Role::Paragraph, {test::text_fragment(face, "ab", 0, 0), test::text_fragment(face, "c", 20, 0)})})});
    const PdfObjects o(pdf);
    EXPECT_EQ(
        o[11],
        "<< /Type /StructTreeRoot /K 12 0 R /ParentTree << /Nums [0 14 0 R] >> /ParentTreeNextKey 1 >>");
    EXPECT_EQ(o[12], "<< /Type /StructElem /S /Document /P 11 0 R /K [13 0 R] >>");
    EXPECT_EQ(o[13], "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [0 1] >>");
    EXPECT_EQ(o[14], "[13 0 R 13 0 R]");
    expect_consistent(pdf);
}

// The reader the other tests rely on must itself notice a broken file: each row damages one
// promise in place (same length, so the cross-reference table stays valid).
TEST(EmitStructure, the_reader_reports_a_damaged_structure) {
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf = emit_tagged({test::page_with({element(
        Role::Paragraph, {test::text_fragment(face, "ab", 0, 0), test::text_fragment(face, "c", 20, 0)})})});
    struct Case {
        std::string_view from, to, problem;
    };
    const Case cases[] = {
        {"/K [0 1]", "/K [0 0]", "page 1 MCID 1 has no element"},
        {"[13 0 R 13 0 R]", "[13 0 R 12 0 R]",
         "page 1 MCID 1 is not owned by exactly its parent-tree element"},
        {"/MCID 1 >>", "/MCID 2 >>", "page 1: MCIDs out of painting order"},
        {"/MarkInfo << /Marked true >>", "/MarkInfo << /Marked null >>", "no /MarkInfo << /Marked true >>"},
    };
    for (const Case& c : cases) {
        std::string damaged = pdf;
        const size_t at = damaged.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        ASSERT_EQ(c.from.size(), c.to.size());
        damaged.replace(at, c.from.size(), c.to);
        const auto doc = test::QpdfDoc::read(damaged);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(contains(test::join_lines(test::check_tagged(*doc).problems), c.problem)) << c.from;
    }
}

TEST(EmitStructure, roles_give_their_structure_types) {
    const auto face = test::load_face("emit-test.ttf");
    struct Case {
        std::string_view name;
        Role role;
        uint8_t level;
        std::optional<std::string> alt;
        std::string_view expected;  // the element's dictionary
    };
    const Case cases[] = {
        {"heading level 0 is H1", Role::Heading, 0, {}, "/S /H1 /P 12 0 R /Pg 3 0 R /K [0]"},
        {"heading level 1", Role::Heading, 1, {}, "/S /H1 "},
        {"heading level 5", Role::Heading, 5, {}, "/S /H5 "},
        {"heading level 9 is H6", Role::Heading, 9, {}, "/S /H6 "},
        {"table header scope",
         Role::TableHeader,
         0,
         {},
         "/S /TH /P 12 0 R /Pg 3 0 R /A [<< /O /Table /Scope /Column >>] /K [0]"},
        {"figure with alt text", Role::Figure, 0, "Logo (v2)",
         "/S /Figure /P 12 0 R /Pg 3 0 R /Alt (Logo \\(v2\\)) /K [0]"},
        {"figure without alt text", Role::Figure, 0, {}, "/S /Figure /P 12 0 R /Pg 3 0 R /K [0]"},
        {"non-ASCII alt text", Role::Figure, 0, "\xC3\xA9", "/Alt <FEFF00E9>"},
        {"div", Role::Div, 0, {}, "/S /Div "},
        {"paragraph", Role::Paragraph, 0, {}, "/S /P "},
        {"list", Role::List, 0, {}, "/S /L "},
        {"list item", Role::ListItem, 0, {}, "/S /LI "},
        {"list body", Role::ListBody, 0, {}, "/S /LBody "},
        {"table", Role::Table, 0, {}, "/S /Table "},
        {"table row", Role::TableRow, 0, {}, "/S /TR "},
        {"table cell", Role::TableCell, 0, {}, "/S /TD "},
        {"span", Role::Span, 0, {}, "/S /Span "},
    };
    for (const Case& c : cases) {
        Fragment f = with_role(test::text_fragment(face, "a", 0, 0), c.role, c.level);
        f.alt = c.alt;
        const PdfObjects o(emit_tagged({test::page_with({f})}));
        EXPECT_TRUE(contains(o[13], c.expected)) << c.name << ": " << o[13];
        EXPECT_EQ(contains(o[13], "/Alt"), c.alt.has_value()) << c.name;
    }
}

TEST(EmitStructure, loose_runs_each_get_their_own_p) {
    const auto face = test::load_face("emit-test.ttf");
    // The second run sits inside an element-less block: it still gets a P of its own, and the
    // P of the first does not adopt it.
    Fragment plain;
    plain.content.value = layout::FragmentContent::Block{};
    plain.children.push_back(test::text_fragment(face, "b", 0, 20));
    const std::string pdf = emit_tagged({test::page_with({test::text_fragment(face, "a", 0, 0), plain})});
    const PdfObjects o(pdf);
    EXPECT_EQ(o[12], "<< /Type /StructElem /S /Document /P 11 0 R /K [13 0 R 14 0 R] >>");
    EXPECT_EQ(o[13], "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [0] >>");
    EXPECT_EQ(o[14], "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [1] >>");
    EXPECT_EQ(o[15], "[13 0 R 14 0 R]");
    expect_consistent(pdf);
}

// A child element stands among its parent's own content where painting meets it, so the tree
// reads the words in the order they stand: text of an element without a role of its own (a
// custom element in a list) belongs to the enclosing element and must not move behind its later
// siblings. Page 3, content 4, font 5..9, info 10, root 11, Document 12, elements from 13.
TEST(EmitStructure, child_elements_stand_where_they_are_read_and_point_at_their_parent) {
    const auto face = test::load_face("emit-test.ttf");
    struct Case {
        std::string_view name;
        Fragment top;
        std::vector<std::string> expected;  // objects 13 on
        std::string_view parent_tree;
    };
    Fragment div = with_role(test::text_fragment(face, "a", 0, 0), Role::Div);
    div.children.push_back(with_role(test::text_fragment(face, "b", 10, 0), Role::Span));
    Fragment span_first = element(Role::Div, {with_role(test::text_fragment(face, "a", 0, 0), Role::Span),
                                              test::text_fragment(face, "b", 10, 0)});
    Fragment list = element(Role::List, {with_role(test::text_fragment(face, "1", 0, 0), Role::ListItem),
                                         test::text_fragment(face, "2", 0, 16),
                                         with_role(test::text_fragment(face, "3", 0, 32), Role::ListItem)});
    const Case cases[] = {
        {"own text before a child",
         div,
         {"<< /Type /StructElem /S /Div /P 12 0 R /Pg 3 0 R /K [0 14 0 R] >>",
          "<< /Type /StructElem /S /Span /P 13 0 R /Pg 3 0 R /K [1] >>"},
         "[13 0 R 14 0 R]"},
        {"a child before loose text",
         span_first,
         {"<< /Type /StructElem /S /Div /P 12 0 R /Pg 3 0 R /K [14 0 R 1] >>",
          "<< /Type /StructElem /S /Span /P 13 0 R /Pg 3 0 R /K [0] >>"},
         "[14 0 R 13 0 R]"},
        {"loose text between two list items",
         list,
         {"<< /Type /StructElem /S /L /P 12 0 R /Pg 3 0 R /K [14 0 R 1 15 0 R] >>",
          "<< /Type /StructElem /S /LI /P 13 0 R /Pg 3 0 R /K [0] >>",
          "<< /Type /StructElem /S /LI /P 13 0 R /Pg 3 0 R /K [2] >>"},
         "[14 0 R 13 0 R 15 0 R]"},
    };
    for (const Case& c : cases) {
        const std::string pdf = emit_tagged({test::page_with({c.top})});
        const PdfObjects o(pdf);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(o[13 + static_cast<int>(i)], c.expected[i]) << c.name;
        EXPECT_EQ(o[13 + static_cast<int>(c.expected.size())], c.parent_tree) << c.name;
        VELLOX_REQUIRE_TOOL("qpdf");
        const auto doc = test::QpdfDoc::read(pdf);
        ASSERT_TRUE(doc);
        const test::TaggedReport report = test::check_tagged(*doc);
        EXPECT_EQ(test::join_lines(report.problems), "") << c.name;
        EXPECT_EQ(report.reading_order_breaks, 0) << c.name;
    }
}

// An image without alternate text is decoration: an artifact with no element, so no Figure
// without /Alt is ever written; with alternate text it is a Figure owning its image. The box
// of an image whose data was missing at layout follows the same rule.
TEST(EmitStructure, images_without_alternate_text_are_artifacts) {
    VELLOX_REQUIRE_TOOL("qpdf");
    test::FixtureImages images;
    images.images["pic"] = test::read_fixture("rgb.png");
    struct Case {
        std::string_view name;
        bool is_image;  // else the empty box of an image missing at layout
        std::optional<std::string> alt;
        int figures, mcids, artifacts;
    };
    const Case cases[] = {
        {"no alt", true, std::nullopt, 0, 0, 1},
        {"empty alt", true, "", 0, 0, 1},
        {"alt text", true, "A chart", 1, 1, 0},
        {"missing at layout, empty alt", false, "", 0, 0, 0},
        {"missing at layout, alt text", false, "A chart", 1, 0, 0},
    };
    for (const Case& c : cases) {
        Fragment figure = c.is_image ? test::image_fragment("pic", 0, 0, 20, 10) : element(Role::None, {});
        figure.role = Role::Figure;
        figure.alt = c.alt;
        EmitOptions options;
        options.pdf_ua = true;
        const std::string pdf = emit_pdf_with_images({test::page_with({figure})}, options, images);
        const auto doc = test::QpdfDoc::read(pdf);
        ASSERT_TRUE(doc);
        const test::TaggedReport report = test::check_tagged(*doc);
        EXPECT_EQ(test::join_lines(report.problems), "") << c.name;
        EXPECT_EQ(report.figures_without_alt, 0) << c.name;
        EXPECT_EQ(std::count(report.kinds.begin(), report.kinds.end(), "Figure"), c.figures) << c.name;
        EXPECT_EQ(static_cast<int>(report.pages.at(0).mcids.size()), c.mcids) << c.name;
        EXPECT_EQ(report.pages.at(0).artifacts, c.artifacts) << c.name;
        // The image is drawn either way.
        EXPECT_EQ(contains(PdfObjects(pdf)[4], "/Im0 Do"), c.is_image) << c.name;
    }
}

// Bands and decorations are artifacts; footnotes and images that did not resolve are content.
TEST(EmitStructure, bands_and_decorations_are_artifacts_and_footnotes_and_missing_images_are_numbered) {
    const auto face = test::load_face("emit-test.ttf");
    layout::FragmentContent::Block boxed;
    boxed.background = layout::Rgba8{200, 200, 200, 255};
    Fragment box = test::block_fragment(0, 40, 100, 20, boxed);
    box.role = Role::Paragraph;
    box.children.push_back(test::text_fragment(face, "in", 0, 40));
    Fragment figure = with_role(test::image_fragment("missing", 0, 80, 10, 10), Role::Figure);
    figure.alt = "gone";
    paginate::Page page = test::page_with({box, figure});
    page.header.push_back(test::text_fragment(face, "head", 0, 0));
    page.footer.push_back(test::text_fragment(face, "foot", 0, 180));
    page.footnotes.push_back(test::text_fragment(face, "note", 0, 160));
    const std::string pdf = emit_tagged({page});
    const PdfObjects o(pdf);
    const std::string content = o.stream(4);
    // The box's background, the header and the footer: three artifacts; three numbers.
    EXPECT_TRUE(contains(content, "/P << /MCID 1 >> BDC\nEMC\n")) << "an unresolved image keeps its number\n"
                                                                  << content;
    EXPECT_EQ(o[13], "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [0] >>");
    EXPECT_EQ(o[14], "<< /Type /StructElem /S /Figure /P 12 0 R /Pg 3 0 R /Alt (gone) /K [1] >>");
    EXPECT_EQ(o[15], "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [2] >>");
    EXPECT_EQ(o[16], "[13 0 R 14 0 R 15 0 R]");
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    const test::TaggedReport report = test::check_tagged(*doc);
    EXPECT_EQ(test::join_lines(report.problems), "");
    EXPECT_EQ(report.pages.at(0).artifacts, 3);
}

TEST(EmitStructure, a_paragraph_split_by_a_page_break_is_one_p_per_page) {
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf =
        emit_tagged({test::page_with({element(Role::Paragraph, {test::text_fragment(face, "ab", 0, 0)})}),
                     test::page_with({element(Role::Paragraph, {test::text_fragment(face, "cd", 0, 0)})})});
    const PdfObjects o(pdf);
    // Pages 3 and 5, contents 4 and 6, font 7..11, info 12, root 13, Document 14.
    EXPECT_EQ(o[15], "<< /Type /StructElem /S /P /P 14 0 R /Pg 3 0 R /K [0] >>");
    EXPECT_EQ(o[16], "<< /Type /StructElem /S /P /P 14 0 R /Pg 5 0 R /K [0] >>");
    EXPECT_EQ(o[17], "[15 0 R]");
    EXPECT_EQ(o[18], "[16 0 R]");
    expect_consistent(pdf);
}

TEST(EmitStructure, a_page_without_content_has_an_empty_parent_tree_array) {
    const std::string pdf = emit_tagged({test::page_with({})});
    const PdfObjects o(pdf);
    // Page 3, content 4, info 5, root 6, Document 7, array 8, metadata 9.
    EXPECT_EQ(o[7], "<< /Type /StructElem /S /Document /P 6 0 R /K [] >>");
    EXPECT_EQ(o[8], "[]");
    expect_consistent(pdf);
}

TEST(EmitStructure, the_ua_metadata_packet_carries_the_escaped_title_on_one_line) {
    struct Case {
        std::optional<std::string> title;
        std::string_view written;
    };
    const Case cases[] = {
        {std::nullopt, "Untitled"}, {"a<b", "a&lt;b"}, {"R&D \"x\" >", "R&amp;D \"x\" &gt;"}};
    for (const Case& c : cases) {
        EmitOptions options;
        options.title = c.title;
        const PdfObjects o(emit_tagged({test::page_with({})}, options));
        EXPECT_TRUE(contains(o[9], "/Type /Metadata /Subtype /XML")) << o[9];
        EXPECT_EQ(o.stream(9),
                  "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                  "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                      std::string(c.written) +
                      "</rdf:li></rdf:Alt></dc:title></rdf:Description>"
                      "<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
                      "<pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket "
                      "end=\"r\"?>");
    }
}

// A link in running text is a span fragment beside its line's runs; the run it covers becomes
// the Link element's content where the run stands. A link element laid out as a box is the
// Link itself; a link in a running band is a Link of the Document element holding its words
// and its annotation, while the rest of the band stays an artifact. Page 3, content 4, font
// 5..9, info 10, destinations 11, annotations 12..14 (body links in walk order, then the
// header's), root 15, Document 16, elements from 17.
TEST(EmitStructure, links_are_link_elements_holding_their_annotations) {
    const auto face = test::load_face("emit-test.ttf");
    Fragment span;
    span.xref.link = "end";
    span.x = 40, span.width = 40, span.height = 16;
    Fragment paragraph = element(Role::Paragraph, {test::text_fragment(face, "see", 0, 0),
                                                   test::text_fragment(face, "here", 40, 0), span});
    Fragment target = test::text_fragment(face, "end", 0, 100);
    target.xref.anchor = "end";
    Fragment boxed_link = element(Role::Span, {test::text_fragment(face, "x", 0, 50)});
    boxed_link.xref.link = "end";
    paginate::Page page = test::page_with({paragraph, target, boxed_link});
    Fragment head_link = test::text_fragment(face, "top", 0, 0);
    head_link.xref.link = "end";
    page.header.push_back(head_link);
    const std::string pdf = emit_tagged({page});
    const PdfObjects o(pdf);
    EXPECT_EQ(
        o[15],
        "<< /Type /StructTreeRoot /K 16 0 R /ParentTree << /Nums [0 22 0 R 1 18 0 R 2 20 0 R 3 21 0 R] >> "
        "/ParentTreeNextKey 4 >>");
    EXPECT_EQ(o[16], "<< /Type /StructElem /S /Document /P 15 0 R /K [17 0 R 19 0 R 20 0 R 21 0 R] >>");
    // The Link stands after "see", where its word is read.
    EXPECT_EQ(o[17], "<< /Type /StructElem /S /P /P 16 0 R /Pg 3 0 R /K [0 18 0 R] >>");
    EXPECT_EQ(o[18],
              "<< /Type /StructElem /S /Link /P 17 0 R /Pg 3 0 R /K [1 << /Type /OBJR /Obj 12 0 R /Pg 3 0 R "
              ">>] >>");
    EXPECT_EQ(o[19], "<< /Type /StructElem /S /P /P 16 0 R /Pg 3 0 R /K [2] >>");
    EXPECT_EQ(o[20],
              "<< /Type /StructElem /S /Link /P 16 0 R /Pg 3 0 R /K [3 << /Type /OBJR /Obj 13 0 R /Pg 3 0 R "
              ">>] >>");
    EXPECT_EQ(o[21],
              "<< /Type /StructElem /S /Link /P 16 0 R /Pg 3 0 R /K [4 << /Type /OBJR /Obj 14 0 R /Pg 3 0 R "
              ">>] >>");
    EXPECT_EQ(o[22], "[17 0 R 18 0 R 19 0 R 20 0 R 21 0 R]");
    for (int annot = 12; annot <= 14; ++annot) {
        EXPECT_TRUE(contains(o[annot], "/Contents (Link to end) /StructParent " + std::to_string(annot - 11)))
            << o[annot];
    }
    EXPECT_TRUE(contains(o[3], "/Tabs /S")) << o[3];
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    const test::TaggedReport report = test::check_tagged(*doc);
    EXPECT_EQ(test::join_lines(report.problems), "");
    EXPECT_EQ(report.links, 3);
    EXPECT_EQ(report.links_without_content, 0);

    // Untagged output keeps its annotations as they were.
    const image::NoImages none;
    const PdfObjects plain(emit_pdf_with_images({page}, {}, none));
    EXPECT_FALSE(contains(plain[3], "/Tabs")) << plain[3];
    for (int annot = 12; annot <= 14; ++annot) {
        EXPECT_FALSE(contains(plain[annot], "/StructParent")) << plain[annot];
        EXPECT_FALSE(contains(plain[annot], "/Contents")) << plain[annot];
    }
}

// A link wrapped over lines has a span per line, each with its annotation; all are one Link
// element holding every word and every annotation. A band link's words are content and the
// rest of its band an artifact, wherever the link stands in the band's tree. Page 3, content
// 4, font 5..9, info 10, annotations 11..14 (body spans, then the header's), root 15,
// Document 16, elements from 17.
TEST(EmitStructure, a_link_is_one_element_over_its_lines_and_in_a_running_band) {
    const auto face = test::load_face("emit-test.ttf");
    auto span = [](float x, float y, float width, uint32_t id) {
        Fragment f;
        f.xref.link = "end";
        f.id = id;
        f.x = x, f.y = y, f.width = width, f.height = 16;
        return f;
    };
    // "see [one two" / "three] and [other]": two links, the first wrapped.
    Fragment paragraph = element(
        Role::Paragraph,
        {test::text_fragment(face, "see", 0, 0), test::text_fragment(face, "one", 40, 0), span(40, 0, 60, 7),
         test::text_fragment(face, "three", 0, 16), test::text_fragment(face, "and", 50, 16),
         test::text_fragment(face, "other", 80, 16), span(0, 16, 40, 7), span(80, 16, 40, 9)});
    paginate::Page page = test::page_with({paragraph});
    Fragment head = element(Role::Div, {test::text_fragment(face, "Head", 0, 0),
                                        test::text_fragment(face, "top", 60, 0), span(60, 0, 30, 3)});
    page.header.push_back(head);
    const std::string pdf = emit_tagged({page});
    const PdfObjects o(pdf);
    const std::string content = o.stream(4);
    EXPECT_EQ(o[17], "<< /Type /StructElem /S /P /P 16 0 R /Pg 3 0 R /K [0 18 0 R 3 19 0 R] >>");
    EXPECT_EQ(
        o[18],
        "<< /Type /StructElem /S /Link /P 17 0 R /Pg 3 0 R /K [1 2 << /Type /OBJR /Obj 11 0 R /Pg 3 0 R >> "
        "<< /Type /OBJR /Obj 12 0 R /Pg 3 0 R >>] >>");
    EXPECT_EQ(o[19],
              "<< /Type /StructElem /S /Link /P 17 0 R /Pg 3 0 R /K [4 << /Type /OBJR /Obj 13 0 R /Pg 3 0 R "
              ">>] >>");
    EXPECT_EQ(o[20],
              "<< /Type /StructElem /S /Link /P 16 0 R /Pg 3 0 R /K [5 << /Type /OBJR /Obj 14 0 R /Pg 3 0 R "
              ">>] >>");
    EXPECT_EQ(o[21], "[17 0 R 18 0 R 18 0 R 17 0 R 19 0 R 20 0 R]");
    EXPECT_TRUE(contains(o[11], "/StructParent 1")) << o[11];
    EXPECT_TRUE(contains(o[12], "/StructParent 2")) << o[12];
    // The header's word "Head" is an artifact, "top" the Link's content.
    EXPECT_TRUE(contains(content, "/Artifact BMC\nBT")) << content;
    EXPECT_TRUE(contains(content, "/P << /MCID 5 >> BDC\nBT")) << content;
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    const test::TaggedReport report = test::check_tagged(*doc);
    EXPECT_EQ(test::join_lines(report.problems), "");
    EXPECT_EQ(report.links, 4);
    EXPECT_EQ(report.links_without_content, 0);
    EXPECT_EQ(report.reading_order_breaks, 0);
    EXPECT_EQ(report.pages.at(0).artifacts, 1);
}

// Each note of a footnote band is a Note element with an identifier of its own, found through
// the root's ID tree, holding one P per paragraph. Two pages with two notes, the second
// continued: pages 3 and 5, contents 4 and 6, font 7..11, info 12, root 13, Document 14.
TEST(EmitStructure, a_footnote_is_a_note_of_paragraphs_with_an_identifier) {
    const auto face = test::load_face("emit-test.ttf");
    auto note = [](std::vector<Fragment> paragraphs) { return element(Role::Note, std::move(paragraphs)); };
    paginate::Page first = test::page_with({});
    first.footnotes.push_back(note({element(Role::Paragraph, {test::text_fragment(face, "1 a", 0, 150),
                                                              test::text_fragment(face, "b", 40, 150)})}));
    first.footnotes.push_back(note({element(Role::Paragraph, {test::text_fragment(face, "2 c", 0, 166)}),
                                    element(Role::Paragraph, {test::text_fragment(face, "d", 0, 182)})}));
    paginate::Page second = test::page_with({});
    second.footnotes.push_back(note({element(Role::Paragraph, {test::text_fragment(face, "e", 0, 150)})}));
    const std::string pdf = emit_tagged({first, second});
    const PdfObjects o(pdf);
    EXPECT_EQ(
        o[13],
        "<< /Type /StructTreeRoot /K 14 0 R /ParentTree << /Nums [0 22 0 R 1 23 0 R] >> "
        "/ParentTreeNextKey 2 /IDTree << /Names [(note-1) 15 0 R (note-2) 17 0 R (note-3) 20 0 R] >> >>");
    EXPECT_EQ(o[14], "<< /Type /StructElem /S /Document /P 13 0 R /K [15 0 R 17 0 R 20 0 R] >>");
    EXPECT_EQ(o[15], "<< /Type /StructElem /S /Note /P 14 0 R /Pg 3 0 R /ID (note-1) /K [16 0 R] >>");
    EXPECT_EQ(o[16], "<< /Type /StructElem /S /P /P 15 0 R /Pg 3 0 R /K [0 1] >>");
    EXPECT_EQ(o[17], "<< /Type /StructElem /S /Note /P 14 0 R /Pg 3 0 R /ID (note-2) /K [18 0 R 19 0 R] >>");
    EXPECT_EQ(o[20], "<< /Type /StructElem /S /Note /P 14 0 R /Pg 5 0 R /ID (note-3) /K [21 0 R] >>");
    VELLOX_REQUIRE_TOOL("qpdf");
    const auto doc = test::QpdfDoc::read(pdf);
    ASSERT_TRUE(doc);
    const test::TaggedReport report = test::check_tagged(*doc);
    EXPECT_EQ(test::join_lines(report.problems), "");
    EXPECT_EQ(report.notes, 3);
    // The reader notices a Note without an identifier and two elements sharing one.
    struct Case {
        std::string_view from, to, problem;
    };
    const Case cases[] = {
        {"/Pg 3 0 R /ID (note-1)", "/Pg 3 0 R /XX (note-1)", "Note 15 has no /ID"},
        {"/Pg 5 0 R /ID (note-3)", "/Pg 5 0 R /ID (note-2)", "/ID u:note-2 is not unique"},
    };
    for (const Case& c : cases) {
        std::string damaged = pdf;
        const size_t at = damaged.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        damaged.replace(at, c.from.size(), c.to);
        const auto broken = test::QpdfDoc::read(damaged);
        ASSERT_TRUE(broken);
        EXPECT_TRUE(contains(test::join_lines(test::check_tagged(*broken).problems), c.problem)) << c.problem;
    }
}

// Which runs a link span takes: only runs on its own line whose first glyph lies in its stretch.
TEST(EmitStructure, a_link_span_owns_only_the_runs_it_covers) {
    const auto face = test::load_face("emit-test.ttf");
    struct Case {
        std::string_view name;
        float run_x, run_y;
        bool owned;
    };
    const Case cases[] = {
        {"first glyph at the span's start", 40, 0, true}, {"first glyph inside the span", 60, 0, true},
        {"first glyph at the span's end", 80, 0, false},  {"before the span", 10, 0, false},
        {"same stretch on the next line", 40, 16, false},
    };
    for (const Case& c : cases) {
        Fragment span;
        span.xref.link = "end";
        span.x = 40, span.width = 40, span.height = 16;
        Fragment run = test::text_fragment(face, "a", c.run_x, c.run_y);
        Fragment target = test::text_fragment(face, "end", 0, 100);
        target.xref.anchor = "end";
        const PdfObjects o(emit_tagged({test::page_with({element(Role::Paragraph, {run, span}), target})}));
        // Page 3, content 4, font 5..9, info 10, destinations 11, annotation 12, root 13,
        // Document 14, P 15, Link 16.
        EXPECT_EQ(o[15], c.owned ? "<< /Type /StructElem /S /P /P 14 0 R /Pg 3 0 R /K [16 0 R] >>"
                                 : "<< /Type /StructElem /S /P /P 14 0 R /Pg 3 0 R /K [0 16 0 R] >>")
            << c.name;
        EXPECT_TRUE(contains(o[16], c.owned ? "/K [0 << /Type /OBJR" : "/K [<< /Type /OBJR"))
            << c.name << o[16];
    }
}

// Deep trees are walked by both painting and tagging; neither may exhaust the stack.
TEST(EmitStructure, nesting_as_deep_as_the_markup_reader_allows_is_tagged) {
    const auto face = test::load_face("emit-test.ttf");
    Fragment node = with_role(test::text_fragment(face, "a", 0, 0), Role::Span);
    for (int i = 0; i < 600; ++i) {
        Fragment parent = element(i % 2 ? Role::Div : Role::None, {});
        parent.children.push_back(std::move(node));
        node = std::move(parent);
    }
    const std::string pdf = emit_tagged({test::page_with({std::move(node)})});
    EXPECT_TRUE(contains(pdf, "/S /Span")) << "the innermost element is written";
}

}  // namespace
}  // namespace vellox::emit
