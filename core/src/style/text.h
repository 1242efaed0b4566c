#pragma once
// Character helpers shared by the style sheet and selector parsers. Text is UTF-8; a byte
// that does not start a valid sequence reads as U+FFFD of length one, so hostile bytes are
// neither white space nor name characters and never stop a scan early.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellox::style::text {

struct Decoded {
    char32_t cp = 0;
    size_t len = 1;
};

Decoded decode_utf8(std::string_view s, size_t i);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_name_char(char32_t cp);

// Without leading and trailing Unicode white space.
std::string_view trim(std::string_view s);
std::string ascii_lower(std::string_view s);
// Pieces between runs of Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_white(std::string_view s);

}  // namespace vellox::style::text
