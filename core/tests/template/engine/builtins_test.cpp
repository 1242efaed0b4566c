// Built-in filters, tests and globals. Expected outputs are what Jinja renders for the same
// template and data (autoescape on), except where a row says otherwise.

#include <gtest/gtest.h>

#include "render_helper.h"

namespace vellox::jinja {
namespace {

using testing::run;

// One row: a label for failure output, the template source and the expected text. In the first
// five tests the loop prepends "out:" to expected; from deliberate_differences on, rows hold the
// full "out:" or "err:" string themselves.
struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
};

// Data shared by every row. The key order b, a, c in d matters: items keeps insertion order while
// dictsort sorts by key, so their rows differ. The cities "Oslo" and "oslo" differ only in case:
// groupby and unique merge them (ann+cy, annbob), while the equalto test in rejectattr keeps them
// apart. The ages 31, 25 and 40 sum to the 96 in the sum row.
constexpr std::string_view data = R"({
  "items": [1, 2, 3], "d": {"b": 2, "a": 1, "c": 3}, "x": 1.5,
  "users": [{"name": "ann", "age": 31, "city": "Oslo"}, {"name": "bob", "age": 25, "city": "Bergen"},
            {"name": "cy", "age": 40, "city": "oslo"}]
})";

TEST(JinjaBuiltins, filters_tests_and_globals_match_jinja) {
    const Case cases[] = {
        {"abs", "{{ -3|abs }} {{ -2.5|abs }}", "3 2.5"},
        {"attr", "{{ users[0]|attr('name') }}|{{ d|attr('a') }}", "|"},
        {"batch", "{{ [1,2,3,4,5]|batch(2)|list }} {{ [1,2,3,4,5]|batch(2, 0)|list }}",
         "[[1, 2], [3, 4], [5]] [[1, 2], [3, 4], [5, 0]]"},
        {"capitalize title", "{{ 'hELLO wORLD'|capitalize }} {{ 'a-b c(d they\\'re'|title }}",
         "Hello world A-B C(D They&#39;re"},
        {"center", "[{{ 'abc'|center(9) }}][{{ 'ab'|center(5) }}]", "[   abc   ][  ab ]"},
        {"default",
         "{{ missing|default('x') }} {{ ''|default('e', true) }} {{ none|default('x') }} {{ 0|d('z', "
         "boolean=true) }}",
         "x e None z"},
        {"dictsort", "{{ d|dictsort }} {{ d|dictsort(by='value', reverse=true) }}",
         "[(&#39;a&#39;, 1), (&#39;b&#39;, 2), (&#39;c&#39;, 3)] [(&#39;c&#39;, 3), (&#39;b&#39;, 2), "
         "(&#39;a&#39;, 1)]"},
        {"escape", "{{ '<a href=\"x\">\\'&'|e }} {{ '<b>'|safe|escape }}",
         "&lt;a href=&#34;x&#34;&gt;&#39;&amp; <b>"},
        {"first last", "{{ items|first }} {{ items|last }} {{ 'abc'|first }} {{ []|first }}|", "1 3 a |"},
        {"float int",
         "{{ '3.5'|float }} {{ 'a'|float }} {{ 3|float }} {{ '42'|int }} {{ '4.7'|int }} {{ 'x'|int(7) }} {{ "
         "'0x1A'|int(base=16) }} {{ -1.5|int }}",
         "3.5 0.0 3.0 42 4 7 26 -1"},
        {"format", "{{ '%s-%d-%.2f'|format('a', 3, 2.5) }} {{ 'x=%(x)s'|format(x=1) }}", "a-3-2.50 x=1"},
        {"groupby",
         "{% for g in users|groupby('city') %}{{ g.grouper }}:{{ g.list|map(attribute='name')|join('+') "
         "}};{% endfor %}",
         "Bergen:bob;Oslo:ann+cy;"},
        {"groupby tuples", "{% for city, us in users|groupby('age') %}{{ city }}{{ us|length }}{% endfor %}",
         "251311401"},
        {"indent",
         "{{ 'one\\ntwo\\n\\nthree'|indent }}|{{ 'one\\ntwo\\n\\nthree'|indent(2, blank=true) }}|{{ "
         "'x'|indent(first=true) }}",
         "one\n    two\n\n    three|one\n  two\n  \n  three|    x"},
        {"items", "{{ d|items|list }}", "[(&#39;b&#39;, 2), (&#39;a&#39;, 1), (&#39;c&#39;, 3)]"},
        {"join",
         "{{ items|join('|') }} {{ ['<a>', 'b']|join('<br>') }} {{ ['<a>'|safe, '<b>']|join(', ') }} {{ "
         "users|join(',', attribute='name') }}",
         "1|2|3 &lt;a&gt;&lt;br&gt;b <a>, &lt;b&gt; ann,bob,cy"},
        // Characters of every width, across and past eight-byte words.
        {"length",
         "{{ d|length }} {{ 'abc'|count }} {{ 'é'|length }} {{ items|length }} "
         "{{ 'añb€c𝄞d añb€c𝄞d 𝄞𝄞𝄞'|length }} {{ ('€' * 11)|length }}",
         "3 3 1 3 19 11"},
        {"list lower upper", "{{ 'ab'|list }} {{ 'ÀB'|lower }} {{ 'éa'|upper }}",
         "[&#39;a&#39;, &#39;b&#39;] àb ÉA"},
        {"map",
         "{{ users|map(attribute='name')|map('upper')|join(',') }} {{ [1.234, 2.5]|map('round', 1)|list }} "
         "{{ users|map(attribute='zip', default='-')|list }}",
         "ANN,BOB,CY [1.2, 2.5] [&#39;-&#39;, &#39;-&#39;, &#39;-&#39;]"},
        {"max min", "{{ [1,5,3]|max }} {{ ['B','a']|min }} {{ users|max(attribute='age') }} {{ []|max }}|",
         "5 a {&#39;name&#39;: &#39;cy&#39;, &#39;age&#39;: 40, &#39;city&#39;: &#39;oslo&#39;} |"},
        {"pprint", "{{ 'x'|pprint }} {{ {'a': [1, 'b']}|pprint }}",
         "&#39;x&#39; {&#39;a&#39;: [1, &#39;b&#39;]}"},
        {"select reject",
         "{{ [1,2,3,4]|select('odd')|list }} {{ [1,2,3,4]|reject('even')|list }} {{ "
         "[1,2,3,4]|select('divisibleby', 2)|list }} {{ [0, 1, '', 'a']|select|list }}",
         "[1, 3] [1, 3] [2, 4] [1, &#39;a&#39;]"},
        {"selectattr rejectattr",
         "{{ users|selectattr('age', 'gt', 30)|map(attribute='name')|list }} {{ users|rejectattr('city', "
         "'equalto', 'Oslo')|map(attribute='name')|list }}",
         "[&#39;ann&#39;, &#39;cy&#39;] [&#39;bob&#39;, &#39;cy&#39;]"},
        {"replace",
         "{{ 'Hello World'|replace('o', '0', 1) }} {{ 'aaa'|replace('', '-') }} {{ 'abc'|replace('b', '<') "
         "}} {{ ('a<b'|safe)|replace('b', '<') }}",
         "Hell0 World -a-a-a- a&lt;c a<&lt;"},
        {"reverse", "{{ items|reverse|list }} {{ 'abc'|reverse }}", "[3, 2, 1] cba"},
        {"unique",
         "{{ [1, 1.0, true, 'a', 'A', none, none, 2, 2.5, 2.5, -0.0, 0]|unique|list }} {{ ['a', "
         "'A']|unique(case_sensitive=true)|list }} {{ [{'k': 1}, {'k': 1.0}, {'k': "
         "2}]|unique(attribute='k')|list }}",
         "[1, &#39;a&#39;, None, 2, 2.5, -0.0] [&#39;a&#39;, &#39;A&#39;] [{&#39;k&#39;: 1}, {&#39;k&#39;: "
         "2}]"},
        {"round",
         "{{ 3.14159|round(2) }} {{ 2.5|round }} {{ 3.5|round }} {{ 3|round }} {{ 2.1|round(0, 'ceil') }} {{ "
         "-2.5|round(0, 'floor') }} {{ 0.125|round(2) }} {{ 2.675|round(2) }}",
         "3.14 2.0 4.0 3 3.0 -3.0 0.12 2.67"},
        {"slice", "{{ [1,2,3,4,5]|slice(2)|list }} {{ [1,2,3,4,5]|slice(3, 'x')|list }}",
         "[[1, 2, 3], [4, 5]] [[1, 2], [3, 4], [5, &#39;x&#39;]]"},
        {"sort",
         "{{ [3,1,2]|sort }} {{ [3,1,2]|sort(reverse=true) }} {{ ['b','A','c']|sort }} {{ ['b', 'a', "
         "'C']|sort(case_sensitive=true) }} {{ users|sort(attribute='age')|map(attribute='name')|join(',') "
         "}}",
         "[1, 2, 3] [3, 2, 1] [&#39;A&#39;, &#39;b&#39;, &#39;c&#39;] [&#39;C&#39;, &#39;a&#39;, "
         "&#39;b&#39;] bob,ann,cy"},
        {"string", "{{ 1.0|string }} {{ (1|string) ~ 2 }} {{ none|string }}", "1.0 12 None"},
        {"striptags", "{{ '<p>Hello  <b>World</b></p> &amp; <!-- c --> x'|striptags }}",
         "Hello World &amp; x"},
        {"sum",
         "{{ items|sum }} {{ users|sum(attribute='age') }} {{ [0.1, 0.2]|sum }} {{ []|sum(start=10) }}",
         "6 96 0.30000000000000004 10"},
        {"tojson", "{{ 'a<b>&\"\\''|tojson }} {{ {'b': [1, 2.5, none, true], 'a': 'é'}|tojson }}",
         "\"a\\u003cb\\u003e\\u0026\\\"\\u0027\" {\"a\": \"\\u00e9\", \"b\": [1, 2.5, null, true]}"},
        {"tojson indent", "{{ {'b': 1, 'a': [1, 2]}|tojson(indent=2) }}",
         "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}"},
        {"trim", "[{{ '  x  '|trim }}][{{ 'xxhixx'|trim('x') }}]", "[x][hi]"},
        {"unique",
         "{{ [1,2,2,3,1]|unique|list }} {{ ['a','A','b']|unique|list }} {{ "
         "users|unique(attribute='city')|map(attribute='name')|join }}",
         "[1, 2, 3] [&#39;a&#39;, &#39;b&#39;] annbob"},
        {"urlencode", "{{ 'a b&c/d'|urlencode }} {{ {'a': 'x y', 'b': 1}|urlencode }}",
         "a%20b%26c/d a=x+y&amp;b=1"},
        {"wordcount", "{{ 'a b  c'|wordcount }} {{ 'one,two;three'|wordcount }}", "3 3"},
        {"tests on kinds",
         "{{ 1 is number }} {{ true is number }} {{ 1 is integer }} {{ 1.0 is integer }} {{ 1.0 is float }} "
         "{{ 'a' is string }} {{ d is mapping }} {{ items is iterable }} {{ 1 is iterable }} {{ items is "
         "sequence }} {{ none is none }} {{ true is boolean }} {{ range is callable }}",
         "True True True False True True True True False True True True True"},
        {"tests on values",
         "{{ 3 is odd }} {{ 4 is even }} {{ 9 is divisibleby 3 }} {{ 'ab' is lower }} {{ 'AB' is upper }} {{ "
         "'12' is lower }} {{ none is sameas none }} {{ items is sameas items }} {{ '<'|e is escaped }} {{ "
         "true is true }} {{ 0 is false }}",
         "True True True True True False True True True True False"},
        {"comparison tests",
         "{{ 2 is gt 1 }} {{ 2 is ge 2 }} {{ 1 is lt 1 }} {{ 1 is le 1 }} {{ 1 is eq 1.0 }} {{ 1 is ne 2 }} "
         "{{ 2 is in [2] }} {{ 1 is equalto 2 }} {{ 1 is greaterthan 0 }} {{ 0 is lessthan 1 }}",
         "True True False True True True True False True True"},
        {"range dict namespace",
         "{{ range(5)|list }} {{ range(5, 0, -2)|list }} {{ dict(a=1, b=2) }} {{ namespace(a=1).a }}",
         "[0, 1, 2, 3, 4] [5, 3, 1] {&#39;a&#39;: 1, &#39;b&#39;: 2} 1"},
        {"cycler joiner",
         "{% set c = cycler('odd', 'even') %}{{ c.next() }}{{ c.next() }}{{ c.next() }}{{ c.current }}{% set "
         "j = joiner('|') %}{% for x in items %}{{ j() }}{{ x }}{% endfor %}",
         "oddevenoddeven1|2|3"},
    };
    // EXPECT keeps going after a mismatch, and the streamed name and source identify each failing
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.source, data), "out:" + std::string(c.expected)) << c.name << ": " << c.source;
}

