// Layout of real markup through the markup reader and the cascade with the built-in sheet.

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "layout_support.h"
#include "template/markup/markup.h"

namespace vellox::layout {
namespace {

using namespace testing;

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
    auto nodes = markup::parse("<p>a <b>b</b> <i>c</i></p><h1>d</h1>");
    ASSERT_TRUE(nodes.ok());
    const style::Cascade cascade = style::build_cascade("", "", {});
    const auto styled_nodes = style::style_tree(*nodes, cascade);
    const auto registry = text::FontRegistry::create();
    error::Diagnostics diags;
    const Fragment root = layout(styled_nodes, registry, diags, 400);
    std::vector<std::string> faces;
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

// Issue #6: a document nested past the reader's bound lays out on the host's stack size.
TEST(LayoutPipeline, DeeplyNestedMarkupLaysOut) {
    std::string html;
    for (int i = 0; i < 3000; ++i) html += "<div><span>a ";
    html += "leaf";
    bool done = false;
    std::function<void()> work = [&] {
        Laid laid = lay_html(html, "div { padding: 1px }", 600);
        done = laid.root.height > 0;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    pthread_t thread;
    auto call = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace vellox::layout
