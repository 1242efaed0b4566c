// Python's str.format: replacement fields `{}`, `{0}` and `{name}`, each optionally followed by
// `[key]` lookups, a `!s`, `!r` or `!a` conversion and a format spec, which may itself hold
// fields (`{:{width}.{digits}f}`). Strings, integers, booleans and floats read the standard
// format spec mini-language: fill and align, sign, `z`, `#`, `0`, width, `,` or `_` grouping,
// precision and the presentation types; every other value takes only the empty spec. Numbers
// are written as in the C locale (`n` is `d` or `g`), whatever the process's locale. Anything
// Python refuses is refused with its reason; attribute fields (`{0.name}`) are refused too, as
// values here have no Python attributes. A safe format string formats as Jinja's markup does:
// each field's text is HTML-escaped after padding unless its value is safe, and a safe value
// takes no format spec.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "template/engine/internal.h"
#include "template/engine/render.h"

namespace vellox::jinja {

namespace {

// Every formatting failure is an InvalidOperation that carries Python's message as its detail;
// format_value later puts the offending spec in front of it.
Error format_error(std::string detail) {
    return make_error(ErrorKind::InvalidOperation, std::move(detail));
}

// ---------------------------------------------------------------------------------------------
// The format spec

struct Spec {
    // Either the fill given before an align character, which may be several bytes, or "0" from the
    // `0` flag when no fill was given.
    std::string fill = " ";  // one character, UTF-8
    char align = 0;          // '<', '>', '^', '=' or 0 for the type's default
    char sign = 0;           // '+', '-', ' ' or 0 when none is given
    // The `z` flag: a negative value whose text has no nonzero digit is printed without its '-'.
    bool no_negative_zero = false;
    // The `#` flag: integers get their base prefix, and floats keep a decimal point even where
    // they would otherwise drop it.
    bool alternate = false;
    // Stays nullopt when no digits are given; read_count caps it at the limit passed to
    // parse_spec.
    std::optional<size_t> width;
    char grouping = 0;  // ',', '_' or 0
    std::optional<size_t> precision;
    char type = 0;  // 0 when absent
};

bool is_align(char c) {
    return c == '<' || c == '>' || c == '^' || c == '=';
}

// Digits at `at`, capped at `limit`; nullopt when there are none.
std::optional<size_t> read_count(std::string_view s, size_t& at, size_t limit, bool& too_large) {
    // With no digit at `at`, this returns nullopt and leaves `at` where it was. Otherwise it reads
    // every digit but clamps n at `limit` and flags `too_large`. For example, "99999999999" with a
    // limit of 1000 leaves `at` past all the digits, with n at 1000. This way the parse can go on
    // and fail in one place.
    if (at >= s.size() || s[at] < '0' || s[at] > '9') return std::nullopt;
    size_t n = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        n = n * 10 + static_cast<size_t>(s[at++] - '0');
        if (n > limit) {
            too_large = true;
            n = limit;
        }
    }
    return n;
}

// `default_align` is '<' for strings and '>' for numbers. Fails with the reason Python gives.
Result<Spec> parse_spec(std::string_view s, char default_align, std::string_view type_name, size_t limit) {
    Spec spec;
    size_t at = 0;
    bool fill_given = false;
    // The byte length of the spec's first character, read from at most its first four bytes and
    // clamped to the spec's size. A multi-byte fill such as "é>6" is then recognised by checking
    // the byte after it for an align character.
    const size_t first =
        s.empty() ? 0 : std::min<size_t>(utf8_chars(s.substr(0, 4)).front().size(), s.size());
    // A fill is taken only when an align character follows the first character. "*^9" gives fill
    // '*' and align '^', and "<<5" gives fill '<' and align '<'. A lone align character at the
    // start falls to the branch below.
    if (first < s.size() && is_align(s[first])) {
        spec.fill = std::string(s.substr(0, first));
        spec.align = s[first];
        fill_given = true;
        at = first + 1;
    } else if (!s.empty() && is_align(s[0])) {
        spec.align = s[0];
        at = 1;
    }
    // The components are read in Python's fixed order: align, sign, z, #, 0, width, grouping,
    // precision, type. Each is read at most once, so anything out of order is left over for the
    // length check below.
    if (at < s.size() && (s[at] == '+' || s[at] == '-' || s[at] == ' ')) spec.sign = s[at++];
    if (at < s.size() && s[at] == 'z') spec.no_negative_zero = true, ++at;
    if (at < s.size() && s[at] == '#') spec.alternate = true, ++at;
    // The `0` flag sets the fill only when none was given explicitly. It sets '=' only for numbers
    // with no align: -3 under "05d" gives "-0003". A string, whose default is '<', just fills with
    // zeros: "ab" under "05" gives "ab000".
    if (at < s.size() && s[at] == '0') {
        if (!fill_given) spec.fill = "0";
        if (!spec.align && default_align == '>') spec.align = '=';
        ++at;
    }
    bool too_large = false;
    spec.width = read_count(s, at, limit, too_large);
    if (at < s.size() && (s[at] == ',' || s[at] == '_')) spec.grouping = s[at++];
    // A grouping character right after another one is refused rather than being read as the type.
    if (at < s.size() && (s[at] == ',' || s[at] == '_'))
        return format_error("Cannot specify both ',' and '_'.");
    if (at < s.size() && s[at] == '.') {
        ++at;
        spec.precision = read_count(s, at, limit, too_large);
        // A '.' with no digits after it is refused.
        if (!spec.precision) return format_error("Format specifier missing precision");
    }
    // This is checked only after both width and precision are read, so either overflow gives the
    // same error.
    if (too_large) return format_error("width or precision too large");
    // At most one character may remain, and it is the type. For "5dd", "dd" is left, and the whole
    // spec is quoted in the error.
    if (s.size() - at > 1)
        return format_error("Invalid format specifier '" + std::string(s) + "' for object of type '" +
                            std::string(type_name) + "'");
    if (at < s.size()) spec.type = s[at];
    if (!spec.align) spec.align = default_align;
    if (spec.grouping) {
        // std::strchr also finds the terminating NUL, so an absent type (0) counts as plain and
        // "{:,}" is allowed. Without the `spec.type &&` guard on the next line, type 0 would match
        // "boxX" too. Radix types accept only '_'. A string passes here with no type and is
        // refused later by format_text.
        const bool plain = std::strchr("defgEFG%", spec.type) != nullptr;  // the 0 type included
        const bool radix = spec.type && std::strchr("boxX", spec.type);
        if (!plain && !(radix && spec.grouping == '_'))
            return format_error(std::string("Cannot specify '") + spec.grouping + "' with '" +
                                (spec.type ? std::string(1, spec.type) : std::string("s")) + "'.");
    }
    return spec;
}

// ---------------------------------------------------------------------------------------------
// Padding and numbers

void append_fill(std::string& out, const std::string& fill, size_t count) {
    // `count` is in characters, so a multi-byte fill is appended whole each time.
    for (size_t i = 0; i < count; ++i) out += fill;
}

// Width is counted in characters, not bytes. For '^' the smaller half goes before: "abc" centred
// in 6 is " abc  ". Any align but '>' and '^' puts all the fill after.
std::string pad(std::string_view text, const Spec& spec) {
    const size_t length = char_count(text);
    const size_t width = spec.width.value_or(0);
    if (length >= width) return std::string(text);
    const size_t gap = width - length;
    const size_t before = spec.align == '>' ? gap : spec.align == '^' ? gap / 2 : 0;
    std::string out;
    append_fill(out, spec.fill, before);
    out += text;
    append_fill(out, spec.fill, gap - before);
    return out;
}

// `digits` with the separator before every `group`-th digit from the right; with a minimum
// width (zero padding), leading zeros are added, grouped as well, until the result is that wide.
std::string group_digits(std::string digits, char separator, size_t group, size_t min_width) {
    // n digits with a separator every `group` digits take n + (n-1)/group characters; 7 digits in
    // groups of 3 take 9, as in "1,234,567".
    auto grouped_length = [&](size_t n) { return separator ? n + (n - 1) / group : n; };
    if (digits.empty()) digits = "0";
    // Zero padding grows the digit count until the grouped length reaches min_width, so the
    // padding zeros are grouped too. With "1234", ',' and min_width 7 this gives "001,234". With
    // min_width 8 it overshoots to "0,001,234", since no 8-character grouping exists.
    if (grouped_length(digits.size()) < min_width) {
        size_t n = digits.size();
        while (grouped_length(n) < min_width) ++n;
        digits.insert(0, n - digits.size(), '0');
    }
    if (!separator) return digits;
    std::string out;
    out.reserve(grouped_length(digits.size()));
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before digit i when the digits left from i are a multiple of `group`.
        // In "1234567" that places commas before indexes 1 and 4.
        if (i > 0 && (digits.size() - i) % group == 0) out.push_back(separator);
        out.push_back(digits[i]);
    }
    return out;
}

