/*
 * Tests the template compiler and renderer: compile turns a source into a Program of named
 * templates, __main__ plus __header__ and __footer__ when t:running-header and t:running-footer
 * regions are cut out, and render_template renders one of them against JSON data. render_source
 * from the shared helpers compiles and renders in one call, and outcome turns a result into its
 * text or into "ERR", the code name and the message. The tests cover include depth limits, strict
 * undefined values, escaping, whitespace trimming, region extraction and its errors, the switch
 * rewriting, and how engine errors map onto codes and spans.
 */
#include <gtest/gtest.h>

#include <thread>

#include "render_helpers.h"

namespace vellox::tmpl {
namespace {

using nlohmann::json;
using testing::outcome;
using testing::render_source;

// A partial that includes itself `n` times, one level deeper each time.
CompileOptions chain_partial(uint32_t depth) {
    CompileOptions options;
    options.include_max_depth = depth;
    // Each level prints one dot and includes chain with n lowered by one, so n = 50 gives 50 dots
    // from 51 nested includes.
    options.partials["chain"] =
        "{% if n > 0 %}.{% with n = n - 1 %}{% include 'chain' %}{% endwith %}{% endif %}";
    return options;
}

TEST(Compile, RecursionLimitDefaultsTo64) {
    // A limit of 0 is expected to act as the default: 51 nested includes pass and 101 fail, just
    // as with 64 set.
    for (uint32_t depth : {0u, 64u}) {
        EXPECT_EQ(outcome(render_source("{% include 'chain' %}", {{"n", 50}}, chain_partial(depth))),
                  std::string(50, '.'));
        auto deep = render_source("{% include 'chain' %}", {{"n", 100}}, chain_partial(depth));
        ASSERT_FALSE(deep.ok());
        EXPECT_EQ(deep.error().code, error::ErrorCode::IncludeDepthExceeded) << deep.error().message;
    }
}

TEST(Compile, SmallRecursionLimitStopsNestedIncludes) {
    // With a limit of 3, n = 1 needs two nested includes and renders one dot; n = 10 needs eleven
    // and fails with a message that mentions recursion.
    EXPECT_EQ(outcome(render_source("{% include 'chain' %}", {{"n", 1}}, chain_partial(3))), ".");
    auto deep = render_source("{% include 'chain' %}", {{"n", 10}}, chain_partial(3));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().code, error::ErrorCode::IncludeDepthExceeded);
    EXPECT_NE(deep.error().message.find("recursion"), std::string::npos) << deep.error().message;
}

TEST(Compile, HugeRecursionLimitCannotOverflowTheStack) {
    // Even with the largest 32-bit limit, 100001 nested includes are expected to end in
    // IncludeDepthExceeded rather than a crash.
    auto deep = render_source("{% include 'chain' %}", {{"n", 100000}}, chain_partial(4294967295u));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().code, error::ErrorCode::IncludeDepthExceeded);
}

TEST(Compile, UndefinedValuesAreStrictUnlessLenient) {
    auto strict = render_source("a{{ missing }}b");
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().code, error::ErrorCode::UndefinedValue);
    EXPECT_EQ(strict.error().span.line, 1u);

    CompileOptions lenient;
    lenient.lenient = true;
    // Lenient rendering prints the missing name as nothing and treats it as false in an if.
    EXPECT_EQ(outcome(render_source("a{{ missing }}b{% if missing %}x{% endif %}", {}, lenient)), "ab");
    // The defined test works without lenient mode and prints False.
    EXPECT_EQ(outcome(render_source("{{ missing is defined }}")), "False");
}

