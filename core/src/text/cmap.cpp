// cmap subtables: lookup per format and the enumeration behind the glyph-to-character map.
//
// Lookups answer from the subtable bytes on every call (binary search where the format is
// sorted); nothing is decoded into tables at load. Enumeration visits each code point of a
// subtable at most once: hostile subtables may list overlapping ranges that together name
// billions of codes, but a code met again maps to the same glyph and can add nothing, so a
// set of visited ranges lets the walk skip straight over them. Work is then bounded by the
// Unicode code space per subtable.

#include "text/cmap.h"

#include <algorithm>
#include <map>

namespace vellox::text {
namespace {

// Real fonts carry at most a handful of Unicode subtables; a hostile one could list tens of
// thousands, each walked for every lookup and by every glyph-to-character map (up to the
// whole code space each). Beyond this many the rest are ignored.
constexpr size_t max_cmap_subtables = 16;
// Largest Unicode scalar value: enumeration never looks past it.
constexpr uint32_t max_code_point = 0x10FFFF;

bool is_considered(uint16_t platform, uint16_t encoding, uint16_t format) {
    if (platform == 0) return true;
    if (platform == 3 && encoding == 1) return true;
    return platform == 3 && encoding == 10 && (format == 12 || format == 13);
}

bool is_mapping_format(uint16_t format) {
    switch (format) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 10:
        case 12:
        case 13:
            return true;
        default:
            return false;
    }
}

std::optional<uint16_t> nonzero(std::optional<uint16_t> glyph) {
    if (!glyph || *glyph == 0) return std::nullopt;
    return glyph;
}

std::optional<uint16_t> lookup_format0(const ByteReader& t, uint32_t c) {
    if (c > 0xFF) return std::nullopt;
    auto g = t.u8(6 + c);
    if (!g) return std::nullopt;
    return nonzero(*g);
}

// Format 2: high-byte mapping through subheaders (8 bytes each, after 256 keys at offset 6).
std::optional<uint16_t> lookup_format2(const ByteReader& t, uint32_t c) {
    if (c > 0xFFFF) return std::nullopt;
    uint32_t high = c >> 8, low = c & 0xFF;
    size_t subheader = 0;
    if (high != 0) {
        auto key = t.u16(6 + high * 2);
        if (!key || *key / 8 == 0) return std::nullopt;
        subheader = *key / 8;
    } else {
        auto key = t.u16(6 + low * 2);
        if (!key || *key / 8 != 0) return std::nullopt;
        // A single-byte code: subheader 0, indexed by the byte itself.
    }
    size_t at = 6 + 512 + subheader * 8;
    auto first = t.u16(at), count = t.u16(at + 2);
    auto delta = t.u16(at + 4);
    auto range_offset = t.u16(at + 6);
    if (!first || !count || !delta || !range_offset) return std::nullopt;
    if (low < *first || low >= uint32_t{*first} + *count) return std::nullopt;
    // idRangeOffset counts bytes from its own position to the glyph of firstCode.
    size_t glyph_at = at + 6 + *range_offset + (low - *first) * 2;
    auto g = t.u16(glyph_at);
    if (!g || *g == 0) return std::nullopt;
    return nonzero(static_cast<uint16_t>(*g + *delta));
}

struct Format4 {
    size_t seg_count = 0;
    size_t end_at = 14, start_at = 0, delta_at = 0, range_at = 0;
};

std::optional<Format4> format4_layout(const ByteReader& t) {
    auto seg_x2 = t.u16(6);
    if (!seg_x2) return std::nullopt;
    Format4 f;
    f.seg_count = *seg_x2 / 2;
    f.start_at = 16 + f.seg_count * 2;
    f.delta_at = 16 + f.seg_count * 4;
    f.range_at = 16 + f.seg_count * 6;
    if (!t.has(0, f.range_at + f.seg_count * 2)) return std::nullopt;
    return f;
}

std::optional<uint16_t> format4_glyph(const ByteReader& t, const Format4& f, size_t seg, uint32_t c) {
    uint16_t start = *t.u16(f.start_at + seg * 2);
    uint16_t delta = *t.u16(f.delta_at + seg * 2);
    size_t range_offset_at = f.range_at + seg * 2;
    uint16_t range_offset = *t.u16(range_offset_at);
    if (c < start) return std::nullopt;
    if (range_offset == 0) return nonzero(static_cast<uint16_t>(c + delta));
    auto g = t.u16(range_offset_at + range_offset + (c - start) * 2);
    if (!g || *g == 0) return std::nullopt;
    return nonzero(static_cast<uint16_t>(*g + delta));
}

std::optional<uint16_t> lookup_format4(const ByteReader& t, uint32_t c) {
    if (c > 0xFFFF) return std::nullopt;
    auto f = format4_layout(t);
    if (!f || f->seg_count == 0) return std::nullopt;
    // First segment whose end code is at or above c (segments are sorted by end code).
    size_t lo = 0, hi = f->seg_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (*t.u16(f->end_at + mid * 2) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == f->seg_count) return std::nullopt;
    return format4_glyph(t, *f, lo, c);
}

std::optional<uint16_t> lookup_format6(const ByteReader& t, uint32_t c) {
    auto first = t.u16(6), count = t.u16(8);
    if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
    return nonzero(t.u16(10 + (c - *first) * 2));
}

std::optional<uint16_t> lookup_format10(const ByteReader& t, uint32_t c) {
    auto first = t.u32(12), count = t.u32(16);
    if (!first || !count || c < *first || c - *first >= *count) return std::nullopt;
    return nonzero(t.u16(20 + size_t{c - *first} * 2));
}

size_t group_count(const ByteReader& t) {
    auto n = t.u32(12);
    if (!n || t.size() < 16) return 0;
    return std::min<size_t>(*n, (t.size() - 16) / 12);
}

// Formats 12 and 13: sorted groups of (start, end, glyph); 13 maps a whole group to one glyph.
std::optional<uint16_t> lookup_groups(const ByteReader& t, uint32_t c, bool many_to_one) {
    size_t n = group_count(t);
    size_t lo = 0, hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (*t.u32(16 + mid * 12 + 4) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == n) return std::nullopt;
    size_t at = 16 + lo * 12;
    uint32_t start = *t.u32(at), glyph = *t.u32(at + 8);
    if (c < start) return std::nullopt;
    uint64_t g = many_to_one ? glyph : uint64_t{glyph} + (c - start);
    if (g > 0xFFFF) return std::nullopt;
    return nonzero(static_cast<uint16_t>(g));
}

std::optional<uint16_t> lookup(const CmapSubtable& s, uint32_t c) {
    switch (s.format) {
        case 0:
            return lookup_format0(s.data, c);
        case 2:
            return lookup_format2(s.data, c);
        case 4:
            return lookup_format4(s.data, c);
        case 6:
            return lookup_format6(s.data, c);
        case 10:
            return lookup_format10(s.data, c);
        case 12:
            return lookup_groups(s.data, c, false);
        case 13:
            return lookup_groups(s.data, c, true);
        default:
            return std::nullopt;
    }
}

// The code point ranges of a subtable, in its own order, clamped to Unicode.
struct CodeRange {
    uint32_t first = 0;
    uint32_t last = 0;
};

void add_range(std::vector<CodeRange>& out, uint64_t first, uint64_t last) {
    last = std::min<uint64_t>(last, max_code_point);
    if (first <= last) out.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
}

std::vector<CodeRange> ranges_format2(const ByteReader& t) {
    std::vector<CodeRange> out;
    for (uint32_t high = 0; high < 256; ++high) {
        auto key = t.u16(6 + high * 2);
        if (!key) break;
        size_t at = 6 + 512 + size_t{*key / 8u} * 8;
        auto first = t.u16(at), count = t.u16(at + 2);
        if (!first || !count || *count == 0) continue;
        uint32_t last_low = std::min<uint32_t>(uint32_t{*first} + *count - 1, 0xFF);
        if (*key / 8 == 0) {
            if (high >= *first && high <= last_low) add_range(out, high, high);
        } else {
            add_range(out, (high << 8) + *first, (high << 8) + last_low);
        }
    }
    return out;
}

std::vector<CodeRange> ranges_format4(const ByteReader& t) {
    std::vector<CodeRange> out;
    auto f = format4_layout(t);
    if (!f) return out;
    for (size_t seg = 0; seg < f->seg_count; ++seg) {
        uint16_t end = *t.u16(f->end_at + seg * 2);
        uint16_t start = *t.u16(f->start_at + seg * 2);
        if (start == 0xFFFF && end == 0xFFFF) break;
        add_range(out, start, end);
    }
    return out;
}

std::vector<CodeRange> ranges_groups(const ByteReader& t) {
    std::vector<CodeRange> out;
    size_t n = group_count(t);
    for (size_t i = 0; i < n; ++i) add_range(out, *t.u32(16 + i * 12), *t.u32(16 + i * 12 + 4));
    return out;
}

std::vector<CodeRange> code_ranges(const CmapSubtable& s) {
    const ByteReader& t = s.data;
    switch (s.format) {
        case 0:
            return {{0, 0xFF}};
        case 2:
            return ranges_format2(t);
        case 4:
            return ranges_format4(t);
        case 6: {
            std::vector<CodeRange> out;
            auto first = t.u16(6), count = t.u16(8);
            if (first && count && *count > 0) add_range(out, *first, uint64_t{*first} + *count - 1);
            return out;
        }
        case 10: {
            std::vector<CodeRange> out;
            auto first = t.u32(12), count = t.u32(16);
            if (first && count && *count > 0) add_range(out, *first, uint64_t{*first} + *count - 1);
            return out;
        }
        case 12:
        case 13:
            return ranges_groups(t);
        default:
            return {};
    }
}

// Disjoint visited ranges, keyed by first code.
class VisitedCodes {
public:
    // Calls visit(c) for every code of [first, last] not visited before, in ascending order,
    // then marks the whole range visited. Stops early when visit returns false.
    template <class Visit>
    bool visit_new(uint32_t first, uint32_t last, Visit&& visit) {
        uint32_t cur = first;
        auto it = ranges_.upper_bound(first);
        if (it != ranges_.begin()) {
            auto prev = std::prev(it);
            if (prev->second >= first) {
                if (prev->second >= last) return true;
                cur = prev->second + 1;
            }
        }
        bool go_on = true;
        while (go_on && cur <= last) {
            uint32_t gap_last = last;
            if (it != ranges_.end() && it->first <= last) gap_last = it->first - 1;
            for (uint32_t c = cur; go_on && c <= gap_last; ++c) go_on = visit(c);
            if (it == ranges_.end() || it->first > last || it->second >= last) break;
            cur = it->second + 1;
            ++it;
        }
        mark(first, last);
        return go_on;
    }

private:
    void mark(uint32_t first, uint32_t last) {
        auto it = ranges_.upper_bound(first);
        if (it != ranges_.begin()) {
            auto prev = std::prev(it);
            if (prev->second + uint64_t{1} >= first) {
                first = prev->first;
                last = std::max(last, prev->second);
                it = ranges_.erase(prev);
            }
        }
        while (it != ranges_.end() && it->first <= uint64_t{last} + 1) {
            last = std::max(last, it->second);
            it = ranges_.erase(it);
        }
        ranges_.emplace(first, last);
    }

