// Number and text filters. Lengths count Unicode scalar values. Numbers are formatted with
// std::to_chars, which rounds the exact binary value with ties to even and never consults the
// locale, so output is the same on every machine.

#include "template/filters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "template/text.h"

namespace vellox::tmpl::filters {

namespace {

// Digits of |x| with exactly `decimals` places; x must be finite.
std::string fixed_digits(double x, int64_t decimals) {
    // Negative counts become 0 and counts above max_decimals become max_decimals. The sign is
    // dropped here and added by callers; with 0 places 2.5 gives "2", rounded to even.
    const int precision = static_cast<int>(std::min<int64_t>(std::max<int64_t>(decimals, 0), max_decimals));
    // 309 integer digits at most for a double, the point, the fraction.
    std::string buf(static_cast<size_t>(precision) + 320, '\0');
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, precision);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    return buf;
}

// NaN carries no sign, whatever the sign bit of x.
std::string non_finite(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-inf" : "inf";
}

// A separator goes before each digit where the remaining digit count is a multiple of three:
// "1234567" gives "1,234,567"; i > 0 keeps "123" from getting a leading one.
std::string group_digits(std::string_view digits, std::string_view group) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += group;
        out += digits[i];
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Matching ignores ASCII case, so "eur" gives the euro sign; an unknown code is upper-cased with a
// trailing space, e.g. "chf" gives "CHF ".
std::string currency_symbol(std::string_view code) {
    const std::string upper = ascii_upper(code);
    if (upper == "EUR") return "\u20AC";
    if (upper == "USD") return "$";
    if (upper == "GBP") return "\u00A3";
    if (upper == "JPY") return "\u00A5";
    if (upper == "PLN") return "z\u0142";
    return upper + " ";
}

}  // namespace

std::string ordinal(int64_t n) {
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t m = magnitude % 100;
    std::string_view suffix = "th";
    // 11 to 13 take "th" though they end in 1 to 3: 112 gives "112th", 21 gives "21st", -2 gives
    // "-2nd".
    if (m < 11 || m > 13) {
        switch (m % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return std::to_string(n) + std::string(suffix);
}

std::string truncate(std::string_view s, int64_t length, std::string_view end) {
    const size_t limit = length < 0 ? 0 : static_cast<size_t>(length);
    if (text::char_count(s) <= limit) return std::string(s);
    const size_t end_chars = text::char_count(end);
    // end counts toward the limit: "abcdef", length 4, end "..." keeps 1 character, giving "a...".
    // When end is as long as the limit or longer, only end remains, which can exceed length.
    const size_t keep = end_chars < limit ? limit - end_chars : 0;
    std::string out(s.substr(0, text::byte_prefix(s, keep)));
    out += end;
    return out;
}

std::string wordwrap(std::string_view s, int64_t width) {
    // Widths below 1 become 1, which puts each word on its own line.
    const size_t limit = width < 1 ? 1 : static_cast<size_t>(width);
    std::string out;
    size_t line_chars = 0;
    bool has_line = false;
    size_t at = 0;
    while (at < s.size()) {
        size_t word_start = at;
        while (word_start < s.size()) {
            const text::Decoded d = text::decode(s, word_start);
            if (!text::is_white_space(d.code_point)) break;
            word_start += d.length;
        }
        if (word_start >= s.size()) break;
        size_t word_end = word_start;
        size_t word_chars = 0;
        while (word_end < s.size()) {
            const text::Decoded d = text::decode(s, word_end);
            if (text::is_white_space(d.code_point)) break;
            word_end += d.length;
            ++word_chars;
        }
        const std::string_view word = s.substr(word_start, word_end - word_start);
        if (!has_line) {
            has_line = true;
            line_chars = word_chars;
        } else if (line_chars + 1 + word_chars > limit) {
            out += '\n';
            line_chars = word_chars;
        } else {
            out += ' ';
            line_chars += 1 + word_chars;
        }
        out += word;
        at = word_end;
    }
    return out;
}

Outcome pad(std::string_view s, int64_t width, std::optional<std::string_view> fill) {
    std::string_view fill_char = " ";
    // Only the first UTF-8 character of fill is used, e.g. "-=" pads with "-".
    if (fill && !fill->empty()) fill_char = fill->substr(0, text::decode(*fill, 0).length);
    const size_t target = width < 0 ? 0 : static_cast<size_t>(width);
    const size_t count = text::char_count(s);
    if (count >= target) return {std::string(s), {}};
    // The limit applies only when padding is needed, since text already at its width returned
    // above; fill goes before s, so text is right-aligned.
    if (width > max_pad_width) return {"", "pad(): width too large"};
    std::string out;
    out.reserve((target - count) * fill_char.size() + s.size());
    for (size_t i = count; i < target; ++i) out += fill_char;
    out += s;
    return {std::move(out), {}};
}

std::string fmt_amount(int64_t decimals, std::string_view group, std::string_view point, double x) {
    if (!std::isfinite(x)) return non_finite(x);
    const std::string digits = fixed_digits(x, decimals);
    const size_t dot = digits.find('.');
    const std::string_view whole = std::string_view(digits).substr(0, dot);
    // The sign is tested on x, not on the digits, so -0.001 with 2 places gives "-0.00" while -0.0
    // gives "0.00".
    std::string out = x < 0 ? "-" : "";
    out += group_digits(whole, group);
    if (dot != std::string::npos) {
        out += point;
        out += std::string_view(digits).substr(dot + 1);
    }
    return out;
}

std::string number(double x, std::optional<int64_t> decimals) {
    int64_t d = 2;
    if (decimals) {
        d = std::max<int64_t>(*decimals, 0);
    } else if (std::isfinite(x) && std::trunc(x) == x) {
        d = 0;
    }
    return fmt_amount(d, ",", ".", x);
}

std::string percent(double x, std::optional<int64_t> decimals) {
    const double scaled = x * 100.0;
    // Percent never groups digits: 0.125 becomes 12.5, which rounds to even, giving "12%".
    if (!std::isfinite(scaled)) return non_finite(scaled) + "%";
    const int64_t d = decimals && *decimals > 0 ? *decimals : 0;
    std::string out = scaled < 0 ? "-" : "";
    out += fixed_digits(scaled, d);
    out += '%';
    return out;
}

LocaleLayout locale_of(std::string_view locale) {
    // Only "-" separates language from region: "de-AT" matches "de"; "de_AT" and any unlisted
    // language get the "," grouping, "." point and symbol-first layout.
    const std::string_view language = locale.substr(0, locale.find('-'));
    for (std::string_view comma_locale : {"pt", "de", "es", "it", "nl", "pl", "fr"}) {
        if (language == comma_locale) return {".", ",", false};
    }
    return {",", ".", true};
}

std::string currency(double x, std::string_view code, std::string_view locale) {
    const LocaleLayout layout = locale_of(locale);
    // Always two places on the magnitude; the sign goes before the symbol: -1234.5 in EUR with
    // "de" gives "-1.234,50", a no-break space, then the euro sign.
    const std::string amount = fmt_amount(2, layout.group_separator, layout.decimal_separator, std::fabs(x));
    const std::string symbol = currency_symbol(code);
    std::string out = x < 0 ? "-" : "";
    if (layout.is_symbol_first) {
        out += symbol + amount;
    } else {
        out += amount + "\u00A0" + symbol;
    }
    return out;
}

}  // namespace vellox::tmpl::filters