// The rows show the rules. xmlattr drops none values, escapes the others and starts with a space
// unless passed false. filesizeformat uses powers of 1000 by default (1000 gives 1.0 kB) and
// powers of 1024 when binary (1024 gives 1.0 KiB). Past the largest unit it stays in YB, so 3e27
// gives 3000.0 YB. Negative sizes keep the Bytes form.
TEST(JinjaBuiltins, markup_and_size_filters_match_jinja) {
    const Case cases[] = {
        {"xmlattr", "<p{{ {'class': 'a b', 'title': '<x>', 'skip': none, 'id': 3}|xmlattr }}>",
         "<p class=\"a b\" title=\"&lt;x&gt;\" id=\"3\">"},
        {"xmlattr without autospace", "[{{ {'a': 1}|xmlattr(false) }}][{{ {}|xmlattr }}]", "[a=\"1\"][]"},
        {"filesizeformat", "{{ 1|filesizeformat }}|{{ 999|filesizeformat }}|{{ 1000|filesizeformat }}|"
         "{{ 1500000|filesizeformat }}|{{ 1024|filesizeformat(true) }}|{{ 3e24|filesizeformat }}|"
         "{{ 3e27|filesizeformat }}|{{ '2048'|filesizeformat(binary=true) }}|{{ -5|filesizeformat }}",
         "1 Byte|999 Bytes|1.0 kB|1.5 MB|1.0 KiB|3.0 YB|3000.0 YB|2.0 KiB|-5 Bytes"},
        {"forceescape escapes safe text", "{{ '<b>'|safe|forceescape }} {{ '&'|forceescape }}", "&lt;b&gt; &amp;"},
        {"urlize web addresses",
         "{{ 'see http://x.org/a?b=1, or www.example.com. (https://y.io/p_(1))'|urlize }}",
         "see <a href=\"http://x.org/a?b=1\" rel=\"noopener\">http://x.org/a?b=1</a>, or "
         "<a href=\"https://www.example.com\" rel=\"noopener\">www.example.com</a>. "
         "(<a href=\"https://y.io/p_(1)\" rel=\"noopener\">https://y.io/p_(1)</a>)"},
        {"urlize e-mail and plain domains", "{{ 'mail a.b@ex.org or mailto:c@d.net, example.com'|urlize }}",
         "mail <a href=\"mailto:a.b@ex.org\">a.b@ex.org</a> or <a href=\"mailto:c@d.net\">c@d.net</a>, "
         "<a href=\"https://example.com\" rel=\"noopener\">example.com</a>"},
        {"urlize options", "{{ 'http://example.com/long/path'|urlize(12, true, target='_blank') }}",
         "<a href=\"http://example.com/long/path\" rel=\"nofollow noopener\" target=\"_blank\">"
         "http://examp...</a>"},
        {"urlize escapes the text around links", "{{ '<b> x.org'|urlize }}",
         "&lt;b&gt; x.org"},
        {"urlize extra schemes", "{{ 'call tel:123 or ftp:' |urlize(extra_schemes=['tel:', 'ftp:']) }}",
         "call <a href=\"tel:123\" rel=\"noopener\">tel:123</a> or ftp:"},
    };
    // Same loop as above: every row runs, and a failing row prints its name and source.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.source, data), "out:" + std::string(c.expected)) << c.name << ": " << c.source;
}