// A number in its parts: sign and prefix ("-0x"), the integer digits that grouping and zero
// padding apply to, and the rest (fraction, exponent, "%").
struct NumberParts {
    // `sign` also holds the base prefix, so '=' fill and padding zeros go after "0x", never before
    // it.
    std::string sign, digits, rest;
    bool groupable = true;  // false for inf and nan
};

// Padding zeros sit inside the digits only for fill "0" with '=' and a width. min_width leaves
// room for the sign and rest. For -1.5 under "08.2f", sign "-" and rest ".50" leave 4 for the
// digits, giving "-0001.50".
std::string assemble(NumberParts n, const Spec& spec, size_t group) {
    const char separator = n.groupable ? spec.grouping : 0;
    size_t min_width = 0;
    if (spec.fill == "0" && spec.align == '=' && spec.width) {
        const size_t others = char_count(n.sign) + char_count(n.rest);
        min_width = *spec.width > others ? *spec.width - others : 0;
    }
    std::string body =
        n.groupable
            ? group_digits(std::move(n.digits), separator, group, min_width)
            : std::string(min_width > n.digits.size() ? min_width - n.digits.size() : 0, '0') + n.digits;
    body += n.rest;
    // Other alignments pad sign and body as one text. With '=', the fill goes between them: -5
    // under "*=6" gives "-****5".
    if (spec.align != '=') return pad(n.sign + body, spec);
    const size_t length = char_count(n.sign) + char_count(body);
    std::string out = n.sign;
    if (spec.width && *spec.width > length) append_fill(out, spec.fill, *spec.width - length);
    return out + body;
}

