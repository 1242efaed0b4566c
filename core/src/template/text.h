#pragma once
// UTF-8 helpers for the template module's own text work (switch rewriting, filters). Lengths
// count Unicode scalar values; white space is the Unicode White_Space property. Invalid
// sequences are read one byte at a time as U+FFFD, so no input makes a walk stall or overrun.

#include <cstddef>
#include <string_view>

namespace vellox::tmpl::text {

struct Decoded {
    char32_t code_point = 0;
    size_t length = 1;  // bytes consumed, at least 1
};

// Decodes the scalar value starting at byte `at` (which must be < s.size()).
Decoded decode_at(std::string_view s, size_t at);

bool is_unicode_space(char32_t c);

// Number of scalar values in `s`.
size_t char_count(std::string_view s);

// Byte length of the first `n` scalar values of `s` (all of it when it has fewer).
size_t byte_prefix(std::string_view s, size_t n);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

}  // namespace vellox::tmpl::text
