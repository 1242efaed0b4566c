/*
 * Tests font embedding from fragments to PDF objects: a FontStore collects the glyphs of each
 * face, and only after prepare() do its subsets, remap() codes and shaped text exist, which
 * glyph_texts() turns into ToUnicode entries. Most checks read the emitted file back by object
 * number, relying on a fixed layout in which each font takes five consecutive objects, the Type0
 * font first and its ToUnicode map last, at 5 for the first font and 10 for the second.
 * embedded_advance reopens an embedded subset with HarfBuzz to show that each painted code names
 * the intended glyph, and pdftotext and pdffonts check the file as a reader sees it.
 */
#include "emit/fonts.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>

#include "emit/stores.h"
#include "emit_support.h"
#include "pdf_tools.h"

namespace vellox::emit {
namespace {

using test::contains;
using test::PdfObjects;

// Renders the pages with no images; pdf_ua switches to tagged output, which several tests run next
// to plain output to show the font objects come out the same.
std::string emit(const std::vector<paginate::Page>& pages, bool pdf_ua = false) {
    EmitOptions options;
    options.pdf_ua = pdf_ua;
    const image::NoImages none;
    return emit_pdf_with_images(pages, options, none);
}

// The advance the embedded font file gives its glyph `code`, read back with the shaper's
// own parser: each fixture glyph has its own advance, so this names the glyph drawn.
int embedded_advance(const std::string& file, uint16_t code) {
    // READONLY has HarfBuzz read the string's buffer in place, so file must outlive the blob;
    // font, face and blob are then destroyed in the reverse of their creation.
    hb_blob_t* blob = hb_blob_create(file.data(), static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const int advance = hb_font_get_glyph_h_advance(font, code);
    const unsigned count = hb_face_get_glyph_count(face);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    // A code at or past the face's glyph count gives -1, which no fixture advance equals, so an
    // out-of-range code fails the comparison instead of matching by chance.
    return code < count ? advance : -1;
}

TEST(EmitFonts, base_font_names_put_the_least_significant_letter_first) {
    struct Case {
        std::string_view family;
        int64_t number;
        std::string_view expected;
    };
    // The number is spelled as six letters with A for 0, least significant first: 10 gives K and
    // 27 = 1 + 1 × 26 gives BB. Only ASCII letters and digits of the family are kept, so the
    // accented family loses its first letter, spaces and parentheses, and an all non-ASCII family
    // leaves nothing after the plus sign.
    const Case cases[] = {
        {"Noto Sans", 10, "KAAAAA+NotoSans"},      {"X", 7, "HAAAAA+X"},   {"X", 27, "BBAAAA+X"},
        {"Émile 2 (bold)", 0, "AAAAAA+mile2bold"}, {"日本", 3, "DAAAAA+"},
    };
    for (const Case& c : cases) EXPECT_EQ(base_font_name(c.family, c.number), c.expected) << c.family;
}

// Subsetting "aacute" alone pulls in its components "a" and "acute", which the subset numbers
// before it; the code painted must be the embedded font's number for "aacute", and for every
// glyph the embedded font must hold that very glyph. Both outline kinds.
TEST(EmitFonts, painted_codes_follow_the_numbering_of_the_embedded_subset) {
    for (const char* file : {"emit-test.ttf", "emit-test.otf"}) {
        SCOPED_TRACE(file);
        const auto face = test::load_face(file);
        FontStore store;
        layout::Fragment f =
            test::glyph_fragment(face, {test::gid_aacute, test::gid_letter('z'), test::gid_smile}, 0, 0);
        store.collect_fragment(f);
        // prepare() builds the subsets; subsets() and remap() are read only after it.
        store.prepare();
        const FontSubset& subset = store.subsets()[0];
        ASSERT_FALSE(subset.is_whole_font);
        // Glyph 0 is checked too, so .notdef must come back as itself.
        for (uint16_t gid : {uint16_t{0}, test::gid_aacute, test::gid_letter('z'), test::gid_smile}) {
            const uint16_t code = store.remap(0, gid);
            // new_to_old undoes remap, so the painted code indexes straight back to the glyph
            // asked for.
            EXPECT_EQ(subset.new_to_old.at(code), gid);
            if (gid != 0) {
                EXPECT_EQ(embedded_advance(subset.file, code), test::fixture_advance(gid)) << gid;
            }
        }
        // The exact numbering is pinned only for the TrueType file; the CFF file is held to the
        // remap and advance checks above.
        if (face.has_truetype_outlines()) {
            // The closure added "a" and "acute" in front of "aacute".
            EXPECT_EQ(subset.new_to_old,
                      (std::vector<uint16_t>{0, test::gid_letter('a'), test::gid_letter('z'), test::gid_acute,
                                             test::gid_aacute, test::gid_smile}));
            // aacute sits at index 4 of that list, after .notdef, a, z and acute, so it is painted
            // as code 4.
            EXPECT_EQ(store.remap(0, test::gid_aacute), 4);
        }
    }
}

TEST(EmitFonts, font_objects_carry_widths_of_the_subset_numbering) {
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf = emit({test::page_with({test::glyph_fragment(face, {test::gid_aacute}, 0, 0)})});
    const PdfObjects o(pdf);
    // Subset: .notdef, a, acute, aacute; widths are per mille of the 1000-unit em.
    EXPECT_TRUE(contains(o[6], "/DW 0 /W [0 [300 320 580 590]]")) << o[6];
    EXPECT_TRUE(contains(o[6], "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
    EXPECT_TRUE(contains(o[6], "/CIDToGIDMap /Identity")) << o[6];
    // The IAAAAA prefix spells the number 8 under the scheme tested in base_font_names above.
    EXPECT_TRUE(o[7].starts_with("<< /Type /FontDescriptor /FontName /IAAAAA+EmitTest /Flags 32 /FontBBox ["))
        << o[7];
    EXPECT_TRUE(
        contains(o[7], "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 800 /StemV 80 /FontFile2 8 0 R"))
        << o[7];
    // The TrueType font file stream carries /Length1; the CFF test below expects /FontFile3
    // instead.
    EXPECT_TRUE(contains(o[8], "/Length1 ")) << o[8].substr(0, 60);
    // aacute is fourth in the subset, so it is shown as code 3.
    EXPECT_TRUE(contains(PdfObjects(pdf).stream(4), "<0003> Tj"));
}

TEST(EmitFonts, cff_faces_embed_as_opentype_font_files) {
    const auto face = test::load_face("emit-test.otf");
    const std::string pdf = emit({test::page_with({test::text_fragment(face, "cab", 0, 0)})});
    const PdfObjects o(pdf);
    // CFF outlines change the CIDFont subtype to CIDFontType0 and the descriptor key to
    // /FontFile3, whose stream carries /Subtype /OpenType.
    EXPECT_TRUE(contains(o[6], "/Subtype /CIDFontType0")) << o[6];
    EXPECT_TRUE(contains(o[7], "/FontFile3 8 0 R")) << o[7];
    EXPECT_TRUE(o[8].starts_with("<< /Subtype /OpenType /Length ")) << o[8].substr(0, 40);
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitFonts, faces_are_told_apart_by_their_data_not_their_bytes) {
    const auto one = test::load_face("emit-test.ttf");
    const auto two = test::load_face("emit-test.ttf");
    // copy is a copy of one, while two is a separate load of the same file.
    const auto copy = one;
    FontStore store;
    store.collect_fragment(test::glyph_fragment(one, {3}, 0, 0));
    store.collect_fragment(test::glyph_fragment(copy, {4}, 0, 0));
    store.collect_fragment(test::glyph_fragment(two, {5}, 0, 0));
    // one and its copy count as a single font with glyphs 3 and 4 merged, while two is a second
    // font even though its bytes are the same.
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.fonts()[0].glyphs, (std::set<uint16_t>{3, 4}));
}

TEST(EmitFonts, a_face_used_only_in_a_running_band_is_embedded_like_any_other) {
    const auto body = test::load_face("emit-test.ttf");
    const auto band = test::load_face("emit-test.otf");
    paginate::Page page = test::page_with({test::text_fragment(body, "a", 0, 0)});
    // The band face appears only in the footer, at y 180.
    page.footer.push_back(test::text_fragment(band, "b", 0, 180));
    const PdfObjects o(emit({page}));
    // The footer's face still gets the /F1 resource and the second five-object block starting at
    // 10, with its CIDFont at 11.
    EXPECT_TRUE(contains(o[3], "/Font << /F0 5 0 R /F1 10 0 R >>")) << o[3];
    EXPECT_TRUE(contains(o.stream(4), "/F1 12 Tf")) << o.stream(4);
    EXPECT_TRUE(contains(o[11], "/CIDFontType0")) << o[11];
}

TEST(EmitFonts, missing_glyphs_alone_give_a_one_glyph_subset) {
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf = emit({test::page_with({test::glyph_fragment(face, {0, 0}, 0, 0)})});
    // Two .notdef glyphs give a subset of .notdef alone: one width, 300.
    EXPECT_TRUE(contains(PdfObjects(pdf)[6], "/W [0 [300]]"));
}

TEST(EmitFonts, glyph_ids_past_the_font_draw_as_notdef_instead_of_aborting) {
    const auto face = test::load_face("emit-test.ttf");
    const std::string pdf =
        emit({test::page_with({test::glyph_fragment(face, {60000, test::gid_letter('b')}, 0, 0)})});
    const std::string content = PdfObjects(pdf).stream(4);
    // Glyph 60000 is past the fixture font and is painted as code 0000, while b, the only real
    // glyph, takes code 0001 after .notdef.
    EXPECT_TRUE(contains(content, "<0000> Tj")) << content;
    EXPECT_TRUE(contains(content, "<0001> Tj")) << content;
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

// The fixture font with its post table zeroed: our reader still loads it, the subsetting
// component refuses it.
std::vector<uint8_t> unsubsettable_font() {
    std::vector<uint8_t> bytes = test::read_fixture("emit-test.ttf");
    // Reads a big-endian 32-bit value at the given byte offset.
    auto u32 = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    // The table count is the big-endian 16-bit value at byte 4; the 16-byte table records start at
    // byte 12, each with its tag at offset 0, the table's offset at 8 and its length at 12.
    const size_t tables = size_t{bytes[4]} << 8 | bytes[5];
    for (size_t i = 0; i < tables; ++i) {
        const size_t rec = 12 + 16 * i;
        if (std::string_view(reinterpret_cast<const char*>(&bytes[rec]), 4) == "post") {
            // Only the post table's own bytes are zeroed; the directory entry, with its offset and
            // length, stays as it was.
            std::fill_n(bytes.begin() + u32(rec + 8), u32(rec + 12), 0);
        }
    }
    return bytes;
}

TEST(EmitFonts, a_font_that_cannot_be_subset_is_embedded_whole_with_its_own_glyph_ids) {
    const std::vector<uint8_t> bytes = unsubsettable_font();
    // The reader accepts the damaged file, so the emitter gets a face it cannot subset.
    auto face = text::FontFace::load(bytes, "Whole", 400, false);
    ASSERT_TRUE(face.has_value());
    ASSERT_FALSE(subset_font(face->data(), {3}).has_value());
    const std::vector<uint16_t> glyphs{test::gid_aacute, test::gid_letter('c')};
    // pdf_ua is on, so the whole-font path also runs in tagged mode.
    const std::string pdf = emit({test::page_with({test::glyph_fragment(*face, glyphs, 0, 0)})}, true);
    const PdfObjects o(pdf);
    // The font file stream is the input bytes unchanged.
    EXPECT_EQ(o.stream(8), std::string(bytes.begin(), bytes.end()));
    const std::string content = o.stream(4);
    EXPECT_TRUE(contains(content, "<001D> Tj")) << content;  // aacute keeps id 29
    EXPECT_TRUE(contains(content, "<0004> Tj")) << content;  // c keeps id 4
    // Widths start at glyph 0 of the whole font and follow its own numbering.
    EXPECT_TRUE(contains(o[6], "/W [0 [300 310 320 330 340")) << o[6];
    // The ToUnicode map pairs the original ids with their characters, in code order, 0x0004 before
    // 0x001D.
    EXPECT_TRUE(contains(o.stream(9), "<0004> <0063>\n<001D> <00E1>\n")) << o.stream(9);
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitFonts, subsetting_garbage_fails_cleanly) {
    const std::string junk = "not a font at all, just bytes";
    // A buffer that is not a font and an empty one both give no subset instead of failing hard.
    EXPECT_FALSE(
        subset_font({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}, {1, 2}).has_value());
    EXPECT_FALSE(subset_font({}, {1}).has_value());
}

// Plain and tagged output number fonts alike: five objects each, the ToUnicode map last.
TEST(EmitFonts, every_font_has_five_numbers_and_a_to_unicode_map_in_every_mode) {
    const auto a = test::load_face("emit-test.ttf");
    const auto b = test::load_face("emit-test.otf");
    for (bool ua : {false, true}) {
        SCOPED_TRACE(ua ? "tagged" : "plain");
        const std::string pdf = emit(
            {test::page_with({test::text_fragment(a, "a", 0, 0), test::text_fragment(b, "b", 0, 20)})}, ua);
        const PdfObjects o(pdf);
        // The first font takes objects 5 to 9 and the second 10 to 14 in both modes, each Type0
        // font pointing at the last of its five for its ToUnicode map.
        EXPECT_TRUE(contains(o[3], "/Font << /F0 5 0 R /F1 10 0 R >>")) << o[3];
        EXPECT_TRUE(contains(o[5], "/ToUnicode 9 0 R")) << o[5];
        EXPECT_TRUE(contains(o[10], "/ToUnicode 14 0 R")) << o[10];
        EXPECT_TRUE(o.stream(9).starts_with("/CIDInit /ProcSet findresource begin\n"));
        // The second font's map holds b, 0x0062.
        EXPECT_TRUE(contains(o.stream(14), "<0062>")) << o.stream(14);
        VELLOX_EXPECT_QPDF_CLEAN(pdf);
    }
}

// ---- ToUnicode ------------------------------------------------------------------------------

TEST(EmitToUnicode, cmap_text_has_the_fixed_head_blocks_of_100_and_surrogates) {
    std::vector<CodeText> pairs;
    // 101 codes, all mapped to A, with special texts at codes 5 and 6.
    for (uint16_t k = 0; k < 101; ++k) pairs.push_back({k, U"A"});
    pairs[5].text = U"\U0001F600";
    pairs[6].text = U"fi";
    const std::string cmap = to_unicode_cmap(pairs);
    EXPECT_TRUE(cmap.starts_with(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
        "endcodespacerange\n100 beginbfchar\n<0000> <0041>\n"));
    // A character outside the BMP is written as its UTF-16 surrogate pair, and a two-character
    // text as two UTF-16 units in one entry.
    EXPECT_TRUE(contains(cmap, "<0005> <D83DDE00>\n<0006> <00660069>\n"));
    // bfchar blocks hold at most 100 entries: codes 0 to 0x63 fill the first, and code 0x64 opens
    // a second block of one.
    EXPECT_TRUE(contains(cmap, "<0063> <0041>\nendbfchar\n1 beginbfchar\n<0064> <0041>\nendbfchar\n"));
    EXPECT_TRUE(
        cmap.ends_with("endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
    // With no pairs, no bfchar block is written at all, not even an empty one.
    EXPECT_EQ(to_unicode_cmap({}),
              "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
              "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
              "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
              "endcodespacerange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

TEST(EmitToUnicode, ligatures_map_to_the_characters_they_were_shaped_from) {
    const auto face = test::load_face("emit-test.ttf");
    // The ligature must form for the fi check below to mean anything.
    ASSERT_EQ(face.shape("fi").size(), 1u) << "the fixture's liga feature joins f and i";
    FontStore store;
    store.collect_fragment(test::text_fragment(face, "fit", 0, 0));
    // These glyphs come without source text, so their characters must come from the font data read
    // by read_glyph_sources.
    store.collect_fragment(test::glyph_fragment(face, {test::gid_smile, test::gid_aacute}, 0, 0));
    store.prepare();
    const std::vector<CodeText> texts =
        glyph_texts(store.fonts()[0], store.subsets()[0], read_glyph_sources(face.data()));
    std::map<uint16_t, std::u32string> by_glyph;
    // glyph_texts reports subset codes, so the results are keyed by original glyph id through
    // new_to_old.
    for (const CodeText& ct : texts) by_glyph[store.subsets()[0].new_to_old[ct.code]] = ct.text;
    EXPECT_EQ(by_glyph[test::gid_f_i], U"fi");
    EXPECT_EQ(by_glyph[test::gid_letter('t')], U"t");
    EXPECT_EQ(by_glyph[test::gid_smile], U"\U0001F600");
    EXPECT_EQ(by_glyph[test::gid_aacute], U"\u00E1");
    // .notdef gets no entry.
    EXPECT_EQ(by_glyph.count(0), 0u);
}

// Inter's composition feature lists "é" as the ligature of "e" and a combining acute; the
// glyph still stands for U+00E9, the character the text had. Components that are not the
// glyph's canonical decomposition still win over its cmap character.
TEST(EmitToUnicode, a_precomposed_letter_listed_as_a_ligature_keeps_its_own_character) {
    const text::FontRegistry registry = text::FontRegistry::create();
    ASSERT_FALSE(registry.builtin.empty());
    const text::FontFace& inter = registry.builtin[0];
    ASSERT_EQ(inter.family, "Inter");
    // Shaping the two-byte character must give a single glyph.
    const auto shaped = inter.shape("\xC3\xA9");
    ASSERT_EQ(shaped.size(), 1u);
    const uint16_t e_acute = shaped[0].glyph;
    const GlyphSources sources = read_glyph_sources(inter.data());
    ASSERT_TRUE(sources.ligatures.contains(e_acute)) << "the face lists e + acute as a ligature";

    FontStore store;
    store.collect_fragment(test::glyph_fragment(inter, {e_acute}, 0, 0));
    store.prepare();
    const std::vector<CodeText> texts = glyph_texts(store.fonts()[0], store.subsets()[0], sources);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, U"\u00E9");

    GlyphSources crafted = sources;
    const uint16_t e = *inter.glyph_index(U'e'), x = *inter.glyph_index(U'x');
    // Replacing the components with e and x, which are not its canonical decomposition, makes them
    // win over the cmap character.
    crafted.ligatures[e_acute] = {e, x};
    EXPECT_EQ(glyph_texts(store.fonts()[0], store.subsets()[0], crafted)[0].text, U"ex");
}

TEST(EmitToUnicode, shaped_cluster_text_wins_for_glyphs_the_emitter_shaped) {
    const auto face = test::load_face("emit-test.ttf");
    FontStore store;
    // face_index registers the face and returns the index that add_shaped takes.
    const size_t i = store.face_index(face);
    // add_shaped records each glyph of the shaped run with the text of its cluster.
    store.add_shaped(i, "fit", face.shape("fit"));
    store.prepare();
    // After prepare, the ligature glyph's text is its whole cluster, fi.
    EXPECT_EQ(store.fonts()[0].shaped_text.at(test::gid_f_i), U"fi");
    EXPECT_EQ(store.fonts()[0].shaped_text.at(test::gid_letter('t')), U"t");
}

TEST(EmitToUnicode, text_extraction_gives_back_the_words_in_reading_order) {
    VELLOX_REQUIRE_TOOL("pdftotext");
    const auto ttf = test::load_face("emit-test.ttf");
    // The CFF face is loaded under a family name of its own.
    const auto cff = test::load_face("emit-test.otf", "Emit CFF");
    std::vector<paginate::Page> pages{
        test::page_with(
            {test::text_fragment(ttf, "fit bag", 10, 10), test::text_fragment(cff, "fifth cab", 10, 60)}),
        test::page_with({test::text_fragment(ttf, "b\xC3\xA1 b \xF0\x9F\x98\x80", 10, 10)})};
    for (bool ua : {false, true}) {
        SCOPED_TRACE(ua ? "tagged" : "plain");
        const std::string pdf = emit(pages, ua);
        const auto run = test::run_tool("pdftotext", "-enc UTF-8", pdf, "-");
        // Each fragment comes back on its own line, and each page ends with an empty line and a
        // form feed in the expected text.
        EXPECT_EQ(run.output, "fit bag\nfifth cab\n\n\fb\xC3\xA1 b \xF0\x9F\x98\x80\n\n\f");
        VELLOX_EXPECT_QPDF_CLEAN(pdf);
    }
}

// Real faces with ligatures (ffl, fi), composite accented letters and CFF outlines: every
// built-in face gives back its line exactly.
TEST(EmitToUnicode, every_built_in_face_gives_back_its_text) {
    VELLOX_REQUIRE_TOOL("pdftotext");
    const text::FontRegistry registry = text::FontRegistry::create();
    ASSERT_FALSE(registry.builtin.empty());
    std::vector<layout::Fragment> body;
    std::string expected;
    float y = 10;
    for (const text::FontFace& face : registry.builtin) {
        const std::string line = face.family + " office fluffy \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 123";
        body.push_back(test::text_fragment(face, line, 10, y, 12));
        expected += line + "\n";
        y += 16;
    }
    paginate::Page page = test::page_with(std::move(body));
    // Raised to 600 so the lines, 16 apart from y 10, stay on one page.
    page.geometry.height = 600;
    const std::string pdf = emit({page}, true);
    const auto run = test::run_tool("pdftotext", "-enc UTF-8", pdf, "-");
    // All lines are expected on one page, followed by its empty line and form feed.
    EXPECT_EQ(run.output, expected + "\n\f");
    VELLOX_EXPECT_QPDF_CLEAN(pdf);
}

TEST(EmitToUnicode, pdffonts_lists_every_font_as_an_embedded_subset) {
    VELLOX_REQUIRE_TOOL("pdffonts");
    const auto ttf = test::load_face("emit-test.ttf");
    const auto cff = test::load_face("emit-test.otf", "Emit CFF");
    for (bool ua : {false, true}) {
        const std::string pdf = emit(
            {test::page_with({test::text_fragment(ttf, "ab", 0, 0), test::text_fragment(cff, "cd", 0, 30)})},
            ua);
        const auto run = test::run_tool("pdffonts", "", pdf);
        // The TrueType subset reports CID TrueType with Identity-H and yes in the embedded and
        // subset columns; only the end of the CFF name is checked, since its prefix letters depend
        // on its number.
        EXPECT_TRUE(contains(
            run.output, "IAAAAA+EmitTest                      CID TrueType      Identity-H       yes yes"))
            << run.output;
        EXPECT_TRUE(contains(run.output, "AAAA+EmitCFF")) << run.output;
        EXPECT_TRUE(contains(run.output, "CID Type 0C (OT)  Identity-H       yes yes yes")) << run.output;
    }
}

}  // namespace
}  // namespace vellox::emit

namespace vellox::emit {
namespace {

TEST(EmitGlyphSpans, each_cluster_runs_to_the_next_greater_one_and_later_glyphs_follow) {
    // glyph_spans reads only the cluster of each glyph, so a struct with that one field is enough.
    struct G {
        uint32_t cluster;
    };
    struct Case {
        std::string_view name;
        std::vector<G> glyphs;
        size_t text_size;
        std::vector<GlyphSpan> expected;
    };
    // A span runs from a glyph's cluster to the smallest greater cluster among all the glyphs, or
    // to text_size if none is greater, so right to left 2 runs to 4 and 4 to 6. A glyph repeating
    // the cluster of the one before follows it, and clusters past the text are clamped: 9 gives
    // 3..3 and the 0 before it runs to 3.
    const Case cases[] = {
        {"one glyph per character", {{0}, {1}, {2}}, 3, {{0, 1, false}, {1, 2, false}, {2, 3, false}}},
        {"a ligature over two characters", {{0}, {2}}, 3, {{0, 2, false}, {2, 3, false}}},
        {"one character drawn as two glyphs", {{0}, {0}, {2}}, 3, {{0, 2, false}, {0, 0, true}, {2, 3, false}}},
        {"right to left", {{4}, {2}, {0}}, 6, {{4, 6, false}, {2, 4, false}, {0, 2, false}}},
        {"right to left with a mark", {{2}, {0}, {0}}, 3, {{2, 3, false}, {0, 2, false}, {0, 0, true}}},
        {"clusters past the text", {{0}, {9}}, 3, {{0, 3, false}, {3, 3, false}}},
        {"no glyphs", {}, 5, {}},
    };
    const auto same = [](const GlyphSpan& a, const GlyphSpan& b) {
        // Spans that follow are compared on the flag alone; their begin and end are not checked.
        return a.follows == b.follows && (a.follows || (a.begin == b.begin && a.end == b.end));
    };
    for (const Case& c : cases) {
        const auto spans = glyph_spans(std::span<const G>(c.glyphs), c.text_size);
        ASSERT_EQ(spans.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < spans.size(); ++i)
            EXPECT_TRUE(same(spans[i], c.expected[i])) << c.name << " glyph " << i << ": " << spans[i].begin << ".."
                                                       << spans[i].end << (spans[i].follows ? " follows" : "");
    }
}

// Glyphs that stand for more than their own character come back as the text they were laid
// out from: a glyph met with two texts is painted from a variant font with its own map, a
// later glyph of a cluster is drawn as an outline, and a combining mark goes on an invisible
// glyph of its own.
TEST(EmitToUnicode, every_glyph_use_reads_back_as_its_source_text) {
    VELLOX_REQUIRE_TOOL("pdftotext");
    const auto face = test::load_face("emit-test.ttf");
    const uint16_t a = test::gid_letter('a'), b = test::gid_letter('b');
    struct Case {
        std::string_view name;
        std::vector<layout::Fragment> fragments;
        std::string_view extracted;
        std::vector<std::string_view> in_content;
    };
    // In the first case glyph a stands for "a" in one fragment and "x" in the other, so one of
    // them is painted from the variant F0v1; in the second, the accented letter is drawn as a and
    // acute on one cluster, so path operators appear in the content.
    const Case cases[] = {
        {"one glyph, two texts",
         {test::source_fragment(face, {{a, 0}, {b, 1}}, "ab", 10, 10),
          test::source_fragment(face, {{a, 0}, {b, 1}}, "xb", 10, 60)},
         "ab\nxb\n\n\f",
         {"/F0v1 12 Tf", "/F0 12 Tf"}},
        {"a letter drawn as two glyphs",
         {test::source_fragment(face, {{b, 0}, {a, 1}, {test::gid_acute, 1}, {b, 3}}, "b\xC3\xA1" "b", 10, 10)},
         "b\xC3\xA1" "b\n\n\f",
         {" m\n", "f\nQ"}},
        // The test font has no glyph of its own for U+0301, so the mark stays with its letter;
        // the invisible carrier is exercised with real fonts by the JavaScript read-back tests.
        {"a combining mark after its letter",
         {test::source_fragment(face, {{test::gid_aacute, 0}, {b, 3}}, "a\xCC\x81" "b", 10, 10)},
         "a\xCC\x81" "b\n\n\f",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = emit({test::page_with(c.fragments)});
        const auto run = test::run_tool("pdftotext", "-enc UTF-8", pdf, "-");
        EXPECT_EQ(run.output, c.extracted);
        // Searches the whole file, not a single stream.
        for (std::string_view needle : c.in_content) EXPECT_TRUE(contains(pdf, needle)) << needle;
        VELLOX_EXPECT_QPDF_CLEAN(pdf);
    }
}

TEST(EmitToUnicode, variant_fonts_share_the_cidfont_and_follow_their_font_in_numbering) {
    const auto face = test::load_face("emit-test.ttf");
    const uint16_t a = test::gid_letter('a');
    // Glyph a is met with three texts: the first stays in the font, and x and y each need a
    // variant of their own.
    const std::string pdf = emit({test::page_with({test::source_fragment(face, {{a, 0}}, "a", 10, 10),
                                                   test::source_fragment(face, {{a, 0}}, "x", 10, 40),
                                                   test::source_fragment(face, {{a, 0}}, "y", 10, 70)})});
    const PdfObjects objects(pdf);
    const int first = objects.find("/Subtype /Type0");
    ASSERT_GT(first, 0);
    // The font's five objects, then a Type0 font and its map per variant.
    for (int v = 0; v < 2; ++v) {
        // Variant v sits at first + 5 + 2v with its map right after it, and both variants point
        // back to the shared CIDFont at first + 1.
        const std::string& variant = objects[first + 5 + 2 * v];
        EXPECT_TRUE(contains(variant, "/Subtype /Type0")) << variant;
        EXPECT_TRUE(contains(variant, "/DescendantFonts [" + std::to_string(first + 1) + " 0 R]")) << variant;
        EXPECT_TRUE(contains(variant, "/ToUnicode " + std::to_string(first + 6 + 2 * v) + " 0 R")) << variant;
    }
    // The resource names F0v1 and F0v2 resolve to the two variant objects.
    EXPECT_TRUE(contains(pdf, "/F0v1 " + std::to_string(first + 5) + " 0 R"));
    EXPECT_TRUE(contains(pdf, "/F0v2 " + std::to_string(first + 7) + " 0 R"));
    // Each variant's map gives glyph a the text of its own fragment: x (0x0078) in the first, y
    // (0x0079) in the second.
    EXPECT_TRUE(contains(objects.stream(first + 6), "> <0078>"));
    EXPECT_TRUE(contains(objects.stream(first + 8), "> <0079>"));
}

}  // namespace
}  // namespace vellox::emit
