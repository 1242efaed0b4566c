#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "font_files.h"
#include "sfnt_bytes.h"
#include "text/shape_cache.h"
#include "text/text.h"

namespace vellox::text {
namespace {

using test::load_test_font;
using test::read_test_font;
using test::roboto;

std::vector<uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(FontFaceLoad, bytes_that_are_not_a_font_yield_no_face) {
    auto roboto_bytes = read_test_font("cmap_none.ttf");
    struct Case {
        std::string_view name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", bytes_of("hello, world")},
        {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}},
        {"OTTO header without tables", bytes_of(std::string("OTTO\0\0\0\0\0\0\0\0", 12))},
        {"font cut after its directory", {roboto_bytes.begin(), roboto_bytes.begin() + 300}},
        {"collection header alone", bytes_of(std::string("ttcf\0\1\0\0\0\0\0\1", 12))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FontFace::load(c.bytes, "X", 400, false).has_value()) << c.name;
    }
}

// A bitmap-only colour font keeps its glyphs in CBDT/CBLC (or sbix) and has neither glyf nor
// CFF; embedded as a TrueType program it would be one no reader opens.
TEST(FontFaceLoad, faces_without_outlines_are_refused) {
    const auto bytes = read_test_font("cmap_none.ttf");
    const auto renamed = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> tags) {
        auto copy = bytes;
        for (const auto& [from, to] : tags)
            std::copy(to.begin(), to.end(), copy.begin() + *test::table_record(copy, from));
        return copy;
    };
    const auto glyf_past_end = [&] {
        auto copy = bytes;
        test::put_u32(copy, *test::table_record(copy, "glyf") + 8, static_cast<uint32_t>(copy.size()));
        return copy;
    };
    struct Case {
        std::string_view name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"bitmaps in place of glyf and loca", renamed({{"glyf", "CBDT"}, {"loca", "CBLC"}})},
        {"glyf without loca", renamed({{"loca", "CBLC"}})},
        {"loca without glyf", renamed({{"glyf", "sbix"}})},
        {"glyf pointing past the end", glyf_past_end()},
    };
    for (const Case& c : cases) EXPECT_FALSE(FontFace::load(c.bytes, "X", 400, false).has_value()) << c.name;
    EXPECT_TRUE(FontFace::load(bytes, "X", 400, false).has_value()) << "the untouched font";
    // CFF outlines count as outlines: the built-in Inter faces are CFF.
    EXPECT_FALSE(FontRegistry::create().builtin[0].has_truetype_outlines());
}

TEST(FontFaceLoad, keeps_family_weight_style_and_a_private_copy) {
    auto bytes = read_test_font("cmap_none.ttf");
    auto face = FontFace::load(bytes, " My Family ", 650, true);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family, " My Family ");
    EXPECT_EQ(face->weight, 650);
    EXPECT_TRUE(face->italic);
    EXPECT_NE(face->data().data(), bytes.data());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), face->data().begin(), face->data().end()));
    // Loading the same bytes again is another face.
    auto again = FontFace::load(bytes, " My Family ", 650, true);
    EXPECT_NE(again->data().data(), face->data().data());
    EXPECT_NE(again->faces, face->faces);
}

TEST(FontFaceLoad, face_outlives_the_loaded_bytes) {
    std::optional<FontFace> face;
    {
        auto bytes = read_test_font("cmap_format12.ttf");
        face = FontFace::load(bytes, "X", 400, false);
        std::fill(bytes.begin(), bytes.end(), 0);
    }
    ASSERT_TRUE(face);
    EXPECT_EQ(face->glyph_index(U'A'), roboto().glyph_index(U'A'));
    EXPECT_FALSE(face->shape("AB").empty());
}

struct MetricsCase {
    std::string_view file;
    FontMetrics expected;
};

