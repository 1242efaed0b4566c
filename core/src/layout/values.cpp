// Lengths, colours and keywords read from declared value texts. Every reader is lenient: an
// unreadable value yields nothing and the caller takes the property's default.

#include "layout/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vellox::layout {

// Counts as white space the ASCII controls from tab through carriage return, the space, and the
// Unicode space and line-separator code points listed. No-break spaces such as 0xA0 and 0x202F
// count too, so trimming and splitting treat them like ordinary spaces.
bool is_white_space(char32_t ch) {
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

// Decodes one UTF-8 scalar starting at `pos` and moves `pos` past it; `pos` must be below
// `s.size()`. Malformed input yields U+FFFD and still advances at least one byte, so loops over a
// string always make progress.
char32_t next_scalar(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // `len` stays 0 for a stray continuation byte (10xxxxxx) or a lead byte of 0xF8 or above, and
    // both take the U+FFFD path below.
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0)
        len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, cp = b0 & 0x07, min = 0x10000;
    // A sequence cut off by the end of the text consumes only its lead byte.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        // Only the lead byte is consumed here, so the next call starts again at the byte that
        // broke the sequence.
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    // Unlike the errors above, an overlong form, a value past U+10FFFF or a surrogate consumes the
    // whole sequence. For example, C0 80 gives cp 0, which is below `min` 0x80, so it becomes
    // U+FFFD and `pos` advances by 2.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

namespace {

// Decodes the scalar that ends just before `end`; returns its first byte's index.
size_t previous_scalar_start(std::string_view s, size_t end) {
    // Walks back over at most three continuation bytes and never below index 0; `end` must be
    // above 0. With a three-byte scalar at 1..3 and `end` 4, `start` steps 3, 2, 1 and stops at
    // the lead byte.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return start;
}

}  // namespace

// Strips leading and trailing white space by whole scalars and returns a view into `s`, so no
// bytes are copied.
std::string_view trim_white(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!is_white_space(next_scalar(s, next))) break;
        begin = next;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = previous_scalar_start(s, end);
        size_t probe = start;
        // Re-decoding from `start` must land exactly on `end`. If the bytes found by stepping back
        // do not form one scalar, trimming stops there rather than cutting into a malformed
        // sequence.
        if (!is_white_space(next_scalar(s, probe)) || probe != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Callers treat a null result as the property not being declared.
const std::string* prop(const style::ComputedStyle& style, std::string_view name) {
    return style.get(name);
}

// A fully transparent colour counts as no paint, so the caller draws nothing; any other alpha is
// kept.
std::optional<Rgba8> painted(std::optional<Rgba8> color) {
    if (color && color->a == 0) return std::nullopt;
    return color;
}

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters are folded; every other byte must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// A decimal float read whole: optional sign, digits, optional fraction; `exponent` also
// accepts an exponent. Correctly rounded to 32 bits.
std::optional<float> read_float(std::string_view s, bool exponent) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // from_chars would take a second sign, "inf" and "nan"; none of them is a number here.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return std::nullopt;
    // With `exponent` false the fixed format stops at an 'e'. The whole-text check below then
    // rejects "1e3", which the general format reads as 1000.
    float value = 0;
    const auto format = exponent ? std::chars_format::general : std::chars_format::fixed;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, format);
    // Trailing bytes fail the read, and so does a value out of float range such as "1e40", because
    // from_chars reports an error for it.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // The sign is applied after parsing, so "-0" gives negative zero.
    return negative ? -value : value;
}