    std::map<uint32_t, uint32_t> ranges_;
};

}  // namespace

std::vector<CmapSubtable> read_cmap(const ByteReader& cmap) {
    std::vector<CmapSubtable> out;
    auto count = cmap.u16(2);
    if (!count) return out;
    std::vector<uint32_t> seen_offsets;
    for (size_t i = 0; i < *count && out.size() < max_cmap_subtables; ++i) {
        size_t record = 4 + i * 8;
        auto platform = cmap.u16(record), encoding = cmap.u16(record + 2);
        auto offset = cmap.u32(record + 4);
        if (!platform || !encoding || !offset) break;
        auto format = cmap.u16(*offset);
        if (!format || !is_considered(*platform, *encoding, *format)) continue;
        if (!is_mapping_format(*format)) continue;
        if (std::find(seen_offsets.begin(), seen_offsets.end(), *offset) != seen_offsets.end()) {
            continue;
        }
        seen_offsets.push_back(*offset);
        out.push_back({*format, cmap.from(*offset)});
    }
    return out;
}

std::optional<uint16_t> cmap_lookup(std::span<const CmapSubtable> subtables, char32_t ch) {
    for (const CmapSubtable& s : subtables) {
        if (auto g = lookup(s, static_cast<uint32_t>(ch))) return g;
    }
    return std::nullopt;
}