// Negatives always show '-'. '+' and ' ' mark non-negatives, while '-' or no sign adds nothing.
std::string sign_text(bool negative, char sign) {
    if (negative) return "-";
    return sign == '+' ? "+" : sign == ' ' ? " " : "";
}

Result<std::string> format_real(double value, const Spec& spec);

Result<std::string> format_int(int64_t value, const Spec& spec) {
    // Float presentation types convert an int to double and format it as a float, so 3 under ".2f"
    // gives "3.00". This is why the integer checks below come after.
    if (spec.type && std::strchr("eEfFgG%", spec.type)) return format_real(static_cast<double>(value), spec);
    if (spec.precision) return format_error("Precision not allowed in integer format specifier");
    if (spec.no_negative_zero)
        return format_error("Negative zero coercion (z) not allowed in integer format specifier");
    if (spec.type == 'c') {
        if (spec.sign) return format_error("Sign not allowed with integer format specifier 'c'");
        if (spec.alternate)
            return format_error("Alternate form (#) not allowed with integer format specifier 'c'");
        // 'c' writes the integer as one code point in UTF-8, from 0 through 0x10FFFF, and pads it
        // like text.
        if (value < 0 || value > 0x10FFFF) return format_error("%c arg not in range(0x110000)");
        std::string ch;
        append_utf8(ch, static_cast<uint32_t>(value));
        return pad(ch, spec);
    }
    int base = 10;
    const char* prefix = "";
    switch (spec.type) {
        case 0:
        case 'd':
        case 'n':
            break;
        case 'b':
            base = 2, prefix = "0b";
            break;
        case 'o':
            base = 8, prefix = "0o";
            break;
        case 'x':
            base = 16, prefix = "0x";
            break;
        case 'X':
            base = 16, prefix = "0X";
            break;
        default:
            return format_error(std::string("Unknown format code '") + spec.type +
                                "' for object of type 'int'");
    }
    // The magnitude is computed in unsigned arithmetic, so the most negative int64 negates without
    // overflow.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The buffer holds the 64 binary digits of the largest magnitude.
    char buf[72];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
    NumberParts n;
    // The prefix comes only with '#'. 255 under "#08x" gives "0x0000ff", with zeros after the
    // prefix.
    n.sign = sign_text(value < 0, spec.sign) + (spec.alternate ? prefix : "");
    n.digits.assign(buf, res.ptr);
    // std::to_chars writes lowercase letters, and 'X' uppercases them; the prefix is already "0X".
    if (spec.type == 'X')
        for (char& c : n.digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Decimal groups by three and the other bases by four: 255 under "_b" gives "1111_1111".
    return assemble(std::move(n), spec, base == 10 ? 3 : 4);
}

// |value| by std::to_chars, which writes the same digits whatever the locale.
std::string chars_of(double magnitude, std::chars_format form, size_t precision) {
    // The buffer holds the requested fraction digits plus room for the integer digits of any
    // finite double in fixed notation. The result is cut to what std::to_chars wrote.
    std::string buf(precision + 400, '\0');
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, form, static_cast<int>(precision));
    buf.resize(static_cast<size_t>(res.ptr - buf.data()));
    return buf;
}

