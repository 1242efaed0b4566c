// std::from_chars for floating-point types, for C++ libraries that have only the integer
// overloads (libc++ before its floating-point from_chars). The build force-includes this file
// only where a test compile shows the overloads missing. It follows the standard's rules: no
// leading whitespace or plus sign, no "0x" prefix for chars_format::hex, the value untouched
// unless parsing succeeds, out-of-range for results that overflow or underflow. The number is
// checked here and converted by the C library's correctly rounded strto*_l in the "C" locale,
// so a host's decimal comma never matters.
#pragma once

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace vellox_compat {

inline locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

inline bool lower_is(char c, char want) { return (c | 0x20) == want; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(char c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// Matches `word` case-insensitively at p; returns the end of the match or nullptr.
inline const char* match_word(const char* p, const char* last, const char* word) {
    for (; *word != '\0'; ++p, ++word)
        if (p == last || !lower_is(*p, *word)) return nullptr;
    return p;
}

// The end of the longest number at [first, last) in format fmt, or nullptr when none starts
// there. Sets text to what strto*_l should read.
inline const char* scan(const char* first, const char* last, std::chars_format fmt,
                        std::string& text) {
    const char* p = first;
    text.clear();
    if (p != last && *p == '-') {
        text += '-';
        ++p;
    }
    if (const char* e = match_word(p, last, "inf")) {
        if (const char* longer = match_word(e, last, "inity")) e = longer;
        text += "inf";
        return e;
    }
    if (const char* e = match_word(p, last, "nan")) {
        if (e != last && *e == '(') {
            const char* q = e + 1;
            while (q != last && (is_digit(*q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_'))
                ++q;
            if (q != last && *q == ')') e = q + 1;
        }
        text += "nan";
        return e;
    }
    const bool hex = fmt == std::chars_format::hex;
    auto digit = hex ? is_hex_digit : is_digit;
    if (hex) text += "0x";
    const char* start = p;
    size_t digits = 0;
    while (p != last && digit(*p)) ++p, ++digits;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return nullptr;
    text.append(start, p);
    const bool may_exponent = hex || (static_cast<int>(fmt) & static_cast<int>(std::chars_format::scientific));
    const bool needs_exponent = !hex && fmt == std::chars_format::scientific;
    const char mark = hex ? 'p' : 'e';
    if (may_exponent && p != last && lower_is(*p, mark)) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        if (q != last && is_digit(*q)) {
            while (q != last && is_digit(*q)) ++q;
            text.append(p, q);
            return q;
        }
    }
    if (needs_exponent) return nullptr;
    if (hex) text += "p0";
    return p;
}

template <class T>
T convert(const char* text, char** end);
template <>
inline float convert<float>(const char* text, char** end) { return strtof_l(text, end, c_locale()); }
template <>
inline double convert<double>(const char* text, char** end) { return strtod_l(text, end, c_locale()); }
template <>
inline long double convert<long double>(const char* text, char** end) {
    return strtold_l(text, end, c_locale());
}

template <class T>
std::from_chars_result from_chars(const char* first, const char* last, T& value, std::chars_format fmt) {
    std::string text;
    const char* end = scan(first, last, fmt, text);
    if (end == nullptr) return {first, std::errc::invalid_argument};
    char* stop = nullptr;
    const int saved = errno;
    errno = 0;
    const T parsed = convert<T>(text.c_str(), &stop);
    const bool range = errno == ERANGE;
    errno = saved;
    if (stop != text.c_str() + text.size()) return {first, std::errc::invalid_argument};
    if (range) return {end, std::errc::result_out_of_range};
    value = parsed;
    return {end, std::errc{}};
}

}  // namespace vellox_compat

namespace std {
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format fmt = chars_format::general) {
    return vellox_compat::from_chars(first, last, value, fmt);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
    return vellox_compat::from_chars(first, last, value, fmt);
}
inline from_chars_result from_chars(const char* first, const char* last, long double& value,
                                    chars_format fmt = chars_format::general) {
    return vellox_compat::from_chars(first, last, value, fmt);
}
}  // namespace std
