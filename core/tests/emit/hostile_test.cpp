// Caller bytes that reach the emitter: font files (read for their GSUB table and subset),
// image bytes, names and strings. None may crash, hang or abort.

#include <gtest/gtest.h>

#include "emit/fonts.h"
#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<uint16_t>(v));
}

// An sfnt with one table, GSUB, at offset 28; `gsub` is its content.
Bytes with_gsub(const Bytes& gsub) {
    Bytes b;
    put32(b, 0, 0x00010000);
    put16(b, 4, 1);
    put32(b, 12, 0x47535542);
    put32(b, 20, 28);
    put32(b, 24, static_cast<uint32_t>(gsub.size()));
    b.resize(28);
    b.insert(b.end(), gsub.begin(), gsub.end());
    return b;
}

// GSUB 1.0 whose lookup list at 10 holds one lookup of `type` at 14 with one subtable at 22.
Bytes gsub_with_lookup(uint16_t type, const Bytes& subtable) {
    Bytes g;
    put16(g, 0, 1);
    put16(g, 8, 10);  // lookup list
    put16(g, 10, 1);  // one lookup
    put16(g, 12, 4);  // at list + 4 = 14
    put16(g, 14, type);
    put16(g, 18, 1);  // one subtable
    put16(g, 20, 8);  // at lookup + 8 = 22
    g.resize(22);
    g.insert(g.end(), subtable.begin(), subtable.end());
    return g;
}

TEST(EmitHostile, glyph_source_reader_survives_cut_and_broken_tables) {
    const Bytes font = test::read_fixture("emit-test.ttf");
    const GlyphSources whole = read_glyph_sources(font);
    ASSERT_EQ(whole.ligatures.at(test::gid_f_i),
              (std::vector<uint16_t>{test::gid_letter('f'), test::gid_letter('i')}));
    for (size_t cut = 0; cut < font.size(); cut += 7) {
        const Bytes part(font.begin(), font.begin() + static_cast<ptrdiff_t>(cut));
        (void)read_glyph_sources(part);
    }

    // Coverage format 2 with many full ranges: bounded work, no blow-up.
    Bytes coverage_bomb;
    put16(coverage_bomb, 0, 1);  // single substitution format 1
    put16(coverage_bomb, 2, 6);  // coverage at +6
    put16(coverage_bomb, 4, 1);  // delta
    put16(coverage_bomb, 6, 2);
    put16(coverage_bomb, 8, 4000);
    for (size_t i = 0; i < 4000; ++i) {
        put16(coverage_bomb, 10 + 6 * i, 0);
        put16(coverage_bomb, 12 + 6 * i, 0xFFFF);
        put16(coverage_bomb, 14 + 6 * i, static_cast<uint16_t>(i * 0x10000 & 0xFFFF));
    }
    const GlyphSources bomb = read_glyph_sources(with_gsub(gsub_with_lookup(1, coverage_bomb)));
    EXPECT_LE(bomb.singles.size(), 65536u);

    // An extension lookup pointing at itself, and offsets far past the end.
    Bytes self_ext;
    put16(self_ext, 0, 1);
    put16(self_ext, 2, 7);
    put32(self_ext, 4, 0);
    EXPECT_TRUE(read_glyph_sources(with_gsub(gsub_with_lookup(7, self_ext))).ligatures.empty());
    Bytes far;
    put16(far, 0, 1);
    put16(far, 2, 0xFFFF);
    put16(far, 4, 0xFFFF);
    EXPECT_TRUE(read_glyph_sources(with_gsub(gsub_with_lookup(4, far))).ligatures.empty());

    // A ligature that is its own component must not recurse without end in the ToUnicode map.
    Bytes lig;
    put16(lig, 0, 1);
    put16(lig, 2, 8);   // coverage at +8
    put16(lig, 4, 1);   // one ligature set
    put16(lig, 6, 14);  // at +14
    put16(lig, 8, 1);   // coverage format 1
    put16(lig, 10, 1);
    put16(lig, 12, 5);  // glyph 5
    put16(lig, 14, 1);  // one ligature
    put16(lig, 16, 4);  // at set + 4
    put16(lig, 18, 5);  // ligature glyph 5
    put16(lig, 20, 2);  // two components: 5 (covered) and 5
    put16(lig, 22, 5);
    const GlyphSources cyclic = read_glyph_sources(with_gsub(gsub_with_lookup(4, lig)));
    EXPECT_EQ(cyclic.ligatures.at(5), (std::vector<uint16_t>{5, 5}));
    for (const Bytes& junk : {Bytes{}, Bytes{0x74, 0x74, 0x63, 0x66}, Bytes(40, 0xFF)})
        (void)read_glyph_sources(junk);
}

