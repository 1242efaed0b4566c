#pragma once
// Reads the fonts that the test build derives (make_fonts.py).

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test_paths.h"
#include "text/text.h"

namespace vellox::text::test {

inline std::vector<uint8_t> read_test_font(const std::string& name) {
    std::ifstream in(vellox::test::test_build_dir() + "/text/fonts/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::optional<FontFace> load_test_font(const std::string& name) {
    auto bytes = read_test_font(name);
    if (bytes.empty()) return std::nullopt;
    return FontFace::load(bytes, "Test", 400, false);
}

// The built-in Roboto 400 upright face, base of every derived font.
inline const FontFace& roboto() {
    static const FontRegistry registry = FontRegistry::create();
    return registry.builtin.at(4);
}

}  // namespace vellox::text::test
