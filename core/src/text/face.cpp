#include "text/text.h"

namespace vellox::text {

struct OwnedFaces {};
class ShapeCache {};

std::optional<FontFace> FontFace::load(std::span<const uint8_t>, std::string, uint16_t, bool) {
    return std::nullopt;
}
std::optional<uint16_t> FontFace::glyph_index(char32_t) const { return std::nullopt; }
std::optional<uint16_t> FontFace::glyph_advance(uint16_t) const { return std::nullopt; }
std::vector<GlyphChar> FontFace::glyph_to_unicode(std::span<const uint16_t>) const { return {}; }
std::vector<ShapedGlyph> FontFace::shape(std::string_view) const { return {}; }
std::span<const uint8_t> FontFace::data() const { return {}; }
BoundingBox FontFace::bounding_box() const { return {}; }
bool FontFace::has_truetype_outlines() const { return true; }

}  // namespace vellox::text
