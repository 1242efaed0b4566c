/*
 * Tests take_regions and replace_code. take_regions cuts the first running-header and
 * running-footer elements out of a template source and returns their inner text with the
 * remainder. replace_code swaps empty or self-closing t: elements of a given name for template
 * code. take_regions reads tags only in plain template text, skipping comments, raw blocks and the
 * inside of {{ }} and {% %} tags with their strings and brackets. When a region's text would be
 * lost, it fails with a TemplateSyntax error whose span points at the start tag.
 */
#include "template/regions.h"

#include <gtest/gtest.h>

namespace vellox::tmpl::regions {
namespace {

// Start tags match by prefix in any case, so "t:running-headers" opens a header, but an end tag
// must carry the whole name before a blank or ">". A self-closing start tag holds nothing and
// stays in the rest. A quoted attribute value may hold ">", while an unquoted one ends at it. Tags
// inside comments, strings, statements and raw blocks are not regions, even when the string holds
// }} or %}, and an end tag in a string or comment within a region does not close it.
TEST(TakeRegions, CutsTheFirstElementOfEachRegionAsTheMarkupReaderReadsItsTags) {
    struct Case {
        std::string_view name;
        std::string_view source;
        std::optional<std::string_view> header;
        std::optional<std::string_view> footer;
        std::string_view rest;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"no region", "<p>body</p>", none, none, "<p>body</p>"},
        {"both regions", "<t:running-footer>F</t:running-footer>m<t:running-header>H</t:running-header>n",
         "H", "F", "mn"},
        {"attributes go with the start tag",
         "a<t:running-header class=\"h\" style=\"x\">H{{ x }}</t:running-header>b", "H{{ x }}", none, "ab"},
        {"inside an engine block", "{% if a %}<t:running-header>H</t:running-header>{% endif %}", "H", none,
         "{% if a %}{% endif %}"},
        {"self-closing tag and no closing tag holds nothing", "a<t:running-header class=\"h\"/>b", none, none,
         "a<t:running-header class=\"h\"/>b"},
        {"a longer name matches too", "<t:running-headers>H</t:running-header>", "H", none, ""},
        {"names match in any case", "a<T:Running-Header class=\"h\">H</T:RUNNING-HEADER>b", "H", none, "ab"},
        {"white space only still is a region", "<t:running-header> \n </t:running-header>", " \n ", none, ""},
        // Start tags: a quoted value holds its ">"; an unquoted one ends at it.
        {"> in a double-quoted value", "<t:running-header data-x=\"a>b\">HEADER</t:running-header>", "HEADER",
         none, ""},
        {"> in a single-quoted value", "<t:running-footer title='a>b' class=x>F</t:running-footer>", none,
         "F", ""},
        {"> after an unquoted value ends the tag", "<t:running-header data-x=a>b>H</t:running-header>", "b>H",
         none, ""},
        {"a quote inside a name opens no value", "<t:running-header a\"b>H</t:running-header>", "H", none,
         ""},
        {"template code in a value", "<t:running-header class=\"{{ c }}\">H</t:running-header>", "H", none,
         ""},
        // End tags: blanks and attributes before the ">", names in any case, but the whole name.
        {"blank before the end tag's >", "<t:running-header>H</t:running-header >x", "H", none, "x"},
        {"line break and attribute in the end tag", "<t:running-footer>F</t:running-footer\n a=\"x>y\">z",
         none, "F", "z"},
        {"end tag in capitals with a tab", "<t:running-header>H</T:Running-Header\t>", "H", none, ""},
        {"a longer end tag name does not close", "<t:running-header>H</t:running-headers></t:running-header>",
         "H</t:running-headers>", none, ""},
        // Region tags exist only in template text.
        {"start tag in a comment", "{# see <t:running-header> #}body", none, none,
         "{# see <t:running-header> #}body"},
        {"start tag in a string literal", "{{ '<t:running-footer>'|length }}", none, none,
         "{{ '<t:running-footer>'|length }}"},
        {"start tag in a statement", "{% set s = \"<t:running-header>\" %}", none, none,
         "{% set s = \"<t:running-header>\" %}"},
        {"closing delimiter inside a string", "{{ '}}<t:running-header>' ~ \"%}\" }}x", none, none,
         "{{ '}}<t:running-header>' ~ \"%}\" }}x"},
        {"closing delimiter inside brackets", "{{ {'a': {'b': '<t:running-header>'}}['a'] }}", none, none,
         "{{ {'a': {'b': '<t:running-header>'}}['a'] }}"},
        {"escaped quote in a string", "{{ 'it\\'s <t:running-header>' }}", none, none,
         "{{ 'it\\'s <t:running-header>' }}"},
        {"start tag in a raw block", "{% raw %}<t:running-header>{% endraw %}x", none, none,
         "{% raw %}<t:running-header>{% endraw %}x"},
        {"raw block with white space control", "{%- raw -%}<t:running-footer>{%- endraw +%}", none, none,
         "{%- raw -%}<t:running-footer>{%- endraw +%}"},
        {"end tag in a string inside the region",
         "<t:running-header>{{ \"</t:running-header>\" }}H</t:running-header>x",
         "{{ \"</t:running-header>\" }}H", none, "x"},
        {"end tag in a comment inside the region",
         "<t:running-footer>{# </t:running-footer> #}F</t:running-footer>", none,
         "{# </t:running-footer> #}F", ""},
        {"text after a comment is searched again", "{# c #}<t:running-header>H</t:running-header>", "H", none,
         "{# c #}"},
    };
    // ASSERT ends the test at the first row that fails, so the fields are read only from a
    // successful result.
    for (const Case& c : cases) {
        const auto taken = take_regions(c.source);
        ASSERT_TRUE(taken.ok()) << c.name << ": " << taken.error().message;
        EXPECT_EQ(taken->header, c.header) << c.name;
        EXPECT_EQ(taken->footer, c.footer) << c.name;
        EXPECT_EQ(taken->rest, c.rest) << c.name;
    }
}

// Left in the main template, the open element would take every later word with it; any
// other start tag of a region name would be an element whose content is never shown.
TEST(TakeRegions, RegionsWhoseTextWouldVanishFailAtTheLineOfTheStartTag) {
    // Unclosed covers a start tag with no matching end tag in template text, including one whose
    // own ">" never comes. NeverShown covers any later start tag of either region name, whether
    // nested, overlapping, a second header or one after a self-closing tag.
    enum class Fault { Unclosed, NeverShown };
    struct Case {
        std::string_view name;
        std::string_view source;
        Fault fault;
        std::string_view element;
        uint32_t line;
        uint32_t byte_offset;
    };
    const Case cases[] = {
        {"content runs to the end", "<t:running-header><p>Letterhead</p><p>Dear customer</p>",
         Fault::Unclosed, "t:running-header", 1, 0},
        {"opening on a later line", "<p>a</p>\n\n  <t:running-header class=\"h\">\nH", Fault::Unclosed,
         "t:running-header", 3, 12},
        {"closing tag of another region", "x<t:running-header>H</t:running-footer>", Fault::Unclosed,
         "t:running-header", 1, 1},
        {"no end of the start tag", "x\n<t:running-header", Fault::Unclosed, "t:running-header", 2, 2},
        {"a quoted value that never ends", "<t:running-header title=\"a>H</t:running-header>",
         Fault::Unclosed, "t:running-header", 1, 0},
        {"upper-case start tag", "<T:RUNNING-HEADER>H", Fault::Unclosed, "t:running-header", 1, 0},
        {"closing tag before the opening", "</t:running-header>\n<t:running-header>H", Fault::Unclosed,
         "t:running-header", 2, 20},
        {"closing tag only in a comment", "<t:running-footer>F{# </t:running-footer> #}", Fault::Unclosed,
         "t:running-footer", 1, 0},
        {"header inside the footer",
         "<t:running-footer>F<t:running-header>1</t:running-header></t:running-footer>", Fault::NeverShown,
         "t:running-header", 1, 19},
        {"header inside the header",
         "<t:running-header>H<t:running-header>1</t:running-header></t:running-header>", Fault::NeverShown,
         "t:running-header", 1, 19},
        {"footer inside the header",
         "<t:running-header>H\n<t:running-footer>F</t:running-footer></t:running-header>", Fault::NeverShown,
         "t:running-footer", 2, 20},
        {"footer inside the footer",
         "<t:running-footer>F\n<t:running-footer>1</t:running-footer></t:running-footer>", Fault::NeverShown,
         "t:running-footer", 2, 20},
        {"regions that overlap",
         "<t:running-header>H<t:running-footer>F</t:running-header></t:running-footer>", Fault::NeverShown,
         "t:running-footer", 1, 19},
        {"self-closing tag then a real region", "<t:running-header/>x<t:running-header>y</t:running-header>z",
         Fault::NeverShown, "t:running-header", 1, 20},
        {"second header", "<t:running-header>1</t:running-header>\n<t:running-header>2</t:running-header>",
         Fault::NeverShown, "t:running-header", 2, 39},
    };
    for (const Case& c : cases) {
        const auto taken = take_regions(c.source);
        // error() is read only once failure is confirmed, because the ASSERT leaves the test
        // otherwise.
        ASSERT_FALSE(taken.ok()) << c.name;
        const error::CompileError& e = taken.error();
        const std::string element(c.element);
        const std::string line = std::to_string(c.line);
        EXPECT_EQ(e.code, error::ErrorCode::TemplateSyntax) << c.name;
        EXPECT_EQ(e.message,
                  c.fault == Fault::Unclosed
                      ? "<" + element + "> opened on line " + line + " has no closing </" + element + ">"
                      : "<" + element + "> on line " + line +
                            " would never be shown: a template has one running header and one running "
                            "footer, neither inside the other")
            << c.name;
        // Every row expects column 0, so only the line and byte offset locate the start tag.
        EXPECT_EQ(e.span, (error::Span{c.line, 0, c.byte_offset})) << c.name;
    }
}

TEST(ReplaceCode, ReplacesEmptyAndSelfClosingElements) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    };
    // Empty elements, whose end tag of any case follows the start tag at once, are replaced, and
    // so are self-closing ones. An element with content, or a start tag with no ">", is left as
    // written. Each tag is read to its first ">", so "<t:pages a>" followed by another tag stays.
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

// Names match by prefix, so "page" would also replace <t:pages/>. Running "pages" first turns
// those into code before "page" runs, while <t:page-master/> still becomes the page number.
TEST(ReplaceCode, PageRunsAfterPagesAndMatchesLongerNames) {
    auto both = [](std::string_view s) {
        return replace_code(replace_code(s, "pages", "{{ page.total }}"), "page", "{{ page.number }}");
    };
    EXPECT_EQ(both("<t:page/> of <t:pages/>"), "{{ page.number }} of {{ page.total }}");
    EXPECT_EQ(both("<t:page></t:page>|<t:pages></t:pages>"), "{{ page.number }}|{{ page.total }}");
    EXPECT_EQ(both("<t:page-master/>"), "{{ page.number }}");
    EXPECT_EQ(both("<t:page>text</t:page>"), "<t:page>text</t:page>");
}

// 200000 openings with no ">" anywhere must come back unchanged. A scan that searched the rest of
// the text again from each opening would take quadratic time here.
TEST(ReplaceCode, ManyUnclosedOpeningsStayLinear) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "<t:page ";
    EXPECT_EQ(replace_code(text, "page", "N"), text);
}

}  // namespace
}  // namespace vellox::tmpl::regions
