// Layout of real markup through the markup reader and the cascade with the built-in sheet.

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "layout_support.h"
#include "template/markup/markup.h"

namespace vellox::layout {
namespace {

using namespace testing;

// Runs markup through the reader, a cascade built from css together with the built-in sheet, and
// the styler, then lays the result out with the test registry. Because that registry holds only
// the test face, bold and heading text still show face=Test/400 in the goldens.
Laid lay_html(std::string_view html, std::string_view css, float width) {
    auto nodes = markup::parse(html);
    EXPECT_TRUE(nodes.ok());
    const style::Cascade cascade = style::build_cascade(css, "", {});
    const auto styled_nodes = style::style_tree(*nodes, cascade);
    Laid laid;
    const auto registry = test_registry();
    laid.root = layout(styled_nodes, registry, laid.diags, width);
    return laid;
}

// Issue #6: the built-in sheet's h1 is 32 px, bold words inside it too.
TEST(LayoutPipeline, HeadingsUnderTheBuiltInSheet) {
    // The h1 is 32 px and the div's 2em doubles the 16 px default, so each block is 32 high and
    // the root is 64. The goldens show each glyph advancing one em: "Big one" is 7 characters × 32
    // = 224, drawn as 3 + 3 glyphs because the space is not counted, and both runs carry the box
    // of the line they share.
    Laid laid = lay_html("<h1>Big <b>one</b></h1><div style=\"font-size: 2em\"><p>x</p></div>", "", 300);
    EXPECT_EQ(dump(laid.root),
              "block #0 Div 0,0 300x64\n"
              "  block #1 Heading1 0,0 300x32\n"
              "    text #2 0,0 224x32 face=Test/400 size=32 glyphs=3\n"
              "    text #3 0,0 224x32 face=Test/400 size=32 glyphs=3\n"
              "  block #4 Div 0,32 300x32\n"
              "    block #5 Paragraph 0,32 300x32\n"
              "      text #6 0,32 32x32 face=Test/400 size=32 glyphs=1\n");
    EXPECT_TRUE(laid.diags.empty());
}

// With no font-family anywhere (the built-in sheet's body rule selects nothing, since the
// styled nodes are the body's children), bold and italic still pick the default family's
// bold and italic faces instead of its regular one.
TEST(LayoutPipeline, BoldAndItalicWithoutAFamilyUseTheDefaultFamilysFaces) {
    // Uses the registry from FontRegistry::create instead of the test one, so the faces reported
    // are the default family's.
    auto nodes = markup::parse("<p>a <b>b</b> <i>c</i></p><h1>d</h1>");
    ASSERT_TRUE(nodes.ok());
    const style::Cascade cascade = style::build_cascade("", "", {});
    const auto styled_nodes = style::style_tree(*nodes, cascade);
    const auto registry = text::FontRegistry::create();
    error::Diagnostics diags;
    const Fragment root = layout(styled_nodes, registry, diags, 400);
    std::vector<std::string> faces;
    // Walks depth first in child order, so faces come out in document order: a, b, c, then the
    // heading's d, which the built-in sheet makes bold.
    std::function<void(const Fragment&)> collect = [&](const Fragment& f) {
        // A run holding only the space between two styled words draws nothing to check.
        if (f.content.is_text() && f.content.as_text().text.find_first_not_of(' ') != std::string::npos) {
            const auto& face = f.content.as_text().face;
            faces.push_back(face.family + "/" + std::to_string(face.weight) + (face.italic ? "i" : ""));
        }
        for (const Fragment& child : f.children) collect(child);
    };
    collect(root);
    EXPECT_EQ(faces, (std::vector<std::string>{"Inter/400", "Inter/700", "Inter/400i", "Inter/700"}));
    EXPECT_TRUE(diags.empty());
}

// Issue #6: line breaks and indentation inside paragraphs render without a report, and a
// link in running text reads in order.
TEST(LayoutPipeline, TemplateTextWithLinksAndLineBreaks) {
    // The newlines and the tab collapse to single spaces: "See section 2 for details." is 26
    // characters × 16 = 416. The link's own block starts after "See " at 4 × 16 = 64, spans
    // "section 2" at 9 × 16 = 144, and shows the href without its '#'. Its id 3 is taken before
    // its text #4, yet it is dumped after the runs.
    Laid laid = lay_html("<p>\n  See <a href=\"#s2\">section 2</a>\n\tfor details.\n</p>", "", 500);
    EXPECT_EQ(dump(laid.root),
              "block #0 Div 0,0 500x16\n"
              "  block #1 Paragraph 0,0 500x16\n"
              "    text #2 0,0 416x16 face=Test/400 size=16 glyphs=3\n"
              "    text #4 0,0 416x16 face=Test/400 size=16 color=#0000eeff glyphs=8\n"
              "    text #5 0,0 416x16 face=Test/400 size=16 glyphs=11\n"
              "    block #3 64,0 144x16 link=s2\n");
    EXPECT_TRUE(laid.diags.empty());
}

// One golden case: intent is printed with any failure, and expected is the full dump at the given
// width.
struct HtmlGolden {
    std::string_view intent;
    std::string_view html;
    std::string_view css;
    float width;
    std::string expected;
};

// A case passes only if the dump matches and layout reported nothing.
void check_html(const HtmlGolden& c) {
    Laid laid = lay_html(c.html, c.css, c.width);
    EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
    EXPECT_TRUE(laid.diags.empty()) << c.intent;
}

// A br ends its line wherever it stands, inside inline elements too, and the lines on both
// sides stay one paragraph (one block, so orphans and widows count all of them).
TEST(LayoutPipeline, LineBreaksEndLinesWithinOneParagraph) {
    const HtmlGolden cases[] = {
        {"an address inside a span: three lines, words not glued",
         "<p>Ship to: <span>Jane Doe<br>12 High Street<br>Springfield</span></p>", "", 500,
         "block #0 Div 0,0 500x48\n"
         "  block #1 Paragraph 0,0 500x48\n"
         "    text #2 0,0 272x16 face=Test/400 size=16 glyphs=7\n"
         "    text #3 0,0 272x16 face=Test/400 size=16 glyphs=7\n"
         "    text #5 0,16 224x16 face=Test/400 size=16 glyphs=12\n"
         "    text #7 0,32 176x16 face=Test/400 size=16 glyphs=11\n"},
        {"inside bold text", "<p><b>Line one<br>Line two</b></p>", "", 500,
         "block #0 Div 0,0 500x32\n"
         "  block #1 Paragraph 0,0 500x32\n"
         "    text #2 0,0 128x16 face=Test/400 size=16 glyphs=7\n"
         "    text #4 0,16 128x16 face=Test/400 size=16 glyphs=7\n"},
        {"two breaks leave an empty line; a trailing break adds none", "<p>a<br><br>b<br></p>", "", 100,
         "block #0 Div 0,0 100x48\n"
         "  block #1 Paragraph 0,0 100x48\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    text #5 0,32 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a leading break makes an empty first line", "<p><br>a</p>", "", 100,
         "block #0 Div 0,0 100x32\n"
         "  block #1 Paragraph 0,0 100x32\n"
         "    text #3 0,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"the empty line takes the break's own font size",
         "<p>a<br><span style=\"font-size: 30px\"><br></span>b</p>", "", 100,
         "block #0 Div 0,0 100x62\n"
         "  block #1 Paragraph 0,0 100x62\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    text #5 0,46 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a space before a break is not part of the line", "<p style=\"text-align: right\">ab <br>c</p>", "",
         100,
         "block #0 Div 0,0 100x32\n"
         "  block #1 Paragraph 0,0 100x32\n"
         "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=2\n"
         "    text #4 0,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a break right after a wrapped line adds no empty line", "<p>aaa bbb ccc<br>d</p>", "", 64,
         "block #0 Div 0,0 64x64\n"
         "  block #1 Paragraph 0,0 64x64\n"
         "    text #2 0,0 48x16 face=Test/400 size=16 glyphs=3\n"
         "    text #2 0,16 48x16 face=Test/400 size=16 glyphs=3\n"
         "    text #2 0,32 48x16 face=Test/400 size=16 glyphs=3\n"
         "    text #4 0,48 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"lines around breaks are one paragraph that keeps its widows setting",
         "<p style=\"widows: 3; orphans: 3\">a<br>b<br>c</p>", "", 100,
         "block #0 Div 0,0 100x48\n"
         "  block #1 Paragraph 0,0 100x48 orphans=3 widows=3\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    text #4 0,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "    text #6 0,32 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a break between blocks is an empty line of its own", "<div><p>a</p><br><p>b</p></div>", "", 100,
         "block #0 Div 0,0 100x48\n"
         "  block #1 Div 0,0 100x48\n"
         "    block #2 Paragraph 0,0 100x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #7 Paragraph 0,16 100x16\n"
         "    block #5 Paragraph 0,32 100x16\n"
         "      text #6 0,32 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a link followed by a break flows with the line, not below it",
         "<p><a href=\"#s\">See</a><br>next</p>", "", 200,
         "block #0 Div 0,0 200x32\n"
         "  block #1 Paragraph 0,0 200x32\n"
         "    text #3 0,0 48x16 face=Test/400 size=16 color=#0000eeff glyphs=3\n"
         "    block #2 0,0 48x16 link=s\n"
         "    text #5 0,16 64x16 face=Test/400 size=16 glyphs=4\n"},
        {"display: none removes a break", "<p>a<br style=\"display: none\">b</p>", "", 100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=1\n"
         "    text #3 0,0 32x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const HtmlGolden& c : cases) check_html(c);
}

// Relative font sizes compound once per element that declares them, whether or not the
// declared text equals the parent's; an inherited size is never applied again.
TEST(LayoutPipeline, RelativeFontSizesCompoundOncePerDeclaringElement) {
    // Worked numbers: small is 0.8 of its parent, 16 → 12.8 → 10.24, and the shared line is 12.8 +
    // 10.24 = 23.04 wide. The .9em list items give 14.4, 12.96 and 11.664, printed as 11.66, and
    // stacked they reach 39.024, printed as 39.02. 150% of 16 is 24, which the p and the span keep
    // because they declare nothing.
    const HtmlGolden cases[] = {
        {"nested small: 12.8 then 10.24", "<p><small>a<small>b</small></small></p>", "", 100,
         "block #0 Div 0,0 100x12.8\n"
         "  block #1 Paragraph 0,0 100x12.8\n"
         "    text #2 0,0 23.04x12.8 face=Test/400 size=12.8 glyphs=1\n"
         "    text #3 0,0 23.04x12.8 face=Test/400 size=10.24 glyphs=1\n"},
        {"2em blocks inside 2em blocks: 32 then 64",
         "<div style=\"font-size: 2em\"><div style=\"font-size: 2em\">x</div></div>", "", 100,
         "block #0 Div 0,0 100x64\n"
         "  block #1 Div 0,0 100x64\n"
         "    block #2 Div 0,0 100x64\n"
         "      text #3 0,0 64x64 face=Test/400 size=64 glyphs=1\n"},
        {"a 2em span inside a 2em paragraph",
         "<p style=\"font-size: 2em\">a<span style=\"font-size: 2em\">b</span></p>", "", 200,
         "block #0 Div 0,0 200x64\n"
         "  block #1 Paragraph 0,0 200x64\n"
         "    text #2 0,0 96x64 face=Test/400 size=32 glyphs=1\n"
         "    text #3 0,0 96x64 face=Test/400 size=64 glyphs=1\n"},
        {"nested list items at .9em each", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>",
         "li { font-size: .9em }", 200,
         "block #0 Div 0,0 200x39.02\n"
         "  block #1 List 0,0 200x39.02\n"
         "    block #2 ListItem 0,0 200x39.02\n"
         "      block #11 Paragraph 0,0 200x14.4\n"
         "        text #3 0,0 14.4x14.4 face=Test/400 size=14.4 glyphs=1\n"
         "      block #4 List 0,14.4 200x24.62\n"
         "        block #5 ListItem 0,14.4 200x24.62\n"
         "          block #10 Paragraph 0,14.4 200x12.96\n"
         "            text #6 0,14.4 12.96x12.96 face=Test/400 size=12.96 glyphs=1\n"
         "          block #7 List 0,27.36 200x11.66\n"
         "            block #8 ListItem 0,27.36 200x11.66\n"
         "              text #9 0,27.36 11.66x11.66 face=Test/400 size=11.66 glyphs=1\n"},
        {"children that declare nothing keep the size; anonymous boxes too",
         "<div style=\"font-size: 150%\">a<p>b<span>c</span></p></div>", "", 200,
         "block #0 Div 0,0 200x48\n"
         "  block #1 Div 0,0 200x48\n"
         "    block #6 Paragraph 0,0 200x24\n"
         "      text #2 0,0 24x24 face=Test/400 size=24 glyphs=1\n"
         "    block #3 Paragraph 0,24 200x24\n"
         "      text #4 0,24 48x24 face=Test/400 size=24 glyphs=1\n"
         "      text #5 0,24 48x24 face=Test/400 size=24 glyphs=1\n"},
    };
    for (const HtmlGolden& c : cases) check_html(c);
}

// Issue #6: a document nested past the reader's bound lays out on the host's stack size.
TEST(LayoutPipeline, DeeplyNestedMarkupLaysOut) {
    std::string html;
    // 3000 levels of div plus span, each holding a word, around the final "leaf".
    for (int i = 0; i < 3000; ++i) html += "<div><span>a ";
    html += "leaf";
    bool done = false;
    // done is set only when layout returned a root with positive height, so a tree that laid out
    // to nothing leaves it false.
    std::function<void()> work = [&] {
        Laid laid = lay_html(html, "div { padding: 1px }", 600);
        done = laid.root.height > 0;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The work runs on its own thread with an 8 MiB stack, so the depth is measured against that
    // size rather than whatever stack the runner's main thread has.
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    pthread_t thread;
    // A lambda with no captures converts to the plain function pointer that pthread_create needs;
    // it casts the argument back to the std::function and calls it.
    auto call = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, &work), 0);
    // Joining before reading done makes the thread's write visible here, and it keeps work, which
    // the thread reads through a pointer, alive until the thread finishes.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace vellox::layout
