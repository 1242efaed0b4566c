#include "style/text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellox::style::text {
namespace {

struct Range {
    char32_t lo;
    char32_t hi;
};

constexpr Range name_ranges[] = {
#include "style/name_chars.inc"
};

constexpr char32_t replacement = 0xFFFD;

}  // namespace

Decoded decode_utf8(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {replacement, 1};
    }
    if (i + len > s.size()) return {replacement, 1};
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {replacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement, 1};
    return {cp, len};
}

bool is_white_space(char32_t cp) {
    if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
    switch (cp) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_name_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
               cp == '-' || cp == '_';
    }
    auto it = std::upper_bound(std::begin(name_ranges), std::end(name_ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    if (it == std::begin(name_ranges)) return false;
    --it;
    return cp <= it->hi;
}

std::string_view trim(std::string_view s) {
    size_t start = s.size();
    size_t end = 0;
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        if (!is_white_space(d.cp)) {
            if (start == s.size()) start = i;
            end = i + d.len;
        }
        i += d.len;
    }
    if (start == s.size()) return s.substr(s.size());
    return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode_utf8(s, i);
        if (is_white_space(d.cp)) {
            if (i > start) out.push_back(s.substr(start, i - start));
            start = i + d.len;
        }
        i += d.len;
    }
    if (s.size() > start) out.push_back(s.substr(start));
    return out;
}

}  // namespace vellox::style::text
