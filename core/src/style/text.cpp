/*
 * Implements the character helpers declared in text.h. ASCII names are tested directly, and other
 * code points are looked up in a table of inclusive ranges. split_white walks the text by decoded
 * code points and returns views into the caller's string.
 */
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

}  // namespace

bool is_name_char(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
               cp == '-' || cp == '_';
    }
    // upper_bound finds the first range whose lo is above cp, so only the range just before it can
    // hold cp; this needs the table sorted by lo without overlaps.
    auto it = std::upper_bound(std::begin(name_ranges), std::end(name_ranges), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    if (it == std::begin(name_ranges)) return false;
    --it;
    return cp <= it->hi;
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
        const Decoded d = decode(s, i);
        if (is_white_space(d.code_point)) {
            if (i > start) out.push_back(s.substr(start, i - start));
            start = i + d.length;
        }
        i += d.length;
    }
    if (s.size() > start) out.push_back(s.substr(start));
    return out;
}

}  // namespace vellox::style::text
