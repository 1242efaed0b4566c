#pragma once
// UTF-8 helpers for the template module's own text work (switch rewriting, filters). Lengths
// count Unicode scalar values; bytes are read as node/utf8.h reads them.

#include <cstddef>
#include <string_view>

#include "node/utf8.h"

namespace vellox::tmpl::text {

using node::utf8::decode;
using node::utf8::Decoded;
using node::utf8::is_white_space;
using node::utf8::trim;
using node::utf8::trim_end;
using node::utf8::trim_start;

// Number of scalar values in `s`.
size_t char_count(std::string_view s);

// Byte length of the first `n` scalar values of `s` (all of it when it has fewer).
size_t byte_prefix(std::string_view s, size_t n);

}  // namespace vellox::tmpl::text