// Python's 'g' (and, with `add_dot_0`, the type left out but a precision given): fixed notation
// for exponents from -4 up to below the precision, else scientific; insignificant zeros go
// unless `alternate`.
std::string general(double magnitude, size_t precision, bool alternate, bool add_dot_0) {
    // A precision of 0 counts as 1. Scientific notation with p-1 fraction digits yields p rounded
    // significant digits and the exponent after rounding. For 1234.5 with p=6, that is
    // "1.23450e+03": digits "123450" and exponent 3.
    const size_t p = std::max<size_t>(precision, 1);
    const std::string sci = chars_of(magnitude, std::chars_format::scientific, p - 1);
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : std::string_view(sci).substr(0, e))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // With `add_dot_0`, scientific notation starts one exponent earlier. Under ".3", 123.0 gives
    // "1.23e+02", where "g" would keep fixed notation.
    const bool scientific = exponent < -4 || exponent >= static_cast<int>(add_dot_0 ? p - 1 : p);
    if (!alternate)
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (scientific) {
        std::string out(1, digits[0]);
        // The mantissa keeps its point when digits remain after stripping or when '#' asks for it.
        // The exponent text is kept as std::to_chars wrote it.
        if (digits.size() > 1 || alternate) out += "." + digits.substr(1);
        out += sci.substr(e);
        return out;
    }
    const int point = exponent + 1;  // digits before the decimal point
    // Exponents from -4 to -1 put zeros after the point: 0.00123 has exponent -3, point -2, and
    // gives "0.00123".
    if (point <= 0) return "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    const auto whole = static_cast<size_t>(point);
    if (whole < digits.size()) return digits.substr(0, whole) + "." + digits.substr(whole);
    // When the digits end before the point, zeros fill up to it. Under ".5", 100.0 strips to "1"
    // with point 3, then gets ".0": "100.0".
    std::string out = digits + std::string(whole - digits.size(), '0');
    if (alternate)
        out += ".";
    else if (add_dot_0)
        out += ".0";
    return out;
}