// NaN becomes 0; any other value is rounded half away from zero, then clamped before the cast so
// the float-to-integer conversion stays in range. For example, 127.5 gives 128, 300 gives 255 and
// -4 gives 0.
uint8_t round_channel(float v) {
    if (std::isnan(v)) return 0;
    float r = std::round(v);
    return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Splits at every separator byte and keeps empty pieces, so n separators always give n+1 parts.
// "1,,2" gives "1", "", "2", and an empty input gives one empty part.
std::vector<std::string_view> split_any(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs through `i == s.size()` so that the last piece is emitted as well.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Splits on runs of Unicode white space and yields no empty tokens. "  1px  2px " gives "1px" and
// "2px".
std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    size_t token_start = std::string_view::npos;
    while (pos < s.size()) {
        size_t here = pos;
        // `here` keeps the byte index from before the scalar is decoded, so a token ends exactly
        // where its first white-space scalar begins.
        const bool white = is_white_space(next_scalar(s, pos));
        if (white && token_start != std::string_view::npos) {
            tokens.push_back(s.substr(token_start, here - token_start));
            token_start = std::string_view::npos;
        } else if (!white && token_start == std::string_view::npos) {
            token_start = here;
        }
    }
    // A token still open at the end runs to the end of the text.
    if (token_start != std::string_view::npos) tokens.push_back(s.substr(token_start));
    return tokens;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects `s` to begin with '#', as parse_color guarantees. The hex check covers every length, so
// each hex_pair call below gets only digits.
std::optional<Rgba8> parse_hash_color(std::string_view s) {
    const std::string_view digits = s.substr(1);
    // A '+' or non-ASCII byte is no hexadecimal digit, although hex_pair alone takes a '+'.
    if (!std::all_of(digits.begin(), digits.end(), is_hex_digit)) return std::nullopt;
    // The sizes count the '#': 4 is three digits, 7 is six, and 9 is eight with alpha last. Any
    // other length, including a four-digit form, gives nothing.
    switch (s.size()) {
        case 4: {
            // Alpha keeps Rgba8's default here; only the three colour channels are written.
            Rgba8 c;
            uint8_t* channels[3] = {&c.r, &c.g, &c.b};
            for (int i = 0; i < 3; ++i) {
                // Each digit is doubled, so "#f80" becomes ff, 88 and 00. Two checked hex digits
                // never exceed 255, so hex_pair always yields a value.
                const char doubled[2] = {digits[i], digits[i]};
                *channels[i] = *hex_pair(std::string_view(doubled, 2));
            }
            return c;
        }
        case 7:
            return parse_hex6(digits);
        case 9: {
            auto c = parse_hex6(digits.substr(0, 6));
            auto a = hex_pair(digits.substr(6, 2));
            if (!c || !a) return std::nullopt;
            c->a = *a;
            return c;
        }
        default:
            return std::nullopt;
    }
}

// Trims the text, then removes exactly one outer pair of parentheses. The inside is left
// untrimmed: " (1, 2, 3) " gives "1, 2, 3".
std::optional<std::string_view> parenthesised(std::string_view rest) {
    rest = trim_white(rest);
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    return rest.substr(1, rest.size() - 2);
}

// Serves both rgb and rgba. Commas and slashes are interchangeable separators, and components are
// plain numbers, possibly in exponent form; "50%" fails read_float, so percentages are refused.
// "rgb(255, 128, 0 / 0.5)" gives alpha round(0.5 × 255) = 128.
std::optional<Rgba8> parse_rgb(std::string_view rest) {
    auto inside = parenthesised(rest);
    if (!inside) return std::nullopt;
    auto parts = split_any(*inside, ",/");
    if (parts.size() < 3) return std::nullopt;
    float values[4] = {0, 0, 0, 1};
    // Parts after the fourth are never read. With three parts the alpha stays 255, even under the
    // rgba prefix.
    const size_t used = std::min<size_t>(parts.size(), 4);
    for (size_t i = 0; i < used; ++i) {
        auto v = read_float(trim_white(parts[i]), true);
        if (!v) return std::nullopt;
        values[i] = *v;
    }
    Rgba8 c{round_channel(values[0]), round_channel(values[1]), round_channel(values[2]), 255};
    if (used == 4) c.a = round_channel(values[3] * 255.0f);
    return c;
}

// Needs exactly four parts. Each part is a fraction or a percentage, clamped to 0..1, and the
// result is always opaque.
std::optional<Rgba8> parse_cmyk(std::string_view rest) {
    auto inside = parenthesised(rest);
    if (!inside) return std::nullopt;
    auto parts = split_any(*inside, ",/");
    if (parts.size() != 4) return std::nullopt;
    float v[4];
    for (size_t i = 0; i < 4; ++i) {
        std::string_view part = trim_white(parts[i]);
        const bool percent = !part.empty() && part.back() == '%';
        if (percent) part.remove_suffix(1);
        auto n = read_float(part, true);
        if (!n) return std::nullopt;
        float x = percent ? *n / 100.0f : *n;
        v[i] = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    }
    const float k = v[3];
    // Each channel is (1 − x)(1 − k) × 255. For "cmyk(0%, 50%, 100%, 20%)", k is 0.2, so red is
    // 204, green 102 and blue 0.
    const auto channel = [&](float x) { return round_channel(((1.0f - x) * (1.0f - k)) * 255.0f); };
    return Rgba8{channel(v[0]), channel(v[1]), channel(v[2]), 255};
}

// A case-insensitive ASCII lookup over the eight names. "transparent" has alpha 0, so painted()
// later turns it into no paint.
std::optional<Rgba8> named_color(std::string_view s) {
    struct Named {
        std::string_view name;
        Rgba8 color;
    };
    static constexpr Named names[] = {
        {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},    {"blue", {0, 0, 255, 255}},
        {"gray", {128, 128, 128, 255}},  {"grey", {128, 128, 128, 255}}, {"black", {0, 0, 0, 255}},
        {"white", {255, 255, 255, 255}}, {"transparent", {0, 0, 0, 0}},
    };
    for (const Named& n : names)
        if (iequals_ascii(s, n.name)) return n.color;
    return std::nullopt;
}

// Converts one margin or padding token; unreadable gives 0.
float edge_token(std::string_view token, float em_base, float percent_base) {
    // "auto" adds no space here; it is treated as 0.
    if (iequals_ascii(token, "auto")) return 0;
    RawLength r = parse_raw(token);
    switch (r.kind) {
        case RawLength::Kind::Px:
            return r.value;
        case RawLength::Kind::Em:
            return r.value * em_base;
        // The percentage is taken of `percent_base`, so "10%" with a base of 600 gives 60.
        case RawLength::Kind::Percent:
            return r.value / 100.0f * percent_base;
        case RawLength::Kind::Invalid:
            return 0;
    }
    return 0;
}

// Each token is tried first as a width and then as a colour; tokens that are neither, such as
// "solid", are skipped. Token order does not matter, and a later match overwrites an earlier one.
// "1px solid red" sets width 1 and colour red.
void apply_border_tokens(std::string_view value, float em_base, BorderSide& side) {
    for (std::string_view token : split_white(value)) {
        if (auto width = border_width_token(token, em_base)) {
            side.width = *width;
        } else if (auto color = parse_color(token)) {
            side.color = color;
        }
    }
}

// Splits on every comma, trims each piece and strips any run of quote characters from both ends.
// Pieces left empty are dropped: `"My Font", serif` gives My Font and serif.
std::vector<std::string> font_families_of(std::string_view value) {
    std::vector<std::string> families;
    for (std::string_view piece : split_any(value, ",")) {
        piece = trim_white(piece);
        while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) piece.remove_suffix(1);
        if (!piece.empty()) families.emplace_back(piece);
    }
    return families;
}

// A missing or unreadable value gives 400. The keywords are case-sensitive, and any integer that
// fits uint16_t is returned unchanged. A leading '+' is removed first because from_chars does not
// take it, and an overflowing value such as "70000" errors out to 400.
uint16_t font_weight_of(const std::string* value) {
    if (!value) return 400;
    std::string_view v = trim_white(*value);
    if (v == "normal") return 400;
    if (v == "bold") return 700;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    uint16_t weight = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), weight);
    // The check for an empty value comes before `v[0]`, so the first byte is never read from an
    // empty view.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || v[0] == '-') return 400;
    return weight;
}