// Case mapping works on whole strings, not one code point at a time. Sigma lowers to ς at the end
// of a word, one letter can become several (ß to SS, ﬁ to FI), and digraphs have a separate title
// form (ǳ to ǲ). Worked case: 'İstanbul'|lower has length 9 from 8 characters, because İ lowers to
// i plus a combining dot.
TEST(JinjaBuiltins, case_mapping_follows_python) {
    const Case cases[] = {
        {"final sigma", "{{ 'ΟΔΟΣ ΣΑΣ Σ AΣ.'|lower }}", "οδος σας σ aς."},
        {"sigma inside a word", "{{ 'ΣΟΦΟΣ'|lower }} {{ 'ΣΟΦΟΣ'|title }} {{ 'ΣΟΦΟΣ'|capitalize }}",
         "σοφος Σοφος Σοφος"},
        {"greek with tonos", "{{ 'ΆΈΉΊΌΎΏΪΫ'|lower }} {{ 'άέήίόύώϊϋ'|upper }}", "άέήίόύώϊϋ ΆΈΉΊΌΎΏΪΫ"},
        {"digraphs", "{{ 'ǅ'|lower }}{{ 'ǅ'|upper }} {{ 'ǆemal ǉubav'|title }} {{ 'ǆemal'|capitalize }}",
         "ǆǄ Ǆemal Ǉubav ǅemal"},
        {"methods agree with filters", "{{ 'ΑΣ'.lower() }} {{ 'ǆ'.upper() }}", "ας Ǆ"},
        {"letters beyond Latin-1 and Greek",
         "{{ 'tiếng việt đẹp'|upper }} {{ 'ışık'|upper }} {{ '𐐨'|upper }} {{ 'ΌΣΟΣ'|lower }}",
         "TIẾNG VIỆT ĐẸP IŞIK 𐐀 όσος"},
        {"one letter becomes several",
         "{{ 'ﬁle'|upper }} {{ 'straße'|upper }} {{ 'İstanbul'|lower|length }} {{ 'ﬁle'|capitalize }} {{ "
         "'ﬁle ŉ'|title }} {{ 'ᾳ'|upper }}",
         "FILE STRASSE 9 File FIle ʼN ΑΙ"},
        {"title case of a digraph", "{{ 'ǳ'|capitalize }}", "ǲ"},
        // The method is Python's str.title, the filter Jinja's own rule: words after white space,
        // hyphens and opening brackets, each first character upper-cased.
        {"str.title starts a word after any uncased character",
         "{{ \"x.y o'neil\".title() }} {{ 'ßen'.title() }} {{ 'ǆx 1st'.title() }}",
         "X.Y O&#39;Neil Ssen ǅx 1St"},
        {"the title filter", "{{ \"x.y o'neil\"|title }} {{ 'ßen'|title }} {{ 'ǆx 1st'|title }}",
         "X.y O&#39;neil SSen Ǆx 1st"},
        {"the title filter breaks at Unicode white space", "{{ 'a\u00a0b\u2003c\u3000d\u200be'|title }}",
         "A\u00a0B\u2003C\u3000D\u200be"},
    };
    // Same loop as above: every row runs, and a failing row prints its name and source.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.source, data), "out:" + std::string(c.expected)) << c.name << ": " << c.source;
}

