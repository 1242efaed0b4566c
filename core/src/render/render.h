#pragma once
// Running header and footer bands: each region template is rendered as a small document of
// its own for every page, with that page's number and the page count, laid out at the content
// width, clipped to its band and stored in the page.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "layout/layout.h"
#include "paginate/paginate.h"
#include "style/style.h"
#include "template/template.h"
#include "text/text.h"

namespace vellox::render {

using paginate::PageContext;

inline constexpr std::string_view header_region = "__header__";
inline constexpr std::string_view footer_region = "__footer__";

// Layouts of earlier renderings of the regions, reused when a page renders the same HTML.
struct RegionCache;
std::shared_ptr<RegionCache> make_region_cache();

// What region rendering needs from one render call. Built once per render and borrowed by
// every call below; everything it refers to must outlive it. `cache` belongs to this render
// and makes repeated bands cheap; it never changes what a band looks like. It also remembers
// what the bands reported, so a finding repeated on every page (or by measuring and then
// placing a band) goes once into each diagnostics list.
struct RegionEnv {
    std::optional<int64_t> now;  // the render's template clock
    const tmpl::Program& program;
    const nlohmann::json& data;  // the caller's data, passed to regions as `data`
    const style::Cascade& cascade;
    const std::vector<style::AtRule>& at_rules;  // the author sheet's at-rules
    const text::FontRegistry& fonts;
    std::shared_ptr<RegionCache> cache = make_region_cache();
};

// Renders region `name` ("__header__", any other name is the footer) with {page: ctx, data}
// and lays it out at the content width of the `@page` geometry, without images. Nothing when
// the program has no such region. Template, markup and geometry failures come back as the
// CompileError; layout findings go to `diagnostics`. The template clock is set for the
// rendering only.
error::Result<std::optional<layout::Fragment>> render_region(const RegionEnv& env, std::string_view name,
                                                             const PageContext& ctx,
                                                             error::Diagnostics& diagnostics);

// Renders the region for `page` and stores its root's children, moved into the band, as the
// page's header or footer. An error leaves the page as it was. Content starting below the
// band is dropped and content reaching past it is clipped, with a RegionOverflow report (once
// per render, however many pages are clipped).
error::Result<error::Unit> place_band(const RegionEnv& env, paginate::Page& page, const PageContext& ctx,
                                      std::string_view name, error::Diagnostics& diagnostics);

// In the region's own coordinates: keeps the root's children that start above `band`
// (height), drops the rest, and reports "running region content taller than its band was
// clipped" when a child was dropped or the root is more than half a pixel taller than the
// band. Returns whether what is kept reaches past the band or was reported.
bool clip_region(layout::Fragment& root, error::Diagnostics& diagnostics, float band);

// Replaces the page's header list ("__header__") or footer list (any other name).
void store_band(paginate::Page& page, std::string_view name, std::vector<layout::Fragment> fragments);

}  // namespace vellox::render
