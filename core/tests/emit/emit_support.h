#pragma once
// Builders for the PDF output tests: pages made by hand from the small fixture fonts and
// images, and a reader that splits our own (uncompressed) output into its objects.

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "emit/emit.h"
#include "image/image.h"
#include "layout/layout.h"
#include "paginate/paginate.h"
#include "test_paths.h"
#include "text/text.h"

namespace vellox::test {

inline std::vector<uint8_t> read_fixture(std::string_view name) {
    const std::string path = test_source_dir() + "/emit/fixtures/" + std::string(name);
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << "missing fixture " << path;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Glyph ids of the fixture fonts (see fixtures/make_fonts.py).
inline constexpr uint16_t gid_space = 1;
inline uint16_t gid_letter(char c) {
    return static_cast<uint16_t>(2 + (c - 'a'));
}
inline constexpr uint16_t gid_acute = 28, gid_aacute = 29, gid_f_i = 30, gid_smile = 31;
inline uint16_t fixture_advance(uint16_t gid) {
    return static_cast<uint16_t>(300 + 10 * gid);
}

inline text::FontFace load_face(std::string_view file, std::string family = "Emit Test") {
    const std::vector<uint8_t> bytes = read_fixture(file);
    auto face = text::FontFace::load(bytes, std::move(family), 400, false);
    if (!face) ADD_FAILURE() << "fixture font did not load: " << file;
    return face ? *face : text::FontFace{};
}

// A text fragment at (x, y) (CSS px) whose glyphs are the shaping of `text`, placed by their
// advances on a baseline 12 px below the top.
inline layout::Fragment text_fragment(const text::FontFace& face, std::string_view text, float x, float y,
                                      float size = 16, layout::Rgba8 color = {0, 0, 0, 255}) {
    layout::Fragment f;
    layout::FragmentContent::Text t;
    t.face = face;
    t.size = size;
    t.color = color;
    const float scale = size / (face.metrics.units_per_em ? face.metrics.units_per_em : 1000);
    float pen = 0;
    for (const text::ShapedGlyph& g : face.shape(text)) {
        t.glyphs.push_back(layout::PlacedGlyph{pen + g.x_offset * scale, 12, g.glyph});
        pen += g.x_advance * scale;
    }
    f.content.value = std::move(t);
    f.x = x;
    f.y = y;
    f.width = pen;
    f.height = size;
    return f;
}

// A text fragment drawing `glyphs` (face glyph id and cluster) 10 px apart that stands for
// `source`, as layout makes them.
inline layout::Fragment source_fragment(const text::FontFace& face, std::vector<std::pair<uint16_t, uint32_t>> glyphs,
                                        std::string source, float x, float y, float size = 16) {
    layout::Fragment f;
    layout::FragmentContent::Text t;
    t.face = face;
    t.size = size;
    t.text = std::move(source);
    // A glyph of the same cluster as the one before is a mark drawn over it, as shaping places it.
    float pen = 0;
    for (auto [g, cluster] : glyphs) {
        const bool mark = !t.glyphs.empty() && t.glyphs.back().cluster == cluster;
        if (mark) pen -= 10;
        t.glyphs.push_back(layout::PlacedGlyph{pen, 12, g, cluster});
        pen += 10;
    }
    f.content.value = std::move(t);
    f.x = x;
    f.y = y;
    return f;
}

inline layout::Fragment glyph_fragment(const text::FontFace& face, std::vector<uint16_t> glyphs, float x,
                                       float y, float size = 16) {
    layout::Fragment f;
    layout::FragmentContent::Text t;
    t.face = face;
    t.size = size;
    float pen = 0;
    for (uint16_t g : glyphs) {
        t.glyphs.push_back(layout::PlacedGlyph{pen, 12, g});
        pen += 10;
    }
    f.content.value = std::move(t);
    f.x = x;
    f.y = y;
    return f;
}

inline layout::Fragment block_fragment(float x, float y, float w, float h, layout::FragmentContent::Block b) {
    layout::Fragment f;
    f.content.value = std::move(b);
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

inline layout::Fragment image_fragment(std::string src, float x, float y, float w, float h) {
    layout::Fragment f;
    f.content.value = layout::FragmentContent::Image{std::move(src), 1, 1, false};
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

// A page 400 x 200 CSS px (300 x 150 pt).
inline paginate::Page page_with(std::vector<layout::Fragment> body) {
    paginate::Page p;
    p.geometry.width = 400;
    p.geometry.height = 200;
    p.body = std::move(body);
    return p;
}

class FixtureImages : public image::ImageResolver {
public:
    std::map<std::string, std::vector<uint8_t>, std::less<>> images;
    std::optional<std::span<const uint8_t>> resolve(std::string_view name) const override {
        const auto it = images.find(name);
        if (it == images.end()) return std::nullopt;
        return std::span<const uint8_t>(it->second);
    }
};

// Our own output, split into objects through its cross-reference table.
struct PdfObjects {
    std::map<int, std::string> objects;  // number -> text between "obj\n" and "\nendobj"

    explicit PdfObjects(const std::string& pdf) {
        const size_t sx = pdf.rfind("startxref\n");
        if (sx == std::string::npos) {
            ADD_FAILURE() << "no startxref";
            return;
        }
        size_t pos = std::stoul(pdf.substr(sx + 10));
        pos = pdf.find('\n', pdf.find('\n', pos) + 1) + 1;  // past "xref" and "0 N"
        pos += 20;                                          // the free entry
        for (int n = 1; pdf.compare(pos + 10, 9, " 00000 n ") == 0; ++n, pos += 20) {
            const size_t at = std::stoul(pdf.substr(pos, 10));
            const size_t body = pdf.find(" 0 obj\n", at) + 7;
            const size_t end = pdf.find("\nendobj\n", body);
            objects[n] = pdf.substr(body, end - body);
        }
    }
    const std::string& operator[](int n) const {
        static const std::string none;
        const auto it = objects.find(n);
        return it == objects.end() ? none : it->second;
    }
    // The data of stream object `n`.
    std::string stream(int n) const {
        const std::string& o = (*this)[n];
        const size_t s = o.find(">>\nstream\n");
        if (s == std::string::npos) return {};
        const size_t e = o.rfind("\nendstream");
        return o.substr(s + 10, e - (s + 10));
    }
    // The first object whose text contains `needle`, or 0.
    int find(std::string_view needle) const {
        for (const auto& [n, text] : objects)
            if (text.find(needle) != std::string::npos) return n;
        return 0;
    }
    size_t size() const { return objects.size(); }
};

inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace vellox::test