TEST(Compile, EveryTemplateEscapesInterpolatedMarkup) {
    CompileOptions options;
    options.partials["plain.txt"] = "{{ v }}";
    options.partials["page.html"] = "{{ v }}";
    // The value holds characters that HTML escaping changes; the escaped text is checked only for
    // the absence of < and the double quote, then serves as the reference for the partials.
    const json data = {{"v", "<b>&\"'"}};
    const std::string escaped = outcome(render_source("{{ v }}", data));
    EXPECT_EQ(escaped.find('<'), std::string::npos) << escaped;
    EXPECT_EQ(escaped.find('"'), std::string::npos) << escaped;
    // Partials escape the same way whether their name ends in .txt or .html.
    EXPECT_EQ(outcome(render_source("{% include 'plain.txt' %}|{% include 'page.html' %}", data, options)),
              escaped + "|" + escaped);
    // Rendering the .txt partial as the template by name gives the same escaped text.
    EXPECT_EQ(outcome(render_source("", data, options, "plain.txt")), escaped);
    // Only the safe filter passes the markup through unchanged.
    EXPECT_EQ(outcome(render_source("{{ v | safe }}", data)), "<b>&\"'");
}

TEST(Compile, BlockTagsOnTheirOwnLinesLeaveNoBlankLines) {
    const std::string source = "<ul>\n  {% for x in xs %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n";
    // The for and endfor tags each sit alone on an indented line; the expected output drops those
    // lines with their indentation, and the source's final newline too.
    EXPECT_EQ(outcome(render_source(source, {{"xs", {1, 2}}})), "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>");
}

TEST(Compile, RegionsBecomeTemplatesOfTheirOwn) {
    const std::string source =
        "A<t:running-header class=\"h\">H {{ data.title }} <t:page/>/<t:pages/></t:running-header>"
        "B<t:running-footer>{% switch page.number %}{% case 1 %}first{% default %}p<t:page></t:page>"
        "{% endswitch %}</t:running-footer>C<t:page/>";
    // The regions are cut out of main into templates of their own; inside them t:page and t:pages
    // become the page number and total from the page data, and the header's data text is escaped,
    // T< becoming T&lt;.
    auto compiled = compile(source, {});
    ASSERT_TRUE(compiled.ok()) << compiled.error().message;
    const Program& program = compiled->program;
    // A clean source compiles with no diagnostics.
    EXPECT_TRUE(compiled->diagnostics.empty());
    EXPECT_TRUE(program.has_header);
    EXPECT_TRUE(program.has_footer);

    const json page3 = {{"page", {{"number", 3}, {"total", 7}, {"is_first", false}, {"is_last", false}}},
                        {"data", {{"title", "T<"}}}};
    EXPECT_EQ(outcome(render_template(program, "__header__", page3)), "H T&lt; 3/7");
    // The footer's switch on page.number takes the default branch on page 3 and the first case on
    // page 1.
    EXPECT_EQ(outcome(render_template(program, "__footer__", page3)), "p3");
    const json page1 = {{"page", {{"number", 1}, {"total", 1}}}, {"data", json::object()}};
    EXPECT_EQ(outcome(render_template(program, "__footer__", page1)), "first");
    // Page-number elements outside the regions are left to the markup reader.
    EXPECT_EQ(outcome(render_template(program, "__main__", json::object())), "ABC<t:page/>");
}

TEST(Compile, RegionPresenceFlags) {
    struct Case {
        std::string_view name;
        std::string_view source;
        bool has_header;
        bool has_footer;
        std::string_view main;
    };
    // A self-closing header holds nothing and stays in main as written; a footer holding only
    // white space still sets its flag and is removed; a header inside an if block is found and
    // removed even though main renders that if as false.
    const Case cases[] = {
        {"no regions", "body", false, false, "body"},
        {"self-closing header alone stays in main", "<t:running-header/>b", false, false,
         "<t:running-header/>b"},
        {"white space only region", "<t:running-footer> </t:running-footer>x", false, true, "x"},
        {"header inside an if block", "{% if a %}<t:running-header>H</t:running-header>{% endif %}y", true,
         false, "y"},
    };
    for (const Case& c : cases) {
        auto compiled = compile(c.source, {});
        ASSERT_TRUE(compiled.ok()) << c.name << ": " << compiled.error().message;
        EXPECT_EQ(compiled->program.has_header, c.has_header) << c.name;
        EXPECT_EQ(compiled->program.has_footer, c.has_footer) << c.name;
        EXPECT_EQ(outcome(render_template(compiled->program, "__main__", json{{"a", false}})), c.main)
            << c.name;
    }
}

