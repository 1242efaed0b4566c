#include <gtest/gtest.h>

#include "dump.h"
#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

using testing::dump;

std::string parse_dump(std::string_view html) {
    auto result = parse(html);
    if (!result) return "error: " + result.error().message;
    return dump(*result);
}

struct Case {
    std::string_view name;
    std::string_view html;
    std::string_view expected;
};

TEST(MarkupReader, converts_body_content_by_html5_rules) {
    const Case cases[] = {
        {"plain elements and text", "<p class=a>Hi <b>there</b></p>", "p[class=a](\"Hi \" b(\"there\"))"},
        {"self-closing footnote then text is a sibling", "<p>a<t:footnote/>b</p>",
         "p(\"a\" t:Footnote \"b\")"},
        {"blank before the slash stays in the start tag", "<t:page />x", "t:Page \"x\""},
        {"self-closing with attributes", "<t:counter name=\"n\"/>", "t:Counter[name=n]"},
        {"capitals after t: are lower-cased", "<t:FootNote>x</t:FootNote>", "t:Footnote(\"x\")"},
        {"self-closing div encloses what follows", "<div/>x<p>y</p>", "div(\"x\" p(\"y\"))"},
        {"upper-case T: prefix is not expanded but is recognised", "<T:footnote/>x", "t:Footnote(\"x\")"},
        {"comments and doctype dropped", "<!DOCTYPE html><!-- c --><p>a<!-- d --></p>", "p(\"a\")"},
        {"whitespace-only text kept", "<div>a</div>\n  <div>b</div>", "div(\"a\") \"\\n  \" div(\"b\")"},
        {"text before content lands in the body", "hello<p>x</p>", "\"hello\" p(\"x\")"},
        {"head content is dropped", "<title>T</title><style>p{}</style><p>x</p>", "p(\"x\")"},
        {"missing body", "<html><head></head>text</html>", "\"text\""},
        {"unclosed tags are closed", "<ul><li>a<li>b</ul><p>c<p>d",
         "ul(li(\"a\") li(\"b\")) p(\"c\") p(\"d\")"},
        {"implied table body", "<table><tr><td>1</td></tr></table>", "table(tbody(tr(td(\"1\"))))"},
        {"misplaced table text is foster-parented", "<table>x<tr><td>1</td></tr></table>",
         "\"x\" table(tbody(tr(td(\"1\"))))"},
        {"t: element in a table is foster-parented",
         "<table><t:anchor>a</t:anchor><tr><td>1</td></tr></table>",
         "t:Anchor(\"a\") table(tbody(tr(td(\"1\"))))"},
        {"misnested formatting (adoption agency)", "<b>1<i>2</b>3</i>", "b(\"1\" i(\"2\")) i(\"3\")"},
        {"attributes keep source order, first of a repeat", "<p b=2 a=1 b=3 t:style=\"x\">",
         "p[b=2 a=1 t:style=x]"},
        {"entities decoded", "<p title=\"a&amp;b\">&lt;&eacute;</p>", "p[title=a&b](\"<\xC3\xA9\")"},
        {"attribute and tag names lower-cased", "<DIV CLASS=x>y</DIV>", "div[class=x](\"y\")"},
        {"svg keeps mixed-case element names", "<svg><foreignObject></foreignObject></svg>",
         "svg(foreignObject)"},
        {"empty input", "", ""},
        {"a frameset document has no body content", "<frameset><frame></frameset>", ""},
        {"frameset after content is ignored", "x<frameset>", "\"x\""},
        {"the expansion does not know quotes", "<t:anchor title=\"a/>b\">x",
         "t:Anchor[title=a></t:anchor>b](\"x\")"},
        {"self-closing end tag is never touched", "<t:page>x</t:page/>", "t:Page(\"x\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_dump(c.html), c.expected) << c.name;
    }
}

TEST(MarkupReader, unknown_t_elements_fail_with_their_name) {
    const Case cases[] = {
        {"unknown name", "<p><t:foo>x</t:foo></p>", "unknown t: element 't:foo'"},
        {"t: alone", "<t:>x", "unknown t: element 't:'"},
        {"first in document order", "<t:bar></t:bar><t:baz></t:baz>", "unknown t: element 't:bar'"},
        {"inside a known t: element", "<t:footnote><t:nope/></t:footnote>", "unknown t: element 't:nope'"},
        {"plural is not a kind", "<t:footnotes>", "unknown t: element 't:footnotes'"},
    };
    for (const Case& c : cases) {
        auto result = parse(c.html);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.expected) << c.name;
        EXPECT_EQ(result.error().code, error::ErrorCode::UnknownElement) << c.name;
        EXPECT_EQ(result.error().span, error::Span{}) << c.name;
    }
}

TEST(MarkupReader, expands_only_self_closing_t_tags) {
    const Case cases[] = {
        {"simple", "<t:leader/>", "<t:leader></t:leader>"},
        {"blank kept", "<t:page />", "<t:page ></t:page>"},
        {"name stops at any white space", "<t:anchor\xC2\xA0id=x/>", "<t:anchor\xC2\xA0id=x></t:anchor>"},
        {"not self-closing", "<t:page>", "<t:page>"},
        {"no closing bracket", "a<t:page/", "a<t:page/"},
        {"closing tags untouched", "</t:page/>", "</t:page/>"},
        {"upper-case prefix untouched", "<T:page/>", "<T:page/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_self_closing(c.html), c.expected) << c.name;
}

TEST(MarkupReader, bad_bytes_never_fail) {
    const std::string inputs[] = {
        std::string("<p>\xFF\xFE\x80</p>"),
        std::string("<p\0a>b\0c</p>", 12),
        std::string("<t:footnote/\xC3"),
        std::string("<<<>>></></><!--"),
        std::string("<t:"),
        std::string("<table><table><tr><svg><td><math><mi>x<p></table>"),
    };
    for (const std::string& html : inputs) {
        auto result = parse(html);
        EXPECT_TRUE(result || result.error().code == error::ErrorCode::UnknownElement) << html;
    }
}

}  // namespace
}  // namespace vellox::markup
