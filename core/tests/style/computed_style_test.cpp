/*
 * Checks ComputedStyle as a sorted property map. When a key repeats, the later value wins, and
 * copies share storage. Relative units are found by scanning the value text. An inheritance bit
 * mask records which values came from the parent and takes part in equality.
 */
#include <gtest/gtest.h>

#include "style/style.h"

namespace vellox::style {
namespace {

TEST(ComputedStyle, reads_like_a_sorted_map) {
    // color appears twice, so the later blue is kept and size is 2.
    const ComputedStyle style{{"width", "1px"}, {"color", "red"}, {"color", "blue"}};
    ASSERT_EQ(style.size(), 2u);
    EXPECT_EQ(*style.get("color"), "blue");
    EXPECT_EQ(style.get("colo"), nullptr);
    EXPECT_EQ(style.begin()->first, "color");
    const ComputedStyle copy = style;
    // A plain copy shares the original's storage rather than owning a separate one.
    EXPECT_TRUE(copy.shares_with(style));
    // Equality depends on entries, not construction order.
    EXPECT_EQ(copy, (ComputedStyle{{"color", "blue"}, {"width", "1px"}}));
    EXPECT_TRUE(ComputedStyle{}.empty());
    EXPECT_EQ(ComputedStyle{}.get("color"), nullptr);
}

TEST(ComputedStyle, relative_units_are_found_by_text) {
    struct Case {
        std::string_view value;
        bool no_relative;
    };
    // The test expects keyword values that contain the letters em, such as list-item and
    // system-ui, to count as relative, along with rem, em and percent.
    const Case cases[] = {
        {"12px", true},       {"1.2rem", false}, {"50%", false}, {"list-item", false},
        {"system-ui", false}, {"2em", false},    {"red", true},
    };
    for (const Case& c : cases) {
        const ComputedStyle style{{"x", std::string(c.value)}};
        EXPECT_EQ(style.has_no_relative_units(), c.no_relative) << c.value;
    }
    EXPECT_TRUE(ComputedStyle{}.has_no_relative_units());
    // One relative entry is enough to make the whole style report relative units.
    EXPECT_FALSE((ComputedStyle{{"font-size", "12px"}, {"display", "list-item"}}.has_no_relative_units()));
}

// Two styles with the same values are different styles when one took a relative value over
// from its parent and the other declared it: layout applies only the declared one.
TEST(ComputedStyle, origin_of_each_value_is_kept_and_compared) {
    // Inherited properties map to distinct nonzero bits, and non-inherited ones like margin map to
    // 0.
    const uint32_t font_size = inherited_property_bit("font-size");
    const uint32_t color = inherited_property_bit("color");
    EXPECT_NE(font_size, 0u);
    EXPECT_NE(font_size, color);
    EXPECT_EQ(inherited_property_bit("margin"), 0u);

    const ComputedStyle declared = ComputedStyle::from_sorted({{"color", "red"}, {"font-size", "2em"}});
    // The second argument marks font-size as taken over from the parent.
    const ComputedStyle handed =
        ComputedStyle::from_sorted({{"color", "red"}, {"font-size", "2em"}}, font_size);
    EXPECT_FALSE(declared.is_inherited("font-size"));
    EXPECT_TRUE(handed.is_inherited("font-size"));
    EXPECT_FALSE(handed.is_inherited("color"));
    // A property absent from the style is never reported as inherited.
    EXPECT_FALSE(handed.is_inherited("width")) << "absent";
    // The entries match, but == also compares the inheritance mask, so the two styles differ.
    EXPECT_EQ(declared.entries(), handed.entries());
    EXPECT_FALSE(declared == handed);
    EXPECT_EQ(handed, ComputedStyle::from_sorted({{"color", "red"}, {"font-size", "2em"}}, font_size));
    EXPECT_FALSE(ComputedStyle{}.is_inherited("color"));
}

}  // namespace
}  // namespace vellox::style
