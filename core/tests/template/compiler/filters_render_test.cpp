// The added filters and functions as templates use them: argument conventions, conversions,
// escaping of their output and the errors that end a render.

#include <gtest/gtest.h>

#include "render_helpers.h"

namespace vellox::tmpl {
namespace {

using nlohmann::json;
using testing::outcome;
using testing::render_source;

// Render errors name the template and the line of the failing call, so a source starting with a
// line break reports __main__:2.
struct Case {
    std::string_view source;
    std::string expected;  // rendered text, or "ERR <code>: <message>"
};

// Renders every source with one shared data object and compares the string that outcome makes of
// the result; the source labels a failing row.
void run_cases(const std::vector<Case>& cases, const json& data = json::object()) {
    for (const Case& c : cases) EXPECT_EQ(outcome(render_source(c.source, data)), c.expected) << c.source;
}

TEST(NumberFilters, ConvertArgumentsAndFormat) {
    // number picks no decimals for integral values and two otherwise, and percent scales by 100
    // without grouping. Currency codes match in any case, but a locale written "de_DE" is not
    // recognized and falls back, like none, to the symbol-first layout.
    run_cases(
        {
            {"{{ 1000 | number }}|{{ 1234.5 | number }}|{{ 2.5 | number(0) }}", "1,000|1,234.50|2"},
            {"{{ -1234.567 | number(1) }}|{{ 3 | number(none) }}|{{ 3 | number(decimals=2) }}",
             "-1,234.6|3|3.00"},
            {"{{ 0.1234 | percent }}|{{ 0.1234 | percent(1) }}|{{ 1234.56 | percent }}", "12%|12.3%|123456%"},
            {"{{ 1234.5 | currency('usd') }}|{{ 3 | currency('CHF') }}", "$1,234.50|CHF 3.00"},
            {"{{ -1234.5 | currency('EUR', 'de-DE') }}", "-1.234,50\u00A0\u20AC"},
            {"{{ 5 | currency('jpy', none) }}|{{ 5 | currency('EUR', 'de_DE') }}", "\u00A55.00|\u20AC5.00"},
            {"{{ 11 | ordinal }}|{{ 101 | ordinal }}|{{ -3 | ordinal }}", "11th|101st|-3rd"},
            {"{{ n | number }}", "1,000,000"},
        },
        {{"n", 1000000}});
}

TEST(NumberFilters, BadArgumentsFailTheRender) {
    // Types are checked per named parameter: a bool is not a number, and a whole float is not an
    // integer. Argument counts leave out the piped value, and an unknown keyword is reported as
    // too many arguments.
    run_cases({
        {"{{ 'x' | number }}",
         "ERR Render: invalid operation: number(): argument 'value' must be a number, not str (in "
         "__main__:1)"},
        {"\n{{ true | percent }}",
         "ERR Render: invalid operation: percent(): argument 'value' must be a number, not bool (in "
         "__main__:2)"},
        {"{{ 1.0 | ordinal }}",
         "ERR Render: invalid operation: ordinal(): argument 'value' must be an integer, not float (in "
         "__main__:1)"},
        {"{{ 1 | number(1.5) }}",
         "ERR Render: invalid operation: number(): argument 'decimals' must be an integer, not float (in "
         "__main__:1)"},
        {"{{ 1 | currency }}",
         "ERR Render: missing argument: currency() missing required argument 'code' (in __main__:1)"},
        {"{{ 1 | currency(5) }}",
         "ERR Render: invalid operation: currency(): argument 'code' must be a string, not int (in "
         "__main__:1)"},
        {"{{ 1 | number(1, 2) }}",
         "ERR Render: too many arguments: number() takes at most 1 argument(s) (in __main__:1)"},
        {"{{ 1 | ordinal(1) }}",
         "ERR Render: too many arguments: ordinal() takes at most 0 argument(s) (in __main__:1)"},
        {"{{ 1 | number(digits=1) }}",
         "ERR Render: too many arguments: number() got an unexpected keyword argument 'digits' (in "
         "__main__:1)"},
    });
}

TEST(TextFilters, WorkOnTheTextOfAnyValueAndAreEscaped) {
    // Any value is turned into text first, as 1234567 shows. The result is escaped after
    // truncation, so the three characters "<b>" kept from '<b>bold</b>' print as "&lt;b&gt;" plus
    // the mark. pad uses only the first fill character and leaves text already wider than the
    // width whole.
    run_cases({
        {"{{ 'Hello world' | truncate(5) }}|{{ 'Hello world' | truncate(3, '...') }}", "Hell\u2026|..."},
        {"{{ 'Hello' | truncate(5) }}|{{ 'abc' | truncate(0) }}|{{ 'abcdef' | truncate(4, none) }}",
         "Hello|\u2026|abc\u2026"},
        {"{{ 1234567 | truncate(3) }}", "12\u2026"},
        {"{{ '<b>bold</b>' | truncate(4) }}", "&lt;b&gt;\u2026"},
        {"{{ 'a  b\n c' | wordwrap(3) }}", "a b\nc"},
        {"{{ 7 | pad(3, '0') }}|{{ 7 | pad(3, 'ab') }}|{{ 'wide' | pad(2) }}|{{ 7 | pad(width=2) }}",
         "007|aa7|wide| 7"},
        {"{{ 'x' | truncate }}",
         "ERR Render: missing argument: truncate() missing required argument 'length' (in __main__:1)"},
        {"{{ 'x' | wordwrap('3') }}",
         "ERR Render: invalid operation: wordwrap(): argument 'width' must be an integer, not str (in "
         "__main__:1)"},
        {"{{ 'x' | pad(10000000000) }}",
         "ERR Render: invalid operation: pad(): width too large (in __main__:1)"},
    });
}

TEST(DateFilters, FormatFromFiltersAndFunctions) {
    // Each formatter is both a filter taking the piped value and a function taking the value
    // first. A format of none or an undefined variable selects the default, keywords may come in
    // any order, and the output is escaped.
    run_cases(
        {
            {"{{ 1700000000 | date }}|{{ 1700000000 | datetime }}", "2023-11-14|2023-11-14 22:13:20"},
            {"{{ date(1700000000) }}|{{ datetime(-1) }}", "2023-11-14|1969-12-31 23:59:59"},
            {"{{ '2024-01-01T00:30:00+01:00' | date }}|{{ '2024-01-01T00:30:00+01:00' | date('YYYY-MM-DD', "
             "'+01:00') }}",
             "2023-12-31|2024-01-01"},
            {"{{ datetime('2024-03-05', none, '-05:00') }}|{{ ts | date(tz='UTC', format='DD.MM.YYYY') }}",
             "2024-03-04 19:00:00|14.11.2023"},
            {"{{ date(value=ts, format='%A') }}|{{ ts | date(undefined_format) }}", "Tuesday|2023-11-14"},
            {"{{ ts | date('<YYYY>') }}", "&lt;2023&gt;"},
        },
        {{"ts", 1700000000}});
}

TEST(DateFilters, ErrorsNameTheCause) {
    // Digits in a string, a float and none are all rejected. The value is checked before the
    // offset, so 'x' with 'z' reports the date string. The filter form takes at most two arguments
    // and the function form three, the extra one being the value.
    run_cases({
        {"{{ '1700000000' | date }}",
         "ERR Render: invalid operation: date(): unrecognized date string (in __main__:1)"},
        {"{{ 1700000000.0 | date }}",
         "ERR Render: invalid operation: date(): not a timestamp (in __main__:1)"},
        {"{{ none | date }}", "ERR Render: invalid operation: date(): not a timestamp (in __main__:1)"},
        {"{{ 0 | date('YYYY', 'z') }}",
         "ERR Render: invalid operation: date(): bad tz offset (in __main__:1)"},
        {"{{ 0 | date('YYYY', '+24:00') }}",
         "ERR Render: invalid operation: date(): tz out of range (in __main__:1)"},
        {"{{ 'x' | date('YYYY', 'z') }}",
         "ERR Render: invalid operation: date(): unrecognized date string (in __main__:1)"},
        {"{{ 0 | date('a', 'b', 'c') }}",
         "ERR Render: too many arguments: date() takes at most 2 argument(s) (in __main__:1)"},
        {"{{ date(0, 'a', 'b', 'c') }}",
         "ERR Render: too many arguments: date() takes at most 3 argument(s) (in __main__:1)"},
        {"{{ date() }}",
         "ERR Render: missing argument: date() missing required argument 'value' (in __main__:1)"},
        {"{{ now(1) }}", "ERR Render: too many arguments: now() takes at most 0 argument(s) (in __main__:1)"},
        {"{{ 0 | date(5) }}",
         "ERR Render: invalid operation: date(): argument 'format' must be a string, not int (in "
         "__main__:1)"},
    });
}

TEST(DateFilters, NowPipesIntoDate) {
    // set_now sets the clock that now() reads. It is cleared right after the render and before any
    // expectation, so a failed check cannot leave it set; the second check shows that now() fails
    // without it.
    functions::set_now(1700000000);
    const std::string with_clock = outcome(render_source("{{ now() | datetime }}|{{ now() + 86400 }}"));
    functions::set_now(std::nullopt);
    // now() yields plain seconds, so adding 86400 gives the same time one day later.
    EXPECT_EQ(with_clock, "2023-11-14 22:13:20|1700086400");
    EXPECT_EQ(outcome(render_source("{{ now() | date }}")),
              "ERR Render: invalid operation: now() requires RenderOptions.now (in __main__:1)");
}

}  // namespace
}  // namespace vellox::tmpl