TEST(Compile, RegionsWhoseTextWouldVanishFailAtTheLineOfTheirStartTag) {
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view message;
        error::Span span;
    };
    const Case cases[] = {
        {"header",
         "<t:running-header><p>Letterhead</p><p>Dear customer</p>",
         "<t:running-header> opened on line 1 has no closing </t:running-header>",
         {1, 0, 0}},
        {"footer after body text",
         "<p>Body</p>\n<t:running-footer>\n<p>Footer</p>\n<p>More body</p>",
         "<t:running-footer> opened on line 2 has no closing </t:running-footer>",
         {2, 0, 12}},
        // Counted in the caller's source, which still holds the header cut out before.
        {"footer after a header region",
         "<t:running-header>\nH\n</t:running-header>\nx<t:running-footer>F",
         "<t:running-footer> opened on line 4 has no closing </t:running-footer>",
         {4, 0, 42}},
        {"footer before a header region",
         "<t:running-footer>F\n<t:running-header>H</t:running-header>",
         "<t:running-footer> opened on line 1 has no closing </t:running-footer>",
         {1, 0, 0}},
        // Any other start tag of a region name that can hold content would stay in the document,
        // or in the other region, as an element whose content is never shown.
        {"second header",
         "<t:running-header>1</t:running-header>\n<t:running-header>2</t:running-header>",
         "<t:running-header> on line 2 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {2, 0, 39}},
        {"second header in capitals",
         "<t:running-header>1</t:running-header><T:RUNNING-HEADER class=\"x\">2</T:RUNNING-HEADER>",
         "<t:running-header> on line 1 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {1, 0, 38}},
        {"self-closing tag then a real region",
         "<t:running-header/>x<t:running-header>y</t:running-header>z",
         "<t:running-header> on line 1 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {1, 0, 20}},
        {"unclosed header after a self-closing one",
         "<t:running-header/>a\n<t:running-header>b",
         "<t:running-header> on line 2 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {2, 0, 21}},
        {"footer inside the header",
         "<t:running-header>H\n<t:running-footer>F</t:running-footer></t:running-header>",
         "<t:running-footer> on line 2 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {2, 0, 20}},
        {"header inside the footer",
         "<t:running-footer>F\n<t:running-header>H</t:running-header></t:running-footer>",
         "<t:running-header> on line 2 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {2, 0, 20}},
        {"unclosed second footer after both regions",
         "<t:running-footer>F</t:running-footer><t:running-header>H</t:running-header>\n\n"
         "<t:running-footer>G",
         "<t:running-footer> on line 3 would never be shown: a template has one running header and one "
         "running footer, neither inside the other",
         {3, 0, 78}},
    };
    for (const Case& c : cases) {
        auto compiled = compile(c.source, {});
        // Each failure must carry the syntax code, the exact message and the span of the offending
        // start tag.
        ASSERT_FALSE(compiled.ok()) << c.name;
        EXPECT_EQ(compiled.error().code, error::ErrorCode::TemplateSyntax) << c.name;
        EXPECT_EQ(compiled.error().message, c.message) << c.name;
        EXPECT_EQ(compiled.error().span, c.span) << c.name;
    }
}

TEST(Compile, SyntaxErrorInHeaderNamesItAndCountsLinesFromTheRegion) {
    auto compiled = compile("line1\nline2\n<t:running-header>\nok\n{% if %}</t:running-header>", {});
    ASSERT_FALSE(compiled.ok());
    const error::CompileError& e = compiled.error();
    EXPECT_EQ(e.code, error::ErrorCode::TemplateSyntax);
    EXPECT_NE(e.message.find("syntax error"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("(in __header__:3)"), std::string::npos) << e.message;
    EXPECT_EQ(e.span.line, 3u);
    EXPECT_EQ(e.span.col, 0u);
}

TEST(Compile, PartialsNamedLikeTemplatesOfTheProgram) {
    CompileOptions options;
    // The partials named __main__ and __header__ neither replace main nor create a header; only a
    // real region makes one.
    options.partials["__main__"] = "partial main";
    options.partials["__header__"] = "partial header";
    auto compiled = compile("real main", options);
    ASSERT_TRUE(compiled.ok()) << compiled.error().message;
    EXPECT_FALSE(compiled->program.has_header);
    EXPECT_EQ(outcome(render_template(compiled->program, "__main__", json::object())), "real main");

    auto with_header = compile("m<t:running-header>region</t:running-header>", options);
    ASSERT_TRUE(with_header.ok());
    EXPECT_EQ(outcome(render_template(with_header->program, "__header__", json::object())), "region");
}

TEST(Compile, SwitchRewritingCoversPartialsAndReportsItsErrors) {
    CompileOptions options;
    // A case with a list of values matches any of them, and the partial's switch is rewritten too,
    // so the loop renders low, three and other in turn.
    options.partials["p"] =
        "{% switch v %}{% case 1, 2 %}low{% case 3 %}three{% default %}other{% endswitch %}";
    const std::string source =
        "{% for v in [1, 3, 9] %}{% include 'p' %};{% endfor %}"
        "{% switch 'x' %}\n  {% case 'x' %}X{% endswitch %}";
    EXPECT_EQ(outcome(render_source(source, {}, options)), "low;three;other;X");

    CompileOptions broken;
    broken.partials["p"] = "{% case 1 %}";
    // A stray case in a partial fails the render even though the source never includes it.
    EXPECT_EQ(outcome(render_source("fine", {}, broken)),
              "ERR TemplateSyntax: {% case %} outside of {% switch %}");
    // An unterminated switch inside a region is caught with the rewriting's own error text.
    EXPECT_EQ(outcome(render_source("<t:running-header>{% switch x %}</t:running-header>")),
              "ERR TemplateSyntax: unterminated {% switch %}");
    // A case without values leaves an empty condition for the engine to reject.
    auto empty_case = compile("{% switch x %}{% case %}y{% endswitch %}", {});
    ASSERT_FALSE(empty_case.ok());
    EXPECT_EQ(empty_case.error().code, error::ErrorCode::TemplateSyntax);
    EXPECT_NE(empty_case.error().message.find("(in __main__:1)"), std::string::npos)
        << empty_case.error().message;
}

TEST(Compile, ErrorsOfOtherKindsMentioningRecursionMapToIncludeDepth) {
    CompileOptions options;
    options.partials["recursion-demo"] = "{{ 'x' | number }}";
    // The number filter fails on 'x'; the test expects the partial's name, which holds recursion,
    // to turn that error into IncludeDepthExceeded.
    auto r = render_source("{% include 'recursion-demo' %}", {}, options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, error::ErrorCode::IncludeDepthExceeded) << r.error().message;
}

TEST(Compile, UnknownFiltersFailOnlyWhenRendering) {
    auto compiled = compile("a\n{{ 1 | nosuchfilter }}", {});
    ASSERT_TRUE(compiled.ok()) << compiled.error().message;
    auto r = render_template(compiled->program, "__main__", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, error::ErrorCode::UnknownFilter);
    EXPECT_EQ(r.error().span.line, 2u);
    EXPECT_EQ(outcome(render_source("{{ nosuchfunction() }}")).substr(0, 17), "ERR UnknownFilter");
}

TEST(Compile, MissingTemplateIsARenderError) {
    auto compiled = compile("x", {});
    ASSERT_TRUE(compiled.ok());
    // The source has no footer region, so asking for __footer__ fails at render time with template
    // not found.
    auto r = render_template(compiled->program, "__footer__", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, error::ErrorCode::Render);
    EXPECT_NE(r.error().message.find("template not found"), std::string::npos) << r.error().message;
}

TEST(Compile, TrailingNewlineOfTheSourceIsDropped) {
    // Only one trailing newline is dropped: a\n\n keeps the second.
    EXPECT_EQ(outcome(render_source("a\n")), "a");
    EXPECT_EQ(outcome(render_source("a\n\n")), "a\n");
}

TEST(Compile, ProgramRendersRepeatedlyWithDifferentData) {
    auto compiled = compile("{{ n | ordinal }}", {});
    ASSERT_TRUE(compiled.ok());
    // The last run repeats the first input to show that earlier renders leave nothing behind in
    // the Program.
    const std::pair<int, std::string_view> runs[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {1, "1st"}};
    for (const auto& [n, expected] : runs) {
        EXPECT_EQ(outcome(render_template(compiled->program, "__main__", json{{"n", n}})), expected);
    }
}

TEST(MapError, CodesFollowKindsAndRecursionText) {
    struct Case {
        jinja::ErrorKind kind;
        std::string_view detail;
        std::string_view template_name;
        error::ErrorCode code;
    };
    using K = jinja::ErrorKind;
    using C = error::ErrorCode;
    // Unknown filters, tests, functions and methods share UnknownFilter, and syntax and
    // undefined-value errors keep their codes even with recursion in the detail. For other kinds,
    // recursion in the detail or the template name gives IncludeDepthExceeded, while the
    // capitalised Recursion falls back to Render, so the match is case-sensitive.
    const Case cases[] = {
        {K::SyntaxError, "recursion", "", C::TemplateSyntax},
        {K::UnknownFilter, "", "", C::UnknownFilter},
        {K::UnknownTest, "", "", C::UnknownFilter},
        {K::UnknownFunction, "", "", C::UnknownFilter},
        {K::UnknownMethod, "", "", C::UnknownFilter},
        {K::UndefinedValue, "recursion", "", C::UndefinedValue},
        {K::InvalidOperation, "recursion limit exceeded", "x", C::IncludeDepthExceeded},
        {K::BadInclude, "", "my-recursion", C::IncludeDepthExceeded},
        {K::BadInclude, "Recursion", "", C::Render},
        {K::TemplateNotFound, "", "", C::Render},
        {K::TooManyArguments, "", "", C::Render},
    };
    for (const Case& c : cases) {
        // Each row sets only kind, detail and template name on an otherwise default engine error.
        jinja::Error e;
        e.kind = c.kind;
        e.detail = std::string(c.detail);
        e.template_name = std::string(c.template_name);
        EXPECT_EQ(map_render_err(e).code, c.code) << e.display();
        // Render and compile mapping are expected to agree on every row.
        EXPECT_EQ(map_compile_err(e).code, c.code) << e.display();
    }
}

TEST(MapError, MessageAndSpanComeFromTheEngineError) {
    jinja::Error e;
    e.kind = jinja::ErrorKind::InvalidOperation;
    e.detail = "now() requires RenderOptions.now";
    e.template_name = "__main__";
    e.line = 3;
    e.span_start = 41;
    const error::CompileError mapped = map_render_err(e);
    // The message joins the kind's text, the detail and the template name with its line; the span
    // takes that line, a column of 0 and span_start as its byte offset.
    EXPECT_EQ(mapped.message, "invalid operation: now() requires RenderOptions.now (in __main__:3)");
    EXPECT_EQ(mapped.span, (error::Span{3, 0, 41}));
    EXPECT_EQ(mapped.code, error::ErrorCode::Render);

    jinja::Error bare;
    bare.kind = jinja::ErrorKind::MissingArgument;
    // With no detail, name or line the message is the kind's text alone and the span stays
    // default.
    EXPECT_EQ(map_render_err(bare).message, "missing argument");
    EXPECT_EQ(map_render_err(bare).span, error::Span{});
}

TEST(AddRegion, AddsOnlyPresentRegions) {
    jinja::Environment env;
    // An absent region adds nothing and reports false; a present one is added and reports true,
    // its switch tags rewritten.
    auto absent = add_region(env, "__header__", std::nullopt);
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(*absent);
    EXPECT_FALSE(env.has_template("__header__"));
    auto present = add_region(env, "__header__", "{% switch 1 %}{% endswitch %}");
    ASSERT_TRUE(present.ok());
    EXPECT_TRUE(*present);
    EXPECT_TRUE(env.has_template("__header__"));
    auto bad = add_region(env, "__footer__", "{% default %}");
    // Rewrite errors come back with the bare message, while engine syntax errors also name the
    // region and its line.
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "{% default %} outside of {% switch %}");
    auto syntax = add_region(env, "__footer__", "{{ ");
    ASSERT_FALSE(syntax.ok());
    EXPECT_NE(syntax.error().message.find("(in __footer__:1)"), std::string::npos) << syntax.error().message;
}

TEST(Clock, NowReadsThisThreadsClockOnly) {
    auto compiled = compile("{{ now() }}", {});
    ASSERT_TRUE(compiled.ok());
    const Program& program = compiled->program;
    EXPECT_EQ(outcome(render_template(program, "__main__", json::object())),
              "ERR Render: invalid operation: now() requires RenderOptions.now (in __main__:1)");

    // The clock is set for this thread only: a new thread still sees none and fails, and setting
    // nullopt brings the error back here too.
    functions::set_now(1700000000);
    EXPECT_EQ(outcome(render_template(program, "__main__", json::object())), "1700000000");
    std::string other_thread;
    std::thread([&] { other_thread = outcome(render_template(program, "__main__", json::object())); }).join();
    EXPECT_EQ(other_thread.substr(0, 10), "ERR Render");
    functions::set_now(std::nullopt);
    EXPECT_EQ(outcome(render_template(program, "__main__", json::object())).substr(0, 10), "ERR Render");
}

}  // namespace
}  // namespace vellox::tmpl

namespace vellox::tmpl {
namespace {

TEST(Compile, ErrorPositionsCountInTheRewrittenText) {
    // The region's three lines are gone and the switch became one set tag before the error.
    const std::string source =
        "<t:running-header>\n\n\n</t:running-header>{% switch 1 %}\n{% endswitch %}{{ 1 | nosuch }}";
    // The error's byte offset is expected to fall on the output tag of this rewritten main text,
    // so offsets count in the text the engine compiled rather than in the source.
    const std::string compiled_main = "{% set __vpdf_switch_0 = 1 %}{{ 1 | nosuch }}";
    auto r = testing::render_source(source);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, error::ErrorCode::UnknownFilter);
    EXPECT_EQ(r.error().span.line, 1u);
    EXPECT_EQ(r.error().span.col, 0u);
    const uint32_t offset = r.error().span.byte_offset;
    ASSERT_GE(offset, compiled_main.find("{{"));
    ASSERT_LT(offset, compiled_main.size());
}

}  // namespace
}  // namespace vellox::tmpl

namespace vellox::tmpl {
namespace {

using nlohmann::json;

TEST(Compile, SwitchesRenderAsWritten) {
    struct Case {
        std::string_view name;
        std::string_view source;
        json data;
        std::string_view expected;
    };
    // Rows cover trim marks, an inner endswitch that must not close the outer switch, and how case
    // values split on commas: commas inside brackets or call parentheses stay within one value,
    // while a quoted comma still splits 'a,b' into two, so neither equals the data.
    const Case cases[] = {
        {"marks trim around tags",
         "x {%- switch 1 %}{% case 1 -%}  one  {%- case 2 %}two{% endswitch -%}  y",
         {},
         "xoney"},
        {"nested switches keep their own values",
         "{% switch a %}{% case 1 %}{% switch b %}{% case 2 %}in{% endswitch %}{% case 3 %}three{% endswitch "
         "%}",
         {{"a", 3}, {"b", 2}},
         "three"},
        {"inner switch inside the outer's first branch",
         "{% switch a %}{% case 1 %}{% switch b %}{% case 2 %}in{% endswitch %}{% case 3 %}three{% endswitch "
         "%}",
         {{"a", 1}, {"b", 2}},
         "in"},
        {"a call with two arguments stays one value",
         "{% switch v %}{% case dict(a=1, b=2) %}map{% default %}other{% endswitch %}",
         {{"v", {{"a", 1}, {"b", 2}}}},
         "map"},
        {"a list literal stays one value",
         "{% switch v %}{% case [1, 2], 3 %}hit{% default %}miss{% endswitch %}",
         {{"v", {1, 2}}},
         "hit"},
        {"a quoted comma splits the value",
         "{% switch v %}{% case 'a,b' %}hit{% default %}miss{% endswitch %}",
         {{"v", "a,b"}},
         "miss"},
        {"default first", "{% switch 9 %}{% default %}d{% endswitch %}", {}, "d"},
        {"no branches renders nothing", "[{% switch 9 %}{% endswitch %}]", {}, "[]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::outcome(testing::render_source(c.source, c.data)), c.expected) << c.name;
    }
}

TEST(Compile, SwitchTagsTheEngineMustReject) {
    // "case-" is not the keyword: the tag reaches the engine, which does not know it.
    auto glued = compile("{% switch 1 %}{% case 1 %}{%-case-%}{% endswitch %}", {});
    ASSERT_FALSE(glued.ok());
    EXPECT_EQ(glued.error().code, error::ErrorCode::TemplateSyntax);
    EXPECT_NE(glued.error().message.find("(in __main__:1)"), std::string::npos) << glued.error().message;
    // The scan does not know raw blocks.
    auto raw = compile("{% raw %}{% case 1 %}{% endraw %}", {});
    ASSERT_FALSE(raw.ok());
    EXPECT_EQ(raw.error().message, "{% case %} outside of {% switch %}");
}

TEST(Compile, RegionEdges) {
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view header;
        std::string_view main;
    };
    const json page = {{"page", {{"number", 3}, {"total", 7}}}, {"data", json::object()}};
    // A self-closing second header holds nothing and stays in main; t:pages gives the total in
    // closed, self-closing and attributed forms; a self-closing t:page-master gives the page
    // number; a t:page holding text is left as written.
    const Case cases[] = {
        {"a self-closing second header holds nothing and stays",
         "<t:running-header>1</t:running-header>a<t:running-header/>b", "1", "a<t:running-header/>b"},
        {"page totals in every written form",
         "<t:running-header><t:pages></t:pages>,<t:pages/>,<t:pages class=\"n\"/></t:running-header>",
         "7,7,7", ""},
        {"self-closing names beginning with page", "<t:running-header><t:page-master/></t:running-header>",
         "3", ""},
        {"a page element with text stays", "<t:running-header><t:page>n</t:page></t:running-header>",
         "<t:page>n</t:page>", ""},
    };
    for (const Case& c : cases) {
        auto compiled = compile(c.source, {});
        ASSERT_TRUE(compiled.ok()) << c.name << ": " << compiled.error().message;
        // Every row has a header region, so its flag must be set before its text is compared.
        ASSERT_TRUE(compiled->program.has_header) << c.name;
        EXPECT_EQ(testing::outcome(render_template(compiled->program, "__header__", page)), c.header)
            << c.name;
        EXPECT_EQ(testing::outcome(render_template(compiled->program, "__main__", json::object())), c.main)
            << c.name;
    }
}

}  // namespace
}  // namespace vellox::tmpl
