/*
 * Reads and writes big-endian 16- and 32-bit fields in a font file held as a byte vector. It also
 * finds a table's directory record and data offset by its four-letter tag. Callers must pass
 * offsets inside the vector and, for table_offset and glyph_count_of, a tag that exists.
 */
#pragma once
// Byte-level edits of font files for the hostile-input tests.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellox::text::test {

inline uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
    // The first byte is the most significant, so bytes 00 01 00 00 read as 0x00010000.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline uint16_t get_u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
inline void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void put_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Offset of the table record (16 bytes) for `tag` in a single-font file.
inline std::optional<size_t> table_record(const std::vector<uint8_t>& b, std::string_view tag) {
    // The count sits at byte 4 and record i at 12 + 16 * i, with its tag in the first four bytes;
    // the third record starts at 44.
    uint16_t count = get_u16(b, 4);
    for (size_t i = 0; i < count; ++i) {
        size_t rec = 12 + 16 * i;
        if (std::string_view(reinterpret_cast<const char*>(&b[rec]), 4) == tag) return rec;
    }
    return std::nullopt;
}

inline size_t table_offset(const std::vector<uint8_t>& b, std::string_view tag) {
    // Record +8 holds the table's file offset; a missing tag dereferences an empty optional.
    return get_u32(b, *table_record(b, tag) + 8);
}

inline uint16_t glyph_count_of(const std::vector<uint8_t>& b) {
    // maxp +4 holds the glyph count.
    return get_u16(b, table_offset(b, "maxp") + 4);
}

}  // namespace vellox::text::test
