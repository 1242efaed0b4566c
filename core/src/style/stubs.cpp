/*
 * Definitions of the style entry points that do no work: parsers yield nothing, the built-in sheet
 * and styled tree are empty, resolve_into appends nothing, and build_cascade keeps only the given
 * tokens.
 */
#include "style/style.h"

namespace vellox::style {

std::optional<Selector> parse_selector(std::string_view) { return std::nullopt; }
Stylesheet parse_stylesheet(std::string_view) { return {}; }
std::vector<Declaration> parse_declarations(std::string_view) { return {}; }
const Stylesheet& builtin_stylesheet() {
    static const Stylesheet sheet;
    return sheet;
}
Cascade build_cascade(std::string_view, std::string_view, TokenMap tokens) {
    Cascade c;
    c.tokens = std::move(tokens);
    return c;
}
void resolve_into(std::string_view, const TokenMap&, uint32_t, std::vector<Declaration>&) {}
std::vector<StyledNode> style_tree(std::span<const node::Node>, const Cascade&) { return {}; }

}  // namespace vellox::style
