#pragma once
// Reading the UTF-8 text that templates, markup and style sheets carry. A byte that does not
// start a valid, shortest-form sequence reads as U+FFFD of length one, so hostile bytes are
// never white space, never make a walk stall or overrun, and never stop a scan early.
// Header-only: the template and style modules both walk text with it in tight loops.

#include <cstddef>
#include <string_view>

namespace vellox::node::utf8 {

struct Decoded {
    char32_t code_point = 0;
    size_t length = 1;  // bytes consumed, at least 1
};

// The scalar value starting at byte `at`, which must be < s.size().
inline Decoded decode(std::string_view s, size_t at) {
    constexpr char32_t replacement = 0xFFFD;
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return {b0, 1};
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {replacement, 1};
    }
    if (at + length > s.size()) return {replacement, 1};
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) return {replacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement, 1};
    return {cp, length};
}

// Unicode White_Space.
inline bool is_white_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    switch (c) {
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
            return c >= 0x2000 && c <= 0x200A;
    }
}

inline std::string_view trim_start(std::string_view s) {
    size_t at = 0;
    while (at < s.size()) {
        const Decoded d = decode(s, at);
        if (!is_white_space(d.code_point)) break;
        at += d.length;
    }
    return s.substr(at);
}

inline std::string_view trim_end(std::string_view s) {
    // Walk forward so multi-byte spaces are recognised; remember where the last non-space ended.
    size_t keep = 0;
    for (size_t at = 0; at < s.size();) {
        const Decoded d = decode(s, at);
        at += d.length;
        if (!is_white_space(d.code_point)) keep = at;
    }
    return s.substr(0, keep);
}

// Without leading and trailing Unicode white space.
inline std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

}  // namespace vellox::node::utf8
