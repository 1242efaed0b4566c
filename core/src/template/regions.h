#pragma once
// Cutting the running header and footer regions out of a template source, and replacing the
// page-number elements inside them. Text operations, run before switch rewriting and before
// the engine sees anything. Internal to the template module.

#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vellox::tmpl::regions {

struct Regions {
    std::optional<std::string> header;  // the running-header element's content, when there is one
    std::optional<std::string> footer;  // the running-footer element's content, when there is one
    std::string rest;                   // the source without those two elements
};

// Takes the first `<t:running-header ...>...</t:running-header>` element and the first
// running-footer element out of `source`. Their tags are read as the markup reader would read
// them: names in any case, quoted attribute values skipped, blanks or attributes allowed in the
// end tag; and only in template text, never inside `{{ }}`, `{% %}`, `{# #}` or raw blocks.
// A self-closing start tag with no closing tag after it holds nothing and is left in place.
// Fails with a TemplateSyntax error naming the line in `source` of the start tag at fault when
// a region's start tag has no closing tag (the text after it would reach the document inside
// an element whose content is never shown), or when any other start tag of a region name can
// hold content: a second region of that name, or a region inside a region.
error::Result<Regions> take_regions(std::string_view source);

// Replaces the empty and the self-closing `t:KEY` elements of `text` (names in any case) by
// `replacement`.
std::string replace_code(std::string_view text, std::string_view key, std::string_view replacement);

}  // namespace vellox::tmpl::regions
