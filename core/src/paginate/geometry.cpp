// The page box: A4 by default, overridden by the first `@page` rule's "margin" and "size".
// Only that first rule is read and only those two properties; everything unreadable is
// skipped silently except a size token that is no size at all, which ends the render.

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "paginate/paginate.h"
#include "paginate/text_scan.h"
#include "style/style.h"

namespace vellox::paginate {
namespace {

struct NamedSize {
    std::string_view name;
    float width;
    float height;
};

// A4 at 96 px per inch: 210 mm × 96 / 25.4 = 793.7008 wide and 297 mm gives 1122.5198 high.
constexpr float a4_width = 793.7008f;
constexpr float a4_height = 1122.5198f;

// ISO 216 and North American sizes at 96 px per inch.
constexpr std::array<NamedSize, 5> named_sizes{{
    {"a3", 1122.5198f, 1587.4016f},
    {"a4", a4_width, a4_height},
    {"a5", 559.3701f, 793.7008f},
    {"letter", 816.0f, 1056.0f},
    {"legal", 816.0f, 1344.0f},
}};

// Only A to Z are folded; every other byte, UTF-8 included, passes through unchanged, so "Letter"
// becomes "letter".
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Pixels of a length token; nothing for a percentage or an unreadable token.
std::optional<float> token_px(std::string_view token) {
    // An em is always taken as 16 px here, whatever the font, so "2em" yields 32 and "1.5em"
    // yields 24.
    RawLength length = parse_raw(token);
    if (length.kind == RawLength::Kind::Px) return length.value;
    if (length.kind == RawLength::Kind::Em) return length.value * 16.0f;
    return std::nullopt;
}

// One unreadable token drops the whole declaration and leaves the margins as they were. Counts of
// three or more than four tokens change nothing. "10px 20px" sets top and bottom to 10 and right
// and left to 20.
void apply_margin(std::string_view value, PageGeometry& g) {
    std::vector<std::string_view> tokens = split_space(value);
    std::vector<float> px;
    for (std::string_view token : tokens) {
        std::optional<float> v = token_px(token);
        if (!v) return;
        px.push_back(*v);
    }
    if (px.size() == 1) {
        g.margin_top = g.margin_right = g.margin_bottom = g.margin_left = px[0];
    } else if (px.size() == 2) {
        g.margin_top = g.margin_bottom = px[0];
        g.margin_right = g.margin_left = px[1];
    } else if (px.size() == 4) {
        g.margin_top = px[0];
        g.margin_right = px[1];
        g.margin_bottom = px[2];
        g.margin_left = px[3];
    }
}

bool usable_side(float px) {
    return px > 0 && std::isfinite(px);
}

// Tokens may come in any order. The last orientation token wins, and a named size beats any
// lengths. One length makes a square page, and an empty value gives A4. "A5 landscape" ends as
// 793.7008 × 559.3701.
error::Result<error::Unit> apply_size(std::string_view value, PageGeometry& g) {
    const NamedSize* named = nullptr;
    bool landscape = false;
    std::vector<float> lengths;
    for (std::string_view token : split_space(value)) {
        std::string lower = ascii_lower(token);
        const NamedSize* match = nullptr;
        for (const NamedSize& size : named_sizes) {
            if (size.name == lower) match = &size;
        }
        if (match) {
            named = match;
        } else if (lower == "portrait") {
            landscape = false;
        } else if (lower == "landscape") {
            landscape = true;
        } else if (std::optional<float> v = token_px(lower)) {
            lengths.push_back(*v);
        } else {
            return error::render_error("unknown @page size `" + std::string(token) +
                                       "` (valid: A3, A4, A5, Letter, Legal, or `W H` lengths)");
        }
    }
    if (named) {
        g.width = named->width;
        g.height = named->height;
    } else if (lengths.empty()) {
        g.width = a4_width;
        g.height = a4_height;
    } else {
        g.width = lengths[0];
        g.height = lengths.size() >= 2 ? lengths[1] : lengths[0];
    }
    // The swap also applies to explicit lengths, so "100px 200px landscape" gives a page 200 wide
    // and 100 high.
    if (landscape) std::swap(g.width, g.height);
    // A page without area cannot hold a line, and the writer would store an empty or inverted
    // media box that readers refuse or show as nothing.
    if (!usable_side(g.width) || !usable_side(g.height)) {
        return error::render_error("unusable @page size `" + std::string(value) +
                                   "` (width and height must be positive lengths)");
    }
    return error::Unit{};
}

const style::AtRule* first_page_rule(std::span<const style::AtRule> at_rules) {
    for (const style::AtRule& rule : at_rules) {
        // The length check skips longer names such as "page-x" before any lowercase copy is made.
        if (rule.name.size() == 4 && ascii_lower(rule.name) == "page") return &rule;
    }
    return nullptr;
}

}  // namespace

PageGeometry PageGeometry::a4() {
    // 20 mm at 96 px per inch: 20 × 96 / 25.4 = 75.59055.
    constexpr float twenty_mm = 75.59055f;
    // Aggregate order follows the struct: top, right, bottom, left margins, then width, height,
    // header band and footer band.
    return PageGeometry{twenty_mm, twenty_mm, twenty_mm, twenty_mm, a4_width, a4_height, 0, 0};
}

error::Result<PageGeometry> resolve_geometry(std::span<const style::AtRule> at_rules,
                                             const PageGeometry& default_geometry) {
    const style::AtRule* rule = first_page_rule(at_rules);
    PageGeometry g = default_geometry;
    if (!rule) return g;
    std::string_view body = rule->body;
    // The body is cut at each ';', and a piece without ':' is skipped. Declarations apply in
    // order, so in "size: A5; size: A3" the A3 wins. A trailing piece after the last ';' is still
    // read.
    while (true) {
        size_t semicolon = body.find(';');
        std::string_view piece = body.substr(0, semicolon);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string name = ascii_lower(trim_space(piece.substr(0, colon)));
            std::string_view value = trim_space(piece.substr(colon + 1));
            if (name == "margin") {
                apply_margin(value, g);
            } else if (name == "size") {
                auto applied = apply_size(value, g);
                // A bad size abandons the whole rule, so margins already applied to the local copy
                // are lost along with it.
                if (!applied) return applied.error();
            }
        }
        if (semicolon == std::string_view::npos) break;
        body.remove_prefix(semicolon + 1);
    }
    g.header_band = default_geometry.header_band;
    g.footer_band = default_geometry.footer_band;
    return g;
}

}  // namespace vellox::paginate
