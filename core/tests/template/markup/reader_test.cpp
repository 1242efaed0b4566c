/*
 * Table-driven tests of the markup reader: each case feeds an HTML string to parse,
 * expand_self_closing or repair_utf8 and compares the result with an expected string, streaming
 * the case name on a mismatch. Trees are compared through dump, which writes an element as its
 * name with attributes in brackets and children in parentheses, and text in quotes. A t: element
 * appears as t: followed by a capitalised kind name. The cases cover HTML5 tree building, the
 * rewrite of self-closing t: tags into start and end tag pairs, the error for an unknown t: name,
 * and the replacement of ill-formed UTF-8.
 */
#include <gtest/gtest.h>

#include "dump.h"
#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

using testing::dump;

// Folds success and failure into one string, so a case can expect either a dump or "error: "
// followed by the message; an empty input or a frameset document dumps as the empty string.
std::string parse_dump(std::string_view html) {
    auto result = parse(html);
    if (!result) return "error: " + result.error().message;
    return dump(*result);
}

// One table row: name labels a failing expectation, html is the input, and expected is the dump,
// the error text or the rewritten string, depending on the test.
struct Case {
    std::string_view name;
    std::string_view html;
    std::string_view expected;
};

// Covers what the reader keeps of a whole document: body content only, with head content, comments
// and the doctype dropped and missing tags implied. The self-closing cases contrast two kinds of
// tag: <t:footnote/> is closed at once, so the text after it is its sibling, while <div/> is an
// ordinary start tag and encloses what follows.
TEST(MarkupReader, converts_body_content_by_html5_rules) {
    const Case cases[] = {
        {"plain elements and text", "<p class=a>Hi <b>there</b></p>", "p[class=a](\"Hi \" b(\"there\"))"},
        {"self-closing footnote then text is a sibling", "<p>a<t:footnote/>b</p>",
         "p(\"a\" t:Footnote \"b\")"},
        {"blank before the slash stays in the start tag", "<t:page />x", "t:Page \"x\""},
        {"self-closing with attributes", "<t:counter name=\"n\"/>", "t:Counter[name=n]"},
        {"capitals after t: are lower-cased", "<t:FootNote>x</t:FootNote>", "t:Footnote(\"x\")"},
        {"self-closing div encloses what follows", "<div/>x<p>y</p>", "div(\"x\" p(\"y\"))"},
        {"upper-case T: prefix is expanded too", "<T:footnote/>x", "t:Footnote \"x\""},
        {"upper-case self-closing tag keeps the rest of the paragraph",
         "<p>Introduction <T:LEADER/> page 4</p><p>Next</p>",
         "p(\"Introduction \" t:Leader \" page 4\") p(\"Next\")"},
        {"a > in a quoted value does not end the tag", "<t:anchor name=\"x>y\"/>z",
         "t:Anchor[name=x>y] \"z\""},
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
        {"a /> in a quoted value is not a self-closing mark", "<t:anchor title=\"a/>b\">x",
         "t:Anchor[title=a/>b](\"x\")"},
        {"self-closing end tag is never touched", "<t:page>x</t:page/>", "t:Page(\"x\")"},
    };
    // EXPECT_EQ does not stop the loop, so every row runs even after a failure, and the streamed
    // name tells which row broke.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_dump(c.html), c.expected) << c.name;
    }
}

// Covers details of tree construction: end-tag matching for unknown elements, foster parenting,
// misnested formatting, foreign content and the line feed after pre. The last case shows that bad
// bytes are repaired, not rejected: a\xFF\xC3(\xE2\x82 becomes a, two replacement characters, then
// (, then one replacement for the cut two-byte prefix.
TEST(MarkupReader, builds_the_tree_as_the_html5_standard_does) {
    const Case cases[] = {
        {"an end tag closes the unknown element of its own name",
         "<t:footnote>note<t:leader></t:footnote><h1>Chapter 2</h1>",
         "t:Footnote(\"note\" t:Leader) h1(\"Chapter 2\")"},
        {"custom elements are told apart by name", "<x-a>1<x-b>2</x-a>3", "x-a(\"1\" x-b(\"2\")) \"3\""},
        {"an end tag of an element that is not open is ignored", "<t:footnote>a</t:anchor>b</t:footnote>",
         "t:Footnote(\"ab\")"},
        {"an unknown end tag does not close across a block", "<t:footnote><div>a</t:footnote>b</div>",
         "t:Footnote(div(\"ab\"))"},
        {"text at the end of a form stays in it", "<form>a<input>tail</form>after",
         "form(\"a\" input \"tail\") \"after\""},
        {"foster-parented table text is one text", "<table>a<tr>b<td>1</td></tr>c</table>",
         "\"abc\" table(tbody(tr(td(\"1\"))))"},
        {"dialog is a known block", "<dialog>x<p>y</dialog>z", "dialog(\"x\" p(\"y\")) \"z\""},
        {"dialog closes an open paragraph", "<p>a<dialog>b</dialog>", "p(\"a\") dialog(\"b\")"},
        {"a repeated type attribute does not make an input hidden",
         "<table><input type=text type=hidden></table>", "input[type=text] table"},
        {"an end tag p leaves foreign content", "<svg><g></p></svg>x", "svg(g) p \"x\""},
        {"summary is a furthest block for misnested formatting", "<a><summary>x</a>y",
         "a summary(a(\"x\") \"y\")"},
        {"misnested formatting around a block", "<b><i><div>x</b>y", "b(i) i(div(b(\"x\") \"y\"))"},
        {"the line feed right after pre is dropped", "<pre>\nx</pre>", "pre(\"x\")"},
        {"a line feed after other content in pre stays", "<pre><b></b>\nx</pre>", "pre(b \"\\nx\")"},
        {"foreign attributes keep their prefix", "<svg><a xlink:href=x xml:lang=en></a></svg>",
         "svg(a[xlink:href=x xml:lang=en])"},
        {"textarea content is text", "<textarea><b>x</b></textarea>", "textarea(\"<b>x</b>\")"},
        {"an end tag stops at a MathML text element", "<math><mi><b>a</math>b", "math(mi(b(\"ab\")))"},
        {"HTML content breaks out of svg", "<p>x<svg><p>y", "p(\"x\" svg) p(\"y\")"},
        {"ill-formed UTF-8 becomes replacement characters", "<p>a\xFF\xC3(\xE2\x82</p>",
         "p(\"a\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_dump(c.html), c.expected) << c.name;
    }
}

// Unknown t: names make parse fail instead of falling back to an unknown HTML element, and the
// message quotes the tag as written. Only the first unknown name in document order is reported. A
// name that differs from a kind only by a suffix, such as footnotes, is still rejected.
TEST(MarkupReader, unknown_t_elements_fail_with_their_name) {
    const Case cases[] = {
        {"unknown name", "<p><t:foo>x</t:foo></p>", "unknown t: element 't:foo'"},
        {"t: alone", "<t:>x", "unknown t: element 't:'"},
        {"first in document order", "<t:bar></t:bar><t:baz></t:baz>", "unknown t: element 't:bar'"},
        {"inside a known t: element", "<t:footnote><t:nope/></t:footnote>", "unknown t: element 't:nope'"},
        {"plural is not a kind", "<t:footnotes>", "unknown t: element 't:footnotes'"},
    };
    for (const Case& c : cases) {
        // ASSERT_FALSE ends the test on the first row that parses, because the lines after it read
        // result.error().
        auto result = parse(c.html);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.expected) << c.name;
        EXPECT_EQ(result.error().code, error::ErrorCode::UnknownElement) << c.name;
        EXPECT_EQ(result.error().span, error::Span{}) << c.name;
    }
}