Result<std::string> format_real(double value, const Spec& spec) {
    char type = spec.type;
    // 'n' is accepted and formatted as 'g', the C-locale form.
    if (type && !std::strchr("eEfFgGn%", type))
        return format_error(std::string("Unknown format code '") + type + "' for object of type 'float'");
    const bool upper = type == 'E' || type == 'F' || type == 'G';
    // '%' formats the value times 100 as fixed: 0.256 under ".1%" gives "25.6" and then "%".
    const double magnitude = std::fabs(value) * (type == '%' ? 100.0 : 1.0);
    // Precision defaults to 6 for every type but the absent one; with no precision and no type,
    // repr's text is used below.
    const size_t precision = spec.precision.value_or(6);
    std::string text;
    // nan and inf skip the digit forms; uppercase types turn them into "NAN" and "INF".
    if (std::isnan(value) || std::isinf(value)) {
        text = std::isnan(value) ? "nan" : "inf";
    } else if (type == 'f' || type == 'F' || type == '%') {
        text = chars_of(magnitude, std::chars_format::fixed, precision);
        if (spec.alternate && precision == 0) text += ".";
    } else if (type == 'e' || type == 'E') {
        text = chars_of(magnitude, std::chars_format::scientific, precision);
        // A precision of 0 with '#' puts a point after the single leading digit: "1e+05" becomes
        // "1.e+05".
        if (spec.alternate && precision == 0) text.insert(1, ".");
    } else if (type == 'g' || type == 'G' || type == 'n') {
        text = general(magnitude, precision, spec.alternate, false);
    } else if (spec.precision) {
        text = general(magnitude, *spec.precision, spec.alternate, true);
    } else {
        // With no type and no precision, this uses the repr text. '#' adds a point before any
        // exponent, or at the end when there is none.
        text = format_float(magnitude);  // repr
        if (spec.alternate && text.find('.') == std::string::npos)
            text.insert(std::min(text.find('e'), text.size()), ".");
    }
    if (upper)
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // std::signbit makes -0.0 negative, and nan never takes a sign. With 'z', a text with no
    // nonzero digit drops the '-': -0.04 under "z.1f" gives "0.0".
    bool negative = std::signbit(value) && !std::isnan(value);
    if (negative && spec.no_negative_zero && text.find_first_of("123456789") == std::string::npos &&
        !std::isinf(value))
        negative = false;
    NumberParts n;
    n.sign = sign_text(negative, spec.sign);
    n.groupable = std::isfinite(value);
    // The digits are the leading run of digits; the rest starts at the point or the exponent. For
    // a text of digits only, find returns npos and the rest stays empty.
    const size_t end = n.groupable ? text.find_first_not_of("0123456789") : text.size();
    n.digits = text.substr(0, end);
    n.rest = end == std::string::npos ? std::string() : text.substr(end);
    if (type == '%') n.rest += "%";
    return assemble(std::move(n), spec, 3);
}

// Each refused flag is checked in turn, so the first one present names the error.
Result<std::string> format_text(std::string_view text, const Spec& spec) {
    if (spec.type && spec.type != 's')
        return format_error(std::string("Unknown format code '") + spec.type + "' for object of type 'str'");
    if (spec.sign) return format_error("Sign not allowed in string format specifier");
    if (spec.no_negative_zero)
        return format_error("Negative zero coercion (z) not allowed in format specifier");
    if (spec.alternate) return format_error("Alternate form (#) not allowed in string format specifier");
    if (spec.align == '=') return format_error("'=' alignment not allowed in string format specifier");
    if (spec.grouping) return format_error(std::string("Cannot specify '") + spec.grouping + "' with 's'.");
    // Precision cuts the text to that many characters, not bytes, before padding: "héllo" under
    // ".2" gives "hé".
    if (spec.precision) text = string_slice(text, std::nullopt, static_cast<int64_t>(*spec.precision));
    return pad(text, spec);
}