TEST(EmitHostile, every_glyph_of_a_font_in_tagged_output_checks_clean) {
    const auto face = test::load_face("emit-test.ttf");
    std::vector<uint16_t> all;
    for (uint16_t g = 0; g < 32; ++g) all.push_back(g);
    EmitOptions options;
    options.pdf_ua = true;
    const image::NoImages none;
    const std::string pdf =
        emit_pdf_with_images({test::page_with({test::glyph_fragment(face, all, 0, 0)})}, options, none);
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitHostile, cyclic_and_exploding_ligature_tables_end_in_the_to_unicode_walk) {
    const auto face = test::load_face("emit-test.ttf");
    FontStore store;
    store.collect_fragment(test::glyph_fragment(face, {5, 6, 7, test::gid_letter('a')}, 0, 0));
    store.prepare();
    GlyphSources sources;
    sources.ligatures[5] = {5, 5};                           // names itself
    sources.ligatures[6] = std::vector<uint16_t>(60000, 7);  // huge, nested
    sources.ligatures[7] = std::vector<uint16_t>(60000, 6);
    sources.singles[test::gid_letter('a')] = test::gid_letter('a');
    const auto texts = glyph_texts(store.fonts()[0], store.subsets()[0], sources);
    // The cycle ends at the first repeat, which counts as its own character ('d'); the
    // exploding pair passes the length bound and falls back to the cmap ('e').
    std::map<uint16_t, std::u32string> by_code;
    for (const CodeText& ct : texts) by_code[ct.code] = ct.text;
    EXPECT_EQ(by_code[store.remap(0, 5)], U"dd");
    EXPECT_EQ(by_code[store.remap(0, 6)], U"e");
    EXPECT_EQ(by_code[store.remap(0, test::gid_letter('a'))], U"a");
}

// The markup reader caps nesting at a few hundred levels; every walk over fragments must be
// safe well beyond that on an 8 MB stack.
TEST(EmitHostile, deeply_nested_fragments_are_walked_without_exhausting_the_stack) {
    const auto face = test::load_face("emit-test.ttf");
    layout::Fragment node = test::glyph_fragment(face, {test::gid_letter('a')}, 0, 0);
    node.xref.anchor = "deep";
    for (int depth = 0; depth < 2000; ++depth) {
        layout::FragmentContent::Block block;
        block.background = layout::Rgba8{1, 2, 3, 128};
        layout::Fragment parent = test::block_fragment(0, 0, 10, 10, block);
        parent.xref.link = "deep";
        parent.children.push_back(std::move(node));
        node = std::move(parent);
    }
    EmitOptions options;
    options.pdf_ua = true;
    const image::NoImages none;
    const std::string pdf = emit_pdf_with_images({test::page_with({std::move(node)})}, options, none);
    size_t links = 0;
    for (size_t at = 0; (at = pdf.find("/Subtype /Link", at)) != std::string::npos; ++at) ++links;
    EXPECT_EQ(links, 2000u);
    EXPECT_NE(pdf.find("/deep [3 0 R /XYZ"), std::string::npos);
}

TEST(EmitHostile, image_bytes_that_lie_are_skipped) {
    test::FixtureImages images;
    const Bytes png = test::read_fixture("alpha.png");
    for (size_t cut = 0; cut < png.size(); ++cut) {
        images.images["cut" + std::to_string(cut)] =
            Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(cut));
    }
    images.images["jpeg header only"] = {0xFF, 0xD8, 0xFF};
    std::vector<layout::Fragment> body;
    for (const auto& [name, bytes] : images.images) body.push_back(test::image_fragment(name, 0, 0, 5, 5));
    const std::string pdf = emit_pdf_with_images({test::page_with(std::move(body))}, {}, images);
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

}  // namespace
}  // namespace vellox::emit
