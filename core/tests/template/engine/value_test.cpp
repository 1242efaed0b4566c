#include <gtest/gtest.h>

#include "template/engine/jinja.h"

namespace vellox::jinja {
namespace {

TEST(JinjaValue, floats_display_like_python) {
    struct Case { double value; std::string_view expected; };
    const Case cases[] = {
        {1.0, "1.0"}, {0.1 + 0.2, "0.30000000000000004"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}, {-0.0, "-0.0"}, {1.5e300, "1.5e+300"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.value).to_display_string(), c.expected) << c.value;
}

}  // namespace
}  // namespace vellox::jinja