// Nothing means "normal" or an unreadable value. A bare number is tried before parse_raw because
// parse_raw would read "2" as 2px; here 1.5 with a font size of 16 gives 24. Percentages give
// nothing.
std::optional<float> line_height_of(const std::string* value, float font_size) {
    if (!value) return std::nullopt;
    std::string_view v = trim_white(*value);
    if (iequals_ascii(v, "normal")) return std::nullopt;
    if (auto bare = read_float(v, true)) return *bare * font_size;
    RawLength r = parse_raw(v);
    if (r.kind == RawLength::Kind::Px) return r.value;
    if (r.kind == RawLength::Kind::Em) return r.value * font_size;
    return std::nullopt;
}

// Matches the trimmed value exactly and case-sensitively against the table; a missing value or an
// unknown keyword gives `fallback`.
template <class Enum, size_t N>
Enum keyword_of(const std::string* value, const std::pair<std::string_view, Enum> (&table)[N],
                Enum fallback) {
    if (!value) return fallback;
    const std::string_view v = trim_white(*value);
    for (const auto& [name, member] : table)
        if (v == name) return member;
    return fallback;
}

// The comparison is exact and case-sensitive after trimming.
bool value_is(const style::ComputedStyle& style, std::string_view name, std::string_view want) {
    const std::string* v = prop(style, name);
    return v && trim_white(*v) == want;
}

}  // namespace

