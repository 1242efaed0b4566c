#include <gtest/gtest.h>

#include "style/style.h"

namespace vellox::style {
namespace {

TEST(ComputedStyle, reads_like_a_sorted_map) {
    const ComputedStyle style{{"width", "1px"}, {"color", "red"}, {"color", "blue"}};
    ASSERT_EQ(style.size(), 2u);
    EXPECT_EQ(*style.get("color"), "blue");
    EXPECT_EQ(style.get("colo"), nullptr);
    EXPECT_EQ(style.begin()->first, "color");
    const ComputedStyle copy = style;
    EXPECT_TRUE(copy.shares_with(style));
    EXPECT_EQ(copy, (ComputedStyle{{"color", "blue"}, {"width", "1px"}}));
    EXPECT_TRUE(ComputedStyle{}.empty());
    EXPECT_EQ(ComputedStyle{}.get("color"), nullptr);
}

TEST(ComputedStyle, relative_units_are_found_by_text) {
    struct Case {
        std::string_view value;
        bool no_relative;
    };
    const Case cases[] = {
        {"12px", true},       {"1.2rem", false}, {"50%", false}, {"list-item", false},
        {"system-ui", false}, {"2em", false},    {"red", true},
    };
    for (const Case& c : cases) {
        const ComputedStyle style{{"x", std::string(c.value)}};
        EXPECT_EQ(style.has_no_relative_units(), c.no_relative) << c.value;
    }
    EXPECT_TRUE(ComputedStyle{}.has_no_relative_units());
    EXPECT_FALSE((ComputedStyle{{"font-size", "12px"}, {"display", "list-item"}}.has_no_relative_units()));
}

}  // namespace
}  // namespace vellox::style
