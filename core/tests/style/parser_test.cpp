/*
 * Checks the stylesheet and declaration parsers against a table of inputs, each compared through a
 * compact text form. The cases cover comments, stray or missing braces and at-rules. They also
 * cover declaration splitting, the !important marker and white-space trimming. A further test
 * feeds extreme inputs and requires a bounded result.
 */
#include <gtest/gtest.h>

#include "style/style.h"

namespace vellox::style {
namespace {

// "selector1,selector2{prop=value!,prop2=value2}" per rule ("!" marks important), at-rules as
// "@name|prelude|body", joined by " ; ".
std::string describe(const Stylesheet& sheet) {
    std::string out;
    // Puts " ; " between entries but never before the first one.
    auto sep = [&] {
        if (!out.empty()) out += " ; ";
    };
    for (const Rule& r : sheet.rules) {
        sep();
        for (size_t i = 0; i < r.selectors.size(); ++i) {
            if (i) out += ",";
            const Compound& last = r.selectors[i].compounds.back();
            // Only the compound count and the last compound's tag are shown, with "*" for no tag.
            out += std::to_string(r.selectors[i].compounds.size()) + ":" + last.tag.value_or("*");
        }
        out += "{";
        for (size_t i = 0; i < r.declarations.size(); ++i) {
            if (i) out += ",";
            const Declaration& d = r.declarations[i];
            out += d.property + "=" + d.value + (d.important ? "!" : "");
        }
        out += "}";
    }
    // At-rules are listed after all ordinary rules, whatever their position in the source.
    for (const AtRule& a : sheet.at_rules) {
        sep();
        out += "@" + a.name + "|" + a.prelude + "|" + a.body;
    }
    return out;
}

struct Case {
    std::string_view name;
    std::string_view css;
    std::string_view expected;
};

TEST(StylesheetParser, follows_the_dialect) {
    // Dialect rules shown here: quotes do not hide braces or semicolons. A parenthesis does not
    // protect a semicolon. !important is recognised only lower-case and without inner blanks. An
    // unclosed comment drops everything after it. @import's body runs to the next block's end.
    const Case cases[] = {
        {"empty", "", ""},
        {"only comments and white space", " /* a */ \n /* b */ ", ""},
        {"stray closing brace ignored", "a { color: red } }  b { color: blue }",
         "1:a{color=red} ; 1:b{color=blue}"},
        {"unclosed block dropped", "a { color: red", ""},
        {"empty selector pieces skipped", "a, , b { x: 1 }", "1:a,1:b{x=1}"},
        {"no selector at all", ", { x: 1 }", ""},
        {"empty prelude", "{ x: 1 }", ""},
        {"import swallows the next rule", "@import url(a.css); p { color: red }",
         "@import|url(a.css); p|color: red"},
        {"at-rule name lower-cased, nested body raw", "@MEDIA   print{p{x:1}}", "@media|print|p{x:1}"},
        {"page at-rule", "@page { margin: 1cm }", "@page||margin: 1cm"},
        {"blank after the at sign", "@ page { x: 1 }", "@|page|x: 1"},
        {"pseudo in at-rule name", "@page:first { x: 1 }", "@page:first||x: 1"},
        {"several at signs", "@@page { x: 1 }", "@page||x: 1"},
        {"only at signs", "@ { x: 1 }", "@||x: 1"},
        {"repeated property kept twice", "p { color: red; color: blue }", "1:p{color=red,color=blue}"},
        {"semicolon inside parentheses splits", "p { background: url(x;y) }", "1:p{background=url(x}"},
        {"property lower-cased, value case kept", "p { font-family: Arial, sans-serif; COLOR : Red }",
         "1:p{font-family=Arial, sans-serif,color=Red}"},
        {"important", "p { margin: 0 !important }", "1:p{margin=0!}"},
        {"important without a blank", "p { x: y!important }", "1:p{x=y!}"},
        {"important with a blank inside is not", "p { x: red ! important }", "1:p{x=red ! important}"},
        {"important in capitals is not", "p { x: red !IMPORTANT }", "1:p{x=red !IMPORTANT}"},
        {"nothing left but important", "p { color: !important }", "1:p{}"},
        {"comment inside a value", "p { color: /* x */ red }", "1:p{color=red}"},
        {"comment joins text", "d/**/iv { x: 1 }", "1:div{x=1}"},
        {"unclosed comment drops the rest", "a { x: 1 } /* b { y: 2 }", "1:a{x=1}"},
        {"opener does not close itself", "/*/ a { x: 1 } */ b { y: 2 }", "1:b{y=2}"},
        {"pieces without colon or property skipped", "p { junk; : 1; x: ; y: 2 }", "1:p{y=2}"},
        {"rule without declarations kept", "p {}", "1:p{}"},
        {"braces inside strings count", "p { content: \"}\"; x: 1 } q { y: 2 }",
         "1:p{content=\"} ; 4:q{y=2}"},
        {"prelude text after the last block dropped", "p { x: 1 } q", "1:p{x=1}"},
        {"white space of all kinds trimmed", "\xE3\x80\x80p\xC2\xA0{\xE2\x80\x83x:\t1\n}", "1:p{x=1}"},
        {"multi-compound selector", "ul > li a { x: 1 }", "3:a{x=1}"},
    };
    // Each failure names its case.
    for (const Case& c : cases) EXPECT_EQ(describe(parse_stylesheet(c.css)), c.expected) << c.name;
}

TEST(StylesheetParser, parses_style_attribute_declarations) {
    // Empty pieces, pieces without a colon and pieces without a property are dropped.
    const auto decls = parse_declarations(" color: red ; margin:0!important;;bad; :x ");
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(decls[0], (Declaration{"color", "red", false}));
    EXPECT_EQ(decls[1], (Declaration{"margin", "0", true}));
    EXPECT_TRUE(parse_declarations("").empty());
}

TEST(StylesheetParser, hostile_sheets_parse_without_harm) {
    // Inputs include 200000 unmatched openers, long runs of closers, brackets and colons, invalid
    // UTF-8, and a list of 20001 selectors.
    std::string deep(200000, '{');
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "a" + std::to_string(i) + ", ";
    many += "b { x: 1 }";
    const std::string inputs[] = {
        deep,
        deep + std::string(200000, '}') + "p { x: 1 }",
        std::string(100000, '}') + "p{x:1}",
        many,
        std::string("p\xFF{\xC3\x28: \xFE}"),
        std::string("p { x: 1 }\0q { y: 2 }", 21),
        std::string(50000, '[') + "{x:1}",
        std::string(50000, ':') + "{x:1}",
    };
    for (const std::string& css : inputs) {
        const Stylesheet sheet = parse_stylesheet(css);
        // No input may yield more than two rules.
        EXPECT_LE(sheet.rules.size(), 2u);
    }
    // The 20000 generated names plus b make 20001 selectors, all kept in one rule.
    EXPECT_EQ(parse_stylesheet(many).rules.at(0).selectors.size(), 20001u);
}

}  // namespace
}  // namespace vellox::style