// format(value, spec) as Python's types answer it.
Result<std::string> format_value(const Value& v, std::string_view spec_text, size_t limit) {
    // An empty spec formats any value: a string as its text, anything else by its display string.
    // A nonempty spec needs a string, number or bool.
    if (spec_text.empty()) return v.is_string() ? v.as_string() : v.to_display_string();
    const std::string_view type = type_name(v);
    auto named = [&](Result<std::string> r) -> Result<std::string> {
        if (r) return r;
        Error e = std::move(r).error();
        e.detail = "format spec '" + std::string(spec_text) + "': " + e.detail;
        return e;
    };
    if (v.is_string() || v.is_number() || v.is_bool()) {
        // `limit`, the value cap, also caps width and precision, so a spec cannot ask for more
        // padding than a value may hold.
        auto spec = parse_spec(spec_text, v.is_string() ? '<' : '>', type, limit);
        if (!spec) return named(std::move(spec).error());
        if (v.is_string()) return named(format_text(v.as_string(), *spec));
        if (v.is_float()) return named(format_real(v.as_double(), *spec));
        // Bools format as the integers 0 and 1 ("d" of true gives "1"), but 's' is refused for
        // them.
        if (v.is_bool() && spec->type == 's')
            return named(format_error("Unknown format code 's' for object of type 'bool'"));
        return named(format_int(v.is_bool() ? int64_t{v.as_bool()} : v.as_int(), *spec));
    }
    return named(format_error("unsupported format string passed to " + std::string(type) + ".__format__"));
}

// ---------------------------------------------------------------------------------------------
// Replacement fields

// Python's ascii(): repr with every non-ASCII character escaped.
std::string ascii_repr(const Value& v) {
    const std::string text = v.repr();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const uint32_t cp = decode_utf8(text, i);
        if (cp < 0x80 && i - start == 1) {
            out.push_back(text[start]);
            continue;
        }
        char buf[16];
        const char* form = cp <= 0xFF ? "\\x%02x" : cp <= 0xFFFF ? "\\u%04x" : "\\U%08x";
        std::snprintf(buf, sizeof buf, form, cp);
        out += buf;
    }
    return out;
}

class Formatter {
public:
    // There is one Formatter per brace_format call, and its numbering state spans nested spec
    // runs. A field's value is looked up before its spec is expanded, so "{:{}}" with ("a", 5)
    // takes "a" as the value and 5 as the width.
    Formatter(Renderer& r, const Args& args, bool markup) : r_(r), args_(args), markup_(markup) {}

