/*
 * Exercises the error records: names for error codes and diagnostic kinds, render_error's empty
 * span, the order kept when one Diagnostics is appended to another, and Result carrying either a
 * value or an error.
 */
#include <gtest/gtest.h>

#include "error/error.h"

namespace vellox::error {
namespace {

TEST(Records, NamesMatchTheirCodes) {
    EXPECT_EQ(error_code_name(ErrorCode::TemplateSyntax), "TemplateSyntax");
    EXPECT_EQ(error_code_name(ErrorCode::IncludeDepthExceeded), "IncludeDepthExceeded");
    // Casting raw integers pins enumerator positions, so reordering either enum breaks these
    // checks.
    EXPECT_EQ(error_code_name(static_cast<ErrorCode>(5)), "Render");
    EXPECT_EQ(diagnostic_kind_name(static_cast<DiagnosticKind>(4)), "NotdefGlyph");
    EXPECT_EQ(diagnostic_kind_name(DiagnosticKind::FootnoteConvergence), "FootnoteConvergence");
    EXPECT_EQ(diagnostic_kind_name(static_cast<DiagnosticKind>(7)), "PastPageEdge");
}

TEST(Records, RenderErrorHasNoPosition) {
    CompileError e = render_error("bad page size");
    EXPECT_EQ(e.code, ErrorCode::Render);
    // A default-constructed Span stands for having no source position.
    EXPECT_EQ(e.span, Span{});
}

TEST(Records, DiagnosticsKeepInsertionOrderWhenAppended) {
    Diagnostics main;
    main.push(DiagnosticKind::NotdefGlyph, "a");
    Diagnostics scratch;
    scratch.push(DiagnosticKind::RegionOverflow, "b");
    scratch.push(DiagnosticKind::NotdefGlyph, "c");
    // Appended entries follow the existing ones and keep their own order, as the three message
    // checks show.
    main.append(std::move(scratch));
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(main[0].message, "a");
    EXPECT_EQ(main[1].message, "b");
    EXPECT_EQ(main[2].message, "c");
}

// Returns either a CompileError or a plain int, relying on Result converting from both.
Result<int> parse_positive(int v) {
    if (v <= 0) return render_error("not positive");
    return v;
}

TEST(Records, ResultCarriesValueOrError) {
    auto good = parse_positive(3);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 3);
    auto bad = parse_positive(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "not positive");
}

}  // namespace
}  // namespace vellox::error
