/*
 * Feeds damaged font files to FontFace::load and checks that each one either fails to load or
 * loads and then answers glyph, advance, reverse-lookup, shaping and bounding-box queries.
 * Truncated files and corrupted table records only have to get through exercise without crashing.
 * Out-of-range glyph counts and units per em must make the load fail. An oversized metrics count
 * must still load, with no advance. A format 12 cmap rewritten to cover every code must still give
 * bounded lookups. Every edit is made on a copy of a built test font with the big-endian helpers
 * from sfnt_bytes.h.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_files.h"
#include "sfnt_bytes.h"
#include "text/text.h"

namespace vellox::text {
namespace {

using test::read_test_font;

// Whatever loads must answer every query without crashing.
void exercise(const std::vector<uint8_t>& bytes) {
    auto face = FontFace::load(bytes, "X", 400, false);
    if (!face) return;
    (void)face->glyph_index(U'A');
    (void)face->glyph_index(U'\u05D0');
    (void)face->glyph_advance(1);
    (void)face->glyph_advance(0xFFFF);
    // Low ids, 36 and the out-of-range 0xFFFF go into the reverse lookup together.
    std::vector<uint16_t> request = {0, 1, 2, 3, 36, 0xFFFF};
    (void)face->glyph_to_unicode(request);
    (void)face->shape("Hello AV \xD7\x90");
    (void)face->bounding_box();
}

TEST(HostileFont, every_truncation_loads_or_fails_cleanly) {
    for (const char* file : {"cmap_space_twice.ttf", "collection.ttc"}) {
        auto bytes = read_test_font(file);
        // Cuts step by 61 from 0, so the empty input comes first and the whole file is never
        // passed; a 1000-byte file gives 17 prefixes, 0, 61, ..., 976.
        for (size_t cut = 0; cut < bytes.size(); cut += 61) {
            exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        }
    }
}

TEST(HostileFont, bad_offsets_and_lengths_in_every_table_record) {
    auto bytes = read_test_font("cmap_space_twice.ttf");
    // The table count sits at byte 4. Records of 16 bytes start at byte 12, with the table offset
    // at +8 and its length at +12.
    uint16_t tables = test::get_u16(bytes, 4);
    for (size_t i = 0; i < tables; ++i) {
        size_t rec = 12 + 16 * i;
        // Zero and one point into the file header, 0xFFFFFFF0 overflows 32 bits once any length is
        // added, and the file size points just past the end.
        for (uint32_t offset : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFF0u, static_cast<uint32_t>(bytes.size())}) {
            // Each value goes into a fresh copy, so only one field is wrong at a time.
            auto copy = bytes;
            test::put_u32(copy, rec + 8, offset);
            exercise(copy);
        }
        for (uint32_t length : {0u, 3u, 0xFFFFFFFFu}) {
            auto copy = bytes;
            test::put_u32(copy, rec + 12, length);
            exercise(copy);
        }
    }
}

TEST(HostileFont, required_fields_out_of_range_reject_the_font) {
    auto bytes = read_test_font("cmap_none.ttf");
    struct Case {
        std::string_view name;
        std::string_view table;
        size_t field;
        uint16_t value;
    };
    // maxp +4 holds the glyph count and head +18 the units per em.
    const Case cases[] = {
        {"no glyphs", "maxp", 4, 0},
        {"units per em 0", "head", 18, 0},
        {"units per em above 16384", "head", 18, 20000},
    };
    for (const Case& c : cases) {
        auto copy = bytes;
        test::put_u16(copy, test::table_offset(copy, c.table) + c.field, c.value);
        EXPECT_FALSE(FontFace::load(copy, "X", 400, false)) << c.name;
    }
    // Long metrics past the end of hmtx: advances are unknown, the face still loads.
    auto copy = bytes;
    // hhea +34 is the count of long metrics; 0xFFFF claims more entries than hmtx holds.
    test::put_u16(copy, test::table_offset(copy, "hhea") + 34, 0xFFFF);
    auto face = FontFace::load(copy, "X", 400, false);
    ASSERT_TRUE(face);
    EXPECT_FALSE(face->glyph_advance(1));
}

TEST(HostileFont, cmap_groups_spanning_all_codes_stay_bounded) {
    // Rewrite the single format 12 subtable to many overlapping groups covering every code.
    auto bytes = read_test_font("cmap_format12.ttf");
    size_t cmap = test::table_offset(bytes, "cmap");
    // The first encoding record starts at cmap+4, and its subtable offset is 4 bytes into it; the
    // test assumes this is the only subtable.
    size_t sub = cmap + test::get_u32(bytes, cmap + 4 + 4);
    ASSERT_EQ(test::get_u16(bytes, sub), 12);
    // In a format 12 subtable the group count is at +12 and the 12-byte groups start at +16: start
    // code, end code, start glyph.
    uint32_t groups = test::get_u32(bytes, sub + 12);
    // Every group becomes codes 0 to 0xFFFFFFFF starting at glyph 1, so code c maps to glyph c+1;
    // U+0004 gives glyph 5 below.
    for (uint32_t g = 0; g < groups; ++g) {
        test::put_u32(bytes, sub + 16 + g * 12, 0);
        test::put_u32(bytes, sub + 16 + g * 12 + 4, 0xFFFFFFFF);
        test::put_u32(bytes, sub + 16 + g * 12 + 8, 1);
    }
    // With the count far past the bytes present, the group walk has to stop at the table's end.
    test::put_u32(bytes, sub + 12, 0xFFFFFFFF);  // more groups than the table holds
    auto face = FontFace::load(bytes, "X", 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->glyph_index(U'\u0004'), 5);
    // Glyph 0 is never met, so the walk covers everything: each code once, up to U+10FFFF.
    std::vector<uint16_t> request = {5, 0, 0xFFFF};
    std::vector<GlyphChar> expected = {{5, U'\u0004'}, {0xFFFF, U'\uFFFE'}};
    EXPECT_EQ(face->glyph_to_unicode(request), expected);
}

}  // namespace
}  // namespace vellox::text
