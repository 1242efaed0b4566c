/*
 * Checks ShapeCache, which keys shaped glyphs by text and a right-to-left flag. The tests cover
 * exact-byte lookup, replacement on reinsert, separate entries per direction, least-recently-used
 * eviction within a byte budget, and refusal of an entry larger than the budget. The glyphs helper
 * builds results that differ by their starting value, so a wrong entry shows up as a mismatch.
 */
#include "text/shape_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellox::text {
namespace {

// Only the fourth and fifth fields vary, as i and first + i, so glyphs(1, 2) and glyphs(5, 2)
// compare unequal.
std::vector<ShapedGlyph> glyphs(uint16_t first, size_t n) {
    std::vector<ShapedGlyph> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back({100, 0, 0, static_cast<uint32_t>(i), static_cast<uint16_t>(first + i)});
    }
    return out;
}

TEST(ShapeCache, finds_exact_texts_and_replaces_on_reinsert) {
    ShapeCache cache;
    EXPECT_FALSE(cache.find("a"));
    cache.insert("a", glyphs(1, 1));
    cache.insert("", {});
    EXPECT_EQ(cache.find("a"), glyphs(1, 1));
    EXPECT_EQ(cache.find(""), std::vector<ShapedGlyph>{});
    // Keys match by exact bytes: a case change or a trailing NUL gives a different key.
    EXPECT_FALSE(cache.find("A"));
    EXPECT_FALSE(cache.find(std::string_view("a\0", 2)));
    cache.insert("a", glyphs(7, 2));
    EXPECT_EQ(cache.find("a"), glyphs(7, 2));
    // Reinserting "a" replaced its entry, so only "a" and "" are held.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(ShapeCache, keeps_right_to_left_results_apart_and_evicts_them_alike) {
    // Room for eight entries of two-letter texts with two glyphs.
    ShapeCache cache(8 * (128 + 2 + 2 * sizeof(ShapedGlyph)));
    cache.insert("ab", glyphs(1, 2));
    EXPECT_FALSE(cache.find("ab", true));
    cache.insert("ab", glyphs(5, 2), true);
    EXPECT_EQ(cache.find("ab"), glyphs(1, 2));
    EXPECT_EQ(cache.find("ab", true), glyphs(5, 2));
    for (const char* text : {"c1", "c2", "c3", "c4", "c5", "c6"}) cache.insert(text, glyphs(9, 2), true);
    EXPECT_EQ(cache.size(), 8u);
    // Touching the right-to-left "ab" leaves the left-to-right "ab", last used at 465, as the
    // least recently used entry.
    cache.find("ab", true);
    cache.insert("c7", glyphs(9, 2));  // over budget: the least recently used, "ab" shaped left to right, goes
    EXPECT_FALSE(cache.find("ab"));
    EXPECT_EQ(cache.find("ab", true), glyphs(5, 2));
    EXPECT_EQ(cache.size(), 8u);
}

TEST(ShapeCache, evicts_least_recently_used_within_its_byte_budget) {
    ShapeCache cache(2000);
    // Twenty three-glyph entries overflow 2000 bytes, so only the newest survive, w(20 - full)
    // through w19.
    for (int i = 0; i < 20; ++i) cache.insert("w" + std::to_string(i), glyphs(1, 3));
    size_t full = cache.size();
    ASSERT_GT(full, 2u);
    ASSERT_LT(full, 20u);
    // The newest entries survive; touching the oldest survivor keeps it past the next insert.
    size_t oldest = 20 - full;
    EXPECT_FALSE(cache.find("w" + std::to_string(oldest - 1)));
    EXPECT_TRUE(cache.find("w" + std::to_string(oldest)));
    // The touched w(oldest) is now recent, so making room evicts w(oldest + 1) instead.
    cache.insert("new", glyphs(1, 3));
    EXPECT_TRUE(cache.find("w" + std::to_string(oldest)));
    EXPECT_FALSE(cache.find("w" + std::to_string(oldest + 1)));
    EXPECT_LE(cache.bytes(), 2000u);
}

TEST(ShapeCache, does_not_keep_a_text_too_big_for_its_budget) {
    ShapeCache cache(2000);
    cache.insert("small", glyphs(1, 1));
    // The 5000-byte text alone exceeds the 2000-byte budget, so it is dropped without evicting
    // "small".
    cache.insert(std::string(5000, 'x'), glyphs(1, 1));
    EXPECT_FALSE(cache.find(std::string(5000, 'x')));
    EXPECT_TRUE(cache.find("small"));
}

}  // namespace
}  // namespace vellox::text
