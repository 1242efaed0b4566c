#pragma once
// The built-in font table, generated at build time from the font packages (embed_fonts.py).

#include <cstdint>
#include <span>
#include <string_view>

namespace vellox::text {

struct BuiltinFontRow {
    std::string_view family;
    uint16_t weight = 400;
    bool italic = false;
    std::span<const uint8_t> bytes;  // read-only data of the binary
};

// The rows in registration order; the first is the system's default face.
std::span<const BuiltinFontRow> builtin_font_rows();

}  // namespace vellox::text