// Reads a number followed by a unit, splitting at the first '%' or ASCII letter. A unitless number
// counts as px, unit names are case-sensitive, and rem is resolved against the same em base as em.
// "12pt" gives 12 × 96/72 = 16px.
RawLength parse_raw(std::string_view text) {
    text = trim_white(text);
    size_t split = 0;
    while (split < text.size() && text[split] != '%' && !is_ascii_letter(text[split])) ++split;
    const std::string_view unit = text.substr(split);
    auto n = read_float(text.substr(0, split), false);
    if (!n) return RawLength::invalid();
    const float v = *n;
    if (unit.empty() || unit == "px") return RawLength::px(v);
    if (unit == "pt") return RawLength::px(v * (96.0f / 72.0f));
    if (unit == "pc") return RawLength::px(v * 16.0f);
    if (unit == "in") return RawLength::px(v * 96.0f);
    // The ratio is computed in double, then narrowed once to float.
    if (unit == "cm") return RawLength::px(v * static_cast<float>(96.0 / 2.54));
    if (unit == "mm") return RawLength::px(v * static_cast<float>(96.0 / 25.4));
    if (unit == "em" || unit == "rem") return RawLength::em(v);
    if (unit == "%") return RawLength::percent(v);
    return RawLength::invalid();
}

namespace {

// The properties layout reads as lengths, with the keywords each also takes. A shorthand holds
// one to four lengths or keywords.
struct LengthProperty {
    std::string_view name;
    std::initializer_list<std::string_view> keywords;
    // A shorthand's value is split on white space and checked token by token.
    bool shorthand = false;
    bool bare_number = false;  // line-height: a plain multiple of the font size
};
// Must stay sorted by name in ascending byte order, because length_value_readable binary-searches
// it with lower_bound.
const LengthProperty length_properties[] = {
    {"border-bottom-width", {"thin", "medium", "thick"}},
    {"border-left-width", {"thin", "medium", "thick"}},
    {"border-right-width", {"thin", "medium", "thick"}},
    {"border-top-width", {"thin", "medium", "thick"}},
    {"flex-basis", {"auto", "content"}},
    {"font-size", {}},
    {"gap", {"normal"}},
    {"height", {"auto"}},
    {"letter-spacing", {"normal"}},
    {"line-height", {"normal"}, false, true},
    {"margin", {"auto"}, true},
    {"margin-bottom", {"auto"}},
    {"margin-left", {"auto"}},
    {"margin-right", {"auto"}},
    {"margin-top", {"auto"}},
    {"max-width", {"none", "auto"}},
    {"min-width", {"auto"}},
    {"padding", {}, true},
    {"padding-bottom", {}},
    {"padding-left", {}},
    {"padding-right", {}},
    {"padding-top", {}},
    {"width", {"auto"}},
};

// Keywords match ASCII case-insensitively. For every property, any length parse_raw accepts is
// also readable, including unitless numbers and percentages.
bool length_token_readable(const LengthProperty& p, std::string_view token) {
    for (std::string_view keyword : p.keywords)
        if (iequals_ascii(token, keyword)) return true;
    if (p.bare_number && read_float(token, true)) return true;
    return parse_raw(token).kind != RawLength::Kind::Invalid;
}

}  // namespace

