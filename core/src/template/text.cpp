#include "template/text.h"

namespace vellox::tmpl::text {

namespace {

constexpr char32_t replacement_char = 0xFFFD;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

Decoded decode_at(std::string_view s, size_t at) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return {b0, 1};
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {replacement_char, 1};
    }
    if (at + length > s.size()) return {replacement_char, 1};
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if (!is_continuation(b)) return {replacement_char, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement_char, 1};
    return {cp, length};
}

bool is_unicode_space(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
        case 0x20:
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

size_t char_count(std::string_view s) {
    size_t count = 0;
    for (size_t at = 0; at < s.size(); at += decode_at(s, at).length) ++count;
    return count;
}

size_t byte_prefix(std::string_view s, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n && at < s.size(); ++i) at += decode_at(s, at).length;
    return at;
}

std::string_view trim_start(std::string_view s) {
    size_t at = 0;
    while (at < s.size()) {
        const Decoded d = decode_at(s, at);
        if (!is_unicode_space(d.code_point)) break;
        at += d.length;
    }
    return s.substr(at);
}

std::string_view trim_end(std::string_view s) {
    // Walk forward so multi-byte spaces are recognised; remember where the last non-space ended.
    size_t keep = 0;
    for (size_t at = 0; at < s.size();) {
        const Decoded d = decode_at(s, at);
        at += d.length;
        if (!is_unicode_space(d.code_point)) keep = at;
    }
    return s.substr(0, keep);
}

}  // namespace vellox::tmpl::text
