// The environment's extension points and its contract: added filters and functions, the
// auto-escape callback, template management and rendering one environment from many threads.

#include <gtest/gtest.h>

#include <thread>

#include "render_helper.h"

namespace vellox::jinja {
namespace {

// Parses JSON text into a render context; nlohmann's ordered_json keeps object keys in the order
// the text gives them.
Value json(std::string_view text) { return Value::from_json(nlohmann::ordered_json::parse(text)); }

TEST(JinjaEnvironment, added_filters_and_functions_receive_positional_and_keyword_arguments) {
    Environment env(testing::html_settings());
    // Builds "input:" and then each positional and each keyword argument followed by a comma, so
    // 1.5|describe(2, 'x', k=none) gives "1.5:2,x,k=None,", which is where the comma before the
    // space in the expected text comes from.
    env.add_filter("describe", [](const Value& input, const Args& args) -> Result<Value> {
        std::string out = input.to_display_string() + ":";
        for (const Value& v : args.positional) out += v.to_display_string() + ",";
        for (const auto& [k, v] : args.keyword) out += k + "=" + v.to_display_string() + ",";
        return Value(out);
    });
    env.add_function("pair", [](const Args& args) -> Result<Value> {
        // get(0, "a") takes the first positional argument or else the keyword a, and yields null
        // when neither is given; pair(1, b='<') gives [1, '<'], which the HTML settings escape to
        // &#39;&lt;&#39; when the list is printed.
        const Value* a = args.get(0, "a");
        const Value* b = args.get(1, "b");
        return Value(std::vector<Value>{a ? *a : Value::none(), b ? *b : Value::none()});
    });
    // Adding a filter under a built-in name replaces the built-in, so 'a'|upper prints "replaced"
    // and not "A".
    env.add_filter("upper", [](const Value&, const Args&) -> Result<Value> { return Value("replaced"); });
    env.add_global("site", Value("S"));
    ASSERT_TRUE(env.add_template("t", "{{ 1.5|describe(2, 'x', k=none) }} {{ pair(1, b='<') }} {{ 'a'|upper }} {{ site }}").ok());
    auto out = env.render("t", Value());
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(*out, "1.5:2,x,k=None, [1, &#39;&lt;&#39;] replaced S");
}

TEST(JinjaEnvironment, errors_of_added_callables_get_the_template_and_line) {
    Environment env;
    env.add_function("now", [](const Args&) -> Result<Value> {
        return Error{ErrorKind::InvalidOperation, "now() requires RenderOptions.now", "", 0, std::nullopt};
    });
    ASSERT_TRUE(env.add_template("__main__", "a\nb\n{{ now() }}").ok());
    auto out = env.render("__main__", Value());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().display(), "invalid operation: now() requires RenderOptions.now (in __main__:3)");
    EXPECT_EQ(out.error().line, 3u);
}

TEST(JinjaEnvironment, auto_escape_is_chosen_per_template_name) {
    Settings s;
    // The callback is asked for every template name, included ones too: page.html escapes its own
    // output, note.txt prints the same value raw, and |safe skips escaping within the page.
    s.auto_escape = [](std::string_view name) { return name.ends_with(".txt") ? AutoEscape::None : AutoEscape::Html; };
    Environment env(s);
    ASSERT_TRUE(env.add_template("page.html", "{{ v }}|{% include 'note.txt' %}|{{ v|safe }}").ok());
    ASSERT_TRUE(env.add_template("note.txt", "{{ v }}").ok());
    auto out = env.render("page.html", json(R"({"v": "<a&b>"})"));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "&lt;a&amp;b&gt;|<a&b>|<a&b>");
    // A default-constructed Environment escapes nothing, so "<" comes out unchanged.
    Environment plain;
    ASSERT_TRUE(plain.add_template("x", "{{ v }}").ok());
    EXPECT_EQ(*plain.render("x", json(R"({"v": "<"})")), "<");
}

TEST(JinjaEnvironment, templates_are_managed_by_name) {
    Environment env;
    EXPECT_FALSE(env.has_template("a"));
    ASSERT_TRUE(env.add_template("a", "one").ok());
    // Adding under a name that already exists replaces its source, so the render gives "two".
    ASSERT_TRUE(env.add_template("a", "two").ok());
    EXPECT_TRUE(env.has_template("a"));
    EXPECT_EQ(*env.render("a", Value()), "two");
    auto missing = env.render("b", Value());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::TemplateNotFound);
    // A source that fails to parse is not stored, and its error carries the name it was added
    // under.
    auto bad = env.add_template("broken", "{% if %}");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().template_name, "broken");
    EXPECT_FALSE(env.has_template("broken"));
    // The context must be a map or the null Value(); an int is refused as an invalid operation.
    auto not_map = env.render("a", Value(3));
    ASSERT_FALSE(not_map.ok());
    EXPECT_EQ(not_map.error().kind, ErrorKind::InvalidOperation);
}

TEST(JinjaEnvironment, one_environment_renders_concurrently) {
    Environment env(testing::html_settings());
    // The imported macro, the namespace that is changed inside the loop and the escaping of '<'
    // all run within each render, so any state shared between renders would show up as a result
    // that differs.
    ASSERT_TRUE(env.add_template("row", "{% macro cell(v) %}<td>{{ v }}</td>{% endmacro %}").ok());
    ASSERT_TRUE(env.add_template("t",
                                 "{% import 'row' as r %}{% set ns = namespace(n=0) %}{% for x in items %}"
                                 "{% set ns.n = ns.n + x %}{{ r.cell(x ~ '<') }}{% endfor %}{{ ns.n }}")
                    .ok());
    std::vector<Value> items;
    for (int i = 0; i < 200; ++i) items.emplace_back(i);
    ValueMap m;
    m.insert("items", Value(items));
    Value ctx(std::move(m));
    // A single-threaded render gives the reference text; its total is 0 + 1 + … + 199 = 19900.
    const std::string expected = *env.render("t", ctx);
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                auto out = env.render("t", ctx);
                results[t] = out ? *out : out.error().display();
                if (results[t] != expected) return;
            }
        });
    for (auto& th : threads) th.join();
    for (const std::string& r : results) EXPECT_EQ(r, expected);
    EXPECT_TRUE(expected.ends_with("19900"));
}

}  // namespace
}  // namespace vellox::jinja
