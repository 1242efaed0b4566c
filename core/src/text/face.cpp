// A face owns its font bytes and two readers over them: our own table reader (character
// lookup, advances, metrics, the glyph-to-character map; rules the system fixes itself) and
// the shaper's face. Both are built once at load and never change; only the shaping cache,
// behind its own mutex, does.

#include <hb.h>

#include <climits>
#include <vector>

#include "error/check.h"
#include "node/utf8.h"
#include "text/cmap.h"
#include "text/face_load.h"
#include "text/sfnt.h"
#include "text/shape_cache.h"
#include "text/text.h"

namespace vellox::text {

struct OwnedFaces {
    // Declared first so it is dropped last: everything below reads from it.
    std::vector<uint8_t> owned;  // empty for built-in faces, whose bytes are static data
    std::span<const uint8_t> bytes;
    Sfnt sfnt;
    std::vector<CmapSubtable> cmap;
    hb_font_t* hb_font = nullptr;

    OwnedFaces() = default;
    OwnedFaces(const OwnedFaces&) = delete;
    OwnedFaces& operator=(const OwnedFaces&) = delete;
    ~OwnedFaces() {
        if (hb_font) hb_font_destroy(hb_font);
    }
};

namespace {

// Builds the shaper's font over bytes our reader has accepted; the shaper keeps no copy and
// reads them lazily, so they must stay put for the font's life (they do: see OwnedFaces).
hb_font_t* make_shaper_font(std::span<const uint8_t> bytes) {
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    VELLOX_CHECK(font != hb_font_get_empty(), "shaper font created over accepted bytes");
    // Shaping results are wanted in font units: scale = units per em, no variations set.
    int upem = static_cast<int>(hb_face_get_upem(hb_font_get_face(font)));
    hb_font_set_scale(font, upem, upem);
    hb_font_make_immutable(font);
    return font;
}

std::optional<FontFace> finish_load(std::shared_ptr<OwnedFaces> owned, std::string family, uint16_t weight,
                                    bool italic) {
    // The shaper takes a 32-bit length; a larger "font" is not one we can use.
    if (owned->bytes.size() > UINT_MAX) return std::nullopt;
    auto sfnt = parse_sfnt(owned->bytes);
    if (!sfnt) return std::nullopt;
    owned->sfnt = *sfnt;
    owned->cmap = read_cmap(owned->sfnt.cmap);
    owned->hb_font = make_shaper_font(owned->bytes);
    FontFace face;
    face.family = std::move(family);
    face.metrics = compute_metrics(owned->sfnt);
    face.faces = std::move(owned);
    face.shape_cache = std::make_shared<ShapeCache>();
    face.weight = weight;
    face.italic = italic;
    return face;
}

std::vector<ShapedGlyph> shape_uncached(hb_font_t* font, std::string_view text, bool rtl) {
    std::vector<ShapedGlyph> out;
    if (text.empty()) return out;
    // The shaper takes an int length; such a text cannot come from one word of a document.
    if (text.size() > static_cast<size_t>(INT_MAX)) return out;
    hb_buffer_t* buffer = hb_buffer_create();
    int length = static_cast<int>(text.size());
    hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
    // The direction is always the caller's: a guess from the script would shape Arabic-Indic
    // digits right to left (reversing the number), and punctuation between two Hebrew words left
    // to right. Only the script is guessed.
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    // Guessing also fills in the process locale's language, which would let the machine's
    // locale pick localized glyph forms; the text is shaped with no language at all.
    hb_buffer_set_language(buffer, HB_LANGUAGE_INVALID);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        out.push_back(ShapedGlyph{pos[i].x_advance, pos[i].x_offset, pos[i].y_offset, info[i].cluster,
                                  static_cast<uint16_t>(info[i].codepoint)});
    }
    hb_buffer_destroy(buffer);
    return out;
}

}  // namespace

std::optional<FontFace> FontFace::load(std::span<const uint8_t> bytes, std::string family, uint16_t weight,
                                       bool italic) {
    auto owned = std::make_shared<OwnedFaces>();
    owned->owned.assign(bytes.begin(), bytes.end());
    owned->bytes = owned->owned;
    return finish_load(std::move(owned), std::move(family), weight, italic);
}