TEST(FontFaceMetrics, follow_typo_hhea_and_windows_fallbacks) {
    const MetricsCase cases[] = {
        // hhea 1900/-500/0, OS/2 v4 without USE_TYPO_METRICS.
        {"cmap_none.ttf", {2048, 1900, -500, 0}},
        // hhea ascender 0: OS/2 typo ascender; the gap comes from OS/2 as hhea is incomplete.
        {"metrics_hhea_ascender_zero.ttf", {2048, 2146, -500, 77}},
        // hhea and typo values 0: the Windows metrics, negated below the baseline; gap 0.
        {"metrics_all_zero_but_win.ttf", {2048, 1800, -444, 0}},
        {"metrics_typo_in_force.ttf", {2048, 1500, -400, 99}},
        // USE_TYPO_METRICS means nothing before OS/2 version 4.
        {"metrics_typo_bit_v3.ttf", {2048, 1900, -500, 0}},
        // Without OS/2 nothing replaces the zero ascender; the gap is hhea's.
        {"metrics_no_os2.ttf", {2048, 0, -500, 33}},
        // Only the first face of a collection is used.
        {"collection.ttc", {2048, 1500, -400, 99}},
    };
    for (const MetricsCase& c : cases) {
        auto face = load_test_font(std::string(c.file));
        ASSERT_TRUE(face) << c.file;
        EXPECT_EQ(face->metrics, c.expected) << c.file;
    }
}

TEST(FontFaceMetrics, built_in_faces_report_outline_kind_and_bounding_box) {
    auto registry = FontRegistry::create();
    ASSERT_EQ(registry.builtin.size(), 22u);
    for (size_t i = 0; i < registry.builtin.size(); ++i) {
        const FontFace& face = registry.builtin[i];
        EXPECT_EQ(face.has_truetype_outlines(), i >= 4) << i;  // Inter is CFF
        BoundingBox box = face.bounding_box();
        EXPECT_LT(box.x_min, box.x_max) << i;
        EXPECT_LT(box.y_min, 0) << i;
        EXPECT_GT(box.y_max, face.metrics.ascender / 2) << i;
        EXPECT_GT(face.metrics.units_per_em, 0) << i;
    }
}

TEST(FontFaceAdvance, reads_hmtx_and_repeats_the_last_long_metric) {
    auto bytes = read_test_font("hmtx_short.ttf");
    uint16_t count = test::glyph_count_of(bytes);
    auto face = FontFace::load(bytes, "X", 400, false);
    ASSERT_TRUE(face);
    uint16_t a = *roboto().glyph_index(U'A');
    ASSERT_GE(a, 10);
    EXPECT_EQ(face->glyph_advance(a), 1234);
    EXPECT_EQ(face->glyph_advance(count - 1), 1234);
    EXPECT_FALSE(face->glyph_advance(count).has_value());
    EXPECT_FALSE(face->glyph_advance(0xFFFF).has_value());
    // Below the long metrics each glyph has its own advance: the same the shaper reports.
    uint16_t space = *roboto().glyph_index(U' ');
    EXPECT_EQ(roboto().glyph_advance(space), roboto().shape(" ").at(0).x_advance);
}

TEST(FontFaceShape, gives_glyphs_clusters_and_positions_in_font_units) {
    const FontFace& face = roboto();
    auto glyphs = face.shape("AV");
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyph, face.glyph_index(U'A'));
    EXPECT_EQ(glyphs[1].glyph, face.glyph_index(U'V'));
    EXPECT_EQ(glyphs[0].cluster, 0u);
    EXPECT_EQ(glyphs[1].cluster, 1u);
    // Kerning is on by default: A before V is pulled closer than its plain advance.
    EXPECT_LT(glyphs[0].x_advance, *face.glyph_advance(glyphs[0].glyph));

    // Clusters are UTF-8 byte offsets.
    auto accented = face.shape(
        "\xC3\xA9"
        "a");
    ASSERT_EQ(accented.size(), 2u);
    EXPECT_EQ(accented[0].cluster, 0u);
    EXPECT_EQ(accented[1].cluster, 2u);
}