// Python rounds integers exactly and floats on their exact binary value, halves to even at any
// precision; float() of a decimal past the double range is an infinity or a zero, not an error.
TEST(JinjaBuiltins, numbers_at_the_edges_match_jinja) {
    // Worked cases for round(-2): 1250 lies halfway and goes to the even hundred, 1200, while 1350
    // gives 1400 and -1251 gives -1300. 7|round(-25) gives 0, and true rounds as the integer 1,
    // giving 0. Float inputs stay floats, so -40.0 gives -0.0. In the float row, '1e-400'
    // underflows to 0.0 and its negative to -0.0. '1e400'|float(7) gives inf, not the default.
    const Case cases[] = {
        {"round an integer to tens and hundreds",
         "{{ 1234|round(-2) }} {{ 1250|round(-2) }} {{ 1350|round(-2) }} {{ -1250|round(-2) }} {{ "
         "-1251|round(-2) }} {{ 5|round(-1) }} {{ 15|round(-1) }} {{ 49|round(-3) }} {{ 999|round(-1) }} {{ "
         "7|round(-25) }} {{ true|round(-1) }}",
         "1200 1200 1400 -1200 -1300 0 20 0 1000 0 0"},
        {"round a float to tens and hundreds",
         "{{ 1234.5|round(-2) }} {{ 1250.0|round(-2) }} {{ 1250.4|round(-2) }} {{ -1350.0|round(-2) }} {{ "
         "-40.0|round(-2) }} {{ 1e300|round(-299) }} {{ 2.5e20|round(-20) }} {{ 1234.5|round(-1, 'floor') }}",
         "1200.0 1200.0 1300.0 -1400.0 -0.0 1e+300 2e+20 1230.0"},
        {"float of text beyond the double range",
         "{{ '1e400'|float }} {{ '-1e400'|float }} {{ '1e-400'|float }} {{ '-1e-400'|float }} {{ "
         "'1e400'|float(7) }} {{ '0.0000e999999999999999999'|float }} {{ ('1' ~ '0' * 400)|float }} {{ ' "
         "-Infinity '|float }}",
         "inf -inf 0.0 -0.0 inf 0.0 inf -inf"},
    };
    // Only the label is streamed here, not the source.
    for (const Case& c : cases) EXPECT_EQ(run(c.source, data), "out:" + std::string(c.expected)) << c.name;
}