std::optional<FontFace> load_static_face(std::span<const uint8_t> static_bytes, std::string family,
                                         uint16_t weight, bool italic) {
    auto owned = std::make_shared<OwnedFaces>();
    owned->bytes = static_bytes;
    return finish_load(std::move(owned), std::move(family), weight, italic);
}

std::optional<uint16_t> FontFace::glyph_index(char32_t ch) const {
    return cmap_lookup(faces->cmap, ch);
}

std::optional<uint16_t> FontFace::glyph_advance(uint16_t glyph) const {
    return advance_of(faces->sfnt, glyph);
}

std::vector<GlyphChar> FontFace::glyph_to_unicode(std::span<const uint16_t> glyphs) const {
    return cmap_glyph_chars(faces->cmap, glyphs);
}

std::vector<ShapedGlyph> FontFace::shape_cached(std::string_view text, bool rtl) const {
    const ShapeCache::Key key = shape_cache->key(text, rtl);
    if (auto hit = shape_cache->find(key)) return std::move(*hit);
    // Shaping runs outside the lock: two callers may shape the same text at once, and the
    // later insertion replaces an equal result.
    std::vector<ShapedGlyph> glyphs = shape_uncached(faces->hb_font, text, rtl);
    shape_cache->insert(key, glyphs);
    return glyphs;
}

std::vector<ShapedGlyph> FontFace::shape(std::string_view text) const { return shape_cached(text, false); }

std::vector<ShapedGlyph> FontFace::shape_rtl(std::string_view text) const { return shape_cached(text, true); }

namespace {

bool in_rtl_block(char32_t ch) {
    return (ch >= 0x0590 && ch <= 0x08FF) || (ch >= 0xFB1D && ch <= 0xFDFF) || (ch >= 0xFE70 && ch <= 0xFEFF) ||
           (ch >= 0x10800 && ch <= 0x10FFF) || (ch >= 0x1E800 && ch <= 0x1EFFF);
}

}  // namespace

bool holds_right_to_left_script(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const node::utf8::Decoded d = node::utf8::decode(utf8, i);
        if (in_rtl_block(d.code_point)) return true;
        i += d.length;
    }
    return false;
}

namespace {

using Steps = std::vector<OutlineStep>;

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    static_cast<Steps*>(data)->push_back({OutlineStep::Kind::Move, 0, 0, 0, 0, x, y});
}
void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
    static_cast<Steps*>(data)->push_back({OutlineStep::Kind::Line, 0, 0, 0, 0, x, y});
}
void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t* st, float cx, float cy, float x, float y,
                  void*) {
    // The cubic through the same points: each control point two thirds of the way from an end
    // to the quadratic's control point.
    const float x0 = st->current_x, y0 = st->current_y;
    static_cast<Steps*>(data)->push_back({OutlineStep::Kind::Curve, x0 + (cx - x0) * 2 / 3, y0 + (cy - y0) * 2 / 3,
                                          x + (cx - x) * 2 / 3, y + (cy - y) * 2 / 3, x, y});
}
void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
              float x, float y, void*) {
    static_cast<Steps*>(data)->push_back({OutlineStep::Kind::Curve, c1x, c1y, c2x, c2y, x, y});
}
void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
    static_cast<Steps*>(data)->push_back({OutlineStep::Kind::Close, 0, 0, 0, 0, 0, 0});
}

hb_draw_funcs_t* outline_funcs() {
    static hb_draw_funcs_t* const funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, quadratic_to, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

std::vector<OutlineStep> FontFace::glyph_outline(uint16_t glyph) const {
    Steps steps;
    if (glyph < hb_face_get_glyph_count(hb_font_get_face(faces->hb_font)))
        hb_font_get_glyph_shape(faces->hb_font, glyph, outline_funcs(), &steps);
    return steps;
}

std::span<const uint8_t> FontFace::data() const {
    return faces->bytes;
}

BoundingBox FontFace::bounding_box() const {
    return faces->sfnt.bounding_box;
}

bool FontFace::has_truetype_outlines() const {
    return !faces->sfnt.has_cff;
}

}  // namespace vellox::text
