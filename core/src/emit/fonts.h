#pragma once
// Font embedding inside the emit module: the store of faces and glyphs the document uses,
// their subsets, and the font objects written for them.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emit/pdf/writer.h"
#include "layout/layout.h"
#include "paginate/paginate.h"
#include "text/text.h"

namespace vellox::emit {

// Two faces are one face when they share their font data block (address and length);
// equal bytes loaded twice are two faces.
bool same_face(const text::FontFace& a, const text::FontFace& b);

struct UsedFont {
    text::FontFace face;        // a copy, sharing the font data
    std::set<uint16_t> glyphs;  // face glyph ids used anywhere, ascending
    // The text a glyph was shaped from, where emission shaped it itself and the glyph is the
    // only one of its cluster; it wins over every reverse lookup in the ToUnicode map.
    std::map<uint16_t, std::u32string> shaped_text;
};

// A font's embedded file and the numbering its content streams use. Built once, after every
// glyph is collected, so that remapping is a table lookup.
struct FontSubset {
    std::string file;  // the subset, or the whole font file when subsetting failed
    bool is_whole_font = false;
    std::vector<uint16_t> new_to_old;  // subset number k -> face glyph id
    std::vector<int32_t> old_to_new;   // face glyph id -> subset number; -1 when not collected
};

class FontStore {
public:
    // Faces and glyphs of every text fragment of all pages: body, header, footer, footnotes.
    static FontStore collect(const std::vector<paginate::Page>& pages);
    void collect_fragment(const layout::Fragment& fragment);
    // The store index of `face`, appending it (with no glyphs) when it is new.
    size_t face_index(const text::FontFace& face);
    // The index of `face` when collected.
    std::optional<size_t> find(const text::FontFace& face) const;
    // Adds glyphs the emitter shaped from `text` itself (the watermark), keeping what each
    // single-glyph cluster was shaped from.
    void add_shaped(size_t index, std::string_view text, std::span<const text::ShapedGlyph> glyphs);

    // Builds every font's subset and numbering. Call once, after the last glyph is added and
    // before the first `remap`.
    void prepare();
    // The code painted for `glyph` of font `index`: its number in the embedded font.
    uint16_t remap(size_t index, uint16_t glyph) const;

    // Objects written per font, numbered from the Type0 font L: its CIDFont L+1, descriptor
    // L+2, font file L+3, ToUnicode map L+4.
    static constexpr int32_t objects_per_font = 5;

    // Writes every font in store order from `counter` (advanced past them); returns the
    // numbers of the Type0 font objects.
    std::vector<int32_t> write(pdf::Writer& writer, int32_t& counter) const;

    size_t size() const { return fonts_.size(); }
    const std::vector<UsedFont>& fonts() const { return fonts_; }
    const std::vector<FontSubset>& subsets() const { return subsets_; }

private:
    void insert_glyph(size_t index, uint16_t glyph);

    std::vector<UsedFont> fonts_;
    // Per font, which glyph ids its set already holds: most glyphs repeat, and this spares
    // the ordered set a search for each.
    std::vector<std::vector<bool>> seen_;
    std::vector<FontSubset> subsets_;
};

// "ABCDEF+Family": a tag of six letters, least significant base-26 digit of `number` first,
// then the family's ASCII letters and digits.
std::string base_font_name(std::string_view family, int64_t number);

// ---- subsetting (subset.cpp, the adapter to the font subsetting component) ----------------

// Subsets face 0 of `font` to `glyphs` (glyph 0 is always kept). The numbering is the one of
// the subset actually built, which may hold more glyphs than asked for (composite components,
// CFF accents). Nothing when the component fails.
std::optional<FontSubset> subset_font(std::span<const uint8_t> font, const std::set<uint16_t>& glyphs);

// ---- glyph sources (gsub.cpp) -----------------------------------------------------------

// Where substituted glyphs come from, read from the font's GSUB table: the components of
// every ligature glyph and the input of every single substitution (first rule wins).
struct GlyphSources {
    std::map<uint16_t, std::vector<uint16_t>> ligatures;
    std::map<uint16_t, uint16_t> singles;
};
GlyphSources read_glyph_sources(std::span<const uint8_t> font);

// ---- ToUnicode (tounicode.cpp) -------------------------------------------------------------

struct CodeText {
    uint16_t code = 0;  // subset number
    std::u32string text;
    bool operator==(const CodeText&) const = default;
};

// The text each glyph of `font` stands for, keyed by its subset number, sorted, one entry per
// number: shaped text first, then ligature components, the face's reverse cmap, then the
// input of a single substitution. `sources` is what `read_glyph_sources` found in the face.
std::vector<CodeText> glyph_texts(const UsedFont& font, const FontSubset& subset,
                                  const GlyphSources& sources);
// The CMap program for `pairs` (sorted by code): fixed head, bfchar blocks of at most 100,
// fixed tail.
std::string to_unicode_cmap(std::span<const CodeText> pairs);

}  // namespace vellox::emit