// Indices count characters, not bytes, from either end, and clamp as Python's do.
TEST(JinjaBuiltins, strings_index_and_slice_by_character) {
    // s holds seven characters of one to four bytes each: a, ñ, b, €, c, 𝄞, d. Index 7 and index
    // -8 both fall outside and render empty. Slices clamp instead of failing: s[-100:2] gives "añ"
    // and s[5:2] is empty. In the markup row, indexing and slicing a safe string keep it
    // unescaped, while first escapes it.
    const Case cases[] = {
        {"indices",
         "{% set s = 'añb€c𝄞d' %}{{ s[0] }}|{{ s[1] }}|{{ s[-1] }}|{{ s[-3] }}|{{ s[5] }}|{{ s[7] }}|{{ "
         "s[-8] }}",
         "a|ñ|d|c|𝄞||"},
        {"slices",
         "{% set s = 'añb€c𝄞d' %}{{ s[:3] }}|{{ s[-3:] }}|{{ s[2:-2] }}|{{ s[5:2] }}|{{ s[-100:2] }}|{{ "
         "s[3:100] "
         "}}|{{ s[::2] }}|{{ s[::-1] }}",
         "añb|c𝄞d|b€c||añ|€c𝄞d|abcd|d𝄞c€bña"},
        {"first and last", "{% set s = 'añb€c𝄞d' %}{{ s|first }}|{{ s|last }}|{{ ''|first }}|{{ ''[:3] }}",
         "a|d||"},
        {"markup stays markup", "{% set s = '<a>'|safe %}{{ s[:2] }}{{ s[1] }}{{ s[0] }}|{{ s|first }}",
         "<aa<|&lt;"},
    };
    // Only the label is streamed here, not the source.
    for (const Case& c : cases) EXPECT_EQ(run(c.source, data), "out:" + std::string(c.expected)) << c.name;
}

