// Ill-formed UTF-8 -> U+FFFD, by the standard's decoder: each maximal ill-formed subpart (a
// lead byte with the continuation bytes that were still possible) becomes one replacement
// character, and the byte that broke the sequence starts the next one.

#include "template/markup/internal.h"

namespace vellox::markup {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Sequence {
    size_t length = 0;  // bytes of a well-formed sequence, or of the subpart to replace
    bool valid = false;
};

Sequence sequence_at(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {1, true};
    size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        needed = 2;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        needed = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (size_t k = 1; k <= needed; ++k) {
        if (i + k >= s.size()) return {k, false};
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < low || c > high) return {k, false};
        low = 0x80;
        high = 0xBF;
    }
    return {needed + 1, true};
}

}  // namespace

void repair_utf8(std::string& text) {
    const std::string_view s(text);
    size_t i = 0;
    Sequence seq;
    while (i < s.size() && (seq = sequence_at(s, i)).valid) i += seq.length;
    if (i == s.size()) return;  // the usual case: nothing to copy
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 16);
    while (i < s.size()) {
        seq = sequence_at(s, i);
        if (seq.valid) {
            out.append(s.substr(i, seq.length));
        } else {
            out.append(replacement);
        }
        i += seq.length;
    }
    text = std::move(out);
}

}  // namespace vellox::markup
