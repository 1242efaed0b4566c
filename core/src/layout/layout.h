#pragma once
// Layout: the styled tree in, one tree of positioned Fragments out. This header holds the
// output record every later stage reads (pagination moves fragments, output paints them), the
// small enumerations carried by it, the context of one layout run and the two entry
// operations. Positions are absolute CSS pixels (96 per inch, y downwards) within the run that
// made them: the root starts at (0, 0) and every descendant carries its own absolute x and y.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/error.h"
#include "image/image.h"
#include "node/node.h"
#include "style/style.h"
#include "text/text.h"

namespace vellox::layout {

// One colour, straight (not premultiplied) alpha; a = 255 is opaque. Packed into one 32-bit
// number, red is the lowest byte and alpha the highest. Alpha travels to output: 0 paints
// nothing and a partial alpha is to be honoured by the painter.
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

// One side of a box's border. Width in whole CSS px; width 0 paints nothing; a side without a
// colour is painted opaque black.
struct BorderSide {
    uint16_t width = 0;
    std::optional<Rgba8> color;
    bool operator==(const BorderSide&) const = default;
};

enum class BreakRule : uint8_t { Auto = 0, Avoid = 1, Page = 2 };

// Header rows are repeated by pagination on continuation pages.
enum class RowGroup : uint8_t { Header = 0, Footer = 1, Body = 2 };

// Structure role for tagged output. Layout never produces ListBody; Note is the footnote that a
// page's footnote band prints (or the part of it the page prints), which pagination makes.
enum class Role : uint8_t {
    Div = 0,
    Heading = 1,
    Paragraph = 2,
    List = 3,
    ListItem = 4,
    ListBody = 5,
    Table = 6,
    TableRow = 7,
    TableHeader = 8,
    TableCell = 9,
    Figure = 10,
    Span = 11,
    None = 12,
    Note = 13,
};

// One glyph of a text fragment: origin x relative to the fragment's x, baseline y relative to
// the fragment's y, glyph id in the fragment's face.
// `cluster` is the byte offset in the run's `text` where the characters this glyph was shaped
// from begin. Glyphs of one cluster share it; the cluster's text runs to the next greater
// offset of any glyph of the run (or the text's end), so ligatures, decomposed letters and
// right-to-left runs all say which characters they stand for.
struct PlacedGlyph {
    float x = 0;
    float y = 0;
    uint16_t glyph = 0;
    uint32_t cluster = 0;
    bool operator==(const PlacedGlyph&) const = default;
};

// Destination and link data. `anchor` names a destination placed at this fragment; `link` is
// an internal link target without its leading "#".
struct XrefMeta {
    std::optional<std::string> anchor;
    std::optional<std::string> link;
    bool operator==(const XrefMeta&) const = default;
};

// The alternatives of FragmentContent, reached as FragmentContent::Block and so on. They stand
// outside it so that their member defaults are usable inside the variant.
namespace content {

// A box's borders (top, right, bottom, left) and background; all empty paints nothing.
struct Block {
    std::array<BorderSide, 4> borders{};
    std::optional<Rgba8> background;
};
// One run of glyphs of one face, size (CSS px) and colour. The face is a shared handle:
// copying the fragment never copies font data. `text` is the source text the glyphs stand for
// (UTF-8, word spaces included), addressed by each glyph's `cluster`; a run without text
// leaves extraction to the font's own character map.
struct Text {
    std::vector<PlacedGlyph> glyphs;
    text::FontFace face;
    float size = 0;
    Rgba8 color;
    std::string text;
    // The line was broken at the white space after the last word here (`GlyphRun`).
    bool breaks_at_space = false;
};
// Marks the place of a template element (footnote marker, page number, anchor, ...) or
// stands for a `t:` element whose children are not laid out. Paints nothing.
struct Special {
    node::TKind kind = node::TKind::Footnote;
};
// An image scaled into the fragment's rectangle. `src` is the resolver key; width and
// height are the natural size in pixels as probing found it.
struct Image {
    std::string src;
    uint32_t width = 0;
    uint32_t height = 0;
    bool has_alpha = false;
};

}  // namespace content

// What a fragment paints.
struct FragmentContent {
    using Block = content::Block;
    using Text = content::Text;
    using Special = content::Special;
    using Image = content::Image;

    std::variant<Block, Text, Special, Image> value;

