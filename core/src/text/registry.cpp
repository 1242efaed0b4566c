// Face selection: a linear walk over the caller's faces, then the built-in ones, per family
// name. The built-in faces are parsed on first use in the process and shared by every
// registry; a registry copies the handles, so creating one costs a few string copies.

#include <algorithm>
#include <cstdlib>

#include "text/builtin_fonts.h"
#include "text/face_load.h"
#include "text/text.h"

namespace vellox::text {
namespace {

constexpr std::string_view generic_names[][3] = {
    {"sans-serif", "Inter", "Roboto"},
    {"serif", "Liberation Serif", "PT Serif"},
    {"monospace", "Fira Code", "IBM Plex Mono"},
};

// Unicode White_Space, the characters trimmed from family names.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one UTF-8 sequence starting at `at` (`at` < s.size()); a malformed byte reads as
// a one-byte non-space character.
char32_t decode_at(std::string_view s, size_t at, size_t& length) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = b(at);
    length = 1;
    if (lead < 0x80) return lead;
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || at + n > s.size()) return 0xFFFD;
    char32_t c = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b(at + i) & 0x3F);
    }
    length = n;
    return c;
}

std::string_view trim_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t length = 0;
        if (!is_white_space(decode_at(s, begin, length))) break;
        begin += length;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t length = 0;
        char32_t c = decode_at(s, start, length);
        if (start + length != end || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool family_matches(std::string_view requested, const FontFace& face) {
    return equals_ascii_case_insensitive(trim_white_space(requested), face.family);
}

uint32_t score(const FontFace& face, uint16_t weight, bool italic) {
    uint32_t distance = face.weight > weight ? face.weight - weight : weight - face.weight;
    return distance + (face.italic != italic ? 1000u : 0u);
}

const std::vector<FontFace>& builtin_faces() {
    static const std::vector<FontFace> faces = [] {
        std::vector<FontFace> out;
        for (const BuiltinFontRow& row : builtin_font_rows()) {
            if (auto face = load_static_face(row.bytes, std::string(row.family), row.weight, row.italic)) {
                out.push_back(std::move(*face));
            }
        }
        return out;
    }();
    return faces;
}

// The best face of one family in search order; `eligible` narrows the faces that take part.
template <class Eligible>
const FontFace* best_of_family(const FontRegistry& registry, std::string_view family, uint16_t weight,
                               bool italic, Eligible&& eligible) {
    const FontFace* best = nullptr;
    uint32_t best_score = 0;
    for (const auto* list : {&registry.user, &registry.builtin}) {
        for (const FontFace& face : *list) {
            if (!family_matches(family, face) || !eligible(face)) continue;
            uint32_t s = score(face, weight, italic);
            if (!best || s < best_score) {
                best = &face;
                best_score = s;
            }
        }
    }
    return best;
}

template <class Eligible>
const FontFace* walk_families(const FontRegistry& registry, std::span<const std::string> families,
                              uint16_t weight, bool italic, Eligible&& eligible) {
    for (const std::string& name : families) {
        for (const std::string& family : expand_family(name)) {
            if (auto* face = best_of_family(registry, family, weight, italic, eligible)) {
                return face;
            }
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> expand_family(std::string_view name) {
    std::string_view trimmed = trim_white_space(name);
    for (const auto& row : generic_names) {
        if (equals_ascii_case_insensitive(trimmed, row[0])) {
            return {std::string(row[1]), std::string(row[2])};
        }
    }
    return {std::string(name)};
}

FontRegistry FontRegistry::create() {
    FontRegistry registry;
    registry.builtin = builtin_faces();
    return registry;
}

void FontRegistry::add(FontFace face) {
    user.push_back(std::move(face));
}

// When every named family misses, the faces of the default family (the first caller face's,
// else the first built-in's) still answer by weight and style: bold text stays bold.
const FontFace* FontRegistry::select(std::span<const std::string> families, uint16_t weight,
                                     bool italic) const {
    const auto any = [](const FontFace&) { return true; };
    if (auto* face = walk_families(*this, families, weight, italic, any)) return face;
    const FontFace* first = !user.empty() ? &user.front() : !builtin.empty() ? &builtin.front() : nullptr;
    if (!first) return nullptr;
    return best_of_family(*this, first->family, weight, italic, any);
}

// Past the requested families, the first face in search order that has the character names
// the family, and the best face of that family that has it answers, so a fallback character
// keeps its weight and style where that family offers them.
const FontFace* FontRegistry::resolve_glyph(std::span<const std::string> families, uint16_t weight,
                                            bool italic, char32_t ch) const {
    auto has_glyph = [ch](const FontFace& face) { return face.glyph_index(ch).has_value(); };
    if (auto* face = walk_families(*this, families, weight, italic, has_glyph)) return face;
    for (const auto* list : {&user, &builtin}) {
        auto it = std::find_if(list->begin(), list->end(), has_glyph);
        if (it != list->end()) return best_of_family(*this, it->family, weight, italic, has_glyph);
    }
    return nullptr;
}

}  // namespace vellox::text
