/*
 * Calls the formatting helpers fmt_amount, number, percent, currency, ordinal, truncate, wordwrap
 * and pad directly, with no template. fmt_amount takes the decimal count, the group separator and
 * the decimal separator before the value. pad returns a text field and an error field, and the
 * others return plain strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "template/filters.h"

namespace vellox::tmpl::filters {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string ellipsis = "\u2026";
const std::string nbsp = "\u00A0";

// Rounding uses the exact binary value with ties to even: 1.005 is stored just below and gives
// 1.00, while 0.125 is exact and gives 0.12. Negative zero prints unsigned, a negative value that
// rounds to zero keeps its sign, and 1e21 is written out in full.
TEST(FmtAmount, RoundsTheExactDoubleAndGroups) {
    struct Case {
        int64_t decimals;
        double x;
        std::string_view expected;
    };
    const Case cases[] = {
        {2, 1.005, "1.00"},  // the stored double lies below 1.005
        {2, 0.125, "0.12"},  // exact tie goes to the even digit
        {0, 0.5, "0"},
        {0, 1.5, "2"},
        {0, 2.5, "2"},
        {0, 1234567, "1,234,567"},
        {0, 123, "123"},
        {0, 1000, "1,000"},
        {2, -0.0, "0.00"},
        {2, -0.001, "-0.00"},
        {1, -1234.567, "-1,234.6"},
        {2, inf, "inf"},
        {2, -inf, "-inf"},
        {2, nan, "NaN"},
        {0, 1e21, "1,000,000,000,000,000,000,000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt_amount(c.decimals, ",", ".", c.x), c.expected) << c.x << " with " << c.decimals;
    }
    EXPECT_EQ(fmt_amount(2, ".", ",", 1234567.891), "1.234.567,89");
}

// Counts are capped at 65535: "1." and 65535 zeros make 2 + 65535 bytes, and percent adds "100",
// the point and "%" around the zeros.
TEST(FmtAmount, DecimalCountsAreBounded) {
    EXPECT_EQ(fmt_amount(65535, ",", ".", 1.0).size(), 2u + 65535u);
    EXPECT_EQ(fmt_amount(std::numeric_limits<int64_t>::max(), ",", ".", 1.0).size(), 2u + 65535u);
    EXPECT_EQ(number(1.0, std::numeric_limits<int64_t>::max()).size(), 2u + 65535u);
    EXPECT_EQ(percent(1.0, std::numeric_limits<int64_t>::max()).size(), 3u + 1u + 65535u + 1u);
}

// Without a count, integral values get no decimals and others get two; a negative count acts as
// zero.
TEST(Number, DefaultsDecimalsByFraction) {
    EXPECT_EQ(number(1000, std::nullopt), "1,000");
    EXPECT_EQ(number(1234.5, std::nullopt), "1,234.50");
    EXPECT_EQ(number(0.5, 0), "0");
    EXPECT_EQ(number(1.5, 0), "2");
    EXPECT_EQ(number(-1234.567, 1), "-1,234.6");
    EXPECT_EQ(number(7, -3), "7");
    EXPECT_EQ(number(nan, std::nullopt), "NaN");
    EXPECT_EQ(number(-inf, std::nullopt), "-inf");
}

TEST(Percent, ScalesWithoutGrouping) {
    EXPECT_EQ(percent(0.1234, std::nullopt), "12%");
    EXPECT_EQ(percent(0.1234, 1), "12.3%");
    EXPECT_EQ(percent(1.5, std::nullopt), "150%");
    EXPECT_EQ(percent(1234.56, std::nullopt), "123456%");
    EXPECT_EQ(percent(-0.001, 0), "-0%");
    EXPECT_EQ(percent(-0.0, 0), "0%");
    EXPECT_EQ(percent(0.5, -2), "50%");
    EXPECT_EQ(percent(inf, 1), "inf%");
}

// Only recognized locale tags change the layout. "de_DE", "DE", "deu" and an empty tag all fall
// back to the symbol-first, comma-grouped form, and the minus goes before the symbol.
TEST(Currency, PlacesSymbolByLocale) {
    struct Case {
        double x;
        std::string_view code;
        std::string_view locale;
        std::string expected;
    };
    const Case cases[] = {
        {1234.5, "usd", "en", "$1,234.50"},
        {-1234.5, "EUR", "de-DE", "-1.234,50" + nbsp + "\u20AC"},
        {3, "CHF", "en", "CHF 3.00"},
        {3, "CHF", "fr", "3,00" + nbsp + "CHF "},
        {5, "jpy", "en", "\u00A55.00"},
        {5, "gbp", "en", "\u00A35.00"},
        {5, "PLN", "pl", "5,00" + nbsp + "z\u0142"},
        {1234.5, "EUR", "de_DE", "\u20AC1,234.50"},
        {1234.5, "EUR", "DE", "\u20AC1,234.50"},
        {1234.5, "EUR", "", "\u20AC1,234.50"},
        {1234.5, "EUR", "deu", "\u20AC1,234.50"},
        {-0.0, "USD", "en", "$0.00"},
        {-0.001, "USD", "en", "-$0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currency(c.x, c.code, c.locale), c.expected) << c.x << " " << c.code << " " << c.locale;
    }
}

// The suffix follows the last two digits of the magnitude, so 11 to 13 and 111 to 113 end in "th",
// and -3 takes the suffix of 3.
TEST(Ordinal, EnglishSuffixes) {
    struct Case {
        int64_t n;
        std::string_view expected;
    };
    const Case cases[] = {
        {1, "1st"},
        {2, "2nd"},
        {3, "3rd"},
        {4, "4th"},
        {0, "0th"},
        {11, "11th"},
        {12, "12th"},
        {13, "13th"},
        {22, "22nd"},
        {101, "101st"},
        {111, "111th"},
        {112, "112th"},
        {113, "113th"},
        {-3, "-3rd"},
        {-11, "-11th"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808th"},  // 2^63 mod 100 = 8
        {std::numeric_limits<int64_t>::max(), "9223372036854775807th"},
    };
    for (const Case& c : cases) EXPECT_EQ(ordinal(c.n), c.expected) << c.n;
}

// Length counts characters with the mark included: "Hell" plus the ellipsis is 5. A length no
// longer than the mark, or zero or negative, gives the mark alone, and "ééé" at length 3 is
// returned whole.
TEST(Truncate, CountsCharactersIncludingTheEndMark) {
    EXPECT_EQ(truncate("Hello world", 5, ellipsis), "Hell" + ellipsis);
    EXPECT_EQ(truncate("Hello world", 3, "..."), "...");
    EXPECT_EQ(truncate("Hello world", 2, "..."), "...");
    EXPECT_EQ(truncate("Hello world", 0, ellipsis), ellipsis);
    EXPECT_EQ(truncate("Hello world", -4, ellipsis), ellipsis);
    EXPECT_EQ(truncate("Hello", 5, ellipsis), "Hello");
    EXPECT_EQ(truncate("\u00e9t\u00e9 \u00e0 Z\u00fcrich", 4, ellipsis), "\u00e9t\u00e9" + ellipsis);
    EXPECT_EQ(truncate("\u00e9\u00e9\u00e9", 3, ellipsis), "\u00e9\u00e9\u00e9");
}

// Runs of blanks, line breaks and U+00A0 split words, which are packed greedily by character
// count. A longer word takes a line alone, and width 0 gives one word per line.
TEST(Wordwrap, GreedyFillOverUnicodeBlanks) {
    EXPECT_EQ(wordwrap("a  b\n c", 3), "a b\nc");
    EXPECT_EQ(wordwrap("abcdefgh ij", 3), "abcdefgh\nij");
    EXPECT_EQ(wordwrap("  \n ", 5), "");
    EXPECT_EQ(wordwrap("one two three", 0), "one\ntwo\nthree");
    EXPECT_EQ(wordwrap("\u00e9\u00e9 \u00e9\u00e9\u00a0x", 5), "\u00e9\u00e9 \u00e9\u00e9\nx");
    EXPECT_EQ(wordwrap("aa bb cc", 5), "aa bb\ncc");
}

// Width counts characters, and an absent or empty fill pads with spaces. A negative width or wider
// text returns the text unchanged.
TEST(Pad, PadsOnTheLeftWithTheFirstFillCharacter) {
    EXPECT_EQ(pad("7", 3, "0").text, "007");
    EXPECT_EQ(pad("7", 3, "ab").text, "aa7");
    EXPECT_EQ(pad("7", 3, std::nullopt).text, "  7");
    EXPECT_EQ(pad("7", 3, "").text, "  7");
    EXPECT_EQ(pad("7", 3, "\u00e9x").text, "\u00e9\u00e97");
    EXPECT_EQ(pad("1234", 3, "0").text, "1234");
    EXPECT_EQ(pad("\u00e9\u00e9", 3, "0").text, "0\u00e9\u00e9");
    EXPECT_EQ(pad("x", -5, "0").text, "x");
    EXPECT_EQ(pad("x", max_pad_width + 1, "0").error, "pad(): width too large");
}

}  // namespace
}  // namespace vellox::tmpl::filters