// expand_self_closing works on raw text. It rewrites a start tag whose name begins with t: or T:
// and ends in />: only the slash is removed, and an end tag with the name as typed is appended. A
// quote after = opens a value in which > and / are skipped, but a quote inside a name opens none.
// An unquoted value ends at >, so name=a>b/> closes the tag at the first >. End tags, tags without
// a colon, a missing > or an unclosed quote leave the text as it was.
TEST(MarkupReader, expands_only_self_closing_t_tags) {
    const Case cases[] = {
        {"simple", "<t:leader/>", "<t:leader></t:leader>"},
        {"blank kept", "<t:page />", "<t:page ></t:page>"},
        {"name stops at any white space", "<t:anchor\xC2\xA0id=x/>", "<t:anchor\xC2\xA0id=x></t:anchor>"},
        {"not self-closing", "<t:page>", "<t:page>"},
        {"no closing bracket", "a<t:page/", "a<t:page/"},
        {"closing tags untouched", "</t:page/>", "</t:page/>"},
        {"upper-case prefix", "<T:page/>", "<T:page></T:page>"},
        {"mixed-case name", "<t:Leader />", "<t:Leader ></t:Leader>"},
        {"> inside double quotes", "<t:anchor name=\"x>y\"/>", "<t:anchor name=\"x>y\"></t:anchor>"},
        {"> inside single quotes", "<t:anchor name='>' />", "<t:anchor name='>' ></t:anchor>"},
        {"blanks around the equals sign", "<t:anchor name = \"a>b\"/>",
         "<t:anchor name = \"a>b\"></t:anchor>"},
        {"a quote inside a name opens no value", "<t:anchor a\"b/>c\"/>", "<t:anchor a\"b></t:anchor>c\"/>"},
        {"an unquoted value ends at >", "<t:anchor name=a>b/>", "<t:anchor name=a>b/>"},
        {"a quote that never closes leaves the rest", "x<t:anchor name=\"a/>b", "x<t:anchor name=\"a/>b"},
        {"other tags before are copied", "<p title=\"<\"><t:leader/>",
         "<p title=\"<\"><t:leader></t:leader>"},
        {"a colon is needed", "<tr/><T/>", "<tr/><T/>"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand_self_closing(c.html), c.expected) << c.name;
}

// repair_utf8 edits the string in place and turns each maximal ill-formed subpart into one
// replacement character. A cut prefix of a valid sequence counts once, while a byte that cannot
// start or continue a sequence at its position counts once on its own. So E0 80 80 gives three
// replacements, because 80 may not follow E0, whereas E2 82 x gives one replacement followed by x.
TEST(MarkupReader, replaces_each_ill_formed_utf8_subpart_once) {
    const Case cases[] = {
        {"valid text is untouched", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray continuation bytes, one each", "\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a cut sequence is one subpart, the next byte starts anew", "\xE2\x82x", "\xEF\xBF\xBDx"},
        {"cut at the end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
        {"overlong three-byte form", "\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // Copied because repair_utf8 mutates its argument, while the case holds a view of a
        // literal.
        std::string text(c.html);
        repair_utf8(text);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// Malformed input of any kind, such as stray bytes, NUL bytes, cut tags, stray brackets and deep
// mixed nesting, must end either in a tree or in the UnknownElement error.
TEST(MarkupReader, bad_bytes_never_fail) {
    // The length argument is what keeps the second input's embedded NUL bytes; built from the
    // literal alone, the string would stop at the first NUL.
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
        // Success and the UnknownElement code both pass; any other error code fails the check and
        // prints the input.
        EXPECT_TRUE(result || result.error().code == error::ErrorCode::UnknownElement) << html;
    }
}

}  // namespace
}  // namespace vellox::markup