// Rows hold the whole result, "out:" or "err:" followed by the category, the message and the
// location in parentheses. Worked edges: 9.2e18 and -9223372036854775808.0 fit in a signed 64-bit
// integer and convert, while 1e30 and -1e19 do not. Rounding 9223372036854775807 to tens would
// give ...810, past the largest value, so it fails. NaN has no integer, so int(7) returns its
// default.
TEST(JinjaBuiltins, deliberate_differences_from_jinja) {
    const Case cases[] = {
        // Jinja's lipsum is random; ours is fixed so equal input gives equal bytes.
        {"lipsum is deterministic", "{{ lipsum(2) == lipsum(2) }} {{ lipsum(1, false, 5, 5)|wordcount }}",
         "out:True 5"},
        // Python integers never overflow; 64-bit ones do, and we say so instead of wrapping.
        {"integer overflow", "{{ 9999999999 * 9999999999 }}",
         "err:invalid operation: integer overflow (in t:1)"},
        {"batch of zero", "{{ [1]|batch(0) }}",
         "err:invalid operation: batch size must be positive (in t:1)"},
        // Python's int() of a float never overflows; beyond 64 bits ours fails rather than wrap
        // or quietly give the default.
        {"int of a huge float", "{{ 1e30|int }}", "err:invalid operation: integer overflow (in t:1)"},
        {"int of a huge float text", "{{ '-1e19'|int }}", "err:invalid operation: integer overflow (in t:1)"},
        {"int at the edge", "{{ 9.2e18|int }} {{ -9223372036854775808.0|int }}",
         "out:9200000000000000000 -9223372036854775808"},
        {"int of nan is the default", "{{ 'nan'|int(7) }}", "out:7"},
        {"round beyond 64 bits", "{{ 9223372036854775807|round(-1) }}",
         "err:invalid operation: integer overflow (in t:1)"},
        // Attribute names that would end the attribute or the tag are refused.
        // Values here have no Python attributes for str.format to read.
        {"str.format of an attribute", "{{ '{0.real}'.format(1) }}",
         "err:invalid operation: format field '0.real': attributes cannot be read in str.format (in t:1)"},
        {"xmlattr with a hostile key", "{{ {'a onclick=x': 1}|xmlattr }}",
         "err:invalid operation: invalid character in attribute name: 'a onclick=x' (in t:1)"},
    };
    // The full string is compared, so the category, message and location must all match.
    for (const Case& c : cases) EXPECT_EQ(run(c.source, data), c.expected) << c.name;
}

