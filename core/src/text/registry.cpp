#include "text/text.h"

namespace vellox::text {

std::vector<std::string> expand_family(std::string_view name) { return {std::string(name)}; }
FontRegistry FontRegistry::create() { return {}; }
void FontRegistry::add(FontFace face) { user.push_back(std::move(face)); }
const FontFace* FontRegistry::select(std::span<const std::string>, uint16_t, bool) const {
    return nullptr;
}
const FontFace* FontRegistry::resolve_glyph(std::span<const std::string>, uint16_t, bool,
                                            char32_t) const {
    return nullptr;
}

}  // namespace vellox::text
