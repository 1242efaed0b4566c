// Fuzz target: any bytes as a caller font, then every query layout and PDF output make.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vellox::text::FontFace;
    // The fuzz bytes become the font data under a fixed name, weight 400 and upright; input that
    // fails to load ends the run.
    auto face = FontFace::load({data, size}, "Fuzz", 400, false);
    if (!face) return 0;
    for (char32_t ch : {U' ', U'A', U'\u00E9', U'\u05D0', U'\U0001F600', U'\uFFFF'}) {
        (void)face->glyph_index(ch);
    }
    auto glyphs = face->shape("Hello, AV ffi \xC3\xA9 \xD7\x90\xD7\x91 \xF0\x9F\x98\x80");
    std::vector<uint16_t> ids;
    for (const auto& g : glyphs) {
        ids.push_back(g.glyph);
        (void)face->glyph_advance(g.glyph);
    }
    // 0xFFFF is the largest 16-bit id, past any glyph count a font can declare, so the reverse
    // lookup must handle an id with no glyph.
    ids.push_back(0xFFFF);
    (void)face->glyph_to_unicode(ids);
    (void)face->shape("Hello, AV ffi \xC3\xA9 \xD7\x90\xD7\x91 \xF0\x9F\x98\x80");  // cached
    (void)face->bounding_box();
    (void)face->has_truetype_outlines();
    return 0;
}
