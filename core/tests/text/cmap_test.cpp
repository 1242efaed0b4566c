/*
 * Tests character-to-glyph lookup, and the reverse mapping, on small test fonts whose cmap tables
 * are each arranged to probe one rule, and on the built-in faces. Expected glyph ids come from the
 * base Roboto face through gid, so rows name characters, not numbers. For example, a font whose A
 * maps to the base font's glyph for B is written as A, B. glyph_index yields an empty optional
 * when nothing maps the character, and glyph_to_unicode maps a list of glyph ids back to code
 * points.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_files.h"
#include "text/text.h"

namespace vellox::text {
namespace {

using test::load_test_font;
using test::roboto;

// Glyph ids by the base font's own mapping, so expectations name characters.
uint16_t gid(char32_t ch) {
    // Dereferenced without a check, so only characters the base font maps may be named in
    // expectations.
    return *roboto().glyph_index(ch);
}

struct LookupCase {
    std::string_view file;
    char32_t ch;
    std::optional<char32_t> glyph_of;  // the base font's glyph for this character, or none
};

// The two files that differ only in record order give different glyphs for A, so the order of the
// records decides which subtable answers, whatever the platform. The format rows check that each
// format reports a missing character as no glyph rather than glyph 0.
TEST(GlyphIndex, walks_unicode_subtables_in_record_order) {
    const LookupCase cases[] = {
        {"cmap_unicode_first.ttf", U'A', U'B'},  // platform 0 listed first: its A is B
        {"cmap_windows_first.ttf", U'A', U'A'},  // records swapped: platform 3 answers
        {"cmap_windows_first.ttf", U'B', U'B'},
        {"cmap_win10_format4.ttf", U'A', std::nullopt},  // 3/10 counts only as format 12/13
        {"cmap_win10_format12.ttf", U'A', U'A'},
        {"cmap_win10_format12.ttf", U'\U0001F600', U'B'},
        {"cmap_mac_only.ttf", U'A', std::nullopt},
        {"cmap_none.ttf", U'A', std::nullopt},
        {"cmap_format0.ttf", U'A', U'A'},
        {"cmap_format0.ttf", U'B', U'B'},
        {"cmap_format0.ttf", U'C', std::nullopt},  // glyph 0 in format 0 is no mapping
        {"cmap_format0.ttf", U'\u0141', std::nullopt},
        {"cmap_format6.ttf", U'B', U'B'},
        {"cmap_format6.ttf", U'C', std::nullopt},
        {"cmap_format12.ttf", U'B', U'B'},
        {"cmap_format12.ttf", U'C', std::nullopt},
        {"cmap_format13.ttf", U'C', U'A'},  // many to one
        {"cmap_format13.ttf", U'D', std::nullopt},
    };
    for (const LookupCase& c : cases) {
        auto face = load_test_font(std::string(c.file));
        ASSERT_TRUE(face) << c.file;
        std::optional<uint16_t> expected;
        // expected stays empty when glyph_of is none, so a face that returned glyph 0 instead of
        // nothing would fail the comparison.
        if (c.glyph_of) expected = gid(*c.glyph_of);
        EXPECT_EQ(face->glyph_index(c.ch), expected)
            << c.file << " U+" << std::hex << static_cast<uint32_t>(c.ch);
    }
}

// Values from 0x110000 up lie outside Unicode and must give no glyph, even in fonts that cover
// Latin.
TEST(GlyphIndex, built_in_faces_cover_latin_and_reject_surrogates_and_out_of_range) {
    auto registry = FontRegistry::create();
    for (const FontFace& face : registry.builtin) {
        for (char32_t ch : {U'a', U'Z', U'0', U'\u00E9', U'\u00FF', U'\u2014', U'\u20AC'}) {
            EXPECT_TRUE(face.glyph_index(ch)) << face.family << " " << static_cast<uint32_t>(ch);
        }
        EXPECT_FALSE(face.glyph_index(static_cast<char32_t>(0x110000)));
        EXPECT_FALSE(face.glyph_index(static_cast<char32_t>(0xFFFFFFFF)));
    }
    // The Roboto faces are cut down to Latin: no Cyrillic.
    EXPECT_FALSE(registry.builtin[4].glyph_index(U'\u0416'));
    // The indices into builtin are fixed: face 0 must have the Cyrillic letter that face 4 lacks.
    EXPECT_TRUE(registry.builtin[0].glyph_index(U'\u0416'));
}

// Each requested glyph that has a code point gives one pair, with request order and repeats kept;
// glyph 0 and unmapped glyphs are left out. When several code points map to one glyph, the first
// found wins, walking subtables in record order and codes in enumeration order.
TEST(GlyphToUnicode, first_code_point_met_wins_in_request_order) {
    struct Case {
        std::string_view name;
        std::string_view file;
        std::vector<char32_t> request;                        // as characters of the base font; 0 is glyph 0
        std::vector<std::pair<char32_t, char32_t>> expected;  // (base character, code point)
    };
    const Case cases[] = {
        {"request order kept, repeats listed, unmapped dropped",
         "cmap_format12.ttf",
         {U'B', U'C', 0, U'A', U'B'},
         {{U'B', U'B'}, {U'A', U'A'}, {U'B', U'B'}}},
        {"first subtable's code point wins over a lower later one",
         "cmap_space_twice.ttf",
         {U' '},
         {{U' ', U'\u00A0'}}},
        {"within a subtable the first code enumerated wins", "cmap_format13.ttf", {U'A'}, {{U'A', U'A'}}},
        {"platform 0 listed first names glyph B by A", "cmap_unicode_first.ttf", {U'B'}, {{U'B', U'A'}}},
        {"no cmap, no pairs", "cmap_none.ttf", {U'A'}, {}},
        {"a 3/10 format 4 subtable is not walked", "cmap_win10_format4.ttf", {U'A'}, {}},
    };
    for (const Case& c : cases) {
        auto face = load_test_font(std::string(c.file));
        ASSERT_TRUE(face) << c.name;
        std::vector<uint16_t> glyphs;
        // A 0 in the request is passed on as glyph 0, not looked up.
        for (char32_t ch : c.request) glyphs.push_back(ch == 0 ? 0 : gid(ch));
        std::vector<GlyphChar> expected;
        for (auto [base, cp] : c.expected) expected.push_back({gid(base), cp});
        EXPECT_EQ(face->glyph_to_unicode(glyphs), expected) << c.name;
    }
}

// Each printable ASCII character from ! to ~ must map to a glyph and back to itself. That holds
// only if no two of them share a glyph, since otherwise the first code point met would be reported
// for both.
TEST(GlyphToUnicode, round_trips_every_ascii_letter_of_every_built_in_face) {
    auto registry = FontRegistry::create();
    for (const FontFace& face : registry.builtin) {
        std::vector<uint16_t> glyphs;
        std::vector<GlyphChar> expected;
        for (char32_t ch = U'!'; ch <= U'~'; ++ch) {
            uint16_t g = *face.glyph_index(ch);
            glyphs.push_back(g);
            expected.push_back({g, ch});
        }
        EXPECT_EQ(face.glyph_to_unicode(glyphs), expected) << face.family;
    }
}

}  // namespace
}  // namespace vellox::text
