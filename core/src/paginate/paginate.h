#pragma once
// Pagination and page composition: the page box of a render, and the pages that the laid-out
// document is broken into.
//
// All lengths are CSS pixels (96 per inch) as single-precision floats, y downwards.

#include <cstdint>
#include <span>

#include "error/error.h"

namespace vellox::style {
struct AtRule;
}

namespace vellox::paginate {

// The page box shared by every page of a render. From top to bottom a page is: top margin,
// header band, body, footnote band (taken out of the body), footer band, bottom margin.
// Nothing checks that margins and bands leave a positive body; readers cope with a zero or
// negative one.
struct PageGeometry {
    float margin_top = 0;
    float margin_right = 0;
    float margin_bottom = 0;
    float margin_left = 0;  // x of the body, the footnote band and both running bands
    float width = 0;
    float height = 0;
    float header_band = 0;  // height of the running header band below the top margin; 0: none
    float footer_band = 0;  // height of the running footer band above the bottom margin; 0: none

    // A4 portrait with 20 mm margins and no bands.
    static PageGeometry a4();

    float content_width() const { return width - (margin_left + margin_right); }
    float body_top() const { return margin_top + header_band; }
    float body_height() const { return height - (margin_top + margin_bottom) - header_band - footer_band; }
    float footer_band_top() const { return height - margin_bottom - footer_band; }

    bool operator==(const PageGeometry&) const = default;
};

// Applies the first `@page` at-rule (name "page" in any letter case, prelude ignored) of the
// author sheet over `default_geometry`: its "margin" and "size" declarations, later ones
// winning. Unreadable margins and other properties are ignored silently; bands always come
// from `default_geometry`. Fails with a Render error naming the token when a size token is
// neither a known page size, an orientation nor a length.
error::Result<PageGeometry> resolve_geometry(std::span<const style::AtRule> at_rules,
                                             const PageGeometry& default_geometry);

}  // namespace vellox::paginate
