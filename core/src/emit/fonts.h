#pragma once
// Font embedding inside the emit module: the store of faces and glyphs the document uses,
// their subsets, and the font objects written for them.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emit/pdf/writer.h"
#include "error/check.h"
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
    // The text a glyph stood for where it was first drawn with known source text; it wins over
    // every reverse lookup in the font's ToUnicode map.
    std::map<uint16_t, std::u32string> shaped_text;
    // Further texts the same glyph stands for elsewhere (the dotless i of "í" and of "ı", the
    // notdef glyph of two missing characters), in the order met. Text k of a glyph is written
    // in the ToUnicode map of variant k + 1 of the font: a second Type0 font over the same
    // CIDFont, painted wherever the glyph means that text, so every reader maps codes to text
    // through an ordinary ToUnicode map.
    std::map<uint16_t, std::vector<std::u32string>> variant_texts;
    size_t variants = 0;  // the longest list of variant_texts
};

// What one glyph of a run stands for. The first glyph of a cluster carries the cluster's whole
// text (`begin`..`end` in the run's text); a later glyph of the same cluster (`follows`, a
// mark drawn apart from its base, the second half of a split letter) carries none and is
// drawn as an outline, so that no reader finds a character twice or a stray one.
struct GlyphSpan {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool follows = false;
};

// The spans of glyphs with the given clusters over a text of `text_size` bytes. A cluster's
// text runs to the next greater cluster of the run, which holds in either direction.
template <class Glyph>
std::vector<GlyphSpan> glyph_spans(std::span<const Glyph> glyphs, size_t text_size);

// Calls fn(i, span) for every glyph in order, with the spans `glyph_spans` gives, without
// building the list when the clusters ascend.
template <class Glyph, class Fn>
void for_each_span(std::span<const Glyph> glyphs, size_t text_size, Fn&& fn);

// The painted form of one glyph use: its code and the font variant whose map gives its text.
struct GlyphCode {
    uint16_t code = 0;
    uint16_t variant = 0;
};

// A glyph's text cut before its first combining mark: the glyph carries `head`, and an
// invisible `carrier` glyph (the font's own glyph of that mark) painted at the same place
// carries `tail`. Some readers take any text holding a combining mark for a zero-width
// accent and break the word after it ("ré sumé"); a mark alone on a glyph of its own they
// join to the letter before.
struct MarkSplit {
    std::string_view head;
    std::string_view tail;
    uint16_t carrier = 0;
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
    // cluster was shaped from.
    void add_shaped(size_t index, std::string_view text, std::span<const text::ShapedGlyph> glyphs);
    // Adds one glyph that stands for `text` (UTF-8) at this use: split before a combining
    // mark where the font has a carrier glyph for it (`split_marks`).
    void add_text_glyph(size_t index, uint16_t glyph, std::string_view text) {
        if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
            uint32_t& known = ascii_[index][static_cast<unsigned char>(text[0])];
            if (known == uint32_t{glyph} + 1) return;
            add_use(index, glyph, text);
            known = uint32_t{glyph} + 1;
            return;
        }
        add_glyph_of_text(index, glyph, text);
    }
    // Adds one glyph that stands for exactly `text` at this use.
    void add_use(size_t index, uint16_t glyph, std::string_view text);
    std::optional<MarkSplit> split_marks(size_t index, std::string_view text) const {
        // Combining marks start at U+0300, whose UTF-8 lead byte is 0xCC: most text has none,
        // and one byte never has.
        if (text.size() < 2 ||
            std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xCC; }))
            return std::nullopt;
        return split_at_mark(index, text);
    }

    // Builds every font's subset and numbering. Call once, after the last glyph is added and
    // before the first `remap`.
    void prepare();
    // The code painted for `glyph` of font `index`: its number in the embedded font.
    uint16_t remap(size_t index, uint16_t glyph) const {
        VELLOX_CHECK(index < subsets_.size(), "face was collected before emission");
        const FontSubset& s = subsets_[index];
        VELLOX_CHECK(glyph < s.old_to_new.size() && s.old_to_new[glyph] >= 0, "glyph was collected for this face");
        return static_cast<uint16_t>(s.old_to_new[glyph]);
    }
    // The code and variant that paint `glyph` of font `index` standing for `text`; an empty
    // text (a run without source text) takes the glyph's own code in the font itself.
    GlyphCode code_for(size_t index, uint16_t glyph, std::string_view text) const {
        // Most fonts have every glyph stand for one text: nothing to look up.
        if (text.empty() || fonts_[index].variants == 0) return {remap(index, glyph), 0};
        return code_by_text(index, glyph, text);
    }
    // Whether every glyph of font `index` is painted by its code alone: no glyph stands for
    // two texts and no text was split at a combining mark.
    bool codes_alone(size_t index) const { return fonts_[index].variants == 0 && !split_[index]; }
    // Resource name of variant `variant` of font `index`: "F1", then "F1v1", "F1v2", ...
    static std::string resource_name(size_t index, size_t variant);

    // Objects written per font, numbered from the Type0 font L: its CIDFont L+1, descriptor
    // L+2, font file L+3, ToUnicode map L+4; then per variant a Type0 font and its map.
    static constexpr int32_t objects_per_font = 5;
    static constexpr int32_t objects_per_variant = 2;
    int64_t objects_of(size_t index) const {
        return objects_per_font + objects_per_variant * static_cast<int64_t>(fonts_.at(index).variants);
    }

    // Writes every font in store order from `counter` (advanced past them); returns the
    // numbers of the Type0 font objects.
    std::vector<int32_t> write(pdf::Writer& writer, int32_t& counter) const;

    size_t size() const { return fonts_.size(); }
    const std::vector<UsedFont>& fonts() const { return fonts_; }
    const std::vector<FontSubset>& subsets() const { return subsets_; }

