#pragma once
// Cutting the running header and footer regions out of a template source, and replacing the
// page-number elements inside them. Plain text operations, run before switch rewriting and
// before the engine sees anything. Internal to the template module.

#include <optional>
#include <string>
#include <string_view>

namespace vellox::tmpl::regions {

struct TakenRegion {
    std::optional<std::string> region;  // the element's content, when a complete one was found
    std::string rest;                   // the source without the element
};

// Takes the first `<t:NAME ...>...</t:NAME>` element out of `source`.
TakenRegion take_region(std::string_view source, std::string_view name);

// Replaces the empty and the self-closing `t:KEY` elements of `text` by `replacement`.
std::string replace_code(std::string_view text, std::string_view key, std::string_view replacement);

}  // namespace vellox::tmpl::regions
