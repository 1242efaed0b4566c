// Error kinds, display text, positions, undefined policies and the caps that keep hostile
// templates from exhausting the stack or memory.

#include <gtest/gtest.h>

#include <pthread.h>

#include "render_helper.h"

namespace vellox::jinja {
namespace {

using testing::run;

TEST(JinjaErrors, display_text_has_description_detail_and_place) {
    Error e{ErrorKind::InvalidOperation, "now() requires RenderOptions.now", "__main__", 3, std::nullopt};
    EXPECT_EQ(e.display(), "invalid operation: now() requires RenderOptions.now (in __main__:3)");
    EXPECT_EQ((Error{ErrorKind::UndefinedValue, "", "t", 0, std::nullopt}).display(), "undefined value (in t:0)");
    EXPECT_EQ((Error{ErrorKind::SyntaxError, "x", "", 4, std::nullopt}).display(), "syntax error: x");
    const std::pair<ErrorKind, std::string_view> descriptions[] = {
        {ErrorKind::NotAPrimitive, "not a primitive"}, {ErrorKind::NotAKey, "not a key type"},
        {ErrorKind::InvalidOperation, "invalid operation"}, {ErrorKind::SyntaxError, "syntax error"},
        {ErrorKind::TemplateNotFound, "template not found"}, {ErrorKind::TooManyArguments, "too many arguments"},
        {ErrorKind::MissingArgument, "missing argument"}, {ErrorKind::UnknownFilter, "unknown filter"},
        {ErrorKind::UnknownTest, "unknown test"}, {ErrorKind::UnknownFunction, "unknown function"},
        {ErrorKind::UnknownMethod, "unknown method"}, {ErrorKind::BadEscape, "bad string escape"},
        {ErrorKind::UndefinedValue, "undefined value"}, {ErrorKind::BadSerialization, "could not serialize to value"},
        {ErrorKind::CannotDeserialize, "cannot deserialize"}, {ErrorKind::BadInclude, "could not render include"},
        {ErrorKind::BlockEvaluation, "could not render block"}, {ErrorKind::CannotUnpack, "cannot unpack"},
        {ErrorKind::WriteFailure, "failed to write output"}, {ErrorKind::InvalidDelimiter, "invalid custom delimiters"},
        {ErrorKind::UnknownBlock, "unknown block"},
    };
    // Each kind is listed with the exact description text that describe returns for it.
    for (const auto& [kind, text] : descriptions) EXPECT_EQ(describe(kind), text);
}

TEST(JinjaErrors, each_failure_reports_its_kind_template_and_line) {
    struct Case {
        std::string_view source;
        ErrorKind kind;
        uint32_t line;
        std::string_view display;
    };
    const Case cases[] = {
        {"a\n{{ 1 +* 2 }}", ErrorKind::SyntaxError, 2, "syntax error: unexpected '*', expected expression (in t:2)"},
        {"{% if x %}", ErrorKind::SyntaxError, 1, "syntax error: unexpected end of template, expected 'elif' or 'else' or 'endif' (in t:1)"},
        {"{% frob %}", ErrorKind::SyntaxError, 1, "syntax error: unknown statement 'frob' (in t:1)"},
        {"{{ 'a\\u12' }}", ErrorKind::BadEscape, 1, "bad string escape: invalid \\u escape (in t:1)"},
        {"\n\n{{ x|nofilter }}", ErrorKind::UnknownFilter, 3, "unknown filter: nofilter (in t:3)"},
        {"{{ 1 is nosuchtest }}", ErrorKind::UnknownTest, 1, "unknown test: nosuchtest (in t:1)"},
        {"{{ nofn() }}", ErrorKind::UnknownFunction, 1, "unknown function: nofn (in t:1)"},
        {"{{ 'a'.nomethod() }}", ErrorKind::UnknownMethod, 1, "unknown method: str has no method named nomethod (in t:1)"},
        {"{{ 1 + 'a' }}", ErrorKind::InvalidOperation, 1, "invalid operation: unsupported operand type(s) for +: 'int' and 'str' (in t:1)"},
        {"{{ 1 // 0 }}", ErrorKind::InvalidOperation, 1, "invalid operation: integer division or modulo by zero (in t:1)"},
        {"{{ 9223372036854775807 + 1 }}", ErrorKind::InvalidOperation, 1, "invalid operation: integer overflow (in t:1)"},
        {"{% for a, b in [[1]] %}{% endfor %}", ErrorKind::CannotUnpack, 1, "cannot unpack: expected 2 values, got 1 (in t:1)"},
        {"{% set a, b = 1 %}", ErrorKind::CannotUnpack, 1, "cannot unpack: cannot unpack non-iterable int object (in t:1)"},
        {"{% for x in 5 %}{% endfor %}", ErrorKind::InvalidOperation, 1, "invalid operation: 'int' object is not iterable (in t:1)"},
        {"{% include 'nope' %}", ErrorKind::TemplateNotFound, 1, "template not found: template 'nope' does not exist (in t:1)"},
        {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", ErrorKind::TooManyArguments, 1, "too many arguments: macro 'm' takes not more than 1 argument(s) (in t:1)"},
        {"{{ {[1]: 2} }}", ErrorKind::NotAKey, 1, "not a key type: unhashable type: 'list' (in t:1)"},
        {"{{ x.y }}", ErrorKind::UndefinedValue, 1, "undefined value (in t:1)"},
    };
    for (const Case& c : cases) {
        // A new environment for each case, so a template added for one case cannot affect another.
        Environment env(testing::html_settings());
        auto added = env.add_template("t", c.source);
        Error err;
        // Errors found while parsing come back from add_template; everything else must fail in
        // render, which is asserted.
        if (!added) {
            err = added.error();
        } else {
            auto out = env.render("t", Value());
            ASSERT_FALSE(out.ok()) << c.source;
            err = out.error();
        }
        EXPECT_EQ(err.kind, c.kind) << c.source;
        EXPECT_EQ(err.line, c.line) << c.source;
        EXPECT_EQ(err.template_name, "t") << c.source;
        EXPECT_EQ(err.display(), c.display) << c.source;
    }
}

TEST(JinjaErrors, span_start_points_at_the_failing_construct) {
    Environment env;
    ASSERT_TRUE(env.add_template("t", "ab\n{{ x.y }}").ok());
    auto out = env.render("t", Value());
    ASSERT_FALSE(out.ok());
    ASSERT_TRUE(out.error().span_start.has_value());
    // span_start is a byte offset from the start of the source: "ab\n" is 3 bytes and "{{ " 3
    // more, so x starts at offset 6.
    EXPECT_EQ(*out.error().span_start, 6u);  // the `x` of `x.y`
}

TEST(JinjaErrors, errors_in_included_templates_name_that_template) {
    Environment env(testing::html_settings());
    ASSERT_TRUE(env.add_template("inner", "ok\n{{ 1 + none }}").ok());
    ASSERT_TRUE(env.add_template("outer", "{% include 'inner' %}").ok());
    auto out = env.render("outer", Value());
    ASSERT_FALSE(out.ok());
    // The error names the included template and the line within it, not the include statement in
    // outer.
    EXPECT_EQ(out.error().template_name, "inner");
    EXPECT_EQ(out.error().line, 2u);
}

TEST(JinjaErrors, undefined_policies) {
    Settings strict = testing::html_settings();
    strict.undefined = UndefinedPolicy::Strict;
    Settings lenient = testing::html_settings();
    struct Case {
        std::string_view source;
        std::string_view strict_result;
        std::string_view lenient_result;
    };
    // Strict fails on every use of an undefined name except the defined and undefined tests and
    // default; lenient treats it as empty, false, an empty sequence and unequal to 1, but
    // attribute access and arithmetic on it fail in both.
    const Case cases[] = {
        {"[{{ x }}]", "err:undefined value (in t:1)", "out:[]"},
        {"{% if x %}y{% else %}n{% endif %}", "err:undefined value (in t:1)", "out:n"},
        {"{% for a in x %}a{% endfor %}.", "err:undefined value (in t:1)", "out:."},
        {"{{ x.attr }}", "err:undefined value (in t:1)", "err:undefined value (in t:1)"},
        {"{{ x is defined }}{{ x is undefined }}{{ x.y is defined }}", "out:FalseTrueFalse", "out:FalseTrueFalse"},
        {"{{ x|default('d') }}{{ x|d }}", "out:d", "out:d"},
        {"{{ x ~ 'a' }}", "err:undefined value (in t:1)", "out:a"},
        {"{{ x == 1 }}", "err:undefined value (in t:1)", "out:False"},
        {"{{ x + 1 }}", "err:undefined value (in t:1)", "err:undefined value (in t:1)"},
        {"{{ x|upper }}.", "err:undefined value (in t:1)", "out:."},
    };
    for (const Case& c : cases) {
        // run returns the output prefixed by "out:" or the display text prefixed by "err:".
        EXPECT_EQ(run(c.source, "{}", strict), c.strict_result) << "strict: " << c.source;
        EXPECT_EQ(run(c.source, "{}", lenient), c.lenient_result) << "lenient: " << c.source;
    }
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(JinjaErrors, hostile_nesting_is_a_syntax_error) {
    // Each shape is 50,000 levels deep and must be refused with the detail "nesting too deep" when
    // it is added, not rendered.
    constexpr size_t levels = 50000;
    const std::pair<std::string_view, std::string> cases[] = {
        {"parentheses", "{{ " + repeat("(", levels) + "1" + repeat(")", levels) + " }}"},
        {"lists", "{{ " + repeat("[", levels) + repeat("]", levels) + " }}"},
        {"not chain", "{{ " + repeat("not ", levels) + "1 }}"},
        {"unary minus", "{{ " + repeat("-", levels) + "1 }}"},
        {"sum chain", "{{ 1" + repeat(" + 1", levels) + " }}"},
        {"attribute chain", "{{ x" + repeat(".a", levels) + " }}"},
        {"filter chain", "{{ x" + repeat("|e", levels) + " }}"},
        {"if blocks", repeat("{% if true %}", levels) + repeat("{% endif %}", levels)},
        {"for blocks", repeat("{% for x in [1] %}", levels) + repeat("{% endfor %}", levels)},
    };
    for (const auto& [name, source] : cases) {
        Environment env;
        auto r = env.add_template("t", source);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().kind, ErrorKind::SyntaxError) << name;
        EXPECT_EQ(r.error().detail, "nesting too deep") << name;
    }
    // Ordinary depths still work.
    EXPECT_EQ(run("{{ " + repeat("(", 30) + "1" + repeat(")", 30) + " }}" + repeat("{% if true %}", 60) + "x" + repeat("{% endif %}", 60)), "out:1x");
}

TEST(JinjaErrors, size_caps_fail_as_invalid_operation) {
    // A range may hold 100,000 elements; one more is refused.
    EXPECT_EQ(run("{{ range(100001)|length }}"), "err:invalid operation: range has too many elements (more than 100000) (in t:1)");
    EXPECT_EQ(run("{{ range(100000)|length }}"), "out:100000");
    EXPECT_EQ(run("{{ 'x' * 100000000 }}"), "err:invalid operation: string repetition too large (in t:1)");
    EXPECT_EQ(run("{{ [1, 2] * 100000000 }}"), "err:invalid operation: list repetition too large (in t:1)");
    EXPECT_EQ(run("{{ ('ab' * 3)|length }}"), "out:6");
    // Each pass wraps the previous value in a one-item list, so 600 passes would nest 600 levels;
    // the error comes once the depth passes 512.
    EXPECT_EQ(run("{% set ns = namespace(v=1) %}{% for i in range(600) %}{% set ns.v = [ns.v] %}{% endfor %}x"),
              "err:invalid operation: value nested deeper than 512 levels (in t:1)");
}

// Builds an environment with the given recursion limit and also adds "self", which includes
// itself; the first error from adding is returned as is.
Result<std::string> render_with_limit(std::string_view source, uint32_t limit) {
    Settings s;
    s.recursion_limit = limit;
    Environment env(s);
    if (auto r = env.add_template("t", source); !r) return std::move(r).error();
    if (auto r = env.add_template("self", "{% include 'self' %}"); !r) return std::move(r).error();
    return env.render("t", Value());
}

TEST(JinjaErrors, recursion_limit_bounds_includes_and_macros) {
    const std::string_view macro = "{% macro r(n) %}{% if n > 0 %}{{ r(n - 1) }}{% endif %}{% endmacro %}{{ r(DEPTH) }}";
    auto with_depth = [&](int depth) {
        std::string s(macro);
        s.replace(s.find("DEPTH"), 5, std::to_string(depth));
        return s;
    };
    // r(9) nests 10 macro calls (r(9) down to r(0)) and fits a limit of 10; r(10) needs 11 and
    // fails.
    EXPECT_TRUE(render_with_limit(with_depth(9), 10).ok());
    auto deep = render_with_limit(with_depth(10), 10);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind, ErrorKind::InvalidOperation);
    EXPECT_EQ(deep.error().detail, "recursion limit exceeded");
    auto includes = render_with_limit("{% include 'self' %}", 3);
    ASSERT_FALSE(includes.ok());
    // The include that goes over the limit sits in self, so the error names self and not t.
    EXPECT_EQ(includes.error().display(), "invalid operation: recursion limit exceeded (in self:1)");
}

// Carries the input to the render thread and its output back; result stays empty until that thread
// sets it.
struct StackJob {
    std::string source;
    uint32_t limit;
    std::optional<Result<std::string>> result;
};

// Entry point with the signature pthread_create requires; p is the StackJob owned by the caller.
void* render_job(void* p) {
    auto* job = static_cast<StackJob*>(p);
    job->result = render_with_limit(job->source, job->limit);
    return nullptr;
}

// Runs on a thread with an 8 MB stack, the size of the main thread that renders in production.
Result<std::string> render_on_8mb_stack(std::string source, uint32_t limit) {
    StackJob job{std::move(source), limit, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 8 << 20 is 8,388,608 bytes.
    pthread_attr_setstacksize(&attr, size_t{8} << 20);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, render_job, &job), 0);
    // Joined before the result is read, so the thread's write to job.result is complete.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return std::move(*job.result);
}

TEST(JinjaErrors, the_largest_recursion_limit_cannot_overflow_the_stack) {
    // Any requested limit is capped; deep blocks inside deep recursion hit the stack budget.
    std::string nested = repeat("{% if true %}", 100) + "{% if n > 0 %}{{ r(n - 1) }}{% endif %}" + repeat("{% endif %}", 100);
    // The largest uint32 limit is requested, so the render must stop through the cap and not by
    // overflowing the stack; the second source puts 100 nested if blocks around each recursive
    // call, so each level takes more stack than in the first.
    const std::string sources[] = {
        "{% macro r(n) %}{% if n > 0 %}{{ r(n - 1) }}{% endif %}{% endmacro %}{{ r(100000) }}",
        "{% macro r(n) %}" + nested + "{% endmacro %}{{ r(100000) }}",
        "{% include 'self' %}",
    };
    for (const std::string& source : sources) {
        auto out = render_on_8mb_stack(source, 4294967295u);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().detail, "recursion limit exceeded");
    }
}

}  // namespace
}  // namespace vellox::jinja
