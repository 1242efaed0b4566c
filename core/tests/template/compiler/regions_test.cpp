#include "template/regions.h"

#include <gtest/gtest.h>

namespace vellox::tmpl::regions {
namespace {

TEST(TakeRegion, CutsTheFirstCompleteElement) {
    struct Case {
        std::string_view name;
        std::string_view source;
        std::optional<std::string_view> region;
        std::string_view rest;
    };
    const Case cases[] = {
        {"no region", "<p>body</p>", std::nullopt, "<p>body</p>"},
        {"attributes go with the start tag",
         "a<t:running-header class=\"h\" style=\"x\">H{{ x }}</t:running-header>b", "H{{ x }}", "ab"},
        {"inside an engine block", "{% if a %}<t:running-header>H</t:running-header>{% endif %}", "H",
         "{% if a %}{% endif %}"},
        {"second element stays",
         "<t:running-header>1</t:running-header><t:running-header>2</t:running-header>", "1",
         "<t:running-header>2</t:running-header>"},
        {"self-closing tag runs to the later closing tag",
         "<t:running-header/>x<t:running-header>y</t:running-header>z", "x<t:running-header>y", "z"},
        {"self-closing tag and no closing tag holds nothing", "a<t:running-header class=\"h\"/>b",
         std::nullopt, "a<t:running-header class=\"h\"/>b"},
        {"a longer name matches too", "<t:running-headers>H</t:running-header>", "H", ""},
        {"a > inside an attribute ends the tag", "<t:running-header title=\"a>b\">H</t:running-header>",
         "b\">H", ""},
        {"names match in any case", "a<T:Running-Header class=\"h\">H</T:RUNNING-HEADER>b", "H", "ab"},
        {"white space only still is a region", "<t:running-header> \n </t:running-header>", " \n ", ""},
    };
    for (const Case& c : cases) {
        const auto taken = take_region(c.source, "running-header");
        ASSERT_TRUE(taken.ok()) << c.name << ": " << taken.error().message;
        EXPECT_EQ(taken->region, c.region) << c.name;
        EXPECT_EQ(taken->rest, c.rest) << c.name;
    }
}

// Left in the main template, the open element would take every later word with it.
TEST(TakeRegion, AStartTagWithoutClosingTagIsAnErrorAtItsLine) {
    struct Case {
        std::string_view name;
        std::string_view source;
        uint32_t line;
        uint32_t byte_offset;
    };
    const Case cases[] = {
        {"content runs to the end", "<t:running-header><p>Letterhead</p><p>Dear customer</p>", 1, 0},
        {"opening on a later line", "<p>a</p>\n\n  <t:running-header class=\"h\">\nH", 3, 12},
        {"closing tag of another region", "x<t:running-header>H</t:running-footer>", 1, 1},
        {"no end of the start tag", "x\n<t:running-header", 2, 2},
        {"upper-case start tag", "<T:RUNNING-HEADER>H", 1, 0},
        {"closing tag before the opening", "</t:running-header>\n<t:running-header>H", 2, 20},
    };
    for (const Case& c : cases) {
        const auto taken = take_region(c.source, "running-header");
        ASSERT_FALSE(taken.ok()) << c.name;
        const error::CompileError& e = taken.error();
        EXPECT_EQ(e.code, error::ErrorCode::TemplateSyntax) << c.name;
        EXPECT_EQ(e.message, "<t:running-header> opened on line " + std::to_string(c.line) +
                                 " has no closing </t:running-header>")
            << c.name;
        EXPECT_EQ(e.span, (error::Span{c.line, 0, c.byte_offset})) << c.name;
    }
}

TEST(ReplaceCode, ReplacesEmptyAndSelfClosingElements) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"empty element", "<t:pages></t:pages>", "T"},
        {"self-closing", "a<t:pages/>b<t:pages />c", "aTbTc"},
        {"with attributes", "<t:pages class=\"n\"/>", "T"},
        {"with content stays", "<t:pages>7</t:pages>", "<t:pages>7</t:pages>"},
        {"no > at all", "x <t:pages <t:pages", "x <t:pages <t:pages"},
        {"first > not self-closing, later one is", "<t:pages a><t:pages/>", "<t:pages a>T"},
        {"any case", "<T:PAGES/>|<T:Pages></t:PAGES>", "T|T"},
        {"any case with content keeps its spelling", "<T:Pages>7</T:Pages>", "<T:Pages>7</T:Pages>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_code(c.text, "pages", "T"), c.expected) << c.name;
    }
}

TEST(ReplaceCode, PageRunsAfterPagesAndMatchesLongerNames) {
    auto both = [](std::string_view s) {
        return replace_code(replace_code(s, "pages", "{{ page.total }}"), "page", "{{ page.number }}");
    };
    EXPECT_EQ(both("<t:page/> of <t:pages/>"), "{{ page.number }} of {{ page.total }}");
    EXPECT_EQ(both("<t:page></t:page>|<t:pages></t:pages>"), "{{ page.number }}|{{ page.total }}");
    EXPECT_EQ(both("<t:page-master/>"), "{{ page.number }}");
    EXPECT_EQ(both("<t:page>text</t:page>"), "<t:page>text</t:page>");
}

TEST(ReplaceCode, ManyUnclosedOpeningsStayLinear) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "<t:page ";
    EXPECT_EQ(replace_code(text, "page", "N"), text);
}

}  // namespace
}  // namespace vellox::tmpl::regions
