// Reads the table directory and the fixed-layout tables of face 0. The rules for which table
// answers a metric (typo metrics, hhea, the OS/2 fallbacks) are the system's own and must not
// depend on how the shaper chooses, so they are read here rather than through the shaper.

#include "text/sfnt.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vellox::text {
namespace {

constexpr uint32_t tag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// Smallest unitsPerEm OpenType allows is 16 and the largest 16384. Outside that range every
// scaled length downstream (divisions by units per em) would be meaningless or infinite.
constexpr uint16_t min_units_per_em = 16;
constexpr uint16_t max_units_per_em = 16384;

// Offset of face 0's table directory: 0 for a single font, the first entry of a collection.
std::optional<size_t> directory_offset(const ByteReader& file) {
    auto signature = file.u32(0);
    if (!signature) return std::nullopt;
    if (*signature != tag("ttcf")) return 0;
    auto count = file.u32(8);
    if (!count || *count == 0) return std::nullopt;
    auto first = file.u32(12);
    if (!first) return std::nullopt;
    return *first;
}

struct TableDirectory {
    ByteReader head, hhea, maxp, os2, hmtx, cmap;
    bool has_cff = false;
    bool has_glyf = false;
    bool has_loca = false;
};

std::optional<TableDirectory> read_directory(const ByteReader& file) {
    auto at = directory_offset(file);
    if (!at) return std::nullopt;
    auto version = file.u32(*at);
    if (!version) return std::nullopt;
    if (*version != 0x00010000 && *version != tag("OTTO") && *version != tag("true")) {
        return std::nullopt;
    }
    auto count = file.u16(*at + 4);
    if (!count) return std::nullopt;
    TableDirectory dir;
    std::array<bool, 6> seen{};
    for (size_t i = 0; i < *count; ++i) {
        size_t record = *at + 12 + i * 16;
        auto table_tag = file.u32(record);
        auto offset = file.u32(record + 8);
        auto length = file.u32(record + 12);
        if (!table_tag || !offset || !length) return std::nullopt;
        if (!file.has(*offset, *length)) continue;
        if (*table_tag == tag("CFF ") || *table_tag == tag("CFF2")) dir.has_cff = true;
        if (*table_tag == tag("glyf")) dir.has_glyf = true;
        if (*table_tag == tag("loca")) dir.has_loca = true;
        ByteReader table(file.bytes().subspan(*offset, *length));
        // The first record of a tag wins; later duplicates are ignored.
        auto take = [&](size_t slot, ByteReader& target) {
            if (!seen[slot]) target = table;
            seen[slot] = true;
        };
        switch (*table_tag) {
            case tag("head"):
                take(0, dir.head);
                break;
            case tag("hhea"):
                take(1, dir.hhea);
                break;
            case tag("maxp"):
                take(2, dir.maxp);
                break;
            case tag("OS/2"):
                take(3, dir.os2);
                break;
            case tag("hmtx"):
                take(4, dir.hmtx);
                break;
            case tag("cmap"):
                take(5, dir.cmap);
                break;
            default:
                break;
        }
    }
    return dir;
}

// The fixed size of each OS/2 version; a shorter table is unusable and treated as absent.
size_t os2_size_for(uint16_t version) {
    if (version == 0) return 78;
    if (version == 1) return 86;
    if (version <= 4) return 96;
    return 100;
}

std::optional<Os2Table> read_os2(const ByteReader& t) {
    auto version = t.u16(0);
    if (!version || t.size() < os2_size_for(*version)) return std::nullopt;
    Os2Table os2;
    os2.version = *version;
    os2.fs_selection = *t.u16(62);
    os2.typo_ascender = *t.i16(68);
    os2.typo_descender = *t.i16(70);
    os2.typo_line_gap = *t.i16(72);
    os2.win_ascent = *t.u16(74);
    os2.win_descent = *t.u16(76);
    return os2;
}

}  // namespace

std::optional<Sfnt> parse_sfnt(std::span<const uint8_t> bytes) {
    ByteReader file(bytes);
    auto dir = read_directory(file);
    if (!dir) return std::nullopt;
    // A face without outlines (bitmap-only colour fonts, whose glyphs live in CBDT or sbix)
    // cannot be embedded as a TrueType or CFF font program; no reader would open one.
    if (!dir->has_cff && !(dir->has_glyf && dir->has_loca)) return std::nullopt;
    // head up to indexToLocFormat, hhea through numberOfHMetrics, maxp through numGlyphs.
    if (dir->head.size() < 54 || dir->hhea.size() < 36 || dir->maxp.size() < 6) {
        return std::nullopt;
    }
    Sfnt sfnt;
    sfnt.units_per_em = *dir->head.u16(18);
    if (sfnt.units_per_em < min_units_per_em || sfnt.units_per_em > max_units_per_em) {
        return std::nullopt;
    }
    sfnt.bounding_box = {*dir->head.i16(36), *dir->head.i16(38), *dir->head.i16(40), *dir->head.i16(42)};
    sfnt.hhea_ascender = *dir->hhea.i16(4);
    sfnt.hhea_descender = *dir->hhea.i16(6);
    sfnt.hhea_line_gap = *dir->hhea.i16(8);
    sfnt.glyph_count = *dir->maxp.u16(4);
    if (sfnt.glyph_count == 0) return std::nullopt;
    sfnt.os2 = read_os2(dir->os2);
    uint16_t long_metrics = *dir->hhea.u16(34);
    if (long_metrics > 0 && dir->hmtx.has(0, size_t{long_metrics} * 4)) {
        sfnt.hmtx = dir->hmtx;
        sfnt.long_metric_count = long_metrics;
    }
    sfnt.cmap = dir->cmap;
    sfnt.has_cff = dir->has_cff;
    return sfnt;
}

FontMetrics compute_metrics(const Sfnt& sfnt) {
    FontMetrics m;
    m.units_per_em = sfnt.units_per_em;
    const auto& os2 = sfnt.os2;
    bool use_typo = os2 && os2->version >= 4 && (os2->fs_selection & (1u << 7)) != 0;
    if (use_typo) {
        m.ascender = os2->typo_ascender;
        m.descender = os2->typo_descender;
        m.line_gap = os2->typo_line_gap;
        return m;
    }
    m.ascender = sfnt.hhea_ascender;
    if (m.ascender == 0 && os2) {
        m.ascender = os2->typo_ascender != 0
                         ? os2->typo_ascender
                         : static_cast<int16_t>(std::min<int>(os2->win_ascent, INT16_MAX));
    }
    m.descender = sfnt.hhea_descender;
    if (m.descender == 0 && os2) {
        // usWinDescent is a positive distance below the baseline; clamp its negation.
        m.descender = os2->typo_descender != 0
                          ? os2->typo_descender
                          : static_cast<int16_t>(std::max<int>(-int{os2->win_descent}, INT16_MIN));
    }
    if (!os2 || (sfnt.hhea_ascender != 0 && sfnt.hhea_descender != 0)) {
        m.line_gap = sfnt.hhea_line_gap;
    } else if (os2->typo_ascender != 0 || os2->typo_descender != 0) {
        m.line_gap = os2->typo_line_gap;
    } else {
        m.line_gap = 0;
    }
    return m;
}

std::optional<uint16_t> advance_of(const Sfnt& sfnt, uint16_t glyph) {
    if (sfnt.long_metric_count == 0 || glyph >= sfnt.glyph_count) return std::nullopt;
    uint16_t index = std::min<uint16_t>(glyph, sfnt.long_metric_count - 1);
    return sfnt.hmtx.u16(size_t{index} * 4);
}

}  // namespace vellox::text
