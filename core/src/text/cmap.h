#pragma once
// Character lookup and the glyph-to-character map over the Unicode subtables of a cmap table.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "text/sfnt.h"

namespace vellox::text {

struct CmapSubtable {
    uint16_t format = 0;
    ByteReader data;  // from the subtable's start to the end of the cmap table
};

// The considered Unicode subtables in encoding-record order: platform 0 (any encoding),
// platform 3 encoding 1, platform 3 encoding 10 when the format is 12 or 13. Formats that
// never map anything (8, 14, unknown) are left out, and so are repeats of one subtable.
std::vector<CmapSubtable> read_cmap(const ByteReader& cmap);

// The glyph the first subtable that maps `ch` gives it. A subtable answering glyph 0 (the
// missing glyph) does not map the character.
std::optional<uint16_t> cmap_lookup(std::span<const CmapSubtable> subtables, char32_t ch);

// For each requested glyph, in request order, the first code point that the walk over the
// subtables (each in its own order) meets for it; glyphs never met are left out.
std::vector<GlyphChar> cmap_glyph_chars(std::span<const CmapSubtable> subtables,
                                        std::span<const uint16_t> glyphs);

}  // namespace vellox::text
