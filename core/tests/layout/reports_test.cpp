// What a flow's layout reports about itself: text past the body's edges, and lengths it could
// not read.
#include <gtest/gtest.h>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

// Keeps only kind and message so that whole report lists compare with ==; the printer below lets
// gtest show a mismatch readably.
struct Report {
    error::DiagnosticKind kind;
    std::string message;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << error::diagnostic_kind_name(r.kind) << ": " << r.message;
}

struct Case {
    std::string_view intent;
    std::vector<N> roots;
    std::vector<Report> expected;
};

// Lays the roots out at the given width and keeps each diagnostic's kind and message, in the order
// layout emitted them.
std::vector<Report> reports(const std::vector<N>& roots, float width) {
    std::vector<Report> out;
    for (const error::Diagnostic& d : lay(roots, width).diags) out.push_back(Report{d.kind, d.message});
    return out;
}

TEST(LayoutReports, TextPastEitherEdgeOfTheBody) {
    using K = error::DiagnosticKind;
    // At width 200, the 14 characters of "abcdefghijklmn" span 224 px. Starting at -20 they end at
    // 204, which is 4 past the right edge, and they begin 20 past the left edge.
    const Case cases[] = {
        // Once lost without a word: a negative margin moved the words off the page's left side.
        {"a negative left margin",
         {el("p", "margin-left: -40px", {txt("ab cd")})},
         {{K::PastPageEdge, "\"ab cd\" runs 40 px past the left edge of the page body"}}},
        {"past both edges, each reported",
         {el("p", "margin-left: -20px; width: 240px", {txt("abcdefghijklmn")})},
         {{K::PastPageEdge, "\"abcdefghijklmn\" runs 4 px past the right edge of the page body"},
          {K::PastPageEdge, "\"abcdefghijklmn\" runs 20 px past the left edge of the page body"}}},
        {"inside the body on both sides", {el("p", "margin-left: 20px", {txt("ab cd")})}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(reports(c.roots, 200), c.expected) << c.intent;
}

TEST(LayoutReports, LengthsThatCannotBeReadAreReportedOncePerValue) {
    using K = error::DiagnosticKind;
    const auto unsupported = [](std::string declared, std::string name) {
        return Report{K::UnsupportedCss, "\"" + declared + "\" is no length this renderer reads; " + name +
                                             " takes its default"};
    };
    // Each message quotes the whole declaration and names its property. A value that is repeated
    // or inherited is reported once, and a shorthand is reported whole when any part of it cannot
    // be read.
    const Case cases[] = {
        {"an exponent, an unknown unit and a size keyword",
         {el("div", "height: 1e5px; width: 10vw", {el("p", "font-size: large", {txt("a")})})},
         {unsupported("height: 1e5px", "height"), unsupported("width: 10vw", "width"),
          unsupported("font-size: large", "font-size")}},
        {"the same value declared twice, and inherited, is reported once",
         {el("div", "font-size: large", {el("p", "", {txt("a")}), el("p", "font-size: large", {txt("b")})})},
         {unsupported("font-size: large", "font-size")}},
        {"a shorthand with one unreadable part",
         {el("p", "margin: 4px calc(2px)", {txt("a")})},
         {unsupported("margin: 4px calc(2px)", "margin")}},
        {"lengths, percentages and the keywords each property takes",
         {el("div",
             "width: 50%; height: auto; max-width: none; margin: 0 auto; padding: 1em 2px; line-height: 1.5; "
             "letter-spacing: normal; border-top-width: thin; font-size: 12pt",
             {txt("a")})},
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(reports(c.roots, 200), c.expected) << c.intent;
}

}  // namespace
}  // namespace vellox::layout
