#pragma once
// Our own reader of the OpenType tables whose rules the system fixes itself: the table
// directory, head, hhea, maxp, OS/2 and hmtx. Every read is bounds-checked; a table whose
// record points outside the file, or that is too short for its fixed fields, is absent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "text/text.h"

namespace vellox::text {

// Big-endian reads that answer nothing past the end, so hostile offsets cannot escape.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    std::span<const uint8_t> bytes() const { return data_; }
    bool has(size_t offset, size_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::optional<uint8_t> u8(size_t offset) const {
        if (!has(offset, 1)) return std::nullopt;
        return data_[offset];
    }
    std::optional<uint16_t> u16(size_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    std::optional<int16_t> i16(size_t offset) const {
        auto v = u16(offset);
        if (!v) return std::nullopt;
        return static_cast<int16_t>(*v);
    }
    std::optional<uint32_t> u32(size_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        return static_cast<uint32_t>(data_[offset]) << 24 | static_cast<uint32_t>(data_[offset + 1]) << 16 |
               static_cast<uint32_t>(data_[offset + 2]) << 8 | data_[offset + 3];
    }
    // The bytes from `offset` to the end; empty when `offset` is past the end.
    ByteReader from(size_t offset) const {
        if (offset > data_.size()) return ByteReader();
        return ByteReader(data_.subspan(offset));
    }

private:
    std::span<const uint8_t> data_;
};

// The OS/2 fields the metrics rules read.
struct Os2Table {
    uint16_t version = 0;
    uint16_t fs_selection = 0;
    int16_t typo_ascender = 0;
    int16_t typo_descender = 0;
    int16_t typo_line_gap = 0;
    uint16_t win_ascent = 0;
    uint16_t win_descent = 0;
};

// Face 0 of a font file, as far as this system reads it. The spans point into the file bytes,
// which must outlive this value.
struct Sfnt {
    uint16_t units_per_em = 0;
    BoundingBox bounding_box;
    int16_t hhea_ascender = 0;
    int16_t hhea_descender = 0;
    int16_t hhea_line_gap = 0;
    uint16_t glyph_count = 0;
    std::optional<Os2Table> os2;
    ByteReader hmtx;                 // empty when absent or too short for its long metrics
    uint16_t long_metric_count = 0;  // hhea.numberOfHMetrics, nonzero when hmtx is present
    ByteReader cmap;                 // empty when absent
    bool has_cff = false;
};

// Parses the directory of face 0 (a collection's first face) and the fixed tables. Nothing
// when the signature is unknown, head, hhea or maxp is missing or unusable, or the face has
// no outlines (neither CFF nor glyf with loca inside the file).
std::optional<Sfnt> parse_sfnt(std::span<const uint8_t> bytes);

FontMetrics compute_metrics(const Sfnt& sfnt);

std::optional<uint16_t> advance_of(const Sfnt& sfnt, uint16_t glyph);

}  // namespace vellox::text
