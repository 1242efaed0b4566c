/*
 * Tests the cross-reference pass, which turns anchors into named destinations under the catalog's
 * /Dests and links into Link annotations with GoTo actions. Pages are built from anchor and link
 * fragments, emitted with no images, and the objects are then read back by number. `collect_xref`
 * is also called directly to check which anchor wins when a name repeats.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// An Anchor special fragment with no size; only its name and its position feed a destination.
layout::Fragment anchor(std::string name, float x, float y) {
    layout::Fragment f;
    f.content.value = layout::FragmentContent::Special{node::TKind::Anchor};
    f.xref.anchor = std::move(name);
    f.x = x;
    f.y = y;
    return f;
}

// The link's block box becomes the annotation's /Rect.
layout::Fragment link(std::string target, float x, float y, float w, float h) {
    layout::Fragment f = test::block_fragment(x, y, w, h, {});
    f.xref.link = std::move(target);
    return f;
}

// Default options and no images, so object numbers depend only on pages, info, destinations and
// links.
std::string emit(const std::vector<paginate::Page>& pages) {
    const image::NoImages none;
    return emit_pdf_with_images(pages, {}, none);
}

TEST(EmitXref, destinations_are_written_in_byte_order_and_links_jump_to_them) {
    paginate::Page one = test::page_with({link("a", 10, 20, 40, 8), anchor("B", 4, 8)});
    one.body[0].children.push_back(link("a", 12, 22, 4, 4));  // a descendant gets its own link
    paginate::Page two = test::page_with({anchor("a", 8, 100), link("B", 0, 0, 0, 0)});
    const std::string pdf = emit({one, two});
    const PdfObjects o(pdf);
    // Pages 3..6, no fonts or images, info 7, destinations 8, links 9, 10, 11.
    EXPECT_EQ(o[1], "<< /Type /Catalog /Pages 2 0 R /Dests 8 0 R >>");
    // Keys are in byte order, so "B" (0x42) comes before "a" (0x61). B at (4, 8) px on a 150 pt
    // high page gives x 4*0.75 = 3 and y 150 - 6 = 144; a at (8, 100) gives 6 and 150 - 75 = 75.
    EXPECT_EQ(o[8], "<< /B [3 0 R /XYZ 3 144 null] /a [5 0 R /XYZ 6 75 null] >>");
    EXPECT_TRUE(contains(o[3], "/Annots [9 0 R 10 0 R]")) << o[3];
    EXPECT_TRUE(contains(o[5], "/Annots [11 0 R]")) << o[5];
    // The box (10, 20, 40, 8) px becomes x 7.5 to 37.5. Its top, 15 pt down, is at y 135, and its
    // bottom, 21 pt down, is at y 129.
    EXPECT_EQ(o[9],
              "<< /Type /Annot /Subtype /Link /Rect [7.5 129 37.5 135] /Border [0 0 0] "
              "/A << /Type /Action /S /GoTo /D /a >> >>");
    EXPECT_TRUE(contains(o[10], "/Rect [9 130.5 12 133.5]")) << o[10];
    // A zero-size link at the origin still gets an annotation, with an empty rectangle at the top
    // edge.
    EXPECT_TRUE(contains(o[11], "/Rect [0 150 0 150]")) << o[11];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitXref, without_anchors_links_take_the_number_after_the_info_dictionary) {
    const std::string pdf = emit({test::page_with({link("nowhere", 0, 0, 10, 10)})});
    const PdfObjects o(pdf);
    // With no anchors there is neither /Dests nor a destinations object, and a link to an unknown
    // name is still written.
    EXPECT_EQ(o[1], "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_TRUE(contains(o[5], "/Producer")) << o[5];
    EXPECT_TRUE(contains(o[6], "/D /nowhere")) << o[6];
    EXPECT_TRUE(contains(o[3], "/Annots [6 0 R]")) << o[3];
}

TEST(EmitXref, the_first_anchor_in_walk_order_wins) {
    paginate::Page first = test::page_with({anchor("top", 1, 50)});
    first.header.push_back(anchor("top", 1, 2));
    first.header.push_back(anchor("band", 1, 2));
    paginate::Page second = test::page_with({});
    second.header.push_back(anchor("band", 1, 2));
    Xref xref = collect_xref({first, second});
    // The body's anchor at y 50 beats the header's at y 2 on the same page, and page 0 beats page
    // 1.
    EXPECT_EQ(xref.destinations.at("top").y, 50);
    EXPECT_EQ(xref.destinations.at("band").page, 0u);
    EXPECT_EQ(xref.link_count(), 0u);
}

TEST(EmitXref, names_with_spaces_and_non_ascii_are_escaped_alike_in_keys_and_targets) {
    const std::string name = "caf\xC3\xA9 (1)/#";
    const std::string pdf = emit({test::page_with({anchor(name, 0, 0), link(name, 0, 0, 5, 5)})});
    const PdfObjects o(pdf);
    // Each byte outside the plain name characters is written as # and two hex digits: the UTF-8
    // bytes, the space, the parentheses, the slash and the hash.
    EXPECT_TRUE(contains(o[6], "/caf#C3#A9#20#281#29#2F#23 [")) << o[6];
    EXPECT_TRUE(contains(o[7], "/D /caf#C3#A9#20#281#29#2F#23 >>")) << o[7];
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// Reads the file back through qpdf's JSON and follows every link to its page.
TEST(EmitXref, qpdf_resolves_every_link_to_its_destination_page) {
    VELLOX_REQUIRE_TOOL("qpdf");
    std::vector<paginate::Page> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(test::page_with(
            {anchor("p" + std::to_string(i), 0, 10), link("p" + std::to_string(2 - i), 0, 0, 9, 9)}));
    }
    const std::string pdf = emit(pages);
    const auto run = test::run_tool("qpdf", "--json --json-key=qpdf", pdf);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto json = nlohmann::json::parse(run.output);
    // The document's objects sit at index 1 of the "qpdf" array, keyed "obj:N 0 R".
    const auto& objects = json["qpdf"][1];
    auto obj = [&](const std::string& ref) -> const nlohmann::json& {
        return objects["obj:" + ref]["value"];
    };
    const auto& catalog = obj("1 0 R");
    const auto& dests = obj(catalog["/Dests"].get<std::string>());
    const auto& kids = obj("2 0 R")["/Kids"];
    for (size_t i = 0; i < 3; ++i) {
        const auto& page = obj(kids[i].get<std::string>());
        ASSERT_EQ(page["/Annots"].size(), 1u);
        const auto& annot = obj(page["/Annots"][0].get<std::string>());
        const std::string target = annot["/A"]["/D"].get<std::string>();
        EXPECT_EQ(target, "/p" + std::to_string(2 - i));
        ASSERT_TRUE(dests.contains(target)) << target;
        // Page i links to page 2 - i, so the destination's first element must be that page's
        // reference in /Kids.
        EXPECT_EQ(dests[target][0], kids[2 - i]) << target;
        EXPECT_EQ(dests[target][1], "/XYZ");
    }
}

}  // namespace
}  // namespace vellox::emit
