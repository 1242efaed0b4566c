#pragma once
// Fonts as the rest of the system sees them: a loaded OpenType face (TrueType or CFF outlines)
// with its metrics, character lookup, advances, glyph-to-character map and cached shaping,
// and the registry that picks a face for a CSS family list and falls back per character.
//
// Faces are immutable apart from their shaping cache and cheap to copy: a copy shares the
// font bytes, both parsed forms and the cache. The built-in faces are parsed once per process
// and shared by every registry.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellox::text {

// Vertical metrics in font units, computed once at load.
struct FontMetrics {
    uint16_t units_per_em = 0;  // head.unitsPerEm
    int16_t ascender = 0;       // baseline to the top of the line box, positive upwards
    int16_t descender = 0;      // baseline to the bottom, negative below the baseline
    int16_t line_gap = 0;       // extra leading
    bool operator==(const FontMetrics&) const = default;
};

// One glyph of a shaping result, in unscaled font units.
struct ShapedGlyph {
    int32_t x_advance = 0;
    int32_t x_offset = 0;
    int32_t y_offset = 0;  // positive upwards
    uint32_t cluster = 0;  // UTF-8 byte offset of the cluster's first character in the text
    uint16_t glyph = 0;
    bool operator==(const ShapedGlyph&) const = default;
};

// One entry of the glyph-to-character map.
struct GlyphChar {
    uint16_t glyph = 0;
    char32_t ch = 0;
    bool operator==(const GlyphChar&) const = default;
};

// One step of a glyph outline, font units, y upwards. Curves are cubic; a quadratic outline
// is raised to cubic on the way out.
struct OutlineStep {
    enum class Kind : uint8_t { Move = 0, Line = 1, Curve = 2, Close = 3 };
    Kind kind = Kind::Move;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;  // control points (curves only), end point
    bool operator==(const OutlineStep&) const = default;
};

// The head table's glyph bounding box, font units.
struct BoundingBox {
    int16_t x_min = 0;
    int16_t y_min = 0;
    int16_t x_max = 0;
    int16_t y_max = 0;
    bool operator==(const BoundingBox&) const = default;
};

// The font bytes with both parsed forms (our table reader's and the shaper's). Opaque outside
// this module; the bytes never move or change while a face refers to them.
struct OwnedFaces;
// A face's bounded shaping cache, guarded by its own mutex. Opaque outside this module.
class ShapeCache;

struct FontFace {
    std::string family;                       // as registered, unchanged
    std::shared_ptr<const OwnedFaces> faces;  // shared by all copies; the face's identity
    std::shared_ptr<ShapeCache> shape_cache;  // shared by all copies
    uint16_t weight = 400;                    // CSS weight
    FontMetrics metrics;
    bool italic = false;

    // Copies `bytes` and parses face 0 of them. Nothing (and no report) when the bytes are not
    // a usable OpenType font: unknown signature, missing or truncated head/maxp tables, or no
    // outlines (a bitmap-only face, which no PDF font program can carry). The characters only
    // such a face has then count as missing from all fonts, which layout reports.
    static std::optional<FontFace> load(std::span<const uint8_t> bytes, std::string family, uint16_t weight,
                                        bool italic);

    // Glyph id for a Unicode scalar value through the first Unicode cmap subtable (in table
    // order) that maps it; nothing when none does.
    std::optional<uint16_t> glyph_index(char32_t ch) const;
    // hmtx advance; nothing without hmtx or for a glyph id not below the glyph count.
    std::optional<uint16_t> glyph_advance(uint16_t glyph) const;
    // For each requested glyph, in request order, the first code point the cmap walk meets
    // for it; glyphs without one are left out, repeated requests are listed again.
    std::vector<GlyphChar> glyph_to_unicode(std::span<const uint16_t> glyphs) const;
    // Shapes the whole text left to right with no features, the script guessed from the text
    // (never the direction: digits of a right-to-left script still read left to right). Results
    // are cached per exact text; a cached result equals a fresh one.
    std::vector<ShapedGlyph> shape(std::string_view text) const;
    // Shapes the text right to left (glyphs in visual order, left to right, clusters falling),
    // the script guessed; cached apart from `shape`.
    std::vector<ShapedGlyph> shape_rtl(std::string_view text) const;
    std::vector<ShapedGlyph> shape_cached(std::string_view text, bool rtl) const;

    // The glyph's outline; empty for a blank glyph or an id the font does not have.
    std::vector<OutlineStep> glyph_outline(uint16_t glyph) const;

    // The font file bytes; valid as long as any copy of this face lives. Two faces are the
    // same face exactly when these spans share address and length.
    std::span<const uint8_t> data() const;
    BoundingBox bounding_box() const;
    // False when the face has a CFF (or CFF2) outline table.
    bool has_truetype_outlines() const;
};

// A character's bidirectional class, as the Unicode Character Database gives it.
enum class BidiType : uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON,
    LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI
};
BidiType bidi_type(char32_t ch);
// Whether a character makes its paragraph need the bidirectional algorithm: a right-to-left
// letter or an Arabic number's digit or sign.
bool is_bidi_trigger(char32_t ch);
// Embedding levels of one line of a left-to-right paragraph by the bidirectional algorithm
// (UAX #9) without explicit embeddings: the weak, neutral and implicit rules, paired brackets,
// and the reset of separators and line-end white space. 0 left to right, 1 right to left, 2
// numbers (which read left to right) inside right-to-left text or standing for themselves.
// Embedding and override controls and boundary neutrals take no part and get the level of the
// character before them; isolate controls count as neutrals.
std::vector<uint8_t> bidi_levels(std::span<const char32_t> chars);
// The indices of items with these levels, left to right: logical order with every stretch at
// level 1 or more reversed, then every stretch at level 2 reversed back. Items at an odd level
// are expected to be in visual order within themselves already (shaped right to left).
std::vector<size_t> visual_order(std::span<const uint8_t> levels);
// Whether UTF-8 text holds a character of a right-to-left script's blocks (Hebrew, Arabic and
// their neighbours), the digits and signs of those scripts included. Malformed bytes are skipped.
bool holds_right_to_left_script(std::string_view utf8);

// What a CSS family name stands for: the two families of a generic name ("sans-serif",
// "serif", "monospace", trimmed, ASCII case-insensitive), else the name itself, unchanged.
std::vector<std::string> expand_family(std::string_view name);

// Every face one render may use: the caller's faces (searched first) and the built-in ones.
// Built once, read-only afterwards, shared through std::shared_ptr<const FontRegistry>.
struct FontRegistry {
    std::vector<FontFace> user;     // in the order added
    std::vector<FontFace> builtin;  // built-in table order; rows that fail to load are missing

    // A registry with no caller faces and the 22 built-in faces. The built-ins are parsed on
    // first use in the process and shared afterwards, so this costs a few string copies.
    static FontRegistry create();
    void add(FontFace face);

    // The face for a family list (names in priority order, generic names allowed), weight and
    // style. When no named family has a face, the default family (the first caller face's,
    // else the first built-in face's) is searched by weight and style. The pointer stays
    // valid as long as this registry. Nothing only when the registry has no faces.
    const FontFace* select(std::span<const std::string> families, uint16_t weight, bool italic) const;
    // A face that has a glyph for `ch`: the requested families first, then the family of the
    // first caller face that has it, then of the first built-in face that has it (within a
    // family, the face nearest in weight and style). Nothing when no face has the character.
    const FontFace* resolve_glyph(std::span<const std::string> families, uint16_t weight, bool italic,
                                  char32_t ch) const;
};

}  // namespace vellox::text
