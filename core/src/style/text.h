#pragma once
// Character helpers shared by the style sheet and selector parsers. Text is UTF-8, read as
// node/utf8.h reads it: hostile bytes are neither white space nor name characters.

#include <string>
#include <string_view>
#include <vector>

#include "node/utf8.h"

namespace vellox::style::text {

using node::utf8::decode;
using node::utf8::Decoded;
using node::utf8::is_white_space;
using node::utf8::trim;

// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_name_char(char32_t cp);

std::string ascii_lower(std::string_view s);
// Pieces between runs of Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_white(std::string_view s);

}  // namespace vellox::style::text