// The direction is never guessed: a left-to-right shaping of digits of a right-to-left
// script keeps them in typed order, and Hebrew goes right to left only when asked.
TEST(FontFaceShape, direction_is_the_callers_never_guessed) {
    auto registry = FontRegistry::create();
    const FontFace& serif = registry.builtin[8];  // Liberation Serif, which has Hebrew
    ASSERT_TRUE(serif.glyph_index(U'\u05D0'));
    auto digits = load_test_font("arabic_digits.ttf");
    ASSERT_TRUE(digits);
    struct Case {
        std::string_view name;
        const FontFace& face;
        std::string text;
        bool rtl;
        std::vector<uint32_t> clusters;  // left to right
    };
    const Case cases[] = {
        {"alef bet left to right", serif, "\xD7\x90\xD7\x91", false, {0, 2}},
        {"alef bet right to left: bet drawn first", serif, "\xD7\x90\xD7\x91", true, {2, 0}},
        {"Arabic-Indic one two three", *digits, "\xD9\xA1\xD9\xA2\xD9\xA3", false, {0, 2, 4}},
        {"Persian one two three", *digits, "\xDB\xB1\xDB\xB2\xDB\xB3", false, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        const auto glyphs = c.rtl ? c.face.shape_rtl(c.text) : c.face.shape(c.text);
        std::vector<uint32_t> clusters;
        for (const ShapedGlyph& g : glyphs) clusters.push_back(g.cluster);
        EXPECT_EQ(clusters, c.clusters) << c.name;
    }
}

TEST(FontFaceShape, repeats_come_from_the_cache_shared_by_copies) {
    auto face = load_test_font("cmap_none.ttf");
    auto roboto_face = FontFace::load(roboto().data(), "R", 400, false);
    ASSERT_TRUE(face && roboto_face);
    FontFace copy = *roboto_face;
    EXPECT_EQ(roboto_face->shape_cache->size(), 0u);
    auto first = copy.shape("Hello");
    EXPECT_EQ(roboto_face->shape_cache->size(), 1u);
    auto second = roboto_face->shape("Hello");
    EXPECT_EQ(first, second);
    EXPECT_EQ(roboto_face->shape_cache->size(), 1u);
    EXPECT_TRUE(roboto_face->shape("").empty());
    EXPECT_EQ(roboto_face->shape_cache->size(), 2u);  // the empty text is cached too
}

TEST(FontFaceShape, a_full_cache_evicts_without_changing_results) {
    FontFace small = *FontFace::load(roboto().data(), "R", 400, false);
    small.shape_cache = std::make_shared<ShapeCache>(4096);
    FontFace fresh = *FontFace::load(roboto().data(), "R", 400, false);
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back("word" + std::to_string(i % 97) + "AV");
    for (const auto& w : words) {
        EXPECT_EQ(small.shape(w), fresh.shape(w)) << w;
    }
    EXPECT_LE(small.shape_cache->bytes(), 4096u);
    EXPECT_LT(small.shape_cache->size(), 97u);
}

TEST(FontFaceShape, concurrent_shaping_through_copies_agrees) {
    FontFace face = *FontFace::load(roboto().data(), "R", 400, false);
    face.shape_cache = std::make_shared<ShapeCache>(8192);  // small, so threads also evict
    const std::vector<std::string> words = {"office", "AVATAR", "Wolf", "to", "\xC3\xA9t\xC3\xA9"};
    std::vector<std::vector<ShapedGlyph>> expected;
    for (const auto& w : words) expected.push_back(roboto().shape(w));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t, copy = face] {
            for (int i = 0; i < 400; ++i) {
                size_t k = static_cast<size_t>(i + t) % words.size();
                std::string w = words[k] + std::to_string(i % 50);
                if (copy.shape(words[k]) != expected[k]) ++mismatches[t];
                (void)copy.shape(w);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vellox::text