    // `depth` 2 for the text itself, 1 inside a format spec, where no further fields may nest.
    Result<std::string> run(std::string_view fmt, int depth) {
        // Each spec expansion runs at depth-1, so a field inside a spec inside a spec, as in
        // "{:{:{}}}", reaches depth 0 and fails.
        if (depth <= 0) return format_error("Max string recursion exceeded");
        std::string out;
        for (size_t i = 0; i < fmt.size();) {
            const char c = fmt[i];
            // Plain text is copied in one piece, up to the next brace or the end.
            if (c != '{' && c != '}') {
                const size_t next = fmt.find_first_of("{}", i);
                out.append(fmt.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
                i = next == std::string_view::npos ? fmt.size() : next;
                continue;
            }
            // A doubled brace writes one brace of that kind.
            if (i + 1 < fmt.size() && fmt[i + 1] == c) {
                out.push_back(c);
                i += 2;
                continue;
            }
            // A '}' that is neither doubled nor closing a field is refused, inside a spec as well.
            if (c == '}') return format_error("Single '}' encountered in format string");
            const size_t close = matching_brace(fmt, i);
            if (close == std::string_view::npos)
                return format_error(depth == 2 ? "Single '{' encountered in format string"
                                               : "unmatched '{' in format spec");
            auto piece = field(fmt.substr(i + 1, close - i - 1), depth);
            if (!piece) return std::move(piece).error();
            out += *piece;
            // The size is checked after every field, so many fields that are each under the cap
            // still fail once their total passes it.
            if (out.size() > r_.settings.max_value_bytes) return r_.value_too_large("formatted text");
            i = close + 1;
        }
        return out;
    }

private:
    // The '}' that closes the field opened at `open`. A [key] in the field's name may hold any
    // character; in the spec after ':' or '!' brackets are plain text (a fill of '[').
    static size_t matching_brace(std::string_view fmt, size_t open) {
        // Braces inside the spec raise the level, so "{:{w}}" closes at its last '}'. A '[' in the
        // name skips to its ']', so "{0[}]}" reads the key "}". A '[' that is never closed gives
        // npos.
        int level = 1;
        bool in_name = true;
        for (size_t i = open + 1; i < fmt.size(); ++i) {
            const char c = fmt[i];
            if (in_name && c == '[') {
                i = fmt.find(']', i);
                if (i == std::string_view::npos) return i;
                continue;
            }
            // After ':' or '!', brackets are plain text: in "{:[^5}", '[' is the fill.
            if (c == ':' || c == '!') in_name = false;
            if (c == '{') {
                ++level;
            } else if (c == '}' && --level == 0) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    Result<std::string> field(std::string_view text, int depth) {
        // The name runs to the first '!' or ':' outside a [key].
        size_t end = 0;
        // An unclosed '[' runs the name to the end of the field, and lookup then fails with
        // "Missing ']'".
        while (end < text.size() && text[end] != '!' && text[end] != ':') {
            if (text[end] == '{') return format_error("unexpected '{' in field name");
            if (text[end] == '[') {
                const size_t close = text.find(']', end);
                end = close == std::string_view::npos ? text.size() : close;
                if (end == text.size()) break;
            }
            ++end;
        }
        const std::string_view name = text.substr(0, end);
        char conversion = 0;
        std::string_view spec;
        // The conversion is one character after '!', followed by ':' or the field's end, as in
        // "{0!r:>5}".
        if (end < text.size() && text[end] == '!') {
            if (end + 1 >= text.size())
                return format_error("end of string while looking for conversion specifier");
            conversion = text[end + 1];
            if (end + 2 < text.size() && text[end + 2] != ':')
                return format_error("expected ':' after conversion specifier");
            if (end + 2 < text.size()) spec = text.substr(end + 3);
        } else if (end < text.size()) {
            spec = text.substr(end + 1);
        }
        auto value = lookup(name);
        if (!value) return std::move(value).error();
        std::string expanded;
        // A spec holding braces is formatted first, so "{:{w}}" with w=5 is parsed as the spec
        // "5".
        if (spec.find('{') != std::string_view::npos || spec.find('}') != std::string_view::npos) {
            auto inner = run(spec, depth - 1);
            if (!inner) return std::move(inner).error();
            expanded = std::move(*inner);
            spec = expanded;
        }
        if (!markup_) return convert_and_format(*value, conversion, spec);
        // In markup mode, a safe value with no conversion passes through unescaped and must have
        // an empty spec. Anything else is formatted, then escaped, so padding counts the unescaped
        // characters.
        if (conversion == 0 && value->is_safe()) {
            if (!spec.empty())
                return format_error("format spec '" + std::string(spec) + "': a safe string takes none");
            return value->as_string();
        }
        auto piece = convert_and_format(*value, conversion, spec);
        if (!piece) return piece;
        return escape_html(*piece);
    }

    // After a conversion, the result is a string and formats by string rules: a spec such as ".3f"
    // after "!r" is refused.
    Result<std::string> convert_and_format(const Value& value, char conversion, std::string_view spec) {
        const size_t limit = r_.settings.max_value_bytes;
        switch (conversion) {
            case 0:
                return format_value(value, spec, limit);
            case 's':
                return format_value(Value(value.is_string() ? value.as_string() : value.to_display_string()),
                                    spec, limit);
            case 'r':
                return format_value(Value(value.repr()), spec, limit);
            case 'a':
                return format_value(Value(ascii_repr(value)), spec, limit);
            default:
                return format_error(std::string("Unknown conversion specifier ") + conversion);
        }
    }

    // The argument a field names, then its [key] lookups.
    Result<Value> lookup(std::string_view name) {
        // The argument's name ends at the first '[' or '.'. std::min of two npos results keeps
        // npos, and the head is then the whole name.
        const size_t first_end = std::min(name.find('['), name.find('.'));
        const std::string_view head = name.substr(0, first_end);
        Value value;
        // An empty head takes the next automatic index, and digits select one manually. Whichever
        // kind comes second in the same call fails, as in "{}{1}".
        if (head.empty() ||
            std::all_of(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            size_t index = 0;
            if (head.empty()) {
                if (numbering_ == Numbering::Manual)
                    return format_error(
                        "cannot switch from manual field specification to automatic field numbering");
                numbering_ = Numbering::Automatic;
                index = next_index_++;
            } else {
                if (numbering_ == Numbering::Automatic)
                    return format_error(
                        "cannot switch from automatic field numbering to manual field specification");
                numbering_ = Numbering::Manual;
                // The digit count is capped at nine, so std::stoul never sees a number too large
                // for it.
                if (head.size() > 9) return format_error("Too many decimal digits in format string");
                index = std::stoul(std::string(head));
            }
            if (index >= args_.positional.size())
                return format_error("Replacement index " + std::to_string(index) +
                                    " out of range for positional args tuple");
            value = args_.positional[index];
        } else {
            const Value* named = args_.keyword_arg(head);
            if (!named) return format_error("format field '" + std::string(head) + "' has no value");
            value = *named;
        }
        std::string_view rest =
            first_end == std::string_view::npos ? std::string_view() : name.substr(first_end);
        while (!rest.empty()) {
            // A '.' is refused as an attribute read; only [key] lookups go on.
            if (rest[0] == '.')
                return format_error("format field '" + std::string(name) +
                                    "': attributes cannot be read in str.format");
            const size_t close = rest.find(']');
            if (close == std::string_view::npos) return format_error("Missing ']' in format string");
            const std::string_view key = rest.substr(1, close - 1);
            if (key.empty()) return format_error("Empty attribute in format string");
            // Digit-only keys of up to 18 digits, which fit in int64, look up an integer: "{0[1]}"
            // takes item 1 of a list. Other keys, longer digit keys among them, look up a string.
            const bool numeric =
                std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
            Value found = numeric && key.size() <= 18
                              ? get_item(value, Value(static_cast<int64_t>(std::stoll(std::string(key)))))
                              : get_item(value, Value(std::string(key)));
            // A missing item fails here rather than formatting an undefined value.
            if (found.is_undefined())
                return format_error("format field '" + std::string(name) + "': no item " + std::string(key));
            value = std::move(found);
            rest.remove_prefix(close + 1);
            // After a ']', only another lookup or the end may follow.
            if (!rest.empty() && rest[0] != '[' && rest[0] != '.')
                return format_error("Only '.' or '[' may follow ']' in format field specifier");
        }
        return value;
    }

    // Unset until the first numbered or automatic field decides the kind for the rest of the call.
    enum class Numbering : uint8_t { Unset, Automatic, Manual };

    Renderer& r_;
    const Args& args_;
    const bool markup_;
    Numbering numbering_ = Numbering::Unset;
    // This advances with each automatic field, including those inside specs, across the whole
    // call.
    size_t next_index_ = 0;
};

}  // namespace

// Starting at depth 2 allows fields inside a spec, but not inside a spec nested within one.
Result<std::string> brace_format(Renderer& r, std::string_view fmt, const Args& args, bool markup) {
    return Formatter(r, args, markup).run(fmt, 2);
}

}  // namespace vellox::jinja
