/*
 * Checks parse_selector on its reduced dialect by printing the parsed form and specificity.
 * Unsupported syntax such as hover, pseudo-elements and escapes is skipped. Selectors with nothing
 * left produce no result. The nth argument reader and the take_name and slice_until helpers are
 * also checked, including their defaults and bounds.
 */
#include <gtest/gtest.h>

#include "style/internal.h"

namespace vellox::style {
namespace {

// A compact text form: compounds joined by " " (descendant) or " > " (child); a compound as
// tag#id.class[name op value]:pseudo(a,b); "*" for an empty compound; then " / ids,classes,tags".
std::string describe(const Compound& c) {
    std::string out = c.tag.value_or("");
    if (c.id) out += "#" + *c.id;
    for (const auto& cls : c.classes) out += "." + cls;
    // Indexed by the AttrOp value, with the empty first entry used for Exists.
    static const char* ops[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
    for (const auto& a : c.attrs) {
        out += "[" + a.name + ops[static_cast<int>(a.op)] +
               (a.op == AttrOp::Exists ? "" : "<" + a.value + ">") + "]";
    }
    // Indexed by the PseudoKind value.
    static const char* kinds[] = {"first-child", "last-child", "nth-child", "nth-of-type"};
    for (const auto& p : c.pseudos) {
        out += std::string(":") + kinds[static_cast<int>(p.kind)];
        // Only the nth kinds carry a and b.
        if (p.kind == PseudoKind::NthChild || p.kind == PseudoKind::NthOfType) {
            out += "(" + std::to_string(p.a) + "," + std::to_string(p.b) + ")";
        }
    }
    // An empty compound prints as "*".
    return out.empty() ? "*" : out;
}

std::string describe(std::string_view piece) {
    auto sel = parse_selector(piece);
    // An empty result means nothing parseable was left in the selector.
    if (!sel) return "none";
    std::string out;
    for (size_t i = 0; i < sel->compounds.size(); ++i) {
        // combinators[i - 1] links compound i - 1 to compound i.
        if (i) out += sel->combinators[i - 1] == Combinator::Child ? " > " : " ";
        out += describe(sel->compounds[i]);
    }
    const Specificity& s = sel->specificity;
    return out + " / " + std::to_string(s.ids) + "," + std::to_string(s.classes) + "," +
           std::to_string(s.tags);
}

struct Case {
    std::string_view name;
    std::string_view selector;
    std::string_view expected;
};

TEST(SelectorParser, parses_the_dialect_and_skips_the_rest) {
    // Specificity counts ids once, counts attributes and pseudos as classes, and does not count
    // "*" as a tag. A skipped character such as + splits compounds only when it stands between
    // blanks. Glued to a word, the text after it is lost.
    const Case cases[] = {
        {"child", "div > p", "div > p / 0,0,2"},
        {"child without spaces", "div>p", "div > p / 0,0,2"},
        {"child, space after", "div> p", "div > p / 0,0,2"},
        {"child, space before", "div >p", "div > p / 0,0,2"},
        {"descendant, any white space", "div \t\n p", "div p / 0,0,2"},
        {"sibling combinator becomes an empty compound", "h1 + p", "h1 * p / 0,0,2"},
        {"sibling without spaces stays one compound", "h1+p", "h1 / 0,0,1"},
        {"hover ignored", "a:hover", "a / 0,0,1"},
        {"pseudo-element ignored", "p::before", "p / 0,0,1"},
        {"universal", "*", "* / 0,0,0"},
        {"tag lower-cased, class and id case kept", "DIV.Foo#Bar", "div#Bar.Foo / 1,1,1"},
        {"last id wins, counted once", "#a#b", "#b / 1,0,0"},
        {"classes and pseudos count", "ul li.x:first-child", "ul li.x:first-child / 0,2,2"},
        {"leading and trailing combinators dropped", "> p >", "p / 0,0,1"},
        {"skipped characters give an empty compound", "+", "* / 0,0,0"},
        {"ampersand", "&", "* / 0,0,0"},
        {"only white space", " \t ", "none"},
        {"only child combinator", ">", "none"},
        {"empty", "", "none"},
        {"exists", "[data-x]", "[data-x] / 0,1,0"},
        {"dash match with blanks and quotes", "[ lang |= \"en\" ]", "[lang|=<en>] / 0,1,0"},
        {"white space inside brackets keeps one word", "p[title=\"a b\"] span",
         "p[title=<a b>] span / 0,1,2"},
        {"operator order beats position", "[a=b~=c]", "[a=b~=<c>] / 0,1,0"},
        {"double quotes stripped before apostrophes", "[x='\"y\"']", "[x=<\"y\">] / 0,1,0"},
        {"unpaired quotes stripped", "[x=\"y]", "[x=<y>] / 0,1,0"},
        {"prefix suffix substring", "[a^=b][c$=d][e*=f]", "[a^=<b>][c$=<d>][e*=<f>] / 0,3,0"},
        {"empty class name", "p.", "p. / 0,1,1"},
        {"empty id", "p#", "p# / 1,0,1"},
        {"non-ASCII names", "d\xC3\xADv.\xE6\x97\xA5\xE6\x9C\xAC",
         "d\xC3\xADv.\xE6\x97\xA5\xE6\x9C\xAC / 0,1,1"},
        {"escape skipped", "a\\:b", "a / 0,0,1"},
        {"first-child argument ignored", "p:first-child(3)", "p:first-child / 0,1,1"},
        {"pseudo names are case-sensitive", "p:First-Child", "p / 0,0,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.selector), c.expected) << c.name;
}

TEST(SelectorParser, reads_nth_arguments) {
    // Rules traced: a defaults to 1 when n is present but its coefficient cannot be read or is out
    // of range. b defaults to 0. Values must fit int32. A blank inside the parentheses ends the
    // argument, so the rest forms new compounds.
    const Case cases[] = {
        {"2n+1", "li:nth-child(2n+1)", "li:nth-child(2,1) / 0,1,1"},
        {"odd", "li:nth-child(odd)", "li:nth-child(2,1) / 0,1,1"},
        {"even", "li:nth-child(even)", "li:nth-child(2,0) / 0,1,1"},
        {"-n+3", "li:nth-child(-n+3)", "li:nth-child(-1,3) / 0,1,1"},
        {"n", "li:nth-child(n)", "li:nth-child(1,0) / 0,1,1"},
        {"+5", "li:nth-child(+5)", "li:nth-child(0,5) / 0,1,1"},
        {"3n-2", "li:nth-child(3n-2)", "li:nth-child(3,-2) / 0,1,1"},
        {"not a number", "li:nth-child(x)", "li:nth-child(0,0) / 0,1,1"},
        {"empty argument", "li:nth-child()", "li:nth-child(0,0) / 0,1,1"},
        {"case-sensitive keyword", "li:nth-child(ODD)", "li:nth-child(0,0) / 0,1,1"},
        {"no parentheses", "li:nth-child", "li:nth-child(0,0) / 0,1,1"},
        {"unparsable a is 1", "li:nth-child(xn+2)", "li:nth-child(1,2) / 0,1,1"},
        {"lone sign b is 0", "li:nth-child(2n+)", "li:nth-child(2,0) / 0,1,1"},
        {"out of range a is 1", "li:nth-child(99999999999n)", "li:nth-child(1,0) / 0,1,1"},
        {"int32 bounds", "li:nth-child(-2147483648n+2147483647)",
         "li:nth-child(-2147483648,2147483647) / 0,1,1"},
        {"b out of range is 0", "li:nth-child(2147483648)", "li:nth-child(0,0) / 0,1,1"},
        {"spaces split the selector", "li:nth-child(2n + 1)", "li:nth-child(2,0) * 1 / 0,1,2"},
        {"nth-of-type", "p:nth-of-type(2)", "p:nth-of-type(0,2) / 0,1,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.selector), c.expected) << c.name;
}

TEST(SelectorParser, name_and_slice_helpers) {
    // A name is ASCII letters, digits, - and _, and stops at the first other character; next is
    // the stop index.
    EXPECT_EQ(take_name("ab-_9!x", 0).name, "ab-_9");
    EXPECT_EQ(take_name("ab-_9!x", 0).next, 5u);
    EXPECT_EQ(take_name("!x", 0).name, "");
    // Unicode letter-numbers and other-number characters also count as name characters.
    EXPECT_EQ(take_name("\xE2\x85\xA0x", 0).name, "\xE2\x85\xA0x");  // Nl: Roman numeral one
    EXPECT_EQ(take_name("\xC2\xB2", 0).name, "\xC2\xB2");            // No: superscript two
    EXPECT_EQ(take_name("\xE2\x80\xA2", 0).name, "");                // bullet: punctuation
    // Invalid UTF-8 ends a name at once.
    EXPECT_EQ(take_name("\xFF"
                        "a",
                        0)
                  .name,
              "");  // a bad byte stops a name
    // Returns the text before the delimiter, and next points past the delimiter.
    EXPECT_EQ(slice_until("a)b)c", 0, ')').text, "a");
    EXPECT_EQ(slice_until("a)b)c", 0, ')').next, 2u);
    // Without a delimiter, the rest is returned and next is the string length.
    EXPECT_EQ(slice_until("abc", 1, ')').text, "bc");
    EXPECT_EQ(slice_until("abc", 1, ')').next, 3u);
    // A start beyond the end still yields next equal to the length, 3.
    EXPECT_EQ(slice_until("abc", 5, ')').next, 3u);
}

}  // namespace
}  // namespace vellox::style