// Python's str.format: the rows are what Python prints; a spec it refuses fails naming the spec.
TEST(JinjaBuiltins, str_format_reads_the_format_spec_mini_language) {
    // Worked cases: .0f of 2.5 rounds half to even and gives 2. 2.675 is stored just below 2.675,
    // so .2f gives 2.67. Centring 'ab' in 7 with * fill puts 2 stars before it and 3 after. A safe
    // format string escapes plain arguments ('<i>' and '&') but leaves a safe one ('<u>') as is.
    // Spec errors quote the spec in the message.
    const Case cases[] = {
        {"fixed point", "{{ '{:.2f}|{:.0f}|{:.2f}'.format(x, 2.5, 2.675) }}", "out:1.50|2|2.67"},
        {"width, fill, align and sign",
         "{{ '[{:>6}][{:*^7}][{:<4}][{:+}][{: d}]'.format(1, 'ab', 'é', 3, 4) }}",
         "out:[     1][**ab***][é   ][+3][ 4]"},
        {"zero padding takes the grouping", "{{ '{:08,}|{:012,.1f}|{:+06}'.format(1234, 1234.5, -7) }}",
         "out:0,001,234|00,001,234.5|-00007"},
        {"grouping and radixes",
         "{{ '{:,}|{:_}|{:#x}|{:#_b}|{:o}|{:X}'.format(1234567, 10**6, 255, 255, 8, 255) }}",
         "out:1,234,567|1_000_000|0xff|0b1111_1111|10|FF"},
        {"exponents, general and percent",
         "{{ '{:.2e}|{:g}|{:.3}|{:.1%}|{:G}|{}'.format(1234.5, 1e-5, 100.0, 0.125, 1e20, 1e16) }}",
         "out:1.23e+03|1e-05|1e+02|12.5%|1E+20|1e+16"},
        {"fields, conversions and nested specs",
         "{{ '{1}{0}{{}}{n[k]}|{2!r:>5}|{3:{w}.{p}f}'.format('a', 'b', 'c', 2, n={'k': 'v'}, w=6, p=1) }}",
         "out:ba{}v|  &#39;c&#39;|   2.0"},
        {"a safe format string escapes its fields", "{{ ('<b>{}</b>{:>5}|{}'|safe).format('<i>', '&', '<u>'|safe) }}",
         "out:<b>&lt;i&gt;</b>    &amp;|<u>"},
        {"strings are cut to the precision", "{{ '{:.3}|{:5.1}|'.format('abcdef', 'xyz') }}",
         "out:abc|x    |"},
        {"a spec the type refuses", "{{ '{:d}'.format(1.5) }}",
         "err:invalid operation: format spec 'd': Unknown format code 'd' for object of type 'float' (in "
         "t:1)"},
        {"a spec only numbers take", "{{ '{:+}'.format('a') }}",
         "err:invalid operation: format spec '+': Sign not allowed in string format specifier (in t:1)"},
        {"a spec none takes", "{{ '{:5}'.format(none) }}",
         "err:invalid operation: format spec '5': unsupported format string passed to NoneType.__format__ "
         "(in t:1)"},
        {"a lone brace", "{{ 'a}b'.format() }}",
         "err:invalid operation: Single '}' encountered in format string (in t:1)"},
        {"an index past the arguments", "{{ '{} {}'.format(1) }}",
         "err:invalid operation: Replacement index 1 out of range for positional args tuple (in t:1)"},
        {"a width past the value cap", "{{ '{:99999999999}'.format(1) }}",
         "err:invalid operation: format spec '99999999999': width or precision too large (in t:1)"},
    };
    // The full string is compared, so the category, message and location must all match.
    for (const Case& c : cases) EXPECT_EQ(run(c.source, data), c.expected) << c.name;
}

