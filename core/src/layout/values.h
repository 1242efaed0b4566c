#pragma once
// Typed style values. The cascade leaves every element a map of declared value texts; layout
// reads them only through these parsers, which are lenient: what does not parse takes the
// property's default and is never reported. Property names are looked up exactly; values are
// trimmed of Unicode white space and compared case-sensitively unless a rule says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"

namespace vellox::layout {

// A parsed CSS length. Px is already converted to CSS px; Em is a multiple of the em base
// ("em" and "rem" both, rem is not root-relative); Percent is the number written before "%".
struct RawLength {
    enum class Kind : uint8_t { Px, Em, Percent, Invalid };
    Kind kind = Kind::Invalid;
    float value = 0;

    static RawLength px(float v) { return {Kind::Px, v}; }
    static RawLength em(float v) { return {Kind::Em, v}; }
    static RawLength percent(float v) { return {Kind::Percent, v}; }
    static RawLength invalid() { return {}; }
    bool operator==(const RawLength&) const = default;
};

// A sized property: Auto, Px (em multiplied out) or Percent (the consumer applies the base).
struct SizeValue {
    enum class Kind : uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0;

    static SizeValue auto_() { return {}; }
    static SizeValue px(float v) { return {Kind::Px, v}; }
    static SizeValue percent(float v) { return {Kind::Percent, v}; }
    bool is_auto() const { return kind == Kind::Auto; }
    bool operator==(const SizeValue&) const = default;
};

// Four lengths in CSS px.
struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const Edges&) const = default;
};

enum class Display : uint8_t {
    Block = 0,
    Inline = 1,
    InlineBlock = 2,
    Flex = 3,
    None = 4,
    Table = 5,
    TableRow = 6,
    TableCell = 7,
    TableHeaderGroup = 8,
    TableFooterGroup = 9,
    ListItem = 10,
};

enum class TextAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };
enum class VerticalAlign : uint8_t { Baseline = 0, Sub = 1, Super = 2, Middle = 3, Top = 4, Bottom = 5 };

// The resolved style of one box (an owned value).
struct BoxStyle {
    std::vector<std::string> font_families;
    std::optional<float> line_height;  // absent: normal, from the font
    SizeValue width;
    SizeValue height;
    SizeValue min_width = SizeValue::px(0);
    SizeValue max_width;
    BorderSide border_top, border_right, border_bottom, border_left;
    Edges margin;
    Edges padding;
    float font_size = 16;
    Rgba8 color{0, 0, 0, 255};
    float letter_spacing = 0;
    uint16_t font_weight = 400;
    bool border_box = false;
    bool italic = false;
    bool break_inside = false;
    std::optional<Rgba8> background;
    BreakRule break_before = BreakRule::Auto;
    BreakRule break_after = BreakRule::Auto;
    TextAlign text_align = TextAlign::Left;
    VerticalAlign vertical_align = VerticalAlign::Baseline;
    uint8_t orphans = 2;
    uint8_t widows = 2;
};

// How a box's own font-size applies. The cascade hands the declared text of font-size down to
// children that set none, so a child carries "2em" it never declared; applying it again would
// compound the size at every level. A box or text whose font-size text is the one it inherited
// takes the parent's resolved size instead.
enum class FontSizeRule : uint8_t { Apply, Inherit };

RawLength parse_raw(std::string_view text);
// Whether the declared `value` of a property that layout reads as a length can be read: nullopt
// when `name` is no such property. What cannot be read takes the property's default.
std::optional<bool> length_value_readable(std::string_view name, std::string_view value);
std::optional<Rgba8> parse_color(std::string_view text);
std::optional<uint8_t> hex_pair(std::string_view text);
std::optional<Rgba8> parse_hex6(std::string_view text);

Display display_of(const style::ComputedStyle& style);
SizeValue length_prop(const style::ComputedStyle& style, std::string_view name, SizeValue fallback,
                      float em_base);
// `name` is "margin" or "padding"; percentages of all four edges use `percent_base`.
Edges resolve_edges(const style::ComputedStyle& style, std::string_view name, float em_base,
                    float percent_base);
std::optional<uint16_t> border_width_token(std::string_view token, float em_base);
// `side` is "top", "right", "bottom" or "left".
BorderSide resolve_border_side(const style::ComputedStyle& style, std::string_view side, float em_base);
BreakRule break_rule_of(const style::ComputedStyle& style, std::string_view name);
uint8_t int_prop(const style::ComputedStyle& style, std::string_view name);

BoxStyle resolve_box_style(const style::ComputedStyle& style, float parent_font_size, float containing_width,
                           FontSizeRule font_rule = FontSizeRule::Apply);

// The font size a style gives under a parent of `parent_font_size`.
float resolve_font_size(const style::ComputedStyle& style, float parent_font_size,
                        FontSizeRule font_rule = FontSizeRule::Apply);

// The value of a property, or null when absent.
const std::string* prop(const style::ComputedStyle& style, std::string_view name);

// Colours whose alpha is 0 paint nothing; output never sees them as a paint.
std::optional<Rgba8> painted(std::optional<Rgba8> color);

// Unicode White_Space.
bool is_white_space(char32_t ch);
std::string_view trim_white(std::string_view text);
// Decodes one scalar value from UTF-8 at `pos`, advancing it; malformed bytes give U+FFFD.
char32_t next_scalar(std::string_view text, size_t& pos);

}  // namespace vellox::layout