    bool is_block() const { return value.index() == 0; }
    bool is_text() const { return value.index() == 1; }
    bool is_special() const { return value.index() == 2; }
    bool is_image() const { return value.index() == 3; }
    const Block& as_block() const { return std::get<0>(value); }
    const Text& as_text() const { return std::get<1>(value); }
    const Special& as_special() const { return std::get<2>(value); }
    const Image& as_image() const { return std::get<3>(value); }
    Block& as_block() { return std::get<0>(value); }
    Text& as_text() { return std::get<1>(value); }
    Special& as_special() { return std::get<2>(value); }
    Image& as_image() { return std::get<3>(value); }
};

// One node of the output tree. Every producer starts from these defaults. A fragment owns its
// children, strings and glyphs; only the face handles of text content are shared.
struct Fragment {
    // Empty from layout; pagination appends the footnote numbers a marker refers to.
    std::vector<size_t> footnote_refs;
    bool break_inside = false;
    BreakRule break_before = BreakRule::Auto;
    BreakRule break_after = BreakRule::Auto;
    RowGroup row_group = RowGroup::Body;
    uint8_t orphans = 2;
    uint8_t widows = 2;
    std::vector<Fragment> children;  // in paint order
    XrefMeta xref;
    std::optional<std::string> alt;  // only on the fragment of an `img` box, image or not
    FragmentContent content;
    uint32_t id = 0;  // the box or inline item that produced it; unique within one run
    float x = 0;      // left edge of the border box, CSS px
    float y = 0;
    float width = 0;
    float height = 0;
    Role role = Role::None;
    uint8_t heading_level = 0;  // 1 to 6 when role is Heading, else 0

    Fragment() = default;
    Fragment(Fragment&&) noexcept = default;
    Fragment& operator=(Fragment&&) noexcept = default;
    // Copies are deep (lists and strings copied, face handles shared). Spelled out so the
    // intent shows at pagination's call sites; the copy constructor does the same.
    Fragment(const Fragment&) = default;
    Fragment& operator=(const Fragment&) = default;
    Fragment deep_copy() const { return *this; }

    // Adds dx and dy to the position of this fragment and of every descendant (parents before
    // children); nothing else changes. Each sum is rounded to float once, so a float shift
    // gives exactly the 32-bit float addition and a double one (a long flow's page shift)
    // loses nothing before it.
    void translate(double dx, double dy);
};

// What the caller of layout_with_images supplies besides the tree. `images` is borrowed and
// must outlive the layout call.
struct LayoutContext {
    // Height of the page body in CSS px; when present, images are capped at 60 % of it.
    std::optional<float> page_height;
    const image::ImageResolver& images;
    // False where the output cannot show CMYK images (PDF/A, whose output intent is RGB).
    bool cmyk_images = true;
    // Where the page's right edge stands, in CSS px from the body's left edge, when known. A
    // table whose columns' longest words would reach past it cuts those words instead.
    std::optional<float> page_right;
};

// Internal to layout: styles already resolved in one run.
struct StyleMemo;

// What every layout operation receives: the registry (read only), the context and the
// diagnostics of this run (appended to; a measuring pass hands a scratch list).
struct LayoutEnv {
    const text::FontRegistry& registry;
    const LayoutContext& ctx;
    error::Diagnostics& diags;
    // Resolved styles remembered for one run (results are identical without it). The entry
    // operations supply one; an environment made for a measuring pass may pass it on.
    StyleMemo* styles = nullptr;
    // Set for a pass whose fragments are dropped and only sizes are read: a flex container
    // then answers its height from remembered item measurements instead of laying out its
    // items again, which would repeat the whole subtree at every level of nesting.
    bool measuring = false;
    // Set inside table cells narrower than their longest words: words wider than their line
    // are cut between clusters rather than run past the cell.
    bool break_words = false;
};

// Lays out the top-level styled nodes of the main flow at `width` CSS px, resolving `img` and
// `background-image` sources through ctx.images and capping image heights by ctx.page_height.
// Borrows everything; the returned tree is the caller's. Never fails: unreadable values take
// their defaults and missing glyphs are reported into `diags` ("glyph missing from all fonts").
Fragment layout_with_images(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                            const LayoutContext& ctx, error::Diagnostics& diags, float width);

// The size of the image named `src` when it can be drawn. An image that resolves but cannot
// be drawn (not a complete PNG or JPEG, over the pixel limit, CMYK where `cmyk_images` is
// false, or pixel data that does not decode) is reported into `diags` by name; one that does
// not resolve is not. Decodes the image through `images.decoded`, so a resolver that
// remembers decodings spares PDF output a second one.
std::optional<image::ImageInfo> drawable_image(std::string_view src, const image::ImageResolver& images,
                                               bool cmyk_images, error::Diagnostics& diags);

// The same for footnotes and running regions: no images are found and none is capped.
Fragment layout(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                error::Diagnostics& diags, float width);

}  // namespace vellox::layout
