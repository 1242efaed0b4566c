// Reads, from a font's GSUB table, where substituted glyphs come from: the component glyphs
// of each ligature (lookup type 4) and the input glyph of each single substitution (type 1),
// also behind extension lookups (type 7). The ToUnicode map uses it to give a ligature such
// as "fi" the characters it was shaped from, which no reverse cmap lookup can recover.
//
// The font is caller input: every read is bounds-checked and yields 0 past the end, and the
// work is capped, so a hostile table costs at most `max_gsub_steps` reads of structure.

#include <cstddef>

#include "emit/fonts.h"

namespace vellox::emit {

namespace {

// Far above what real fonts hold (a large CJK font has a few tens of thousands of rules),
// small enough that a crafted table with overlapping offsets stays a fast no-op.
constexpr size_t max_gsub_steps = 1u << 20;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    uint16_t u16(size_t at) const {
        if (at > data_.size() || data_.size() - at < 2) return 0;
        return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t u32(size_t at) const { return uint32_t{u16(at)} << 16 | u16(at + 2); }
    size_t size() const { return data_.size(); }

private:
    std::span<const uint8_t> data_;
};

struct Walk {
    const Reader& r;
    GlyphSources& out;
    size_t steps = 0;

    bool spend(size_t n = 1) {
        steps += n;
        return steps <= max_gsub_steps;
    }

    // The glyphs of a coverage table in coverage-index order.
    std::vector<uint16_t> coverage(size_t at) {
        std::vector<uint16_t> glyphs;
        const uint16_t format = r.u16(at);
        if (format == 1) {
            const uint16_t count = r.u16(at + 2);
            for (size_t i = 0; i < count && spend(); ++i) glyphs.push_back(r.u16(at + 4 + 2 * i));
        } else if (format == 2) {
            const uint16_t ranges = r.u16(at + 2);
            for (size_t i = 0; i < ranges && spend(); ++i) {
                const size_t rec = at + 4 + 6 * i;
                const uint16_t start = r.u16(rec), end = r.u16(rec + 2);
                const uint16_t first_index = r.u16(rec + 4);
                if (end < start || first_index != glyphs.size()) return glyphs;
                if (!spend(size_t{end} - start + 1u)) return glyphs;
                for (uint32_t g = start; g <= end; ++g) glyphs.push_back(static_cast<uint16_t>(g));
            }
        }
        return glyphs;
    }

    void single(size_t at) {
        const uint16_t format = r.u16(at);
        const std::vector<uint16_t> cov = coverage(at + r.u16(at + 2));
        if (format == 1) {
            const auto delta = static_cast<int16_t>(r.u16(at + 4));
            for (uint16_t g : cov) out.singles.emplace(static_cast<uint16_t>(g + delta), g);
        } else if (format == 2) {
            const uint16_t count = r.u16(at + 4);
            for (size_t i = 0; i < cov.size() && i < count && spend(); ++i)
                out.singles.emplace(r.u16(at + 6 + 2 * i), cov[i]);
        }
    }

    void ligature(size_t at) {
        if (r.u16(at) != 1) return;
        const std::vector<uint16_t> cov = coverage(at + r.u16(at + 2));
        const uint16_t set_count = r.u16(at + 4);
        for (size_t i = 0; i < cov.size() && i < set_count && spend(); ++i) {
            const size_t set = at + r.u16(at + 6 + 2 * i);
            const uint16_t lig_count = r.u16(set);
            for (size_t j = 0; j < lig_count && spend(); ++j) {
                const size_t lig = set + r.u16(set + 2 + 2 * j);
                const uint16_t lig_glyph = r.u16(lig);
                const uint16_t comp_count = r.u16(lig + 2);
                if (comp_count < 2 || !spend(comp_count)) continue;
                std::vector<uint16_t> components{cov[i]};
                for (size_t k = 1; k < comp_count; ++k) components.push_back(r.u16(lig + 4 + 2 * (k - 1)));
                out.ligatures.emplace(lig_glyph, std::move(components));
            }
        }
    }

    void subtable(uint16_t type, size_t at) {
        if (type == 7 && r.u16(at) == 1) {
            const uint16_t inner = r.u16(at + 2);
            // An extension never wraps another extension.
            if (inner != 7) subtable(inner, at + r.u32(at + 4));
        } else if (type == 1) {
            single(at);
        } else if (type == 4) {
            ligature(at);
        }
    }

    void lookups(size_t list) {
        const uint16_t count = r.u16(list);
        for (size_t i = 0; i < count && spend(); ++i) {
            const size_t lookup = list + r.u16(list + 2 + 2 * i);
            const uint16_t type = r.u16(lookup);
            const uint16_t subtables = r.u16(lookup + 4);
            for (size_t j = 0; j < subtables && spend(); ++j)
                subtable(type, lookup + r.u16(lookup + 6 + 2 * j));
        }
    }
};

// Offset of the GSUB table of face 0, or 0 when there is none.
size_t find_gsub(const Reader& r) {
    size_t dir = 0;
    if (r.u32(0) == 0x74746366) dir = r.u32(12);  // 'ttcf': the first face's table directory
    const uint16_t tables = r.u16(dir + 4);
    for (size_t i = 0; i < tables; ++i) {
        const size_t rec = dir + 12 + 16 * i;
        if (rec + 16 > r.size()) break;
        if (r.u32(rec) == 0x47535542) return r.u32(rec + 8);  // 'GSUB'
    }
    return 0;
}

}  // namespace

GlyphSources read_glyph_sources(std::span<const uint8_t> font) {
    GlyphSources out;
    const Reader r(font);
    const size_t gsub = find_gsub(r);
    if (gsub == 0 || r.u16(gsub) != 1) return out;
    const uint16_t list = r.u16(gsub + 8);
    if (list == 0) return out;
    Walk walk{r, out};
    walk.lookups(gsub + list);
    return out;
}

}  // namespace vellox::emit