private:
    void add_glyph_of_text(size_t index, uint16_t glyph, std::string_view text);
    GlyphCode code_by_text(size_t index, uint16_t glyph, std::string_view text) const;
    std::optional<MarkSplit> split_at_mark(size_t index, std::string_view text) const;
    void insert_glyph(size_t index, uint16_t glyph);
    // Puts the face's space glyph, standing for a space, in a font drawn from source text:
    // readers that guess word gaps scale their guess by the font's space, and a font without
    // one (a fallback face showing one character) has every gap read as a word break.
    void add_space(size_t index);

    std::vector<UsedFont> fonts_;
    // Per font, which glyph ids its set already holds: most glyphs repeat, and this spares
    // the ordered set a search for each.
    std::vector<std::vector<bool>> seen_;
    // Per font and glyph, the UTF-8 texts the glyph stood for, in the order met (the first is
    // the font's own, the k-th that of variant k): painting compares against these.
    std::vector<std::unordered_map<uint16_t, std::vector<std::string>>> uses_;
    // Per font and glyph, 1 + the index in `first_texts_` of the glyph's first text (0: none
    // yet): the same glyph standing for the same text again, by far the most common use, is
    // answered without a hash lookup. Grown to the largest glyph id met.
    std::vector<std::vector<uint32_t>> first_use_;
    std::vector<std::vector<std::string>> first_texts_;
    // Per font and ASCII character, 1 + the glyph last added standing for that character
    // alone: Latin text repeats a few dozen such pairs endlessly.
    std::vector<std::array<uint32_t, 128>> ascii_;
    std::vector<bool> has_space_;
    std::vector<bool> split_;  // per font, whether some text was split before a mark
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
// The file embedded when subsetting fails: the font itself, its glyph ids serving as the codes.
// A CID-keyed CFF program gets an identity charset, so that each glyph's CID is its id.
std::string whole_font_file(std::span<const uint8_t> font);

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
// Whether `ch` is a nonspacing combining mark (general category Mn).
bool is_combining_mark(char32_t ch);

// ---- template definitions --------------------------------------------------------------------

template <class Glyph>
std::vector<GlyphSpan> glyph_spans(std::span<const Glyph> glyphs, size_t text_size) {
    const size_t n = glyphs.size();
    std::vector<GlyphSpan> spans(n);
    const auto size = static_cast<uint32_t>(std::min<size_t>(text_size, UINT32_MAX));
    size_t i = 1;
    while (i < n && glyphs[i - 1].cluster <= glyphs[i].cluster) ++i;
    if (i >= n) {
        // Clusters ascending, as in all left-to-right text: one pass from the end, each
        // cluster's text running to where the cluster after it starts.
        uint32_t end = size;
        for (size_t k = n; k-- > 0;) {
            const uint32_t c = glyphs[k].cluster;
            if (k > 0 && glyphs[k - 1].cluster == c) {
                spans[k].follows = true;
                continue;
            }
            spans[k].begin = std::min(c, size);
            spans[k].end = std::clamp(end, spans[k].begin, size);
            end = c;
        }
        return spans;
    }
    std::vector<uint32_t> starts;
    starts.reserve(n);
    for (const Glyph& g : glyphs) starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t k = 0; k < n; ++k) {
        const uint32_t c = glyphs[k].cluster;
        if (k > 0 && glyphs[k - 1].cluster == c) {
            spans[k].follows = true;
            continue;
        }
        uint32_t end = size;
        if (auto it = std::upper_bound(starts.begin(), starts.end(), c); it != starts.end()) end = *it;
        spans[k].begin = std::min(c, size);
        spans[k].end = std::clamp(end, spans[k].begin, size);
    }
    return spans;
}

template <class Glyph, class Fn>
void for_each_span(std::span<const Glyph> glyphs, size_t text_size, Fn&& fn) {
    const size_t n = glyphs.size();
    size_t i = 1;
    while (i < n && glyphs[i - 1].cluster <= glyphs[i].cluster) ++i;
    if (i < n) {
        const std::vector<GlyphSpan> spans = glyph_spans(glyphs, text_size);
        for (size_t k = 0; k < n; ++k) fn(k, spans[k]);
        return;
    }
    const auto size = static_cast<uint32_t>(std::min<size_t>(text_size, UINT32_MAX));
    size_t next = 0;  // the first glyph past the current cluster
    for (size_t k = 0; k < n; ++k) {
        const uint32_t c = glyphs[k].cluster;
        if (k > 0 && glyphs[k - 1].cluster == c) {
            fn(k, GlyphSpan{0, 0, true});
            continue;
        }
        next = std::max(next, k + 1);
        while (next < n && glyphs[next].cluster == c) ++next;
        GlyphSpan span;
        span.begin = std::min(c, size);
        span.end = std::clamp(next < n ? glyphs[next].cluster : size, span.begin, size);
        fn(k, span);
    }
}

}  // namespace vellox::emit