// Argument checks follow Python call errors and name the filter: an unknown keyword, or more
// positional arguments than allowed. Sorting an int with a str fails on the comparison, as in
// Python. An undefined value cannot be turned into JSON.
TEST(JinjaBuiltins, filter_argument_errors) {
    const Case cases[] = {
        {"unknown keyword", "{{ 'a'|trim(nope=1) }}",
         "err:too many arguments: trim() got an unexpected keyword argument 'nope' (in t:1)"},
        {"too many positional", "{{ 'a'|center(1, 2) }}",
         "err:too many arguments: center() takes at most 1 argument(s) (in t:1)"},
        {"round method", "{{ 1.5|round(0, 'up') }}",
         "err:invalid operation: method must be common, ceil or floor (in t:1)"},
        {"sort mixed kinds", "{{ [1, 'a']|sort }}",
         "err:invalid operation: '<' not supported between instances of 'str' and 'int' (in t:1)"},
        {"map needs a name", "{{ [1]|map }}",
         "err:missing argument: map() needs a filter name or attribute (in t:1)"},
        {"undefined to json", "{{ nope|tojson }}",
         "err:could not serialize to value: an undefined value is not JSON serializable (in t:1)"},
    };
    // The full string is compared, so the category, message and location must all match.
    for (const Case& c : cases) EXPECT_EQ(run(c.source, data), c.expected) << c.name;
}

}  // namespace
}  // namespace vellox::jinja