// Three outcomes: nothing when the property is not in the table, otherwise whether the value
// reads. "margin: 0 auto" is true. "padding: auto" is false because padding takes no keywords. A
// longhand is checked as one token, so "width: 1px 2px" is false.
std::optional<bool> length_value_readable(std::string_view name, std::string_view value) {
    const auto* end = std::end(length_properties);
    const auto* p = std::lower_bound(std::begin(length_properties), end, name,
                                     [](const LengthProperty& e, std::string_view n) { return e.name < n; });
    // lower_bound returns the first entry not below `name`, so an exact, case-sensitive comparison
    // is needed to tell a hit from a miss.
    if (p == end || p->name != name) return std::nullopt;
    value = trim_white(value);
    if (!p->shorthand) return length_token_readable(*p, value);
    const std::vector<std::string_view> tokens = split_white(value);
    // One to four tokens; five or more, or a value that is only white space, are unreadable.
    if (tokens.empty() || tokens.size() > 4) return false;
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](std::string_view token) { return length_token_readable(*p, token); });
}

// Takes any number of hex digits after an optional '+', as long as the value stays at or below
// 255. "ff" and "0ff" both give 255, while "100" fails at its third digit.
std::optional<uint8_t> hex_pair(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_hex_digit(c)) return std::nullopt;
        const unsigned digit = c <= '9' ? c - '0' : (ascii_lower(c) - 'a' + 10);
        value = value * 16 + digit;
        // The range check runs after each digit, so `value` never grows large enough to wrap.
        if (value > 255) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

// Exactly six characters, read as three pairs; the alpha is always 255.
std::optional<Rgba8> parse_hex6(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    auto r = hex_pair(text.substr(0, 2));
    auto g = hex_pair(text.substr(2, 2));
    auto b = hex_pair(text.substr(4, 2));
    if (!r || !g || !b) return std::nullopt;
    return Rgba8{*r, *g, *b, 255};
}

// The function prefixes are case-sensitive, while named colours are not. "rgba" is tested before
// "rgb" because "rgba(…)" also starts with "rgb", and cutting only three bytes would leave "a(…)",
// which parenthesised rejects.
std::optional<Rgba8> parse_color(std::string_view text) {
    text = trim_white(text);
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') return parse_hash_color(text);
    if (text.starts_with("rgba")) return parse_rgb(text.substr(4));
    if (text.starts_with("rgb")) return parse_rgb(text.substr(3));
    if (text.starts_with("cmyk")) return parse_cmyk(text.substr(4));
    return named_color(text);
}

// "block" is not in the table; it and any missing or unknown value fall back to Block.
Display display_of(const style::ComputedStyle& style) {
    static constexpr std::pair<std::string_view, Display> table[] = {
        {"inline", Display::Inline},
        {"inline-block", Display::InlineBlock},
        {"flex", Display::Flex},
        {"none", Display::None},
        {"table", Display::Table},
        {"table-row", Display::TableRow},
        {"table-cell", Display::TableCell},
        {"table-header-group", Display::TableHeaderGroup},
        {"table-footer-group", Display::TableFooterGroup},
        {"list-item", Display::ListItem},
    };
    return keyword_of(prop(style, "display"), table, Display::Block);
}

// Em values are turned into px at once using `em_base`. Percentages are kept as percentages, to be
// resolved later. An unreadable value gives `fallback`, not auto: "2em" with an em base of 16
// gives px(32).
SizeValue length_prop(const style::ComputedStyle& style, std::string_view name, SizeValue fallback,
                      float em_base) {
    const std::string* value = prop(style, name);
    if (!value) return fallback;
    const std::string_view v = trim_white(*value);
    // Unlike parse_raw's units, "auto" matches in any ASCII case.
    if (iequals_ascii(v, "auto")) return SizeValue::auto_();
    RawLength r = parse_raw(v);
    switch (r.kind) {
        case RawLength::Kind::Px:
            return SizeValue::px(r.value);
        case RawLength::Kind::Em:
            return SizeValue::px(r.value * em_base);
        case RawLength::Kind::Percent:
            return SizeValue::percent(r.value);
        case RawLength::Kind::Invalid:
            return fallback;
    }
    return fallback;
}

