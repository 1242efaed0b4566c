/*
 * Tests the pass that rewrites switch, case, default and endswitch tags into set and if, elif,
 * else tags, and the args_after helper that pulls a tag's arguments out of its body. Each table
 * row is run through desugar and compared as exact text, so every space in an expected string
 * matters. Success rows check the rewritten source. Error rows check the message, the
 * TemplateSyntax code and an empty span. One test builds a very deep nest and only asks for an
 * error back.
 */
#include "template/switch.h"

#include <gtest/gtest.h>

#include <string>

namespace vellox::tmpl::switch_ {
namespace {

// One table row: a label printed when the row fails, the input source, and either the rewritten
// source or the expected error message.
struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
};

// The rows show the scheme. Each switch becomes a set of __vpdf_switch_N to its subject. The first
// branch opens an if, later cases become elif, default becomes else, and endswitch becomes endif.
// Values within one case are joined with or. For example, case "a", "b" gives __vpdf_switch_0 ==
// "a" or __vpdf_switch_0 == "b". N counts switch tags in source order across nesting levels, as
// the nested row's 0, 1, 2 shows.
TEST(Desugar, RewritesSwitchesIntoSetAndIf) {
    const Case cases[] = {
        {"the reference example", R"({% switch s %} {% case "a", "b" %}A{% default %}D{% endswitch %}!)",
         R"({% set __vpdf_switch_0 = s %}{% if __vpdf_switch_0 == "a" or __vpdf_switch_0 == "b" %}A{% else %}D{% endif %}!)"},
        {"no branches gives only the set tag", "{% switch x %}\n  {% endswitch %}",
         "{% set __vpdf_switch_0 = x %}"},
        {"default first opens with if true", "{% switch x %}{% default %}D{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if true %}D{% endif %}"},
        {"commas inside parentheses and brackets stay in one value",
         "{% switch x %}{% case f(1, 2), [3, 4] %}Y{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == f(1, 2) or __vpdf_switch_0 == [3, 4] %}Y{% "
         "endif %}"},
        {"commas inside quotes and braces split",
         R"({% switch x %}{% case "a,b", {1: 2, 3: 4} %}Y{% endswitch %})",
         R"({% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == "a or __vpdf_switch_0 == b" or __vpdf_switch_0 == {1: 2 or __vpdf_switch_0 == 3: 4} %}Y{% endif %})"},
        {"a case without values leaves an empty condition", "{% switch x %}{% case %}Y{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if  %}Y{% endif %}"},
        {"empty values between commas are dropped", "{% switch x %}{% case 1,, 2, %}Y{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 or __vpdf_switch_0 == 2 %}Y{% endif %}"},
        {"case left mark trims the previous body",
         "{% switch x %}{% case 1 %}A \n{%- case 2 %} B{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A{% elif __vpdf_switch_0 == 2 %} B{% "
         "endif %}"},
        {"case right mark trims its own body", "{% switch x %}{% case 1 -%} \n A {% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A {% endif %}"},
        {"endswitch right mark trims up to the next tag", "{% switch x %}{% endswitch -%}\n  tail {{ y }}",
         "{% set __vpdf_switch_0 = x %}tail {{ y }}"},
        {"endswitch right mark trim stops at the next tag",
         "{% switch x %}{% endswitch -%}  {% if y %}  z{% endif %}",
         "{% set __vpdf_switch_0 = x %}{% if y %}  z{% endif %}"},
        {"switch left mark trims text before it", "a \n {%- switch x %}{% endswitch %}",
         "a{% set __vpdf_switch_0 = x %}"},
        {"nested switches number in tag order",
         "{% switch a %}{% case 1 %}{% switch b %}{% case 2 %}X{% endswitch %}{% endswitch %}"
         "{% switch c %}{% endswitch %}",
         "{% set __vpdf_switch_0 = a %}{% if __vpdf_switch_0 == 1 %}{% set __vpdf_switch_1 = b %}"
         "{% if __vpdf_switch_1 == 2 %}X{% endif %}{% endif %}{% set __vpdf_switch_2 = c %}"},
        {"a case inside a raw block is still a tag",
         "{% switch x %}{% case 1 %}{% raw %}{% case 2 %}{% endraw %}{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}{% raw %}{% elif __vpdf_switch_0 == 2 %}"
         "{% endraw %}{% endif %}"},
        {"a keyword glued to a mark is copied unchanged",
         "{% switch x %}{% case 1 %}{%-case-%}{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}{%-case-%}{% endif %}"},
        {"keyword after marks and unicode blanks", "{% switch x %}{%-\u3000case 1%}A{% endswitch %}",
         "{% set __vpdf_switch_0 = x %}{% if __vpdf_switch_0 == 1 %}A{% endif %}"},
        {"an unclosed tag is plain text", "a {% if", "a {% if"},
    };
    // ASSERT rather than EXPECT because *out may only be read when ok; the first failing row
    // therefore ends the test and hides any later rows.
    for (const Case& c : cases) {
        auto out = desugar(c.source);
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().message;
        EXPECT_EQ(*out, c.expected) << c.name;
    }
}

// The source mixes comments, minus and plus trim marks, a raw block, a non-ASCII tag body and
// empty tags, none of them switch keywords, so the output must match byte for byte; text the pass
// does not rewrite is copied as is.
TEST(Desugar, SourceWithoutSwitchComesBackUnchanged) {
    const std::string source =
        "{#- comment -#}\n{%- if a -%}\n  {{ b | upper }}{% for x in y %}{{ x }}{% endfor %}\n"
        "{%+ endif %}{% raw %}{{ }}{% endraw %} \t\n{% \u00e9 %}{%%}{% %}";
    auto out = desugar(source);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(*out, source);
}

// Errors carry no source position, so the span must equal a default Span. The last row shows
// checks run in source order: text before the first case is reported before the second default.
TEST(Desugar, ReportsTheFirstError) {
    const Case cases[] = {
        {"text before the first case", "{% switch x %} hi {% case 1 %}{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
        {"case after default", "{% switch x %}{% default %}{% case 1 %}{% endswitch %}",
         "{% case %} after {% default %}"},
        {"two defaults", "{% switch x %}{% default %}{% default %}{% endswitch %}",
         "multiple {% default %} in {% switch %}"},
        {"unterminated", "{% switch x %}{% case 1 %}A", "unterminated {% switch %}"},
        {"unterminated inner", "{% switch x %}{% case 1 %}{% switch y %}{% endswitch %}",
         "unterminated {% switch %}"},
        {"stray case", "a{% case 1 %}b", "{% case %} outside of {% switch %}"},
        {"stray default", "{% default %}", "{% default %} outside of {% switch %}"},
        {"stray endswitch", "{% endswitch %}{% switch %}", "{% endswitch %} without {% switch %}"},
        {"first of several errors wins", "{% switch x %}x{% default %}{% default %}{% endswitch %}",
         "text before first {% case %} in {% switch %}"},
    };
    for (const Case& c : cases) {
        auto out = desugar(c.source);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().message, c.expected) << c.name;
        EXPECT_EQ(out.error().code, error::ErrorCode::TemplateSyntax) << c.name;
        EXPECT_EQ(out.error().span, error::Span{}) << c.name;
    }
}

// The 100000 switches are each opened and none is closed. Only the TemplateSyntax code is
// asserted, not which message is produced.
TEST(Desugar, DeepNestingFailsCleanly) {
    std::string source;
    for (int i = 0; i < 100000; ++i) source += "{% switch x %}{% case 1 %}";
    auto out = desugar(source);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, error::ErrorCode::TemplateSyntax);
}

// args_after drops the keyword and any blanks and minus marks at both ends. When the body starts
// with a different keyword, as with default against case, the result is empty.
TEST(ArgsAfter, StripsMarksAndBlanks) {
    EXPECT_EQ(args_after(" - case 1, 2 - ", "case"), "1, 2");
    EXPECT_EQ(args_after("--switch  a.b--", "switch"), "a.b");
    EXPECT_EQ(args_after("default", "case"), "");
}

}  // namespace
}  // namespace vellox::tmpl::switch_
