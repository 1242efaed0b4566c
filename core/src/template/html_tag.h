#pragma once
// Where a tag of HTML text ends, as the HTML tokenizer reads it. Shared by the region cutter,
// which reads the template source, and the markup reader, which reads the rendered text, so
// both see the same tags. Internal to the template module.

#include <string_view>

namespace vellox::tmpl::html {

// The white space of HTML's tokenizer: tab, line feed, form feed, carriage return, space.
bool is_space(char c);

// The ">" that ends the tag whose "<" is at `lt`, read as the HTML tokenizer reads tag and
// attribute names and values (HTML 13.2.5.8-39): a quote opens a value only after "=", and a
// ">" inside a quoted value belongs to the value. End tags are read the same way: pass the
// offset of their "/" as `lt`. npos when the tag never ends, as the tokenizer then drops it.
size_t tag_end(std::string_view html, size_t lt);

}  // namespace vellox::tmpl::html