// Reads the shorthand first, then lets each declared longhand overwrite its own side. Longhands
// therefore always take precedence, whatever order they were declared in.
Edges resolve_edges(const style::ComputedStyle& style, std::string_view name, float em_base,
                    float percent_base) {
    Edges e;
    if (const std::string* shorthand = prop(style, name)) {
        std::vector<float> v;
        for (std::string_view token : split_white(*shorthand))
            v.push_back(edge_token(token, em_base, percent_base));
        // One value fills all four slots, two values alternate, and three values reuse the second
        // for the fourth slot. With no tokens or more than four, the shorthand is ignored and `e`
        // keeps its defaults; an unreadable token still holds its position as 0.
        switch (v.size()) {
            case 1:
                e = {v[0], v[0], v[0], v[0]};
                break;
            case 2:
                e = {v[0], v[1], v[0], v[1]};
                break;
            case 3:
                e = {v[0], v[1], v[2], v[1]};
                break;
            case 4:
                e = {v[0], v[1], v[2], v[3]};
                break;
            default:
                break;
        }
    }
    const std::pair<std::string_view, float*> sides[] = {
        {"top", &e.top}, {"right", &e.right}, {"bottom", &e.bottom}, {"left", &e.left}};
    for (const auto& [side, edge] : sides) {
        // Builds names such as "margin-top" or "padding-left" from the shorthand's name.
        std::string longhand = std::string(name) + "-" + std::string(side);
        if (const std::string* value = prop(style, longhand))
            *edge = edge_token(trim_white(*value), em_base, percent_base);
    }
    return e;
}

// The keywords are case-sensitive: thin 1, medium 3, thick 5, none 0. Px and em widths are rounded
// and clamped to 0..65535, so "2.6px" gives 3 and "-1px" gives 0. Percentages and other text give
// nothing, which lets apply_border_tokens try them as colours.
std::optional<uint16_t> border_width_token(std::string_view token, float em_base) {
    if (token == "thin") return 1;
    if (token == "medium") return 3;
    if (token == "thick") return 5;
    if (token == "none") return 0;
    RawLength r = parse_raw(token);
    float v = 0;
    if (r.kind == RawLength::Kind::Px)
        v = r.value;
    else if (r.kind == RawLength::Kind::Em)
        v = r.value * em_base;
    else
        return std::nullopt;
    if (std::isnan(v)) return 0;
    return static_cast<uint16_t>(std::clamp(std::round(v), 0.0f, 65535.0f));
}

// Applies four layers in a fixed order: "border", then "border-<side>", then that side's -width
// and -color longhands. With border "2px red" and border-top-color "blue", the top side gets width
// 2 and colour blue.
BorderSide resolve_border_side(const style::ComputedStyle& style, std::string_view side, float em_base) {
    BorderSide result;
    if (const std::string* all = prop(style, "border")) apply_border_tokens(*all, em_base, result);
    const std::string base = "border-" + std::string(side);
    if (const std::string* own = prop(style, base)) {
        // A side shorthand starts again from a default BorderSide. "border-top: 1px" therefore
        // drops a colour set by "border" instead of keeping it.
        result = BorderSide{};
        apply_border_tokens(*own, em_base, result);
    }
    if (const std::string* width = prop(style, base + "-width"))
        if (auto w = border_width_token(trim_white(*width), em_base)) result.width = *w;
    if (const std::string* color = prop(style, base + "-color"))
        if (auto c = parse_color(*color)) result.color = c;
    return result;
}

// "column" maps to Page as well; a missing or unknown value gives Auto.
BreakRule break_rule_of(const style::ComputedStyle& style, std::string_view name) {
    static constexpr std::pair<std::string_view, BreakRule> table[] = {
        {"page", BreakRule::Page}, {"column", BreakRule::Page}, {"avoid", BreakRule::Avoid}};
    return keyword_of(prop(style, name), table, BreakRule::Auto);
}

// Used for orphans and widows. A missing or unreadable value gives 2. One to three decimal digits
// are accepted after an optional '+': "+3" gives 3, "0" gives 0, and both "256" and "0010" give 2.
uint8_t int_prop(const style::ComputedStyle& style, std::string_view name) {
    const std::string* value = prop(style, name);
    if (!value) return 2;
    std::string_view v = trim_white(*value);
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 3) return 2;
    unsigned n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 2;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n > 255 ? 2 : static_cast<uint8_t>(n);
}