std::vector<GlyphChar> cmap_glyph_chars(std::span<const CmapSubtable> subtables,
                                        std::span<const uint16_t> glyphs) {
    // Only the requested glyphs matter, so the walk stops once each has its character; the
    // first code point met still wins, exactly as a full enumeration would decide.
    constexpr char32_t not_met = 0xFFFFFFFF;
    constexpr char32_t not_wanted = 0xFFFFFFFE;
    std::vector<char32_t> found(size_t{1} << 16, not_wanted);
    size_t missing = 0;
    for (uint16_t g : glyphs) {
        if (found[g] == not_wanted) {
            found[g] = not_met;
            ++missing;
        }
    }
    for (const CmapSubtable& s : subtables) {
        if (missing == 0) break;
        VisitedCodes visited;
        for (const CodeRange& r : code_ranges(s)) {
            bool go_on = visited.visit_new(r.first, r.last, [&](uint32_t c) {
                auto g = lookup(s, c);
                if (g && found[*g] == not_met) {
                    found[*g] = static_cast<char32_t>(c);
                    --missing;
                }
                return missing > 0;
            });
            if (!go_on) break;
        }
    }
    std::vector<GlyphChar> out;
    for (uint16_t g : glyphs) {
        if (found[g] <= max_code_point) out.push_back({g, found[g]});
    }
    return out;
}

}  // namespace vellox::text
