#pragma once
// Cutting the running header and footer regions out of a template source, and replacing the
// page-number elements inside them. Plain text operations, run before switch rewriting and
// before the engine sees anything. Internal to the template module.

#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vellox::tmpl::regions {

struct TakenRegion {
    std::optional<std::string> region;  // the element's content, when a complete one was found
    std::string rest;                   // the source without the element
    size_t cut_at = 0;                  // where the element began in the source
    size_t cut_size = 0;                // its length in bytes, 0 when nothing was cut
};

// Takes the first `<t:NAME ...>...</t:NAME>` element (names in any case) out of `source`. A
// start tag without its closing tag fails with a TemplateSyntax error naming the region and the
// line of the start tag in `source` (unclosed_region): the text after it would otherwise reach
// the document inside an element whose content is never shown. A self-closing start tag with no
// closing tag after it holds nothing and is left in place.
error::Result<TakenRegion> take_region(std::string_view source, std::string_view name);

// The error for the `t:NAME` start tag at byte `open_at` of `source` that has no closing tag.
error::CompileError unclosed_region(std::string_view source, std::string_view name, size_t open_at);

// The error for a `t:NAME` start tag of `source` that can hold content and is not the region
// taken (the one at byte `taken_at`, npos when none was taken): a second region of that name,
// one inside the other region, or one left without its closing tag. Such an element would stay
// in the document or in the other region, where its content is never shown. Self-closing tags
// hold nothing and pass.
std::optional<error::CompileError> stray_region(std::string_view source, std::string_view name,
                                                size_t taken_at);

// Where the byte at `rest_offset` of `taken.rest` stood in the source it was cut from.
size_t source_offset(const TakenRegion& taken, size_t rest_offset);

// Replaces the empty and the self-closing `t:KEY` elements of `text` (names in any case) by
// `replacement`.
std::string replace_code(std::string_view text, std::string_view key, std::string_view replacement);

}  // namespace vellox::tmpl::regions