// Under the Inherit rule any declared value is ignored. Em and percent are taken of the parent
// size, so "150%" with a parent of 16 gives 24. A keyword such as "larger" is invalid and keeps
// the parent size.
float resolve_font_size(const style::ComputedStyle& style, float parent_font_size, FontSizeRule font_rule) {
    if (font_rule == FontSizeRule::Inherit) return parent_font_size;
    const std::string* value = prop(style, "font-size");
    if (!value) return parent_font_size;
    RawLength r = parse_raw(*value);
    switch (r.kind) {
        case RawLength::Kind::Px:
            return r.value;
        case RawLength::Kind::Em:
            return parent_font_size * r.value;
        case RawLength::Kind::Percent:
            return parent_font_size * r.value / 100.0f;
        case RawLength::Kind::Invalid:
            return parent_font_size;
    }
    return parent_font_size;
}

// The font size is resolved first because every em or rem length below uses it as the em base.
// Margin and padding percentages on all four sides resolve against `containing_width`.
BoxStyle resolve_box_style(const style::ComputedStyle& style, float parent_font_size, float containing_width,
                           FontSizeRule font_rule) {
    BoxStyle s;
    const float fs = resolve_font_size(style, parent_font_size, font_rule);
    s.font_size = fs;
    s.margin = resolve_edges(style, "margin", fs, containing_width);
    s.padding = resolve_edges(style, "padding", fs, containing_width);
    s.border_top = resolve_border_side(style, "top", fs);
    s.border_right = resolve_border_side(style, "right", fs);
    s.border_bottom = resolve_border_side(style, "bottom", fs);
    s.border_left = resolve_border_side(style, "left", fs);
    s.width = length_prop(style, "width", SizeValue::auto_(), fs);
    s.height = length_prop(style, "height", SizeValue::auto_(), fs);
    s.min_width = length_prop(style, "min-width", SizeValue::px(0), fs);
    s.max_width = length_prop(style, "max-width", SizeValue::auto_(), fs);
    s.border_box = value_is(style, "box-sizing", "border-box");
    if (const std::string* families = prop(style, "font-family"))
        s.font_families = font_families_of(*families);
    s.font_weight = font_weight_of(prop(style, "font-weight"));
    // Oblique is treated as italic.
    s.italic = value_is(style, "font-style", "italic") || value_is(style, "font-style", "oblique");
    // A declared but unreadable colour becomes opaque black. Without a declaration `s.color` keeps
    // BoxStyle's default.
    if (const std::string* color = prop(style, "color"))
        s.color = parse_color(*color).value_or(Rgba8{0, 0, 0, 255});
    s.line_height = line_height_of(prop(style, "line-height"), fs);
    static constexpr std::pair<std::string_view, TextAlign> aligns[] = {
        {"right", TextAlign::Right}, {"center", TextAlign::Center}, {"justify", TextAlign::Justify}};
    s.text_align = keyword_of(prop(style, "text-align"), aligns, TextAlign::Left);
    // Only px and em values are applied; "normal", percentages and unreadable text leave the
    // default.
    if (const std::string* spacing = prop(style, "letter-spacing")) {
        RawLength r = parse_raw(*spacing);
        if (r.kind == RawLength::Kind::Px)
            s.letter_spacing = r.value;
        else if (r.kind == RawLength::Kind::Em)
            s.letter_spacing = r.value * fs;
    }
    static constexpr std::pair<std::string_view, VerticalAlign> valigns[] = {
        {"sub", VerticalAlign::Sub},
        {"super", VerticalAlign::Super},
        {"middle", VerticalAlign::Middle},
        {"top", VerticalAlign::Top},
        {"bottom", VerticalAlign::Bottom}};
    s.vertical_align = keyword_of(prop(style, "vertical-align"), valigns, VerticalAlign::Baseline);
    s.break_before = break_rule_of(style, "break-before");
    s.break_after = break_rule_of(style, "break-after");
    s.break_inside = value_is(style, "break-inside", "avoid");
    s.orphans = int_prop(style, "orphans");
    s.widows = int_prop(style, "widows");
    // An unreadable background colour leaves no background, because parse_color returns nothing
    // for it.
    if (const std::string* bg = prop(style, "background-color")) s.background = parse_color(*bg);
    return s;
}

}  // namespace vellox::layout
