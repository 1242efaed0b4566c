/*
 * Trims and splits UTF-8 text at Unicode white space, and reads a CSS length written as a number
 * and a unit. space_at recognises one white-space character at a byte offset, and space_before
 * finds one that ends at an offset. trim_space and split_space build on these two, and parse_raw
 * uses trim_space before splitting the number from its unit.
 */
#include "paginate/text_scan.h"

#include <charconv>
#include <cstdint>

namespace vellox::paginate {
namespace {

// Length in bytes of the white-space character starting at `i`, or 0.
size_t space_at(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // Bytes past the end read as 0, so a sequence cut short at the end of the text matches
    // nothing.
    auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;  // U+0085, U+00A0
    if (c == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;    // U+1680
    if (c == 0xe2 && byte(1) == 0x80) {
        unsigned char b = byte(2);
        if ((b >= 0x80 && b <= 0x8a) || b == 0xa8 || b == 0xa9 || b == 0xaf)
            return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character ending just before `end`, or 0.
size_t space_before(std::string_view s, size_t end) {
    // Each length is checked to start a character of exactly that length. For example, with "a"
    // followed by U+00A0 and end 3, length 1 sees 0xa0 and fails, and length 2 sees 0xc2 0xa0 and
    // returns 2.
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(s, end - len) == len) return len;
    }
    return 0;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t n = space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t n = space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t i = 0;
    size_t start = 0;
    while (i < text.size()) {
        size_t n = space_at(text, i);
        // Continuation bytes never match space_at, so a character that is not white space is
        // stepped over one byte at a time.
        if (n == 0) {
            ++i;
            continue;
        }
        if (i > start) pieces.push_back(text.substr(start, i - start));
        i += n;
        start = i;
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

RawLength parse_raw(std::string_view text) {
    text = trim_space(text);
    size_t split = 0;
    while (split < text.size() && text[split] != '%' && !is_ascii_letter(text[split])) ++split;
    std::string_view number = text.substr(0, split);
    std::string_view unit = text.substr(split);
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    // The sign is taken here so that '+' is accepted as well, while a second sign or a missing
    // number leaves the length invalid.
    if (number.empty() || number[0] == '+' || number[0] == '-') return {};
    float n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The whole number must be consumed, so "1.5.2px" is invalid.
    if (ec != std::errc{} || end != number.data() + number.size()) return {};
    if (negative) n = -n;
    using K = RawLength::Kind;
    if (unit.empty() || unit == "px") return {K::Px, n};
    // For example, 12pt becomes 12 * 96 / 72 = 16 px.
    if (unit == "pt") return {K::Px, n * (96.0f / 72.0f)};
    if (unit == "pc") return {K::Px, n * 16.0f};
    if (unit == "in") return {K::Px, n * 96.0f};
    if (unit == "cm") return {K::Px, n * (96.0f / 2.54f)};
    if (unit == "mm") return {K::Px, n * (96.0f / 25.4f)};
    if (unit == "em" || unit == "rem") return {K::Em, n};
    if (unit == "%") return {K::Percent, n};
    // Any other unit, including upper-case forms such as "PX", is invalid.
    return {};
}

}  // namespace vellox::paginate
