// Region rendering and band placement. Every page renders its header and footer anew (the
// page number differs), but the rendered HTML often does not: a layout is kept per distinct
// HTML and reused, so a reused band looks exactly as a fresh one would. A band's findings are
// the same on every page it is drawn on (and when it is measured), so each is reported once
// per list it goes to, not once per page.

#include <map>
#include <set>
#include <tuple>
#include <nlohmann/json.hpp>
#include <string>

#include "error/check.h"
#include "render/render.h"
#include "template/markup/markup.h"

namespace vellox::render {

// Distinct region HTML texts kept per render; beyond this, renderings are laid out afresh.
// Real documents repeat a handful of band texts (one per page at worst, where only the page
// number changes); the cap bounds memory for documents whose bands never repeat.
constexpr size_t max_cached_layouts = 256;

struct RegionCache {
    struct Layout {
        layout::Fragment root;
        error::Diagnostics diagnostics;
    };
    std::optional<jinja::Value> data;                // the caller's data in template form
    std::optional<paginate::PageGeometry> geometry;  // resolved once it succeeded
    std::map<std::string, Layout, std::less<>> layouts;
    // What was reported to `reported_to` already; another list starts afresh.
    using Key = std::tuple<error::DiagnosticKind, std::string, uint32_t, uint32_t>;
    const error::Diagnostics* reported_to = nullptr;
    std::set<Key> reported;
};

std::shared_ptr<RegionCache> make_region_cache() {
    return std::make_shared<RegionCache>();
}

namespace {

void report_once(RegionCache& cache, error::Diagnostics& diagnostics, const error::Diagnostic& d) {
    if (cache.reported_to != &diagnostics) {
        cache.reported_to = &diagnostics;
        cache.reported.clear();
    }
    if (cache.reported.emplace(d.kind, d.message, d.span.line, d.span.col).second) diagnostics.push(d);
}

bool is_header(std::string_view name) {
    return name == header_region;
}

jinja::Value region_context(RegionCache& cache, const nlohmann::json& data, const PageContext& ctx) {
    if (!cache.data) cache.data = jinja::Value::from_json(data);
    jinja::ValueMap page;
    page.insert(std::string_view("number"), jinja::Value(static_cast<long long>(ctx.number)));
    page.insert(std::string_view("total"), jinja::Value(static_cast<long long>(ctx.total)));
    page.insert(std::string_view("is_first"), jinja::Value(ctx.is_first));
    page.insert(std::string_view("is_last"), jinja::Value(ctx.is_last));
    jinja::ValueMap root;
    root.insert(std::string_view("page"), jinja::Value(std::move(page)));
    root.insert(std::string_view("data"), *cache.data);
    return jinja::Value(std::move(root));
}

error::Result<std::string> render_html(const RegionEnv& env, std::string_view name, const PageContext& ctx) {
    VELLOX_CHECK(env.program.env.has_template(name), "region template registered at compile");
    jinja::Value context = region_context(*env.cache, env.data, ctx);
    tmpl::functions::set_now(env.now);
    error::Result<std::string> html = tmpl::render_template(env.program, name, context);
    tmpl::functions::set_now(std::nullopt);
    return html;
}

error::Result<paginate::PageGeometry> region_geometry(const RegionEnv& env) {
    if (env.cache->geometry) return *env.cache->geometry;
    auto geometry = paginate::resolve_geometry(env.at_rules, paginate::PageGeometry::a4());
    if (geometry) env.cache->geometry = *geometry;
    return geometry;
}

// A band has no notes of its own: a footnote or endnote written in a region keeps its text
// where it was written, as a note inside a note does, rather than vanishing with its element.
std::vector<node::Node> notes_in_place(std::vector<node::Node> nodes) {
    return node::unwrap(node::unwrap(std::move(nodes), node::TKind::Footnote), node::TKind::Endnote);
}

error::Result<layout::Fragment> lay_out_html(const RegionEnv& env, const std::string& html,
                                             error::Diagnostics& diagnostics) {
    RegionCache& cache = *env.cache;
    if (auto hit = cache.layouts.find(html); hit != cache.layouts.end()) {
        for (const error::Diagnostic& d : hit->second.diagnostics) report_once(cache, diagnostics, d);
        return hit->second.root.deep_copy();
    }
    auto nodes = markup::parse(html);
    if (!nodes) return nodes.error();
    std::vector<style::StyledNode> styled = style::style_tree(notes_in_place(std::move(*nodes)), env.cascade);
    auto geometry = region_geometry(env);
    if (!geometry) return geometry.error();
    error::Diagnostics found;
    layout::Fragment root = layout::layout(styled, env.fonts, found, geometry->content_width());
    for (const error::Diagnostic& d : found) report_once(cache, diagnostics, d);
    if (cache.layouts.size() < max_cached_layouts) {
        cache.layouts.emplace(html, RegionCache::Layout{root.deep_copy(), std::move(found)});
    }
    return root;
}

}  // namespace

error::Result<std::optional<layout::Fragment>> render_region(const RegionEnv& env, std::string_view name,
                                                             const PageContext& ctx,
                                                             error::Diagnostics& diagnostics) {
    bool exists = is_header(name) ? env.program.has_header : env.program.has_footer;
    if (!exists) return std::optional<layout::Fragment>();
    std::string_view template_name = is_header(name) ? header_region : footer_region;
    auto html = render_html(env, template_name, ctx);
    if (!html) return html.error();
    auto root = lay_out_html(env, *html, diagnostics);
    if (!root) return root.error();
    return std::optional<layout::Fragment>(std::move(*root));
}

bool clip_region(layout::Fragment& root, error::Diagnostics& diagnostics, float band) {
    std::vector<layout::Fragment> kept;
    kept.reserve(root.children.size());
    bool dropped = false;
    bool reaches_past = false;
    for (layout::Fragment& child : root.children) {
        if (child.y < band) {
            if (!(child.y + child.height <= band)) reaches_past = true;
            kept.push_back(std::move(child));
        } else {
            dropped = true;
        }
    }
    root.children = std::move(kept);
    bool overflow = dropped || root.height > band + 0.5f;
    if (overflow) {
        diagnostics.push(error::DiagnosticKind::RegionOverflow,
                         "running region content taller than its band was clipped");
    }
    return overflow || reaches_past;
}

void store_band(paginate::Page& page, std::string_view name, std::vector<layout::Fragment> fragments) {
    (is_header(name) ? page.header : page.footer) = std::move(fragments);
}

error::Result<error::Unit> place_band(const RegionEnv& env, paginate::Page& page, const PageContext& ctx,
                                      std::string_view name, error::Diagnostics& diagnostics) {
    auto region = render_region(env, name, ctx, diagnostics);
    if (!region) return region.error();
    if (!*region) return error::Unit{};
    layout::Fragment& root = **region;
    const paginate::PageGeometry& g = page.geometry;
    const bool header = is_header(name);
    const float band = header ? g.header_band : g.footer_band;
    const float top = header ? g.margin_top : g.height - g.margin_bottom - g.footer_band;
    error::Diagnostics found;
    bool clipped = clip_region(root, found, band);
    for (const error::Diagnostic& d : found) report_once(*env.cache, diagnostics, d);
    root.translate(g.margin_left, top);
    std::optional<paginate::Rect> clip;
    if (clipped) clip = paginate::Rect{0, top, g.width, band > 0 ? band : 0};
    (header ? page.header_clip : page.footer_clip) = clip;
    store_band(page, name, std::move(root.children));
    return error::Unit{};
}

}  // namespace vellox::render
