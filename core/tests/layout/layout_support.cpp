/*
 * Builds small styled trees for layout tests, loads the test fonts and images, and turns a
 * laid-out fragment tree into the text that goldens compare against. txt, el and special make N
 * nodes. styled hands them to style_node, which copies each inherited property from the parent's
 * computed style, lets the node's own inline declarations override it, and recurses into the
 * children with the result. The lay functions style the roots, build a registry from the cached
 * test faces and call layout, keeping the fragment root and the diagnostics in a Laid. dump walks
 * the fragments depth first, writing one indented line per fragment with numbers rounded by num.
 */
#include "layout_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "layout/values.h"
#include "test_paths.h"

namespace vellox::layout::testing {

// Makes a text leaf; only is_text and text are set, and style_node passes it through with no style
// of its own.
N txt(std::string text) {
    N n;
    n.is_text = true;
    n.text = std::move(text);
    return n;
}

// Makes an HTML element whose css is an inline declaration list read by own_declarations, not a
// selector sheet.
N el(std::string tag, std::string css, std::vector<N> children, std::vector<node::Attr> attrs) {
    N n;
    n.tag = node::Tag::html(std::move(tag));
    n.css = std::move(css);
    n.children = std::move(children);
    n.attrs = std::move(attrs);
    return n;
}

// Makes a non-HTML node of the given kind; it carries no css, so when styled it gets only what it
// inherits.
N special(node::TKind kind, std::vector<node::Attr> attrs, std::vector<N> children) {
    N n;
    n.tag = node::Tag::special(kind);
    n.attrs = std::move(attrs);
    n.children = std::move(children);
    return n;
}

namespace {

// Splits css on ';' and each piece at its first ':', trimming both sides, so "color: red; ;x"
// gives {color: red}. Empty pieces and pieces without a colon are dropped, and a later declaration
// of a name replaces an earlier one. The loop runs while start <= size so that the last piece,
// which has no ';' after it, is read too. An empty string yields an empty map.
std::map<std::string, std::string, std::less<>> own_declarations(const std::string& css) {
    std::map<std::string, std::string, std::less<>> props;
    size_t start = 0;
    while (start <= css.size()) {
        size_t end = css.find(';', start);
        if (end == std::string::npos) end = css.size();
        std::string_view decl(css.data() + start, end - start);
        size_t colon = decl.find(':');
        if (colon != std::string_view::npos) {
            std::string name(trim_white(decl.substr(0, colon)));
            std::string value(trim_white(decl.substr(colon + 1)));
            if (!name.empty()) props[name] = value;
        }
        start = end + 1;
    }
    return props;
}

// For an element, every inherited property the parent has is copied first. inherited then gets a
// bit for each copied property the element does not declare itself, and only after that do the own
// declarations overwrite the copies. The map keeps names sorted, and that sorted sequence is what
// from_sorted receives. Children are styled against this element's style, so inheritance compounds
// down the tree.
style::StyledNode style_node(const N& n, const style::ComputedStyle& parent) {
    if (n.is_text) return style::StyledNode::text(n.text);
    std::map<std::string, std::string, std::less<>> props;
    for (std::string_view name : style::inherited_properties)
        if (const std::string* v = parent.get(name)) props[std::string(name)] = *v;
    const auto own = own_declarations(n.css);
    uint32_t inherited = 0;
    for (const auto& [name, value] : props)
        if (!own.contains(name)) inherited |= style::inherited_property_bit(name);
    for (auto& [name, value] : own) props[name] = value;
    style::StyledElement e;
    e.attrs = n.attrs;
    e.tag = n.tag;
    e.style = style::ComputedStyle::from_sorted({props.begin(), props.end()}, inherited);
    for (const N& child : n.children) e.children.push_back(style_node(child, e.style));
    return style::StyledNode::element(std::move(e));
}

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads a face from the build's layout/fonts directory at weight 400, upright, and aborts the
// whole test binary if it does not load, since every golden depends on these faces.
text::FontFace load_face(const char* file, const char* family) {
    const std::string path = vellox::test::test_build_dir() + "/layout/fonts/" + file;
    auto face = text::FontFace::load(read_file(path), family, 400, false);
    if (!face) {
        std::fprintf(stderr, "test font %s did not load\n", path.c_str());
        std::abort();
    }
    return *face;
}

// Formats a length with at most two decimals and with trailing zeros and a bare point removed: 64
// prints as "64", 12.8 as "12.8", 11.664 as "11.66". NaN prints as "nan".
std::string num(float v) {
    if (std::isnan(v)) return "nan";
    double rounded = std::round(static_cast<double>(v) * 100.0) / 100.0;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 2);
    std::string s(buf, end);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// Writes red, green, blue and alpha as two lowercase hex digits each, high nibble first: {0, 0,
// 238, 255} gives "#0000eeff".
std::string hex(Rgba8 c) {
    static const char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (uint8_t v : {c.r, c.g, c.b, c.a}) {
        s.push_back(digits[v >> 4]);
        s.push_back(digits[v & 15]);
    }
    return s;
}

// Indexed by the enumerator's integer value, so the names must stay in Role's declaration order.
const char* role_name(Role r) {
    static const char* names[] = {"Div",      "Heading", "Paragraph", "List",        "ListItem",
                                  "ListBody", "Table",   "TableRow",  "TableHeader", "TableCell",
                                  "Figure",   "Span",    "None",      "Note"};
    return names[static_cast<int>(r)];
}

// Any value outside the three cases prints as "?".
const char* break_name(BreakRule b) {
    switch (b) {
        case BreakRule::Auto:
            return "auto";
        case BreakRule::Avoid:
            return "avoid";
        case BreakRule::Page:
            return "page";
    }
    return "?";
}

}  // namespace

// The cluster is an offset into t.text; a cluster at or past its end is not taken for a space.
bool is_word_space(const FragmentContent::Text& t, size_t i) {
    // Words hold no spaces, so a glyph whose cluster starts at a space is a word space.
    const uint32_t c = t.glyphs[i].cluster;
    return c < t.text.size() && t.text[c] == ' ';
}

namespace {

// Appends the kind-specific part of a fragment's line. A border side is printed only when it has a
// width or a color, with the color written straight after the width, as in "
// border-top=1#000000ff". Text lists face, size, a color unless it is opaque black, and the count
// of drawn glyphs, with their positions only when options.glyphs is set. A fragment that is none
// of block, text or special is read as an image.
void dump_content(const FragmentContent& content, const DumpOptions& options, std::string& out) {
    if (content.is_block()) {
        const auto& b = content.as_block();
        for (int i = 0; i < 4; ++i) {
            static const char* sides[] = {"top", "right", "bottom", "left"};
            const BorderSide& side = b.borders[i];
            if (side.width == 0 && !side.color) continue;
            out += std::string(" border-") + sides[i] + "=" + std::to_string(side.width);
            if (side.color) out += hex(*side.color);
        }
        if (b.background) out += " bg=" + hex(*b.background);
    } else if (content.is_text()) {
        const auto& t = content.as_text();
        out += " face=" + t.face.family + "/" + std::to_string(t.face.weight) + (t.face.italic ? "i" : "");
        out += " size=" + num(t.size);
        if (!(t.color == Rgba8{0, 0, 0, 255})) out += " color=" + hex(t.color);
        // Goldens list the drawn glyphs; the blank glyphs standing for word spaces have tests of
        // their own.
        std::vector<const PlacedGlyph*> drawn;
        for (size_t i = 0; i < t.glyphs.size(); ++i)
            if (!is_word_space(t, i)) drawn.push_back(&t.glyphs[i]);
        out += " glyphs=" + std::to_string(drawn.size());
        if (options.glyphs) {
            out += " [";
            for (size_t i = 0; i < drawn.size(); ++i) out += (i ? " " : "") + num(drawn[i]->x) + "," + num(drawn[i]->y);
            out += "]";
        }
    } else if (content.is_special()) {
        out += " ";
        out += node::t_kind_debug_name(content.as_special().kind);
    } else {
        const auto& img = content.as_image();
        out += " src=" + img.src + " natural=" + std::to_string(img.width) + "x" + std::to_string(img.height);
        if (img.has_alpha) out += " alpha";
    }
}

// Writes one line per fragment, indented two spaces per depth, then its children in order one
// level deeper. Properties at their defaults are left out to keep goldens short: role None, Auto
// break rules, orphans and widows of 2, body rows, and an absent anchor, link or alt.
void dump_into(const Fragment& f, const DumpOptions& options, int depth, std::string& out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    const FragmentContent& c = f.content;
    out += c.is_block() ? "block" : c.is_text() ? "text" : c.is_special() ? "special" : "image";
    out += " #" + std::to_string(f.id);
    if (f.role != Role::None) {
        out += std::string(" ") + role_name(f.role);
        // A nonzero level is appended to the role without a space, giving "Heading1".
        if (f.heading_level) out += std::to_string(f.heading_level);
    }
    out += " " + num(f.x) + "," + num(f.y) + " " + num(f.width) + "x" + num(f.height);
    dump_content(c, options, out);
    if (f.break_inside) out += " break-inside=avoid";
    if (f.break_before != BreakRule::Auto) out += std::string(" break-before=") + break_name(f.break_before);
    if (f.break_after != BreakRule::Auto) out += std::string(" break-after=") + break_name(f.break_after);
    if (f.orphans != 2) out += " orphans=" + std::to_string(f.orphans);
    if (f.widows != 2) out += " widows=" + std::to_string(f.widows);
    if (f.row_group != RowGroup::Body) out += f.row_group == RowGroup::Header ? " header-row" : " footer-row";
    if (f.xref.anchor) out += " anchor=" + *f.xref.anchor;
    if (f.xref.link) out += " link=" + *f.xref.link;
    if (f.alt) out += " alt=\"" + *f.alt + "\"";
    out += "\n";
    for (const Fragment& child : f.children) dump_into(child, options, depth + 1, out);
}

}  // namespace

// Each root is styled against a default-constructed style, so top-level nodes inherit nothing.
std::vector<style::StyledNode> styled(const std::vector<N>& roots) {
    std::vector<style::StyledNode> out;
    const style::ComputedStyle none;
    for (const N& n : roots) out.push_back(style_node(n, none));
    return out;
}

// Loaded once on first use and kept for the life of the process; each call returns a copy of that
// cached face, as do the two functions below.
text::FontFace test_face() {
    static const text::FontFace face = load_face("layout_test.ttf", "Test");
    return face;
}

text::FontFace fallback_face() {
    static const text::FontFace face = load_face("layout_fallback.ttf", "Fallback");
    return face;
}

text::FontFace arabic_face() {
    static const text::FontFace face = load_face("layout_arabic.ttf", "Arabic");
    return face;
}

// The test face is added before the fallback face when both are used.
text::FontRegistry test_registry(bool with_fallback) {
    text::FontRegistry registry;
    registry.add(test_face());
    if (with_fallback) registry.add(fallback_face());
    return registry;
}

// Stores the bytes under name, replacing any earlier image with that name.
void TestImages::add(std::string name, uint16_t width, uint16_t height) {
    // SOI, a baseline frame header with three components, one scan with as many bytes of coded
    // data as the frame needs at the least, EOI: a complete file as far as probing checks.
    std::vector<uint8_t> bytes = {0xFF,
                                  0xD8,
                                  0xFF,
                                  0xC0,
                                  0x00,
                                  0x11,
                                  0x08,
                                  static_cast<uint8_t>(height >> 8),
                                  static_cast<uint8_t>(height & 0xFF),
                                  static_cast<uint8_t>(width >> 8),
                                  static_cast<uint8_t>(width & 0xFF),
                                  0x03,
                                  0x01,
                                  0x11,
                                  0x00,
                                  0x02,
                                  0x11,
                                  0x00,
                                  0x03,
                                  0x11,
                                  0x00};
    bytes.insert(bytes.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    // Counts 8 by 8 blocks, rounding each side up, then appends one byte of coded data per eight
    // blocks, plus one: a 20 by 10 image has 3 × 2 = 6 blocks and gets 6 / 8 + 1 = 1 byte.
    const size_t blocks = (size_t{width} + 7) / 8 * ((size_t{height} + 7) / 8);
    bytes.insert(bytes.end(), blocks / 8 + 1, 0x2A);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    images_[std::move(name)] = std::move(bytes);
}

// The span views bytes owned by images_, so it stays valid only while this TestImages lives and
// the name is not added again. An unknown name gives nullopt.
std::optional<std::span<const uint8_t>> TestImages::resolve(std::string_view name) const {
    auto it = images_.find(name);
    if (it == images_.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
}

std::string dump(const Fragment& root, DumpOptions options) {
    std::string out;
    dump_into(root, options, 0, out);
    return out;
}

// Styles the roots and lays them out at the given width with the test registry, collecting the
// diagnostics into the returned Laid.
Laid lay(const std::vector<N>& roots, float width, bool with_fallback) {
    Laid laid;
    const auto registry = test_registry(with_fallback);
    laid.root = layout(styled(roots), registry, laid.diags, width);
    return laid;
}

// Like lay, but goes through layout_with_images with a NoImages resolver, no page height and the
// given page_right in the context.
Laid lay_on_page(const std::vector<N>& roots, float width, float page_right) {
    Laid laid;
    const auto registry = test_registry();
    const image::NoImages no_images;
    const LayoutContext ctx{std::nullopt, no_images, true, page_right};
    laid.root = layout_with_images(styled(roots), registry, ctx, laid.diags, width);
    return laid;
}

// Uses the caller's resolver and optional page height; the context's remaining fields keep their
// defaults.
Laid lay_with_images(const std::vector<N>& roots, float width, const image::ImageResolver& images,
                     std::optional<float> page_height) {
    Laid laid;
    const auto registry = test_registry();
    const LayoutContext ctx{page_height, images};
    laid.root = layout_with_images(styled(roots), registry, ctx, laid.diags, width);
    return laid;
}

}  // namespace vellox::layout::testing
